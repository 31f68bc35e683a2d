/*
 * Scores whole synthetic takes and compares the final records of one run with those of another: in
 * tune against off key, float against 16-bit input, late against offset, shifted against
 * unshifted. A run goes through Start, one of the feed helpers and Stop, which gathers the SvStop
 * results in a Final. The last tests check what a session leaves on disk, the JSON and text
 * reports and the canceller dump. Several comparisons are byte for byte, so both runs must feed
 * equivalent samples in the same block size.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "CKaraScoreRT.h"
#include "SessionTake.h"
#include "SessionTestKit.h"
#include "SvPitchShift.h"

using namespace sessionkit;
using namespace sessiontake;

namespace {

struct Final {
    // A code of -99 marks a Final that SvStop has not filled in yet.
    int code = -99;
    ScoreDetail detail{};
    SkillDetail skill{};
    TempoDetail tempo{};
    int delay = 0;
};

}  // namespace

// Whole takes of the two-phrase script at 44.1 kHz in 512-frame blocks.
class SessionTake : public SessionTest {
protected:
    void TearDown() override {
        SvSetPitchShifterLevel(0);
        SessionTest::TearDown();
    }
    int Start() {
        return SvStart(m_notes.data(), static_cast<int>(m_notes.size()), 44100, 1, nullptr, 0, 0, nullptr, nullptr);
    }
    Final Stop() {
        Final f;
        f.code = SvStop(&f.detail, &f.delay, &f.skill, &f.tempo);
        return f;
    }
    // The take is passed by value because feeding can alter the buffer; the caller's samples stay
    // usable for another run.
    Final ScoreShort(std::vector<short> take) {
        EXPECT_EQ(Start(), 0);
        FeedShort(take);
        return Stop();
    }
    // The script must be declared before the notes, since members are initialised in declaration
    // order and BuildNotes reads it.
    std::vector<ScriptNote> m_script = Phrase();
    std::vector<NoteInfo> m_notes = BuildNotes(m_script);
};

TEST_F(SessionTake, InTuneScoresHighAndASharpNoteCosts) {
    // One phrase of seven notes, its third note sung a major third sharp the second time.
    m_script = Phrase(1);
    // SvStart receives the note list and not the script, so it has to be rebuilt after the script
    // changes.
    m_notes = BuildNotes(m_script);
    const Final inTune = ScoreShort(ToShort(Sing(m_script, 44100, 0, PhraseMs(1))));
    std::vector<ScriptNote> sour = m_script;
    // Pitches count in eighth tones, four to a semitone, so 16 is four semitones. Only the singing
    // changes; the reference in m_notes stays as it was.
    sour[2].pitch += 16;
    const Final offKey = ScoreShort(ToShort(Sing(sour, 44100, 0, PhraseMs(1))));
    EXPECT_EQ(inTune.code, 0);
    EXPECT_GT(inTune.detail.fPitch, 95.0f);
    // One wrong note out of seven is about 14% of the phrase, which makes a loss of at least 10
    // points a modest demand.
    EXPECT_LE(offKey.detail.fPitch, inTune.detail.fPitch - 10.0f);
    EXPECT_GT(inTune.detail.fTotal, offKey.detail.fTotal);
    EXPECT_GT(inTune.detail.fRemappedTotal, 0.0f);
    EXPECT_EQ(inTune.detail.nPitchOffset, 0);
    EXPECT_EQ(inTune.detail.fLongNotes, inTune.detail.fPitch);  // no long notes in the phrase
}

TEST_F(SessionTake, FloatAndShortInputScoreAlike) {
    const std::vector<float> voice = Sing(m_script, 44100, 0, PhraseMs());
    std::vector<float> unit(voice.size()), wide = voice;
    // Dividing by a power of two only changes the exponent, so both float takes describe the same
    // signal exactly and their records can be compared with memcmp. The 16-bit take is rounded to
    // whole steps and gets a tolerance of 0.5 instead.
    for (size_t i = 0; i < voice.size(); ++i) unit[i] = voice[i] / 32768.0f;
    ASSERT_EQ(Start(), 0);
    FeedFloat(unit, 1.0f);
    const Final a = Stop();
    ASSERT_EQ(Start(), 0);
    FeedFloat(wide, 32768.0f);
    const Final b = Stop();
    EXPECT_EQ(memcmp(&a.detail, &b.detail, sizeof(ScoreDetail)), 0);
    EXPECT_EQ(memcmp(&a.skill, &b.skill, sizeof(SkillDetail)), 0);
    EXPECT_EQ(a.delay, b.delay);
    const Final c = ScoreShort(ToShort(voice));
    EXPECT_NEAR(c.detail.fPitch, b.detail.fPitch, 0.5f);
    EXPECT_NEAR(c.detail.fTotal, b.detail.fTotal, 0.5f);
}

TEST_F(SessionTake, DelayOffsetDropsTheLateStartExactly) {
    // 80 ms late with no offset, and 200 ms late with an offset of 120 ms: the session drops
    // the extra 120 ms, so the scorer sees the same take and the delay grows by the offset.
    const Final plain = ScoreShort(ToShort(Sing(m_script, 44100, 80, PhraseMs() + 200)));
    SvSetSystemDelayOffset(120);
    // The take is also 120 ms longer, so what remains after the skip has the same length as the
    // plain one. At 44.1 kHz 120 ms is exactly 5292 frames, which leaves no rounding to upset the
    // byte comparison.
    std::vector<short> late = ToShort(Sing(m_script, 44100, 200, PhraseMs() + 320));
    const Final shifted = ScoreShort(late);
    EXPECT_EQ(memcmp(&plain.detail, &shifted.detail, sizeof(ScoreDetail)), 0);
    EXPECT_EQ(shifted.delay, plain.delay + 120);
    EXPECT_GE(plain.delay, 0);
}

TEST_F(SessionTake, KeyShiftSetAfterTheStartFollowsTheSinger) {
    ASSERT_EQ(Start(), 0);
    // Two semitones are 8 eighth tones, the amount by which Sing raises the voice below. The level
    // is set after Start, so this covers a change made within the running session.
    SvSetPitchShifterLevel(2);
    std::vector<short> sharp = ToShort(Sing(m_script, 44100, 0, PhraseMs(), 8));
    FeedShort(sharp);
    const Final shifted = Stop();
    EXPECT_GT(shifted.detail.fPitch, 95.0f);
    // The same raised singing is now scored against the unshifted notes and must come out lower.
    SvSetPitchShifterLevel(0);
    const Final unshifted = ScoreShort(ToShort(Sing(m_script, 44100, 0, PhraseMs(), 8)));
    EXPECT_LT(unshifted.detail.fPitch, shifted.detail.fPitch);
}

TEST_F(SessionTake, StopWithNullRecordsReturnsTheSameCode) {
    // The scoring DC blocker filters the caller's buffer in place: each take gets a fresh copy.
    const std::vector<short> take = ToShort(Sing(m_script, 44100, 0, PhraseMs()));
    const Final full = ScoreShort(take);
    std::vector<short> copy = take;
    ASSERT_EQ(Start(), 0);
    FeedShort(copy);
    EXPECT_EQ(SvStop(nullptr, nullptr, nullptr, nullptr), full.code);
    copy = take;
    ASSERT_EQ(Start(), 0);
    FeedShort(copy);
    TempoDetail tempo;
    ScoreDetail detail;
    // Leaving out some records must not disturb the others: the score and tempo records still
    // match the full stop byte for byte.
    EXPECT_EQ(SvStop(&detail, nullptr, nullptr, &tempo), full.code);
    EXPECT_EQ(memcmp(&detail, &full.detail, sizeof(detail)), 0);
    EXPECT_EQ(memcmp(&tempo, &full.tempo, sizeof(tempo)), 0);
    // Right after a start nothing was sung: the skill fields stay 0.
    ASSERT_EQ(Start(), 0);
    const Final empty = Stop();
    EXPECT_EQ(empty.detail.nVibrato, 0);
    EXPECT_EQ(empty.skill.TotalVibCount, 0);
}

TEST_F(SessionTake, ReportsOfAScoredTake) {
    const std::string json = TempPath("take.json"), t1 = TempPath("t1.txt"), t2 = TempPath("t2.txt"),
                      t3 = TempPath("t3.txt");
    std::vector<short> take = ToShort(Sing(m_script, 44100, 0, PhraseMs()));
    ASSERT_EQ(Start(), 0);
    FeedShort(take);
    PitchData* track = nullptr;
    int frames = 0;
    // The frame count is taken from the scorer while the session is still running, to be compared
    // with the length of the PitchData array in the report.
    g_pitchAndFeatureRT.Scorer()->GetPitchData(&track, &frames);
    ScoreDetail detail;
    int delay = 0;
    ASSERT_EQ(SvStop(const_cast<char*>(json.c_str()), &detail, &delay, nullptr, nullptr), 0);

    std::ifstream in(json);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    const Json::Value& track0 = root["ScoringResults"]["FrameDetail"]["PitchData"];
    ASSERT_TRUE(track0.isArray());
    EXPECT_EQ(track0.size(), static_cast<unsigned>(frames));
    EXPECT_NE(ReadFile(json).find("fRemappedTotal"), std::string::npos);

    ASSERT_EQ(Start(), 0);
    FeedShort(take);
    // This overload writes three text reports from a second session. The buffer has been through
    // one feed already, so only the texts are checked and no scores are compared.
    ASSERT_EQ(SvStop(const_cast<char*>(t1.c_str()), const_cast<char*>(t2.c_str()), const_cast<char*>(t3.c_str()),
                     &detail, &delay, nullptr, nullptr),
              0);
    for (const auto& p : {t1, t2, t3}) {
        const std::string text = ReadFile(p);
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("Engine version: 0.1.2.192.0.18", 0), 0u) << p;
        EXPECT_GT(text.size(), 80u) << p;
        EXPECT_EQ(text.find("No data output"), std::string::npos) << p;
        remove(p.c_str());
    }
    remove(json.c_str());
}

TEST_F(SessionTake, CancellerDumpReadsBackAsSixteenKilohertzStereo) {
    if (system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string dump = TempPath("dump.raw"), wav = TempPath("dump.wav");
    std::vector<short> take = ToShort(Sing(m_script, 44100, 0, 4000));
    std::vector<short> backing(take.size() + 8192, 0);
    for (size_t i = 0; i < take.size(); ++i) backing[i] = static_cast<short>(take[i] / 3);
    ASSERT_EQ(SvStart(m_notes.data(), static_cast<int>(m_notes.size()), 44100, 1, nullptr, 44100, 1, nullptr,
                      const_cast<char*>(dump.c_str())),
              0);
    int used = 0;
    for (size_t i = 0; i + 512 <= take.size(); i += 512) {
        int u = 0;
        // The backing is mono here, so the frames used so far serve directly as the sample offset.
        SvGetScore(take.data() + i, 512, nullptr, nullptr, nullptr, nullptr, backing.data() + used, &u, 0);
        used += u;
    }
    // The session is stopped before sox opens the dump.
    SvStop(nullptr, nullptr, nullptr, nullptr);
    // Raw audio has no header, so rate, sample format, channels and byte order must be spelled
    // out. The three soxi calls print rate, channels and duration for fscanf to pick up; if a step
    // fails, the && chain ends and fewer than three values are read.
    const std::string cmd = "sox -t raw -r 16000 -e signed-integer -b 16 -c 2 -L '" + dump + "' '" + wav +
                            "' && soxi -r '" + wav + "' && soxi -c '" + wav + "' && soxi -D '" + wav + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int rate = 0, channels = 0;
    double seconds = 0.0;
    const int got = fscanf(p, "%d %d %lf", &rate, &channels, &seconds);
    pclose(p);
    ASSERT_EQ(got, 3);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 2);
    // The loop feeds 344 full blocks, or 176128 of 176400 frames, and the dump grows in 16 ms
    // frames, so the duration falls slightly short of 4 s. The 0.05 s tolerance covers both.
    EXPECT_NEAR(seconds, take.size() / 44100.0, 0.05);
    remove(dump.c_str());
    remove(wav.c_str());
}
