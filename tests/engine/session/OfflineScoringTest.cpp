// Offline scoring of WAV files: the note edits (spacing, delay offset, key, octave found by a
// first pass), the reports and score globals, files that cannot be scored, and the refusal
// while a live take runs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "CKaraScoreRT.h"
#include "SessionTake.h"
#include "SessionTestKit.h"
#include "SvPitchShift.h"
#include "SvWavFile.h"

using namespace sessionkit;
using namespace sessiontake;

namespace {

// A canonical WAV file: samples are written at `bits` (8 unsigned, 16, 24); declaredBytes
// overrides the data size in the header (a truncated file), blockAlign 0 takes the natural one.
void WriteWav(const std::string& path, const std::vector<short>& samples, int rate, int channels, int bits = 16,
              uint32_t declaredBytes = 0, int blockAlign = -1, int format = 1) {
    std::vector<uint8_t> data;
    for (short s : samples) {
        if (bits == 8) {
            data.push_back(static_cast<uint8_t>((s >> 8) + 128));
        } else {
            const int v = s;
            if (bits == 24) data.push_back(0);
            data.push_back(static_cast<uint8_t>(v & 0xFF));
            data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    WAV_HEADER h;
    memcpy(h.chunkId, "RIFF", 4);
    memcpy(h.formType, "WAVE", 4);
    memcpy(h.fmtId, "fmt ", 4);
    memcpy(h.dataId, "data", 4);
    h.fmtSize = 16;
    h.formatTag = static_cast<uint16_t>(format);
    h.channels = static_cast<uint16_t>(channels);
    h.sampleRate = static_cast<uint32_t>(rate);
    h.blockAlign = static_cast<uint16_t>(blockAlign >= 0 ? blockAlign : channels * bits / 8);
    h.byteRate = h.sampleRate * h.blockAlign;
    h.bitsPerSample = static_cast<uint16_t>(bits);
    h.dataSize = declaredBytes ? declaredBytes : static_cast<uint32_t>(data.size());
    h.riffSize = h.dataSize + 36;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(&h, sizeof h, 1, f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Time of the first frame of the level report with a level above 0.
int FirstVoicedMs(const std::string& report) {
    std::istringstream in(report);
    std::string line;
    std::getline(in, line);
    int ms = 0;
    double level = 0.0;
    while (std::getline(in, line))
        if (sscanf(line.c_str(), "<%d>\t%lf", &ms, &level) == 2 && level > 0.0) return ms;
    return -1;
}

}  // namespace

class OfflineScoring : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        m_savedSpecified = g_bPitchSpecified;
        m_wav = TempPath("offline.wav");
        for (int i = 1; i <= 4; ++i) m_reports.push_back(TempPath("offline" + std::to_string(i) + ".txt"));
    }
    void TearDown() override {
        SvSetPitchShifterLevel(0);
        g_bPitchSpecified = m_savedSpecified;
        remove(m_wav.c_str());
        for (const std::string& r : m_reports) remove(r.c_str());
        SessionTest::TearDown();
    }
    // Scores the WAV file against a fresh copy of the notes; returns the notes as edited.
    std::vector<NoteInfo> Score(int expect = 0) {
        std::vector<NoteInfo> notes = m_notes;
        EXPECT_EQ(SvGetPitchAndFeature(notes.data(), static_cast<int>(notes.size()), C(m_wav), C(m_reports[0]),
                                       C(m_reports[1]), C(m_reports[2]), C(m_reports[3]), nullptr),
                  expect);
        return notes;
    }
    // The take sung `sharp` eighth tones off, `lateMs` late, written as a 44.1 kHz file.
    void Record(int sharp, int lateMs = 0, int channels = 1) {
        const std::vector<short> voice = ToShort(Sing(m_script, 44100, lateMs, PhraseMs() + lateMs, sharp));
        WriteWav(m_wav, channels == 1 ? voice : Interleave(voice, std::vector<short>(voice.size(), 0)), 44100,
                 channels);
    }
    // Pitch moves of every pitched note between the script and the edited notes.
    void ExpectMoved(const std::vector<NoteInfo>& edited, int eighthTones) {
        ASSERT_EQ(edited.size(), m_notes.size());
        for (size_t i = 0; i < edited.size(); ++i) {
            if (NoteIsRest(m_notes[i])) {
                EXPECT_TRUE(NoteIsRest(edited[i])) << i;
                continue;
            }
            EXPECT_EQ(NotePitch(edited[i]), NotePitch(m_notes[i]) + eighthTones) << i;
            EXPECT_EQ(NoteStart(edited[i]), NoteStart(m_notes[i])) << i;
            EXPECT_EQ(edited[i].dwFlags, m_notes[i].dwFlags) << i;
        }
    }
    std::vector<ScriptNote> m_script = Phrase();
    std::vector<NoteInfo> m_notes = BuildNotes(m_script);
    std::string m_wav;
    std::vector<std::string> m_reports;
    int m_savedSpecified = 1;
};

TEST_F(OfflineScoring, DelayOffsetStartsEveryNoteLater) {
    g_nSysDelayOffset = 100;
    const std::vector<NoteInfo> edited = Score();  // no file: the passes fail, the edits stay
    for (size_t i = 0; i < edited.size(); ++i) {
        EXPECT_EQ(NoteStart(edited[i]), NoteStart(m_notes[i]) + 100) << i;
        EXPECT_EQ(NotePitch(edited[i]), NotePitch(m_notes[i])) << i;
    }
    EXPECT_EQ(g_nSysDelayOffset, 100);
    // A negative offset stops at the start of the take.
    g_nSysDelayOffset = -1000;
    const std::vector<NoteInfo> early = Score();
    EXPECT_EQ(NoteStart(early[0]), 0u);
    EXPECT_EQ(NoteStart(early.back()), NoteStart(m_notes.back()) - 1000);
}

TEST_F(OfflineScoring, KeyMovesTheNotesAndIsKept) {
    SvSetPitchShifterLevel(3);
    ExpectMoved(Score(), 12);
    EXPECT_EQ(g_nKey, 3);
    EXPECT_EQ(g_bPitchSpecified, 1);
}

TEST(OfflineShiftNoteInfo, MovesPitchedNotesOnly) {
    struct {
        int pitch, semitones, moved;
    } cases[] = {{120, 2, 124}, {-120, -2, -124}, {0, 3, 12}, {36, -12, -12}, {10, 0, 10}, {0, 1000000, 124}};
    for (auto c : cases) {
        NoteInfo notes[2] = {MakeNote(1234, c.pitch, 0x5A5A5A80u), MakeNote(5678, kPitchRest, 0x42u)};
        EXPECT_EQ(ShiftNoteInfo(notes, 2, c.semitones), notes + 2);
        EXPECT_EQ(NotePitch(notes[0]), c.moved) << c.pitch << " " << c.semitones;
        EXPECT_EQ(NoteStart(notes[0]), 1234u);
        EXPECT_EQ(notes[0].dwFlags, 0x5A5A5A80u);
        EXPECT_TRUE(NoteIsRest(notes[1]));
        EXPECT_EQ(notes[1].dwFlags, 0x42u);
    }
    EXPECT_EQ(ShiftNoteInfo(nullptr, 2, 1), nullptr);
}

TEST_F(OfflineScoring, OctaveFoundByTheFirstPass) {
    // Sung 13 semitones high: without detection the singer is a semitone off the octave.
    Record(52);
    ExpectMoved(Score(), 0);
    const float undetected = g_fPitchScore;
    g_bPitchAutoDetection = 1;
    ExpectMoved(Score(), 4);  // +13 found, +12 of it whole octaves: the notes move by +1
    EXPECT_EQ(g_bPitchSpecified, 1);
    EXPECT_GT(g_fPitchScore, 90.0f);
    EXPECT_LE(undetected, g_fPitchScore - 10.0f);
    g_bPitchDetPerSent = 1;
    ExpectMoved(Score(), 48);
    EXPECT_EQ(g_bPitchSpecified, 0);
    // Sung 6 semitones low: -6 rounds to -12, and the notes move by +6.
    g_bPitchDetPerSent = 0;
    Record(-24);
    ExpectMoved(Score(), 24);
    EXPECT_EQ(g_nKey, 0);
}

// The passes score exactly as a live take of the file in 256-frame blocks with the same notes.
TEST_F(OfflineScoring, ResultsOfALiveTakeOfTheFile) {
    Record(0, 0, 2);
    const std::vector<NoteInfo> edited = Score();
    const float pitch = g_fPitchScore, vibrato = g_fVibratoScore, portamento = g_fPortamentoScore,
                longNotes = g_fLongNotesScore, tempo = g_fOnBeatRate, volume = g_fLdnVar;
    const SkillDetail offline = g_skillDetail;
    const int vibratos = g_iVibratoCount, portamentos = g_iPortamentoCount;
    EXPECT_GT(pitch, 95.0f);
    EXPECT_EQ(SvGetVibRemappedScore(), offline.TotalScore);
    EXPECT_GT(offline.TotalScore, 0.0f);

    std::vector<short> take = ToShort(Sing(m_script, 44100, 0, PhraseMs()));
    std::vector<short> stereo = Interleave(take, std::vector<short>(take.size(), 0));
    ASSERT_EQ(SvStart(edited.data(), static_cast<int>(edited.size()), 44100, 2, nullptr, 0, 0, nullptr, nullptr), 0);
    PitchData* track = nullptr;
    int frames = 0;
    g_pitchAndFeatureRT.Scorer()->GetPitchData(&track, &frames);
    for (size_t i = 0; i < take.size(); i += 256) {
        const int n = static_cast<int>(std::min<size_t>(256, take.size() - i));
        int p = 0, e = 0, l = 0;
        SvGetScore(stereo.data() + 2 * i, n, &p, &e, &l, nullptr, nullptr, nullptr, 0);
    }
    ScoreDetail live;
    SkillDetail skill;
    int delay = 0;
    ASSERT_EQ(SvStop(&live, &delay, &skill, nullptr), 0);
    EXPECT_EQ(pitch, live.fPitch);
    EXPECT_EQ(vibrato, live.fVibrato);
    EXPECT_EQ(portamento, live.fPortamento);
    EXPECT_EQ(longNotes, live.fLongNotes);
    EXPECT_EQ(tempo, live.fTempo);
    EXPECT_EQ(volume, live.fVolume);
    EXPECT_EQ(memcmp(&offline, &skill, sizeof skill), 0);
    EXPECT_EQ(vibratos, skill.TotalVibCount);
    EXPECT_EQ(portamentos, skill.TotalPortCount);

    // The four reports; the fourth holds the version line and one line per frame of the track.
    for (const std::string& r : m_reports) EXPECT_EQ(ReadFile(r).rfind("Engine version: 0.1.2.192.0.18\n", 0), 0u);
    const std::string levels = ReadFile(m_reports[3]);
    EXPECT_EQ(Lines(levels), 1 + frames);
    std::istringstream in(levels);
    std::string line;
    std::getline(in, line);
    for (int i = 0; std::getline(in, line); ++i) ASSERT_EQ(line.rfind("<" + std::to_string(16 * i) + ">\t", 0), 0u);
}

TEST_F(OfflineScoring, TheOffsetIsNotSkippedTwice) {
    Record(0);
    Score();
    const float onTime = g_fPitchScore;
    const int voiceOnTime = FirstVoicedMs(ReadFile(m_reports[3]));
    // Sung 200 ms late with an offset of 200 ms: the notes move, the file is read from its
    // start, so the voice starts 200 ms later in the take as well.
    g_nSysDelayOffset = 200;
    Record(0, 200);
    Score();
    EXPECT_EQ(g_nSysDelayOffset, 200);
    EXPECT_NEAR(g_fPitchScore, onTime, 1.0f);
    EXPECT_NEAR(FirstVoicedMs(ReadFile(m_reports[3])), voiceOnTime + 200, 16);
    EXPECT_GT(voiceOnTime, 500);
}

TEST_F(OfflineScoring, FilesThatCannotBeScored) {
    const std::vector<short> voice = ToShort(Sing(m_script, 44100, 0, 3000));
    struct {
        const char* what;
        int bits, channels, blockAlign, format;
    } cases[] = {
        {"8-bit", 8, 1, -1, 1},         {"24-bit", 24, 1, -1, 1},    {"32-bit float", 16, 1, -1, 3},
        {"three channels", 16, 3, -1, 1}, {"block align 0", 16, 1, 0, 1}, {"block align 4 for mono", 16, 1, 4, 1},
    };
    for (auto c : cases) {
        WriteWav(m_wav, voice, 44100, c.channels, c.bits, 0, c.blockAlign, c.format);
        g_fPitchScore = -7.0f;
        Score();
        EXPECT_EQ(g_fPitchScore, -7.0f) << c.what;
        for (const std::string& r : m_reports) EXPECT_EQ(ReadFile(r), "<missing>") << c.what;
    }
    // A file that ends before its header does: nothing is read either.
    FILE* f = fopen(m_wav.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite("RIFF\x10\0\0\0WAVEfmt ", 1, 16, f);
    fclose(f);
    Score();
    EXPECT_EQ(g_fPitchScore, -7.0f);
    EXPECT_EQ(g_bStarted, 0);
}

TEST_F(OfflineScoring, TruncatedDataIsScoredAsFarAsItGoes) {
    const std::vector<short> voice = ToShort(Sing(m_script, 44100, 0, PhraseMs()));
    // The header promises twice the data; an odd byte at the end is no whole frame.
    WriteWav(m_wav, voice, 44100, 1, 16, static_cast<uint32_t>(voice.size() * 4));
    FILE* f = fopen(m_wav.c_str(), "ab");
    fputc(0x11, f);
    fclose(f);
    Score();
    EXPECT_GT(g_fPitchScore, 95.0f);
    EXPECT_NE(ReadFile(m_reports[3]), "<missing>");
}

TEST_F(OfflineScoring, RefusedWhileATakeRuns) {
    ASSERT_EQ(SvStart(m_notes.data(), static_cast<int>(m_notes.size()), 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    Record(0);
    g_nSysDelayOffset = 100;
    const std::vector<NoteInfo> untouched = Score(1);
    EXPECT_EQ(memcmp(untouched.data(), m_notes.data(), m_notes.size() * sizeof(NoteInfo)), 0);
    EXPECT_EQ(g_bStarted, 1);
    EXPECT_EQ(g_pitchAndFeatureRT.EngineSamplesDone(), 0);
    std::vector<short> block = Tone(2048, 44100, 440.0, 8000.0);
    EXPECT_EQ(FeedShort(block), 0);  // the take goes on
    EXPECT_GT(g_pitchAndFeatureRT.EngineSamplesDone(), 0);
}

TEST_F(OfflineScoring, WithoutNotesTheFileIsTrackedOnly) {
    Record(0);
    g_nSysDelayOffset = 100;
    EXPECT_EQ(SvGetPitchAndFeature(nullptr, 5, C(m_wav), C(m_reports[0]), C(m_reports[1]), C(m_reports[2]),
                                   C(m_reports[3]), nullptr),
              0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(m_reports[i]), kNoData);
    EXPECT_EQ(ReadFile(m_reports[3]), "<missing>");
    NoteInfo one = MakeNote(40, 12);
    EXPECT_EQ(SvGetPitchAndFeature(&one, 0, C(m_wav), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(NoteStart(one), 40u);
    EXPECT_EQ(g_bStarted, 0);
}
