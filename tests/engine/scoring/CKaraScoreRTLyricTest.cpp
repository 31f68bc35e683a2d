// The frame scorer's lyric take: start codes, sentence alignment into onsets and entry scores,
// the tempo result and the word-attack grades.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CKaraScoreRT.h"
#include "SessionGlobals.h"
#include "SungTake.h"
#include "SvScoreOutput.h"

using namespace sungtake;

namespace {

RefLyricInfo Entry(uint32_t ms, uint32_t kind) { return (kind << 24) | ms; }
RefLyricInfo Word(uint32_t ms) { return Entry(ms, kLyricKindWord); }
RefLyricInfo Pause(uint32_t ms) { return Entry(ms, kLyricKindPause); }
RefLyricInfo Sep(uint32_t ms) { return Entry(ms, kLyricKindSeparator); }

// Each test runs in a fresh temporary directory, where the tempo scorer writes its trace.
class KaraScoreRTLyric : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldDir = cwd;
        char tmpl[] = "/tmp/karascore_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override {
        unlink((m_dir + "/TempoScore.txt").c_str());
        EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        rmdir(m_dir.c_str());
    }
    std::string m_oldDir, m_dir;
};

// Two sentences; attacks expected at 500 (the first entry), 2000 (after the pause), 3500
// (after the separator) and 5000 (after the second pause).
struct Song {
    std::vector<RefLyricInfo> lyr = {Word(500),  Word(800),  Pause(1100), Word(2000), Word(2300), Sep(2600),
                                     Word(3500), Word(3800), Pause(4100), Word(5000), Sep(5300)};
    std::vector<SentenceInfo> sent = {{0, 5, 0.0f}, {6, 4, 0.0f}};
    std::vector<float> scores = std::vector<float>(11, -1.0f);
    int Count() const { return static_cast<int>(lyr.size()); }
};

struct Frame {
    int result, pitch, event, timeMs;
    float rel;
};

std::vector<Frame> RunLyric(CKaraScoreRT& rt, std::vector<float>& pcm) {
    std::vector<Frame> out;
    for (size_t i = 0; i + 256 <= pcm.size(); i += 256) {
        Frame f{0, 0, -1, 0, 0.0f};
        f.result = rt.Process(&pcm[i], 256, &f.pitch, &f.rel, &f.event, 0);
        f.timeMs = rt.TimeMs();
        out.push_back(f);
    }
    return out;
}

// The event reported when 250 ms have passed since the expected attack at `t`.
int EventFor(const std::vector<Frame>& frames, int t) {
    for (const Frame& f : frames)
        if (f.timeMs >= t + 250) return f.event;
    return -1;
}

}  // namespace

TEST_F(KaraScoreRTLyric, StartCodes) {
    Song s;
    struct Case {
        bool list;
        int count, rate, channels, code;
    } cases[] = {
        {false, 11, 16000, 1, 1}, {true, 0, 16000, 1, 1}, {true, 11, 22050, 1, 2}, {true, 11, 16000, 4, 3},
    };
    for (const Case& k : cases) {
        CKaraScoreRT rt;
        int samples = -1;
        EXPECT_EQ(rt.Start(k.list ? s.lyr.data() : nullptr, k.count, s.sent.data(), 2, k.rate, k.channels, &samples,
                           s.scores.data(), nullptr, nullptr, nullptr),
                  k.code);
        EXPECT_FALSE(rt.IsStarted());
        EXPECT_EQ(samples, -1);
    }
    FILE* saved = g_pLogFile;
    g_pLogFile = tmpfile();
    CKaraScoreRT rt;
    int samples = 0;
    ASSERT_EQ(rt.Start(s.lyr.data(), s.Count(), s.sent.data(), 2, 16000, 1, &samples, s.scores.data(), nullptr,
                       nullptr, nullptr),
              0);
    EXPECT_EQ(rt.TotalFrames(), 5300 * 16 / 256 + 200);
    EXPECT_EQ(samples, rt.TotalFrames() * 256);
    rewind(g_pLogFile);
    char text[256] = {};
    size_t got = fread(text, 1, sizeof text - 1, g_pLogFile);
    text[got] = 0;
    EXPECT_STREQ(text, "CKaraScoreRT::Start()\nTotal frame no.=531, Current frame=0\n");
    fclose(g_pLogFile);
    g_pLogFile = saved;

    ASSERT_EQ(rt.AttackCount(), 4);
    const int want[] = {500, 2000, 3500, 5000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rt.AttackPoints()[i].nTimeMs, want[i]);
        EXPECT_EQ(rt.AttackPoints()[i].nGrade, 0);
    }
}

// A word sung from silence is graded by how far its onset lies from the expected time.
TEST_F(KaraScoreRTLyric, AttackGrades) {
    // Sung onsets after the expected attacks; the detector sees an onset one to three frames
    // after the voice starts. The last attack is not sung.
    struct Case {
        int lateMs;
        int grade;
    } cases[] = {{40, 5}, {120, 6}, {190, 7}};
    Song s;
    const int attacks[] = {500, 2000, 3500};
    std::vector<Segment> sung;
    for (int i = 0; i < 3; ++i) sung.push_back({attacks[i] + cases[i].lateMs, 400, 8.0, 6000.0f});
    std::vector<float> pcm = Sing(sung, 6000);
    CKaraScoreRT rt;
    int samples = 0;
    ASSERT_EQ(rt.Start(s.lyr.data(), s.Count(), s.sent.data(), 2, 16000, 1, &samples, s.scores.data(), nullptr,
                       nullptr, nullptr),
              0);
    std::vector<Frame> frames = RunLyric(rt, pcm);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(EventFor(frames, attacks[i]), cases[i].grade) << cases[i].lateMs;
    EXPECT_EQ(EventFor(frames, 5000), 0);  // missed
    // Only those four frames carry an event.
    int events = 0;
    for (const Frame& f : frames) events += f.event != 0;
    EXPECT_EQ(events, 3);
}

// The grading bands, with onsets fed straight into the state machine while silent frames
// advance the clock: a second onset for the same attack can move its grade up.
TEST_F(KaraScoreRTLyric, AttackDistanceBands) {
    struct Case {
        std::vector<int> onsetsMs;  // clock (a multiple of 16) at each onset
        int grade;
    } cases[] = {
        {{592}, 5},       {{416}, 5},       {{656}, 6},  {{704}, 7},  {{736}, 7},
        {{768}, 0},       // after 750 ms the attack is already reported as missed
        {{592, 656}, 6},  {{656, 672}, 7},  {{704, 720}, 7},
    };
    for (const Case& k : cases) {
        Song s;
        CKaraScoreRT rt;
        int samples = 0;
        ASSERT_EQ(rt.Start(s.lyr.data(), s.Count(), s.sent.data(), 2, 16000, 1, &samples, s.scores.data(), nullptr,
                           nullptr, nullptr),
                  0);
        std::vector<float> quiet(256, 0.0f);
        int p, ev;
        float r;
        for (int t : k.onsetsMs) {
            while (rt.TimeMs() < t) ASSERT_EQ(rt.Process(quiet.data(), 256, &p, &r, &ev, 0), 0);
            // A rise above 4 % of full scale, then three times the recent mean: an onset.
            rt.AttackDetection(2000.0f, &ev);
            rt.AttackDetection(6000.0f, &ev);
            rt.AttackDetection(0.0f, &ev);
        }
        EXPECT_EQ(rt.AttackPoints()[0].nGrade, k.grade) << k.onsetsMs[0];
    }
}

// The band edges: an onset exactly 100 ms off still grades 5 and one exactly 180 ms off 6.
// The first attack sits at 508 ms so that the 16-ms clock meets both edges.
TEST_F(KaraScoreRTLyric, AttackBandEdges) {
    struct Case {
        int onsetMs;
        int grade;
    } cases[] = {{608, 5}, {416, 5}, {624, 6}, {400, 6}, {688, 6}, {704, 7}};
    for (const Case& k : cases) {
        Song s;
        s.lyr[0] = Word(508);
        CKaraScoreRT rt;
        int samples = 0;
        ASSERT_EQ(rt.Start(s.lyr.data(), s.Count(), s.sent.data(), 2, 16000, 1, &samples, s.scores.data(), nullptr,
                           nullptr, nullptr),
                  0);
        ASSERT_EQ(rt.AttackPoints()[0].nTimeMs, 508);
        std::vector<float> quiet(256, 0.0f);
        int p, ev;
        float r;
        while (rt.TimeMs() < k.onsetMs) ASSERT_EQ(rt.Process(quiet.data(), 256, &p, &r, &ev, 0), 0);
        ASSERT_EQ(rt.TimeMs(), k.onsetMs);
        rt.AttackDetection(2000.0f, &ev);
        rt.AttackDetection(6000.0f, &ev);
        EXPECT_EQ(rt.AttackPoints()[0].nGrade, k.grade) << k.onsetMs;
    }
}

// The lyric take end to end: each sentence is aligned once its margin has passed, its words
// get sung onsets and entry scores, the tempo scorer gets the sentence, and Stop reports the
// tempo and no note results.
TEST_F(KaraScoreRTLyric, SentencesScoredAndStop) {
    // Two sentences of six words, each with a pause before its last word.
    Song s;
    s.lyr = {Word(500),  Word(800),  Word(1100), Word(1400), Word(1700), Pause(2000), Word(2600), Sep(2900),
             Word(3800), Word(4100), Word(4400), Word(4700), Word(5000), Pause(5300), Word(5800), Sep(6100)};
    s.sent = {{0, 7, 0.0f}, {8, 7, 0.0f}};
    s.scores.assign(s.lyr.size(), -1.0f);
    std::vector<Segment> sung;
    for (RefLyricInfo e : s.lyr)
        if (LyricKind(e) == kLyricKindWord) sung.push_back({static_cast<int>(LyricTime(e)) + 48, 260, 8.0, 6000.0f});
    std::vector<float> pcm = Sing(sung, 12000);
    CKaraScoreRT rt;
    int samples = 0;
    ASSERT_EQ(rt.Start(s.lyr.data(), s.Count(), s.sent.data(), 2, 16000, 1, &samples, s.scores.data(), nullptr,
                       nullptr, nullptr),
              0);
    std::vector<Frame> frames = RunLyric(rt, pcm);
    // Past the pitch track every frame answers -128 without processing.
    EXPECT_EQ(rt.CurrentFrame(), rt.TotalFrames());
    EXPECT_EQ(frames.back().pitch, -128);
    EXPECT_EQ(frames.back().rel, 0.0f);
    EXPECT_EQ(frames.back().result, 0);

    const float want[] = {100, 100, 100, 100, 100, 0, 100, 0, 100, 100, 100, 100, 100, 0, 100, 0};
    for (int j = 0; j < s.Count(); ++j) EXPECT_EQ(s.scores[j], want[j]) << j;
    // Sung onsets in absolute frames near where the words were sung (48 ms late).
    for (int j : {0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14}) {
        const int sungFrame = (static_cast<int>(LyricTime(s.lyr[j])) + 48) / 16;
        EXPECT_LE(abs(rt.Onsets()[j] - sungFrame), 4) << j;
    }
    EXPECT_GT(s.sent[0].fTempoScore, 0.0f);
    EXPECT_GT(s.sent[1].fTempoScore, 0.0f);

    ScoreDetail d{};
    ScoreOutput out{};
    out.pSentenceData = reinterpret_cast<SentenceData*>(&d);
    out.nSentenceCount = 5;
    int delay = -1;
    EXPECT_EQ(rt.Stop(&d, &delay, &out, nullptr), 0);
    EXPECT_EQ(d.fPitch, -1.0f);
    EXPECT_EQ(d.fAccumPitch, -1.0f);
    EXPECT_GT(d.fTempo, 50.0f);
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 100);
    EXPECT_EQ(out.pSentenceData, nullptr);
    EXPECT_EQ(out.nSentenceCount, 0);
    EXPECT_EQ(out.pPitchData != nullptr, true);
    rt.ReleaseResources();
}

// A sentence whose entry indices do not fit the 16-bit index check writes nothing: neither
// onsets nor entry scores.
TEST_F(KaraScoreRTLyric, SentenceOutsideTheIndexCheckWritesNothing) {
    // The first sentence ends at entry 32767, so the second starts past the 16-bit range.
    const int first = 32768;
    std::vector<RefLyricInfo> lyr;
    for (int k = 0; k < first - 1; ++k) lyr.push_back(k % 2 ? Pause(k * 1000 / first) : Word(k * 1000 / first));
    lyr.push_back(Sep(1000));
    for (int k = 0; k < 6; ++k) lyr.push_back(Word(1100 + 150 * k));
    lyr.push_back(Sep(2000));
    std::vector<float> scores(lyr.size(), -1.0f);
    CKaraScoreRT rt;
    int samples = 0;
    ASSERT_EQ(rt.Start(lyr.data(), static_cast<int>(lyr.size()), nullptr, 0, 16000, 1, &samples, scores.data(),
                       nullptr, nullptr, nullptr),
              0);
    std::vector<float> pcm = Sing({{1100, 900, 8.0, 6000.0f}}, 4000);
    std::vector<Frame> frames = RunLyric(rt, pcm);
    for (const Frame& f : frames) ASSERT_EQ(f.result, 0);
    for (size_t j = first; j < lyr.size(); ++j) {
        EXPECT_EQ(scores[j], -1.0f) << j;
        EXPECT_EQ(rt.Onsets()[j], 0) << j;
    }
    // The first sentence was in range and scored.
    EXPECT_EQ(scores[0], 100.0f);
    EXPECT_EQ(scores[1], 0.0f);
}
