// The engine wrapper against the real engine (linked statically into this program, so the
// effects chain and the session object can be read back): construction settings, key, reverb
// and equaliser levels, the note table built from a Java array, live sentence scores.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "CVocalEffects.h"
#include "SvParams.h"
#include "SvPitchShift.h"
#include "SvSession.h"
#include "engine/Engine.h"
#include "engine/session/SessionTake.h"

using zqktv::Engine;

namespace {

CVocalEffects& Chain() { return *g_pitchAndFeatureRT.Effects(); }

void ExpectBandGains(const int expected[5], const char* what) {
    for (int b = 0; b < 5; ++b)
        for (int ch = 1; ch <= 2; ++ch)
            EXPECT_EQ(Chain().GetEQBandGain(b, ch), static_cast<float>(expected[b])) << what << " band " << b << " channel " << ch;
}

// One Java note row: start, pitch, not scored, flag, part, duration, sentence value, sentence end.
void AddRow(std::vector<int>& a, int start, int pitch, int notScored, int flag, int part, int dur, int value, int end) {
    const int row[8] = {start, pitch, notScored, flag, part, dur, value, end};
    a.insert(a.end(), row, row + 8);
}

// Two phrases of seven 400-ms notes, each a sentence (values 11 and 22) followed by a rest
// (the scorer closes its blocks at rests), and the end entry at kEndMs.
const int kEndMs = 8800;
const int kTakeMs = 8500;
std::vector<int> PhraseArray() {
    std::vector<int> a;
    const std::vector<sessiontake::ScriptNote> script = sessiontake::Phrase(2);
    for (size_t k = 0; k < script.size(); ++k) {
        const sessiontake::ScriptNote& n = script[k];
        AddRow(a, n.startMs, n.pitch, 0, 0, 0, n.durMs, k < 7 ? 11 : 22, k == 6 || k == 13);
        if (k == 6 || k == 13) AddRow(a, n.startMs + n.durMs, kPitchRest, 0, 0, 0, 0, 0, 0);
    }
    AddRow(a, kEndMs, kPitchRest, 0, 0, 0, 0, 0, 0);
    return a;
}

std::vector<short> InTuneTake() {
    return sessiontake::ToShort(sessiontake::Sing(sessiontake::Phrase(2), 44100, 0, kTakeMs));
}

double Rms(const std::vector<short>& x, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
    return sqrt(s / static_cast<double>(x.size() - from));
}

}  // namespace

TEST(Engine, ConstructorConfiguresTheEngine) {
    // Settings an earlier user left behind.
    SvSetScoreWeight(10000, 0, 0, 0, 0, 0);
    SvEnableScoreRemapping(0);
    SvSetVocalEffectsLevel(80);
    for (int b = 0; b < 5; ++b) SvSetEQBandGain(b, 7.0f);

    Engine e;
    EXPECT_FLOAT_EQ(g_fPitchWeight, 88.0f);
    EXPECT_FLOAT_EQ(g_fVibratoWeight, 6.0f);
    EXPECT_FLOAT_EQ(g_fPortamentoWeight, 0.0f);
    EXPECT_FLOAT_EQ(g_fTempoWeight, 1.0f);
    EXPECT_FLOAT_EQ(g_fVolumeVarWeight, 1.0f);
    EXPECT_FLOAT_EQ(g_fLongNotesWeight, 4.0f);
    EXPECT_EQ(g_iNumOfWeights, 6);
    EXPECT_EQ(g_bScoreRemapping, 1);
    EXPECT_EQ(Chain().GetVocalEffectsLevel(), 35);
    const int freqs[5] = {100, 300, 600, 2000, 4000};
    for (int ch = 1; ch <= 2; ++ch) {
        EXPECT_EQ(Chain().GetEQBandPassCount(ch), 5);
        for (int b = 0; b < 5; ++b) {
            const EQConfig* c = Chain().GetEQEntry(b, ch);
            EXPECT_EQ(c->nIndex, b);
            EXPECT_EQ(c->nType, kEQTypeBandPass);
            EXPECT_EQ(c->nFreq, freqs[b]);
            EXPECT_EQ(c->fQ, 1.0f);
        }
    }
    ExpectBandGains(zqktv::db_50, "construction");
    EXPECT_EQ(e.GetKey(), 0);
    EXPECT_FLOAT_EQ(e.GetReverbGain(), 0.35f);
    EXPECT_EQ(e.GetEQ(), 0.0f);
    EXPECT_EQ(e.NoteCount(), 0);
}

// The equaliser is on: a 300 Hz tone comes out louder at level 0 (band 1 at +6 dB) than flat.
TEST(Engine, EqualiserIsOnAfterConstruction) {
    Engine e;
    e.SetReverbGain(0.05f);   // the chain runs, with little reverb and echo
    std::vector<short> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>(lrint(4000.0 * sin(2.0 * M_PI * 300.0 * i / 44100.0)));
    double rms[2];
    const float levels[2] = {0.0f, -1.0f};
    for (int k = 0; k < 2; ++k) {
        e.SetEQ(levels[k]);
        e.Start(44100, 1);
        std::vector<short> out(tone.size());
        for (size_t i = 0; i < tone.size(); i += 441) {
            std::vector<short> in(tone.begin() + i, tone.begin() + i + 441);
            EXPECT_EQ(e.VocalEffects(in.data(), out.data() + i, 441), 0);
        }
        e.Stop(nullptr);
        rms[k] = Rms(out, 22050);
    }
    EXPECT_GT(20.0 * log10(rms[1] / rms[0]), 3.0) << rms[0] << " vs " << rms[1];
}

TEST(Engine, KeyIsClampedAndReappliedAtStart) {
    Engine e;
    struct {
        int in, stored;
    } cases[] = {{20, 12}, {-13, -12}, {12, 12}, {-12, -12}, {5, 5}, {0, 0}};
    for (auto c : cases) {
        e.SetKey(c.in);
        EXPECT_EQ(e.GetKey(), c.stored) << c.in;
        EXPECT_EQ(g_nKey, c.stored) << c.in;
    }
    e.SetKey(3);
    SvSetPitchShifterLevel(-7);   // another object moved the shared shifter
    e.Start(44100, 2);
    EXPECT_EQ(g_nKey, 3);
    e.Stop(nullptr);
    e.SetKey(0);
}

TEST(Engine, ReverbGainClampsBeforeConversion) {
    Engine e;
    struct {
        float gain;
        int level;
    } cases[] = {{1.5f, 100}, {-0.2f, 0}, {0.355f, 35}, {0.5f, 50}, {1.0f, 100}, {0.0f, 0},
                 {0.29f, 29}, {0.57f, 57}, {1e30f, 100}, {-1e30f, 0}, {INFINITY, 100}, {NAN, 0}};
    for (auto c : cases) {
        SvSetVocalEffectsLevel(77);
        e.SetReverbGain(c.gain);
        EXPECT_EQ(e.ReverbLevel(), c.level) << c.gain;
        EXPECT_FLOAT_EQ(e.GetReverbGain(), c.level * 0.01f) << c.gain;
        EXPECT_EQ(Chain().GetVocalEffectsLevel(), c.level) << c.gain;
    }
}

TEST(Engine, EqualiserLevelsAndGains) {
    const int l75[5] = {0, -1, 0, 0, 5};
    const int l5[5] = {2, 5, 0, -2, -4};    // truncated toward zero, not down
    const int l45[5] = {0, 2, 0, -1, 1};
    const int l99[5] = {-2, -5, -1, 2, 6};
    struct {
        float value;
        int level;
        const int* gains;
    } cases[] = {
        {-1.0f, 0, zqktv::db_0},   {-0.6f, 20, zqktv::db_20}, {-0.2f, 40, zqktv::db_40}, {0.0f, 50, zqktv::db_50},
        {0.2f, 60, zqktv::db_60},  {0.6f, 80, zqktv::db_80},  {1.0f, 100, zqktv::db_100}, {2.0f, 100, zqktv::db_100},
        {-3.0f, 0, zqktv::db_0},   {0.5f, 75, l75},           {-0.91f, 5, l5},             {-0.1f, 45, l45},
        {0.999f, 99, l99},         {1e30f, 100, zqktv::db_100}, {-1e30f, 0, zqktv::db_0}, {NAN, 50, zqktv::db_50},
    };
    Engine e;
    for (auto c : cases) {
        for (int b = 0; b < 5; ++b) SvSetEQBandGain(b, 11.0f);
        EXPECT_EQ(e.SetEQ(c.value), c.level) << c.value;
        EXPECT_EQ(e.EQLevel(), c.level) << c.value;
        EXPECT_FLOAT_EQ(e.GetEQ(), (c.level - 50) / 50.0f) << c.value;
        ExpectBandGains(c.gains, "SetEQ");
    }
    e.SetEQ(0.0f);
    EXPECT_EQ(e.GetEQ(), 0.0f);
}

TEST(Engine, NoteRowsPackIntoTheTwoWords) {
    std::vector<int> a;
    // Every column beyond its field: start past 24 bits, flags past bit 0, part past two bits,
    // duration past 25 bits; then a rest; two extra columns per row are ignored.
    AddRow(a, 0x1234567, -5, 3, 2, 7, 0x3FFFFFF, 42, 1);
    AddRow(a, 1000, kPitchRest, 0, 1, 1, 250, 0, 0);
    AddRow(a, 2000, 127, 1, 0, 2, 1, 0, 3);
    std::vector<int> wide;
    for (size_t r = 0; r < 3; ++r) {
        wide.insert(wide.end(), a.begin() + r * 8, a.begin() + r * 8 + 8);
        wide.push_back(99);
        wide.push_back(-1);
    }
    Engine e;
    e.SetNote(wide.data(), static_cast<int>(wide.size()), 10);
    ASSERT_EQ(e.NoteCount(), 3);
    const NoteInfo* n = e.Notes();
    EXPECT_EQ(n[0].dwStartPitch, 0xFB234567u);
    EXPECT_EQ(n[0].dwFlags, (0x1FFFFFFu << 7) | kNoteSentenceEnd | (3u << 2) | 1u);
    EXPECT_EQ(NotePitch(n[0]), -5);
    EXPECT_EQ(NoteType(n[0]), 0);
    EXPECT_EQ(n[1].dwStartPitch, 0x800003E8u);
    EXPECT_TRUE(NoteIsRest(n[1]));
    EXPECT_EQ(n[1].dwFlags, (250u << 7) | (1u << 2) | kNoteFlagH);
    EXPECT_EQ(n[2].dwStartPitch, 0x7F0007D0u);
    EXPECT_EQ(n[2].dwFlags, (1u << 7) | kNoteSentenceEnd | (2u << 2) | kNoteNotScored);

    ASSERT_EQ(e.Sentences().size(), 2u);
    EXPECT_EQ(e.Sentences()[0].nLastStartMs, 0x234567);
    EXPECT_EQ(e.Sentences()[0].nValue, 42);
    EXPECT_EQ(e.Sentences()[0].nFirstNote, 0);
    EXPECT_EQ(e.Sentences()[0].nLastNote, 0);
    EXPECT_EQ(e.Sentences()[1].nLastStartMs, 2000);
    EXPECT_EQ(e.Sentences()[1].nFirstNote, 1);
    EXPECT_EQ(e.Sentences()[1].nLastNote, 2);
}

TEST(Engine, SentenceEntriesAndTrailingNotes) {
    std::vector<int> a;
    AddRow(a, 0, 10, 0, 0, 0, 100, 5, 0);
    AddRow(a, 100, 12, 0, 0, 0, 100, 6, 1);
    AddRow(a, 200, 14, 0, 0, 0, 100, 7, 0);
    AddRow(a, 300, 16, 0, 0, 0, 100, 8, 1);
    AddRow(a, 400, 18, 0, 0, 0, 100, 9, 0);   // after the last sentence end: no entry
    AddRow(a, 500, kPitchRest, 0, 0, 0, 0, 0, 0);
    Engine e;
    e.SetNote(a.data(), static_cast<int>(a.size()), 8);
    EXPECT_EQ(e.NoteCount(), 6);
    ASSERT_EQ(e.Sentences().size(), 2u);
    const Engine::SentenceEntry s0 = e.Sentences()[0], s1 = e.Sentences()[1];
    EXPECT_EQ(s0.nLastStartMs, 100);
    EXPECT_EQ(s0.nValue, 6);
    EXPECT_EQ(s0.nFirstNote, 0);
    EXPECT_EQ(s0.nLastNote, 1);
    EXPECT_EQ(s1.nLastStartMs, 300);
    EXPECT_EQ(s1.nValue, 8);
    EXPECT_EQ(s1.nFirstNote, 2);
    EXPECT_EQ(s1.nLastNote, 3);
}

// Arrays that are not whole rows of at least eight ints leave the song without notes (a step
// below eight would read past the last row, a step of 0 divide by zero).
TEST(Engine, InvalidNoteArraysLeaveNoNotes) {
    std::vector<int> a(16, 1);
    struct {
        int length, step, count;
    } cases[] = {{16, 8, 2}, {8, 8, 1}, {15, 8, 0}, {7, 8, 0}, {0, 8, 0}, {16, 16, 1},
                 {14, 7, 0}, {16, 4, 0}, {16, 0, 0}, {16, -8, 0}, {-16, 8, 0}};
    for (auto c : cases) {
        Engine e;
        std::vector<int> good;
        AddRow(good, 0, 1, 0, 0, 0, 10, 0, 1);
        AddRow(good, 10, 1, 0, 0, 0, 10, 0, 1);
        e.SetNote(good.data(), 16, 8);   // an old table the new array replaces
        e.SetNote(a.data(), c.length, c.step);
        EXPECT_EQ(e.NoteCount(), c.count) << c.length << " ints, step " << c.step;
        EXPECT_EQ(e.Notes() != nullptr, c.count > 0) << c.length << "/" << c.step;
        if (c.count == 0) {
            EXPECT_TRUE(e.Sentences().empty()) << c.length << "/" << c.step;
        }
        EXPECT_EQ(e.NextSentence(), 0);
    }
    Engine e;
    e.SetNote(nullptr, 16, 8);
    EXPECT_EQ(e.NoteCount(), 0);
}

TEST(Engine, StartSetsVibratoRescoringOnlyWithTwoNotes) {
    std::vector<int> two;
    AddRow(two, 0, 10, 0, 0, 0, 500, 0, 1);
    AddRow(two, 500, kPitchRest, 0, 0, 0, 0, 0, 0);
    struct {
        int rows;
        int rescoring, started;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {2, 1, 1}};
    for (auto c : cases) {
        Engine e;
        e.SetNote(two.data(), c.rows * 8, 8);
        SvEnableVibRescoring(c.rescoring ? 0 : 1);
        e.Start(48000, 1);
        EXPECT_EQ(g_bVibRescoring, c.rescoring) << c.rows << " notes";
        EXPECT_EQ(g_bStarted, c.started) << c.rows << " notes (one note: the engine refuses)";
        e.Stop(nullptr);
        EXPECT_EQ(g_bStarted, 0);
    }
}

// While this Engine's take runs the engine reads the table: a new array waits for the stop.
TEST(Engine, SetNoteBetweenStartAndStopIsIgnored) {
    std::vector<int> a = PhraseArray();
    std::vector<int> b;
    AddRow(b, 0, 1, 0, 0, 0, 10, 0, 1);
    AddRow(b, 10, kPitchRest, 0, 0, 0, 0, 0, 0);
    Engine e;
    e.SetNote(a.data(), static_cast<int>(a.size()), 8);
    const NoteInfo* table = e.Notes();
    e.Start(44100, 1);
    e.SetNote(b.data(), static_cast<int>(b.size()), 8);
    EXPECT_EQ(e.Notes(), table);
    EXPECT_EQ(e.NoteCount(), 17);
    EXPECT_EQ(e.Sentences().size(), 2u);
    e.Stop(nullptr);
    e.SetNote(b.data(), static_cast<int>(b.size()), 8);
    EXPECT_EQ(e.NoteCount(), 2);
}

// An Engine destroyed during its take stops the session: the engine no longer writes into
// the freed live record (ASan would see it).
TEST(Engine, DestructorStopsItsOwnTake) {
    std::vector<int> a = PhraseArray();
    std::vector<short> voice = InTuneTake();
    {
        Engine e;
        e.SetNote(a.data(), static_cast<int>(a.size()), 8);
        e.Start(44100, 1);
        ASSERT_EQ(g_bStarted, 1);
        int pitch = 0, event = 0, level = 0;
        EXPECT_EQ(e.GetScore(voice.data(), 1024, 23, &pitch, &event, &level, nullptr, nullptr), 0);
    }
    EXPECT_EQ(g_bStarted, 0);
    int pitch = 0, event = 0, level = 0;
    EXPECT_EQ(SvGetScore(voice.data() + 1024, 1024, &pitch, &event, &level, nullptr, nullptr, nullptr, 0), -1);
    {
        Engine stopped;
        stopped.Start(44100, 1);
        stopped.Stop(nullptr);
        EXPECT_FALSE(stopped.IsStarted());
    }
    EXPECT_EQ(g_bStarted, 0);
}

// Past the start of the last note the song is over: -1 and the block is not fed.
TEST(Engine, GetScoreAfterTheLastNoteFeedsNothing) {
    std::vector<int> a = PhraseArray();
    const int lastStart = kEndMs;
    std::vector<short> voice(4096, 1000);
    Engine e;
    e.SetNote(a.data(), static_cast<int>(a.size()), 8);
    e.Start(44100, 1);
    int pitch = 7, event = 7, level = 7;
    const int done = g_pitchAndFeatureRT.EngineSamplesDone();
    EXPECT_EQ(e.GetScore(voice.data(), 4096, lastStart + 1, &pitch, &event, &level, nullptr, nullptr), -1);
    EXPECT_EQ(g_pitchAndFeatureRT.EngineSamplesDone(), done);
    EXPECT_EQ(pitch, 7);
    EXPECT_EQ(e.GetScore(voice.data(), 4096, lastStart, &pitch, &event, &level, nullptr, nullptr), 0);
    EXPECT_GT(g_pitchAndFeatureRT.EngineSamplesDone(), done);
    e.Stop(nullptr);

    // Without a session the engine refuses the block.
    EXPECT_EQ(e.GetScore(voice.data(), 4096, 0, &pitch, &event, &level, nullptr, nullptr), -1);
}

// A take sung in tune: each sentence is reported once, in order, at the first block after the
// song reaches its last note and the engine has scored it, with the total so far.
TEST(Engine, LiveSentenceScores) {
    std::vector<int> a = PhraseArray();
    std::vector<short> voice = InTuneTake();
    Engine e;
    e.SetNote(a.data(), static_cast<int>(a.size()), 8);
    e.Start(44100, 1);
    struct Report {
        int nowMs;
        float score, total;
    };
    std::vector<Report> reports;
    const int block = 512;
    for (size_t i = 0; i + block <= voice.size(); i += block) {
        const int nowMs = static_cast<int>((i + block) * 1000 / 44100);
        int pitch = 0, event = 0, level = 0;
        float sentence = -1.0f, total = -1.0f;
        ASSERT_EQ(e.GetScore(voice.data() + i, block, nowMs, &pitch, &event, &level, &sentence, &total), 0) << nowMs;
        if (sentence >= 0.0f) {
            reports.push_back({nowMs, sentence, total});
            EXPECT_EQ(total, e.LiveDetail().fRemappedTotalScore);
        } else {
            EXPECT_EQ(total, -1.0f) << "the total comes only with a sentence";
        }
    }
    ASSERT_EQ(reports.size(), 2u);
    // The scorer closes a sentence when the next note after its rest begins.
    EXPECT_GE(reports[0].nowMs, 3000);
    EXPECT_LT(reports[0].nowMs, 4600);
    EXPECT_GE(reports[1].nowMs, 6600);
    EXPECT_LT(reports[1].nowMs, 8000);
    for (const Report& r : reports) {
        EXPECT_GT(r.score, 80.0f) << r.nowMs;
        EXPECT_GT(r.total, 0.0f) << r.nowMs;
    }
    EXPECT_EQ(e.NextSentence(), 2);
    float total = -1.0f;
    e.Stop(&total);
    EXPECT_GT(total, 80.0f);
}

// Sentences that came due together leave one per call.
TEST(Engine, DueSentencesLeaveOnePerCall) {
    std::vector<int> a = PhraseArray();
    std::vector<short> voice = InTuneTake();
    Engine e;
    e.SetNote(a.data(), static_cast<int>(a.size()), 8);
    e.Start(44100, 1);
    const int block = 512;
    size_t i = 0;
    int pitch = 0, event = 0, level = 0;
    // Without a score out-parameter nothing is reported (or used up).
    for (; i + block <= voice.size() - 4 * block; i += block)
        ASSERT_EQ(e.GetScore(voice.data() + i, block, static_cast<int>((i + block) * 1000 / 44100), &pitch, &event,
                             &level, nullptr, nullptr), 0);
    EXPECT_EQ(e.NextSentence(), 0);
    const int nowMs = kTakeMs;
    float s[3] = {-1.0f, -1.0f, -1.0f}, t[3] = {-1.0f, -1.0f, -1.0f};
    for (int k = 0; k < 3; ++k, i += block)
        ASSERT_EQ(e.GetScore(voice.data() + i, block, nowMs, &pitch, &event, &level, &s[k], &t[k]), 0);
    EXPECT_GT(s[0], 80.0f);
    EXPECT_GT(s[1], 80.0f);
    EXPECT_EQ(s[2], -1.0f) << "every sentence reported";
    EXPECT_GT(t[1], 0.0f);
    EXPECT_EQ(t[2], -1.0f);
    EXPECT_EQ(e.NextSentence(), 2);
    e.Stop(nullptr);
}

TEST(Engine, StopWritesTheRemappedTotal) {
    Engine e;
    float total = -1.0f;
    e.Stop(&total);   // no session: the engine's zeroed records
    EXPECT_EQ(total, 0.0f);
    e.Start(44100, 1);   // pitch only
    total = -1.0f;
    e.Stop(&total);
    EXPECT_EQ(total, 0.0f);
}

TEST(Engine, KeyZeroAndReverbZeroLeaveBuffersUntouched) {
    Engine e;
    e.SetKey(0);
    e.SetReverbGain(0.0f);
    e.Start(44100, 2);
    std::vector<short> in(480), out(480, 0x1234), pcm(480);
    for (size_t k = 0; k < in.size(); ++k) in[k] = pcm[k] = static_cast<short>(k * 37);
    const std::vector<short> in0 = in, pcm0 = pcm, out0 = out;
    EXPECT_EQ(e.VocalEffects(in.data(), out.data(), 240), 0);
    EXPECT_EQ(e.PitchShift(pcm.data(), 240), 0);
    EXPECT_EQ(in, in0);
    EXPECT_EQ(out, out0);
    EXPECT_EQ(pcm, pcm0);

    // With a key and a reverb level the engine works on them.
    e.SetKey(3);
    e.SetReverbGain(0.5f);
    EXPECT_EQ(e.PitchShift(pcm.data(), 240), 0);
    EXPECT_NE(pcm, pcm0) << "the shifter starts with silence";
    EXPECT_EQ(e.VocalEffects(in.data(), out.data(), 240), 0);
    EXPECT_NE(out, out0);
    e.Stop(nullptr);
    e.SetKey(0);
}
