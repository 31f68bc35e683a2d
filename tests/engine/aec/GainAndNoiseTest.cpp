/*
 * Checks the comfort-noise generator, the frame-wise gain control and the probability that a
 * wanted signal is present. Gain control moves its gain by a fixed number of dB per second, turned
 * into a factor per 16 ms frame: down for loud frames, up for quiet ones in proportion to the
 * signal probability. The digital kind scales the frame in place; the analog kind only reports the
 * gain. Options, rates and probability are set before the frames are processed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"
#include "CAgcBase.h"
#include "CGenCNG.h"
#include "CQuorvFrmAGC.h"

using aectest::kFullScale;

TEST(CGenCNG, FirstSampleAndRegisterPeriod) {
    CGenCNG gen(16000, kFullScale);
    float first = 0.0f;
    gen.GenNoise(&first, 1);
    // The reset register has its output bit set: -32768 before the pink-tint FIR.
    EXPECT_FLOAT_EQ(first, -32768.0f * CGenCNG::FirToPink_Bc16k[0]);
    // A 20-bit shift register of maximal length visits every state but zero, 1048575 in all,
    // before it repeats.
    const uint32_t period = (1u << 20) - 1;
    std::vector<float> block(4096);
    uint32_t produced = 1, firstReturn = 0;
    // The limit just past the period ends the search if the register never returns; firstReturn
    // then stays 0 and the check below fails.
    while (produced < period + 10 && firstReturn == 0) {
        // One sample per call lets the register be inspected after each step. A longer block could
        // run past the state being looked for.
        const int n = static_cast<int>(std::min<uint32_t>(1, period + 10 - produced));
        gen.GenNoise(block.data(), n);
        produced += n;
        if (gen.GetRegister() == 0xFFFFF) firstReturn = produced;
    }
    EXPECT_EQ(firstReturn, period);
}

TEST(CGenCNG, EightKilohertzUsesItsOwnShape) {
    CGenCNG gen(8000, kFullScale);
    std::vector<float> x(2);
    gen.GenNoise(x.data(), 2);
    EXPECT_FLOAT_EQ(x[0], -32768.0f * CGenCNG::FirToPink_Bc8k[0]);
}

TEST(CQuorvFrmAGC, DigitalStageOffAtUnityPassesFrames) {
    CQuorvFrmAGC agc(16000, 1, 16.0f, kFullScale);
    std::vector<float> in = aectest::WhiteNoise(256, 20000.0f), x = in;
    agc.FrmAGCProcess(x.data());
    EXPECT_EQ(x, in);
    float g = 0.0f;
    agc.GetAGCGain(g);
    EXPECT_EQ(g, 1.0f);
}

TEST(CQuorvFrmAGC, DigitalStageCapsThePeakAtTheUpperLevel) {
    CQuorvFrmAGC agc(16000, 1, 16.0f, kFullScale);
    agc.SetAGCOption(1, -12.0f, 3.0f, -6.0f, 30.0f, kFullScale);
    // The thresholds lie 3 dB either side of the -12 dB target: -9 dB above and -15 dB below.
    EXPECT_FLOAT_EQ(agc.GetUpperThreshold(), kFullScale * std::pow(10.0f, -9.0f / 20.0f));
    EXPECT_FLOAT_EQ(agc.GetLowerThreshold(), kFullScale * std::pow(10.0f, -15.0f / 20.0f));
    std::vector<float> x = aectest::WhiteNoise(256, 1.0f);
    x[17] = 30000.0f;
    agc.FrmAGCProcess(x.data());
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    // The peak lands on the threshold within a single frame, so the cap does not wait for the slow
    // fall rate.
    EXPECT_NEAR(peak, agc.GetUpperThreshold(), 0.01f);
}

TEST(CQuorvFrmAGC, QuietSignalRisesOnlyWithProbability) {
    struct { float prob; float gainAfter62; } cases[] = {
        {0.0f, 1.0f}, {1.0f, std::pow(10.0f, 0.5f * 0.016f * 62.0f)}, {0.5f, std::pow(0.5f * std::pow(10.0f, 0.008f) + 0.5f, 62.0f)}};
    for (auto c : cases) {
        CQuorvFrmAGC agc(16000, 1, 16.0f, kFullScale);
        agc.SetAGCOption(1, -12.0f, 3.0f, -6.0f, 30.0f, kFullScale);
        agc.SetFrmSignalExistProb(c.prob);
        for (int f = 0; f < 62; ++f) {
            // The digital stage overwrites the frame, so each round needs new input; reusing x
            // would feed the gain back into the level.
            std::vector<float> x = aectest::WhiteNoise(256, 10.0f, f);
            agc.FrmAGCProcess(x.data());
        }
        float g = 0.0f;
        agc.GetAGCGain(g);
        EXPECT_NEAR(g, c.gainAfter62, c.gainAfter62 * 1e-3f) << c.prob;  // about +10 dB per second at 1
    }
}

TEST(CQuorvFrmAGC, AnalogStageNeverTouchesSamples) {
    CQuorvFrmAGC agc(16000, 0, 16.0f, kFullScale);
    agc.SetAGCOption(1, -12.0f, 3.0f, -6.0f, 30.0f, kFullScale);
    agc.SetFrmSignalExistProb(1.0f);
    std::vector<float> in = aectest::WhiteNoise(256, 100.0f), x = in;
    for (int f = 0; f < 10; ++f) agc.FrmAGCProcess(x.data());
    EXPECT_EQ(x, in);
    float g = 0.0f;
    agc.GetAGCGain(g);
    EXPECT_GT(g, 1.0f);
}

TEST(CAgcBase, TargetPresentProbability) {
    CAgcBase agc(16000, 16.0f, kFullScale);
    // The result is p times one ramp for each ratio. An snr of 6 and a tbrr of 8 both lie halfway
    // up theirs, so 0.5 * 0.5 * 0.5 = 0.125. One factor at 0 silences the product.
    struct { float p, snr, tbrr, expected; } cases[] = {
        {1.0f, 20.0f, 20.0f, 1.0f}, {1.0f, 6.0f, 20.0f, 0.5f}, {1.0f, 20.0f, 8.0f, 0.5f},
        {0.5f, 6.0f, 8.0f, 0.125f}, {1.0f, 2.0f, 20.0f, 0.0f}, {0.0f, 20.0f, 20.0f, 0.0f}};
    for (auto c : cases) {
        agc.CalTargetPresentProb(c.p, c.snr, c.tbrr);
        EXPECT_FLOAT_EQ(agc.GetProbability(), c.expected) << c.snr << " " << c.tbrr;
    }
    agc.Reset();
    EXPECT_EQ(agc.GetProbability(), 0.0f);
}

TEST(CQuorvFrmAGC, LoudFramesFallAtTheSetRateAndResetRestoresIt) {
    // The analog kind leaves the samples alone, so a loud frame keeps its envelope above the
    // upper level and every frame takes one fall step.
    CQuorvFrmAGC agc(16000, 0, 16.0f, kFullScale);
    agc.SetAGCOption(1, -12.0f, 3.0f, -6.0f, 30.0f, kFullScale);
    const float defaultFall = std::pow(10.0f, -12.0f / 20.0f * 0.016f);  // -12 dB/s
    const float fastFall = std::pow(10.0f, -27.8454f / 20.0f * 0.016f);
    std::vector<float> loud(256, 20000.0f);
    float g = 0.0f;
    agc.FrmAGCProcess(loud.data());
    agc.GetAGCGain(g);
    EXPECT_FLOAT_EQ(g, defaultFall);
    agc.SetAGCRate(10.0f, 27.8454f);
    agc.FrmAGCProcess(loud.data());
    agc.GetAGCGain(g);
    // The new rate applies from the next frame on and leaves the gain reached so far alone, hence
    // the product.
    EXPECT_FLOAT_EQ(g, defaultFall * fastFall);
    agc.Reset();
    agc.FrmAGCProcess(loud.data());
    agc.GetAGCGain(g);
    // Reset brings back both unity gain and the default rate, but the stage stays switched on: one
    // frame gives exactly one default fall step.
    EXPECT_FLOAT_EQ(g, defaultFall);
    // The minimum gain bounds the fall.
    for (int f = 0; f < 200; ++f) agc.FrmAGCProcess(loud.data());
    agc.GetAGCGain(g);
    EXPECT_FLOAT_EQ(g, std::pow(10.0f, -6.0f / 20.0f));
}

TEST(CQuorvFrmAGC, SwitchedOffDigitalStageFadesItsGainToUnity) {
    CQuorvFrmAGC agc(16000, 1, 16.0f, kFullScale);
    agc.SetAGCOption(1, -12.0f, 3.0f, -6.0f, 30.0f, kFullScale);
    agc.SetFrmSignalExistProb(1.0f);
    // Thirty frames rise by 30 * 0.16 = 4.8 dB, a factor of about 1.74, which clears the 1.5
    // required below.
    for (int f = 0; f < 30; ++f) {
        std::vector<float> quiet(256, 10.0f);
        agc.FrmAGCProcess(quiet.data());
    }
    float raised = 0.0f;
    agc.GetAGCGain(raised);
    ASSERT_GT(raised, 1.5f);
    agc.SetAGCOption(0, -12.0f, 3.0f, -6.0f, 30.0f, kFullScale);
    const float fall = std::pow(10.0f, -12.0f / 20.0f * 0.016f);
    std::vector<float> x(256, 10.0f);
    agc.FrmAGCProcess(x.data());
    float g = 0.0f;
    agc.GetAGCGain(g);
    // Switching off does not drop the gain at once, which would make the level jump; it walks down
    // at the normal fall rate.
    EXPECT_FLOAT_EQ(g, raised * fall);
    EXPECT_FLOAT_EQ(x[0], 10.0f * raised * fall);
    // Once the fall would take it below 1 the gain is 1 and frames pass unchanged.
    for (int f = 0; f < 200; ++f) {
        x.assign(256, 10.0f);
        agc.FrmAGCProcess(x.data());
    }
    agc.GetAGCGain(g);
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(x[0], 10.0f);
}
