#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CTempoScore.h"

namespace {

RefLyricInfo Word(uint32_t ms) { return (kLyricKindWord << 24) | ms; }
RefLyricInfo Separator(uint32_t ms) { return (kLyricKindSeparator << 24) | ms; }

// Runs every test in a temporary working directory, where the trace file goes.
class TempoScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tempo.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(old_, sizeof(old_)), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (CTempoScore::fp) {
            fclose(CTempoScore::fp);
            CTempoScore::fp = nullptr;
        }
        ASSERT_EQ(chdir(old_), 0);
        ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    static std::string Trace() {
        std::ifstream f("TempoScore.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Feeds `frames` levels of `level`.
    static void Feed(CTempoScore& t, int frames, float level) {
        for (int i = 0; i < frames; ++i) t.SetVocalRMS(level);
    }
    static int OpenFiles() {
        int n = 0;
        DIR* d = opendir("/proc/self/fd");
        while (d && readdir(d)) ++n;
        if (d) closedir(d);
        return n;
    }

    std::string dir_;
    char old_[4096] = {};
};

// One sentence of three words (entries 0..2) closed by a separator; `errorMs` is each word's
// onset error (the onsets sit on the 16-ms frames, the word times around them).
struct OneSentence {
    std::vector<RefLyricInfo> entries;
    SentenceInfo sentence{0, 3, 0.0f};
    std::vector<int> onsets;

    explicit OneSentence(std::vector<int> errorMs) {
        const int frames[3] = {100, 150, 200};
        for (int k = 0; k < 3; ++k) {
            const int err = errorMs[k] == kNoOnset ? 0 : errorMs[k];
            entries.push_back(Word(static_cast<uint32_t>(16 * frames[k] - err)));
            onsets.push_back(errorMs[k] == kNoOnset ? 0 : frames[k]);
        }
        entries.push_back(Separator(16 * 260));
        onsets.push_back(0);
    }
    static const int kNoOnset = 9999;
};

TEST_F(TempoScoreTest, SentenceScoreFollowsTheRmsError) {
    struct { std::vector<int> errors; float level; float score; const char* trace; } cases[] = {
        {{60, -60, 60}, 1000.0f, 100.0f, "std 0: 60\n"},
        {{150, -150, 150}, 1000.0f, 60.0f, "std 0: 150\n"},
        {{240, 240, -240}, 1000.0f, 20.0f, "std 0: 240\n"},
        {{300, 300, 300}, 1000.0f, 20.0f, "std 0: 300\n"},
        {{0, 0, 0}, 150.0f, 0.0f, "std 0: 0\n"},  // sung below level 200
        {{0, 0, 0}, 200.0f, 100.0f, "std 0: 0\n"},  // level 200 is loud enough
        {{OneSentence::kNoOnset, OneSentence::kNoOnset, OneSentence::kNoOnset}, 1000.0f, 20.0f, ""},
    };
    for (const auto& c : cases) {
        OneSentence s(c.errors);
        {
            CTempoScore t(16);
            ASSERT_EQ(t.Init(s.entries.data(), 4, &s.sentence, 1), 1);
            Feed(t, 300, c.level);
            EXPECT_FLOAT_EQ(t.CalculateTempoScore(s.onsets.data(), 0, 3), c.score) << c.errors[0];
            EXPECT_FLOAT_EQ(s.sentence.fTempoScore, c.score);
            fflush(CTempoScore::fp);
            EXPECT_EQ(Trace(), c.trace);
        }
    }
}

TEST_F(TempoScoreTest, ScoresASentenceOnlyOnceItsSeparatorIsReached) {
    OneSentence s({0, 16, -16});
    CTempoScore t(16);
    ASSERT_EQ(t.Init(s.entries.data(), 4, &s.sentence, 1), 1);
    Feed(t, 300, 500.0f);
    EXPECT_EQ(t.CalculateTempoScore(s.onsets.data(), 0, 2), 0.0f);
    EXPECT_EQ(s.sentence.fTempoScore, 0.0f);
    EXPECT_EQ(t.CalculateTempoScore(s.onsets.data(), 0, 3), 100.0f);
    EXPECT_EQ(t.CalculateTempoScore(s.onsets.data(), 0, 3), 0.0f);  // already scored
}

TEST_F(TempoScoreTest, DelayRoundsAndEverySentenceCountsInTheTempo) {
    // Two sentences of five words each; the first is sung, the second silent.
    struct { int errorSum; int delay; } cases[] = {{-2, 0}, {13, 3}, {-13, -2}};
    for (auto c : cases) {
        std::vector<RefLyricInfo> e;
        std::vector<int> onsets;
        for (int k = 0; k < 5; ++k) {
            const int err = k == 0 ? c.errorSum : 0;
            e.push_back(Word(static_cast<uint32_t>(16 * (100 + 10 * k) - err)));
            onsets.push_back(100 + 10 * k);
        }
        e.push_back(Separator(16 * 160));
        onsets.push_back(0);
        for (int k = 0; k < 5; ++k) {
            e.push_back(Word(static_cast<uint32_t>(16 * (200 + 10 * k))));
            onsets.push_back(0);
        }
        e.push_back(Separator(16 * 260));
        onsets.push_back(0);
        SentenceInfo sent[2] = {{0, 5, 0.0f}, {6, 5, 0.0f}};
        CTempoScore t(16);
        ASSERT_EQ(t.Init(e.data(), 12, sent, 2), 1);
        Feed(t, 160, 1000.0f);
        Feed(t, 200, 10.0f);
        t.CalculateTempoScore(onsets.data(), 0, 11);
        EXPECT_EQ(sent[0].fTempoScore, 100.0f);
        EXPECT_EQ(sent[1].fTempoScore, 0.0f);  // no onsets, but too quiet: 0, not 20
        int delay = 99;
        float tempo = -1;
        ASSERT_EQ(t.GetSysDelayAndTempoScore(onsets.data(), &delay, &tempo), 1);
        EXPECT_EQ(delay, c.delay) << c.errorSum;
        EXPECT_EQ(tempo, 50.0f);
        EXPECT_EQ(CTempoScore::fp, nullptr);
        const std::string want = "std 0: " + std::to_string(static_cast<int>(sqrtf(c.errorSum * c.errorSum / 5.0f))) +
                                 "\nSentence 0: 100.000000\nSentence 1:   0.000000\nSystem delay: " +
                                 std::to_string(c.delay) + "\nTempo score: 50\n";
        EXPECT_EQ(Trace(), want);
        EXPECT_EQ(t.GetSysDelayAndTempoScore(nullptr, &delay, &tempo), 0);
    }
}

TEST_F(TempoScoreTest, NoOnsetsReportDelayZeroAndTempoTwenty) {
    OneSentence s({OneSentence::kNoOnset, OneSentence::kNoOnset, OneSentence::kNoOnset});
    CTempoScore t(16);
    ASSERT_EQ(t.Init(s.entries.data(), 4, &s.sentence, 1), 1);
    int delay = 5;
    float tempo = 0;
    ASSERT_EQ(t.GetSysDelayAndTempoScore(s.onsets.data(), &delay, &tempo), 1);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(tempo, 20.0f);
}

// A window longer than 700 frames averages its first 700 levels only.
TEST_F(TempoScoreTest, LevelWindowHoldsAtMost700Frames) {
    std::vector<RefLyricInfo> e = {Word(0), Word(100), Separator(20000), Word(20100), Separator(21000)};
    SentenceInfo sent[2] = {{0, 2, 0.0f}, {3, 1, 0.0f}};
    std::vector<int> onsets = {1, 6, 0, 1256, 0};  // 16 ms, 96 ms: RMS error 11 ms
    CTempoScore t(16);
    ASSERT_EQ(t.Init(e.data(), 5, sent, 2), 1);
    Feed(t, 700, 150.0f);   // the first window closes after these 700
    Feed(t, 550, 5000.0f);  // still inside the first sentence's time: not counted for it
    Feed(t, 100, 5000.0f);
    EXPECT_EQ(t.CalculateTempoScore(onsets.data(), 0, 4), 100.0f);
    EXPECT_EQ(sent[0].fTempoScore, 0.0f);  // mean of the first 700 levels is 150
    EXPECT_EQ(sent[1].fTempoScore, 100.0f);
}

// A window takes the frames from its start on, not before; the last sentence's window keeps
// taking frames after its end until it holds 700.
TEST_F(TempoScoreTest, LevelWindowBoundsAndTheLastWindowRunsOn) {
    struct { int quietAfter; float score; } cases[] = {{0, 100.0f}, {700, 0.0f}};
    for (auto c : cases) {
        OneSentence s({0, 0, 0});  // window 1600 .. 4160 ms
        CTempoScore t(16);
        ASSERT_EQ(t.Init(s.entries.data(), 4, &s.sentence, 1), 1);
        Feed(t, 100, 0.0f);    // frames at 0 .. 1584 ms: before the window
        Feed(t, 162, 300.0f);  // frames at 1600 .. 4176 ms: the window closes on the last one
        Feed(t, c.quietAfter, 0.0f);
        EXPECT_EQ(t.CalculateTempoScore(s.onsets.data(), 0, 3), c.score) << c.quietAfter;
    }
}

TEST_F(TempoScoreTest, NoSentencesDoNothing) {
    CTempoScore t(16);
    RefLyricInfo e[1] = {Separator(0)};
    ASSERT_EQ(t.Init(e, 1, nullptr, 0), 1);
    Feed(t, 10, 1000.0f);
    int onsets[1] = {0};
    EXPECT_EQ(t.CalculateTempoScore(onsets, 0, 0), 0.0f);
    // A sentence whose separator lies past the list is refused rather than read.
    SentenceInfo bad{0, 1, 0.0f};
    EXPECT_EQ(t.Init(e, 1, &bad, 1), 0);
    Feed(t, 10, 1000.0f);
    EXPECT_EQ(t.CalculateTempoScore(onsets, 0, 5), 0.0f);
}

TEST_F(TempoScoreTest, ReopeningTheTraceClosesTheOpenOne) {
    const int before = OpenFiles();
    {
        CTempoScore a(16);
        CTempoScore b(16);  // a's take never closed the trace
        EXPECT_EQ(OpenFiles(), before + 1);
    }
    EXPECT_EQ(OpenFiles(), before);  // and the destructor closes it
}

}  // namespace
