// Real-time pitch corrector: result codes, latency, note choice and its debug trace.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "CPitchCorrectionRT.h"
#include "pcrt.h"

namespace {

// Runs each test in a fresh temporary directory, where the corrector writes "DebugLog.txt".
class PitchCorrectionRT : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldDir = cwd;
        char tmpl[] = "/tmp/pcrt_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override {
        PitchCorrectionRT_Stop();
        unlink((m_dir + "/DebugLog.txt").c_str());
        EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        rmdir(m_dir.c_str());
    }
    static std::string ReadLog() {
        std::string text;
        if (FILE* f = fopen("DebugLog.txt", "r")) {
            char buf[256];
            while (fgets(buf, sizeof(buf), f)) text += buf;
            fclose(f);
        }
        return text;
    }
    std::string m_oldDir, m_dir;
};

// Note 10 over 0-48 ms, a rest over 48-96 ms, note 20 over 96-160 ms, then the end entry.
std::vector<NoteInfo> SmallSong() {
    return {MakeNote(0, 10), MakeNote(48, kPitchRest), MakeNote(96, 20), MakeNote(160, kPitchRest)};
}

std::vector<short> Noise(size_t n) {
    std::vector<short> x(n);
    unsigned seed = 99;
    for (auto& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<short>(static_cast<int>((seed >> 12) & 0xFFFF) - 32768);
    }
    return x;
}

// Feeds unvoiced blocks (reliability 0) and checks that every sample comes back `delay` samples
// later, as the 16-bit value of its float copy. The engine is silent for its first 3 x B - 1
// calls (B = 2 here) and the corrector adds one block, so the first 6 blocks are silence.
void ExpectDelayedCopy(int blockLen, int delay) {
    const size_t silent = 6 * static_cast<size_t>(blockLen);
    const size_t blocks = 40;
    const std::vector<short> x = Noise(blocks * static_cast<size_t>(blockLen));
    std::vector<short> y(x);
    for (size_t b = 0; b < blocks; ++b)
        ASSERT_EQ(PitchCorrectionRT_Process(&y[b * static_cast<size_t>(blockLen)], 0, 0.0f), 0);
    for (size_t k = 0; k < y.size(); ++k) {
        const short want = k < silent
                               ? 0 : static_cast<short>(static_cast<float>(x[k - static_cast<size_t>(delay)]) / 32768.0f * 32767.0f);
        ASSERT_EQ(y[k], want) << "block " << blockLen << " sample " << k;
    }
}

}  // namespace

TEST_F(PitchCorrectionRT, ResultCodes) {
    std::vector<NoteInfo> notes = SmallSong();
    short block[256] = {};
    EXPECT_EQ(PitchCorrectionRT_Stop(), 0);  // stop without a start
    EXPECT_EQ(PitchCorrectionRT_Stop(), 0);
    EXPECT_EQ(PitchCorrectionRT_Process(block, 10, 1.0f), 2);  // not started
    EXPECT_EQ(PitchCorrectionRT_Process(static_cast<short*>(nullptr), 10, 1.0f), 1);

    EXPECT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 0, 0), 1);
    EXPECT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 0, 256, 0), 1);
    EXPECT_EQ(PitchCorrectionRT_Process(block, 10, 1.0f), 2);

    EXPECT_EQ(PitchCorrectionRT_Start(notes.data(), 0, 16000, 256, 0), 0);
    EXPECT_EQ(PitchCorrectionRT_Process(block, 10, 1.0f), 2);  // no notes to follow
    EXPECT_EQ(PitchCorrectionRT_Start(nullptr, 4, 16000, 256, 0), 0);
    EXPECT_EQ(PitchCorrectionRT_Process(block, 10, 1.0f), 2);

    EXPECT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 256, 0), 0);
    EXPECT_EQ(PitchCorrectionRT_Process(block, 10, 1.0f), 0);
    float fblock[256] = {};
    EXPECT_EQ(PitchCorrectionRT_Process(fblock, 10, 1.0f), 0);
    EXPECT_EQ(PitchCorrectionRT_Process(static_cast<float*>(nullptr), 10, 1.0f), 1);
    EXPECT_EQ(PitchCorrectionRT_Stop(), 0);
    EXPECT_EQ(PitchCorrectionRT_Process(block, 10, 1.0f), 2);
    EXPECT_EQ(PitchCorrectionRT_Stop(), 0);
}

// One block in the corrector plus the engine's 2 x L - d: 64 ms with 16-ms blocks.
TEST_F(PitchCorrectionRT, LatencyAtTwoRates) {
    std::vector<NoteInfo> notes = SmallSong();
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 256, 0), 0);
    EXPECT_EQ(pcrt_systemdelays(pc.Engine()), 768);
    ExpectDelayedCopy(256, 1024);

    // A start at another rate without a stop rebuilds the engine for 706-sample blocks.
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 44100, 706, 0), 0);
    ASSERT_NE(pc.Engine(), nullptr);
    EXPECT_EQ(pc.Engine()->d, 706);
    EXPECT_EQ(pc.Engine()->fs, 44100.0f);
    PitchCorrectionRT_Stop();
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 44100, 706, 0), 0);
    ExpectDelayedCopy(706, 706 + 2118);

    // And back to a shorter block: the ring is kept, the engine is rebuilt again.
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 256, 0), 0);
    EXPECT_EQ(pc.Engine()->d, 256);
    EXPECT_EQ(pc.BlockLength(), 256);
}

TEST_F(PitchCorrectionRT, DebugLogFollowsNotesAndRests) {
    std::vector<NoteInfo> notes = SmallSong();
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 256, 0), 0);
    short block[256] = {};
    for (int i = 0; i < 12; ++i) ASSERT_EQ(PitchCorrectionRT_Process(block, 12, 1.0f), 0);
    PitchCorrectionRT_Stop();
    // The rest (48-96 ms) and the time after the end entry keep the previous note.
    EXPECT_EQ(ReadLog(),
              "     0\t  12\t  10\n    16\t  12\t  10\n    32\t  12\t  10\n"
              "    48\t  12\t  10\n    64\t  12\t  10\n    80\t  12\t  10\n"
              "    96\t  12\t  20\n   112\t  12\t  20\n   128\t  12\t  20\n   144\t  12\t  20\n"
              "   160\t  12\t  20\n   176\t  12\t  20\n");
}

// Through the rest (48-96 ms) the float trace shows the target still aimed at the earlier note.
TEST_F(PitchCorrectionRT, RestKeepsCorrectingTowardTheEarlierNote) {
    std::vector<NoteInfo> notes = SmallSong();
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 256, 0), 0);
    float block[256] = {};
    for (int i = 0; i < 7; ++i) ASSERT_EQ(PitchCorrectionRT_Process(block, 12, 1.0f), 0);
    PitchCorrectionRT_Stop();
    EXPECT_EQ(ReadLog(), "     0\t  12\t  10\t  10\t  -2\n    16\t  12\t  10\t  10\t  -2\n"
                         "    32\t  12\t  10\t  10\t  -2\n    48\t  12\t  10\t  10\t  -2\n"
                         "    64\t  12\t  10\t  10\t  -2\n    80\t  12\t  10\t  10\t  -2\n"
                         "    96\t  12\t  20\t  20\t   8\n");
}

TEST_F(PitchCorrectionRT, NoCorrectionBeforeTheFirstNote) {
    std::vector<NoteInfo> notes = {MakeNote(0, kPitchRest), MakeNote(32, 10), MakeNote(64, kPitchRest)};
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 3, 16000, 256, 0), 0);
    float block[256] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PitchCorrectionRT_Process(block, 12, 1.0f), 0);
    PitchCorrectionRT_Stop();
    EXPECT_EQ(ReadLog(), "     0\t  12\t-128\t-128\t-140\n    16\t  12\t-128\t-128\t-140\n"
                         "    32\t  12\t  10\t  10\t  -2\n");
}

// The float variant traces the target pitch; the note moves by octaves next to the sung pitch.
TEST_F(PitchCorrectionRT, TargetMovesByOctaves) {
    struct { int note; int sung; float reliability; int target; } cases[] = {
        {70, 10, 1.0f, 22},    // lowered one octave, within 24 of the sung pitch
        {34, 10, 1.0f, 34},    // exactly 24 above: kept
        {35, 10, 1.0f, -13},   // 25 above: lowered
        {-40, 10, 1.0f, 8},    // raised one octave
        {-14, 10, 1.0f, -14},  // exactly 24 below: kept
        {-15, 10, 1.0f, 33},   // 25 below: raised
        {70, 10, 0.8f, 22},
        {70, 10, 0.79f, 70},   // unreliable: no correction, the note itself is traced
        {-40, -83, 1.0f, -40}, // the sung pitch is 79 Hz, below the engine's range
        {-40, -82, 1.0f, -88},
        {32, 127, 1.0f, 127},  // raised two octaves to 128, clamped
    };
    for (auto c : cases) {
        std::vector<NoteInfo> notes = {MakeNote(0, c.note), MakeNote(1000, kPitchRest)};
        ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 2, 16000, 256, 0), 0);
        float block[256] = {};
        ASSERT_EQ(PitchCorrectionRT_Process(block, c.sung, c.reliability), 0);
        PitchCorrectionRT_Stop();
        char want[64];
        snprintf(want, sizeof(want), "%6d\t%4d\t%4d\t%4d\t%4d\n", 0, c.sung, c.note, c.target, c.target - c.sung);
        EXPECT_EQ(ReadLog(), want) << c.note << " " << c.sung;
    }
    EXPECT_FLOAT_EQ(PitchCorrectionRT_PitchToHz(0), 261.62558f);
    EXPECT_LT(PitchCorrectionRT_PitchToHz(-83), 80.0f);
    EXPECT_GE(PitchCorrectionRT_PitchToHz(-82), 80.0f);
}

TEST_F(PitchCorrectionRT, NegativeDelayLiesBeforeTheNotes) {
    std::vector<NoteInfo> notes = SmallSong();
    // 100 ms early: the first blocks fall before the song, later ones on its notes.
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 4, 16000, 256, -100), 0);
    short block[256] = {};
    for (int i = 0; i < 14; ++i) ASSERT_EQ(PitchCorrectionRT_Process(block, 12, 1.0f), 0);
    PitchCorrectionRT_Stop();
    const std::string log = ReadLog();
    EXPECT_EQ(log.substr(0, 34), "     0\t  12\t-128\n    16\t  12\t-128\n");
    // Block 7 starts at 112 - 100 = 12 ms (note 10); block 13 at 108 ms (note 20).
    EXPECT_NE(log.find("   112\t  12\t  10\n"), std::string::npos);
    EXPECT_NE(log.find("   208\t  12\t  20\n"), std::string::npos);
}

TEST_F(PitchCorrectionRT, PitchFromTime) {
    std::vector<NoteInfo> notes = SmallSong();
    pc.SetNotes(notes.data(), 4, 0);
    struct { unsigned long t; int pitch; } cases[] = {
        {0, 10}, {47, 10}, {48, kPitchRest}, {100, 20}, {159, 20}, {160, kPitchRest},
        {5000000000ul, kPitchRest}, {20, 10},
    };
    for (auto c : cases) EXPECT_EQ(pc.PitchFromTime(c.t), c.pitch) << c.t;
    pc.SetNotes(notes.data(), 0, 0);
    EXPECT_EQ(pc.PitchFromTime(20), kPitchRest);
}

TEST(PitchCorrectionRTConversion, SaturatesTo16Bits) {
    struct { float x; short want; } cases[] = {
        {0.0f, 0}, {0.5f, 16383}, {-0.5f, -16383}, {1.0f, 32767}, {-1.0f, -32767},
        {1.5f, 32767}, {-1.5f, -32768}, {-1.00002f, -32767}, {-1.0001f, -32768}, {40.0f, 32767},
    };
    for (auto c : cases) EXPECT_EQ(PitchCorrectionRT_FloatToPcm16(c.x), c.want) << c.x;
}

// A voice sung at 150 Hz against a note a whole tone higher comes out at the note's frequency:
// the corrector hands the engine the sung and the note frequency, and returns its output.
TEST_F(PitchCorrectionRT, VoiceIsMovedToTheNote) {
    const int fs = 16000, block = 256;
    std::vector<short> x(static_cast<size_t>(fs) * 2, 0);
    const double period = fs / 150.0;
    for (double start = 0; start < static_cast<double>(x.size()); start += period) {
        const size_t s = static_cast<size_t>(start);
        for (size_t k = 0; s + k < x.size() && k < static_cast<size_t>(3 * period); ++k) {
            const double t = static_cast<double>(k) / fs;
            x[s + k] = static_cast<short>(x[s + k] + 16000.0 * exp(-400.0 * t) * sin(2 * 3.14159265358979 * 700.0 * t));
        }
    }
    const int sung = -39;  // 148.97 Hz, the eighth tone nearest 150 Hz
    std::vector<NoteInfo> notes = {MakeNote(0, sung + 8), MakeNote(100000, kPitchRest)};
    ASSERT_EQ(PitchCorrectionRT_Start(notes.data(), 2, fs, block, 0), 0);
    std::vector<short> y(x);
    for (size_t b = 0; b + block <= y.size(); b += block) ASSERT_EQ(PitchCorrectionRT_Process(&y[b], sung, 0.95f), 0);
    // Period: the lag of the strongest normalised autocorrelation over 60..160 samples.
    const size_t from = 40 * block, len = 60 * block;
    double best = -2;
    int lag0 = 0;
    for (int lag = 60; lag <= 160; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t k = from; k < from + len; ++k) {
            sxy += static_cast<double>(y[k]) * y[k + static_cast<size_t>(lag)];
            sxx += static_cast<double>(y[k]) * y[k];
            syy += static_cast<double>(y[k + static_cast<size_t>(lag)]) * y[k + static_cast<size_t>(lag)];
        }
        const double r = sxy / sqrt(sxx * syy + 1e-30);
        if (r > best) {
            best = r;
            lag0 = lag;
        }
    }
    const double want = fs / PitchCorrectionRT_PitchToHz(sung + 8);  // 95.7 samples
    EXPECT_NEAR(lag0, want, 0.03 * want);
    EXPECT_GT(best, 0.8);
}
