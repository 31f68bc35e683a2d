/*
 * Checks the effects side of the session calls: SvVocalEffects() for 16-bit and float samples, the
 * setters, and what survives from one session to the next. Audio passes only after a successful
 * SvStart(), whereas the setters also answer without a session. The settings live in the effects
 * object of the global g_pitchAndFeatureRT and outlast SvStop(), so a change made in one test can
 * reach the next. The fixture therefore puts the on switch and the level back after each test.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "CVocalEffects.h"
#include "SessionTestKit.h"

using namespace sessionkit;

class SessionEffects : public SessionTest {
protected:
    // Restores the settings first and then lets the base class finish its own cleanup.
    void TearDown() override {
        SvEnableVocalEffects(1);
        SvSetVocalEffectsLevel(m_level);
        SessionTest::TearDown();
    }
    // Read when the fixture object is built, before the test body runs, so it holds the level from
    // before the test's changes.
    int m_level = g_pitchAndFeatureRT.Effects()->GetVocalEffectsLevel();
};

TEST_F(SessionEffects, BeforeAnyStartReturnsMinusOneAndLeavesOutAlone) {
    // The fill value 7 shows that a refused call leaves the output buffer as it was.
    std::vector<short> in(300, 1000), out(300, 7);
    EXPECT_EQ(SvVocalEffects(in.data(), out.data(), 300, nullptr), -1);
    EXPECT_EQ(out, std::vector<short>(300, 7));
    std::vector<float> fin(300, 0.5f), fout(300, 7.0f);
    EXPECT_EQ(SvVocalEffects(fin.data(), fout.data(), 300, nullptr, 1.0f), -1);
    EXPECT_EQ(fout, std::vector<float>(300, 7.0f));
}

TEST_F(SessionEffects, EffectsOffPassMonoThroughUnchangedAlsoInPlace) {
    // Switched off so that input and output can be compared sample by sample; removing an offset
    // would alter the samples even with the effects off.
    SvEnableDcCanceller(0);
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(SvEnableVocalEffects(0), 0);
    std::vector<short> in = Tone(1000, 44100, 330.0, 20000.0), out(1000, 0), wet(1000, 5);
    EXPECT_EQ(SvVocalEffects(in.data(), out.data(), 1000, wet.data()), 0);
    EXPECT_EQ(out, in);
    // The wet buffer started at 5, so the zeros were written by the call.
    EXPECT_EQ(wet, std::vector<short>(1000, 0));
    std::vector<short> same = in;
    EXPECT_EQ(SvVocalEffects(same.data(), same.data(), 1000, nullptr), 0);
    EXPECT_EQ(same, in);
}

// The limits depend on the full scale passed in: 1.5 becomes 1.0 at full scale 1.0 but passes at
// 32768. The top at 32768 is 32767, the largest 16-bit value, while the bottom is -32768.
TEST_F(SessionEffects, FloatOutputClipsAtItsFullScale) {
    SvEnableDcCanceller(0);
    ASSERT_EQ(SvStart(nullptr, 0, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    SvEnableVocalEffects(0);
    struct {
        float in, fullScale, out;
    } cases[] = {{1.5f, 1.0f, 1.0f},         {-1.5f, 1.0f, -1.0f},         {0.25f, 1.0f, 0.25f},
                 {1.5f, 32768.0f, 1.5f},     {40000.0f, 32768.0f, 32767.0f}, {-40000.0f, 32768.0f, -32768.0f}};
    for (auto c : cases) {
        std::vector<float> x(8, c.in), y(8, 0.0f);
        EXPECT_EQ(SvVocalEffects(x.data(), y.data(), 8, nullptr, c.fullScale), 0);
        EXPECT_EQ(y[0], c.out) << c.in << " at " << c.fullScale;
        EXPECT_EQ(y[7], c.out);
    }
    EXPECT_EQ(clip(40000.0f), 32767);
    EXPECT_EQ(clip(-40000.0f), -32768);
    EXPECT_EQ(clip(-2.9f), -2);  // truncated toward zero
}

TEST_F(SessionEffects, ThousandFramesRunInEngineFramePieces) {
    // The session's chain over 1000 frames in one call equals a chain of the same settings fed
    // 256, 256, 256 and 232 frames.
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    SvEnableDcCanceller(0);
    SvEnableVocalEffects(1);
    ASSERT_EQ(SvSetVocalEffectsLevel(75), 0);
    // A separate chain that gets the same format, switch and level. The outputs match only while
    // the other settings that shape the sound agree too.
    CVocalEffects ref;
    ASSERT_EQ(ref.SetFormat(1, 44100, 0, 1), 0);
    ref.EnableVocalEffects(1);
    ref.SetVocalEffectsLevel(75);

    std::vector<short> in = Tone(1000, 44100, 220.0, 12000.0), out(1000, 0), wet(1000, 0);
    EXPECT_EQ(SvVocalEffects(in.data(), out.data(), 1000, nullptr), 0);
    std::vector<float> buf(in.begin(), in.end());
    int done = 0;
    // The pieces add up to 1000, with 232 as the short rest. State carried inside the chain makes
    // the order matter.
    for (int piece : {256, 256, 256, 232}) {
        float* ch[2] = {buf.data() + done, nullptr};
        ref.Process(ch, piece);
        done += piece;
    }
    int differ = 0;
    for (int i = 0; i < 1000; ++i) differ += out[i] != clip(buf[i]);
    EXPECT_EQ(differ, 0);
    // Without this check the test would also pass if both chains were idle.
    EXPECT_NE(out, in);  // the chain did something
}

TEST_F(SessionEffects, StereoSessionsRunBothChannels) {
    ASSERT_EQ(SvStart(nullptr, 0, 48000, 2, nullptr, 0, 0, nullptr, nullptr), 0);
    SvEnableVocalEffects(1);
    std::vector<short> in = Tone(700, 48000, 440.0, 10000.0, 2), out(1400, 0), wet(1400, 0);
    // The count is in frames: 700 frames are 1400 interleaved shorts, left at 2 * i and right at 2
    // * i + 1. The threshold of 600 leaves room for samples that happen to be zero.
    EXPECT_EQ(SvVocalEffects(in.data(), out.data(), 700, wet.data()), 0);
    int left = 0, right = 0;
    for (int i = 0; i < 700; ++i) {
        left += out[2 * i] != 0;
        right += out[2 * i + 1] != 0;
    }
    EXPECT_GT(left, 600);
    EXPECT_GT(right, 600);
}

TEST_F(SessionEffects, SettingsSurviveAStopAndTheNextStart) {
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(SvSetVocalEffectsLevel(30), 0);
    ASSERT_EQ(SvSetEQBandGain(1, 6.0f), 0);
    ASSERT_EQ(SvSetEchoGain(0.4f), 0);
    SvStop(nullptr, nullptr, nullptr, nullptr);
    // The new sample rate makes this a real reformat, which must keep the gains and the level.
    ASSERT_EQ(SvStart(nullptr, 0, 32000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    const CVocalEffects* fx = g_pitchAndFeatureRT.Effects();
    EXPECT_EQ(fx->GetVocalEffectsLevel(), 30);
    EXPECT_EQ(fx->GetEQBandGain(1, 1), 6.0f);
    EXPECT_EQ(fx->GetEQBandGain(1, 2), 6.0f);
    EXPECT_EQ(fx->GetEchoGain(), 0.4f);
    // The fixture's TearDown() does not cover band gains, so this one is set to 0 here.
    SvSetEQBandGain(1, 0.0f);
}

TEST_F(SessionEffects, SetterResults) {
    struct {
        const char* name;
        int result, expected;
    } cases[] = {
        {"level 101", SvSetVocalEffectsLevel(101), 2},
        {"level -1", SvSetVocalEffectsLevel(-1), 2},
        {"reverb gain 1.5", SvSetReverbGain(1.5f), 2},
        {"echo gain 1.7", SvSetEchoGain(1.7f), 2},
        {"band 10", SvSetEQBandGain(10, 0.0f), 2},
        {"gain 13 dB", SvSetEQBandGain(0, 13.0f), 3},
        {"channel 3", SvSetEQBandGain(0, 1.0f, 3), 2},
        {"low cut", SvEnableLowFreqCut(1), 0},
        {"reverb", SvEnableReverb(1), 0},
        {"echo", SvEnableEcho(1), 0},
        {"eq", SvEnableEQ(1), 0},
    };
    for (auto c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    EQConfig shelves[2] = {{0, kEQTypeLowShelf, 100, 1.0f}, {1, kEQTypeLowShelf, 200, 1.0f}};
    // Two low shelves in one configuration are answered with 1, with or without the third
    // argument.
    EXPECT_EQ(SvConfigureEQ(2, shelves), 1);
    EXPECT_EQ(SvConfigureEQ(2, shelves, 2), 1);
}
