#include "CQuorvFdPostFBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "AecTestSignals.h"
#include "CAecFdPostF.h"

using aectest::kFullScale;

namespace {
constexpr int kBins = 257;  // 32 ms window at 16 kHz

std::vector<float> NoiseSpectrum(int frame, float level) {
    std::vector<float> p = aectest::WhiteNoise(kBins, 1.0f, 1000 + frame);
    for (float& v : p) v = level * (1.0f + 0.3f * v);
    return p;
}
}  // namespace

TEST(CQuorvFdPostFBase, MinimumGainSetter) {
    CQuorvFdPostFBase pf(1, 512, 16000, 16.0f, kFullScale);
    ASSERT_TRUE(pf.IsValid());
    EXPECT_FLOAT_EQ(pf.GetMinGains()[40], 0.1f);
    struct { float g; float stored; } cases[] = {{0.3f, 0.3f}, {0.001f, 0.01f}, {0.0f, 0.01f}};
    for (auto c : cases) {
        pf.SetNrGmin(c.g);
        for (int k = 0; k < pf.GetBandCount(); ++k) ASSERT_FLOAT_EQ(pf.GetMinGains()[k], c.stored);
        for (int b = 0; b < kBins; ++b) ASSERT_FLOAT_EQ(pf.GetMinGainsLinear()[b], c.stored);
    }
    pf.SetNrGmin(0.2f, 0.3f, 0.4f);
    EXPECT_FLOAT_EQ(pf.GetMinGains()[47], 0.2f);
    EXPECT_FLOAT_EQ(pf.GetMinGains()[48], 0.3f);
    EXPECT_FLOAT_EQ(pf.GetMinGains()[64], 0.4f);
    EXPECT_FLOAT_EQ(pf.GetMinGainsLinear()[200], 0.4f);
}

TEST(CQuorvFdPostFBase, EchoRangeSettersRaiseAndInterpolate) {
    CQuorvFdPostFBase pf(2, 512, 16000, 16.0f, kFullScale);
    float lo[1] = {0.05f}, hi[1] = {0.1f};
    pf.SetAcorTbrrRange(lo, hi, 1);
    EXPECT_FLOAT_EQ(lo[0], 0.1f);
    EXPECT_FLOAT_EQ(hi[0], 0.2f);
    EXPECT_FLOAT_EQ(pf.GetEchoRatioLower()[50], 0.1f);
    EXPECT_FLOAT_EQ(pf.GetEchoRatioUpper()[80], 0.2f);

    // Sub-band values sit at the bands of 500, 1000, 2000, 4000, 8000 Hz (16, 32, 48, 64, 80).
    float lower[5] = {1, 2, 3, 4, 5}, upper[5] = {2, 3, 4, 5, 6};
    pf.SetAcorNpCoef(lower, upper, 5);
    struct { int band; float lower; } cases[] = {{0, 1.0f}, {16, 1.0f}, {24, 1.5f}, {32, 2.0f}, {56, 3.5f}, {80, 5.0f}};
    for (auto c : cases) {
        EXPECT_FLOAT_EQ(pf.GetEchoNoiseLower()[c.band], c.lower) << c.band;
        EXPECT_FLOAT_EQ(pf.GetEchoNoiseUpper()[c.band], c.lower + 1.0f) << c.band;
    }

    // Below mode 2 the echo settings are left alone.
    CQuorvFdPostFBase single(1, 512, 16000, 16.0f, kFullScale);
    float l2[1] = {3.0f}, h2[1] = {5.0f};
    single.SetAcorTbrrRange(l2, h2, 1);
    EXPECT_FLOAT_EQ(single.GetEchoRatioLower()[40], 2.0f);
    EXPECT_FLOAT_EQ(single.GetEchoRatioUpper()[40], 4.0f);
}

TEST(CAecFdPostF, EchoVariantSettings) {
    CAecFdPostF pf(2, 512, 16000, 16.0f, kFullScale);
    ASSERT_TRUE(pf.IsValid());
    for (int k = 0; k < pf.GetBandCount(); ++k) {
        ASSERT_FLOAT_EQ(pf.GetEchoRatioLower()[k], 1.0f);
        ASSERT_FLOAT_EQ(pf.GetEchoRatioUpper()[k], 2.0f);
        ASSERT_FLOAT_EQ(pf.GetEchoNoiseLower()[k], 0.2f);
        ASSERT_FLOAT_EQ(pf.GetEchoNoiseUpper()[k], 4.0f);
    }
    pf.SetNrMode(1);
    EXPECT_FLOAT_EQ(pf.GetEchoNoiseLower()[30], 1.0f);
}

TEST(CQuorvFdPostFBase, SubbandRatiosOutsideTheirModesAreTwenty) {
    CQuorvFdPostFBase off(0, 512, 16000, 16.0f, kFullScale), single(1, 512, 16000, 16.0f, kFullScale);
    EXPECT_FLOAT_EQ(off.GetSubbandSNRdB(300, 2000), 20.0f);
    EXPECT_FLOAT_EQ(single.GetSubbandTbrrdB(300, 2000), 20.0f);
}

TEST(CQuorvFdPostFBase, LowBandsGetFixedGainAndGainsStayBounded) {
    for (int mode : {1, 2}) {
        CAecFdPostF pf(mode, 512, 16000, 16.0f, kFullScale);
        std::vector<float> zero(kBins, 0.0f);
        for (int f = 0; f < 100; ++f) {
            std::vector<float> x = NoiseSpectrum(f, 1e7f);
            pf.Process(x.data(), zero.data(), nullptr);
            for (int k = 0; k < 3; ++k) ASSERT_FLOAT_EQ(pf.GetBandGains()[k], 0.1f);
            for (int b = 0; b < 3; ++b) ASSERT_FLOAT_EQ(pf.GetGains()[b], 0.1f);
            for (int b = 3; b < kBins; ++b) {
                ASSERT_GE(pf.GetGains()[b], 0.1f - 1e-6f);
                ASSERT_LE(pf.GetGains()[b], 1.0f + 1e-6f);
            }
            // The noise estimate never exceeds the smoothed power: the static absence stays <= 0.875.
            for (int k = 3; k < pf.GetBandCount(); ++k) ASSERT_LE(pf.GetStaticAbsence()[k], 0.875f + 1e-5f);
        }
    }
}

TEST(CQuorvFdPostFBase, StationaryNoiseIsSuppressedAndANewToneKept) {
    CQuorvFdPostFBase pf(1, 512, 16000, 16.0f, kFullScale);
    for (int f = 0; f < 200; ++f) {
        std::vector<float> x = NoiseSpectrum(f, 1e7f);
        if (f >= 190) x[100] *= 3000.0f;  // a tone appears for the last ten frames
        pf.Process(x.data(), nullptr, nullptr);
    }
    EXPECT_GT(pf.GetGains()[100], 0.8f);
    EXPECT_LT(pf.GetGains()[200], 0.2f);
    EXPECT_LT(pf.GetGains()[30], 0.2f);
    EXPECT_GT(pf.GetSubbandSNRdB(300, 2000), -1.0f);
}

TEST(CAecFdPostF, StrongEchoEstimateLowersTheGains) {
    // Identical input and echo-estimate excess: every band is judged echo and pulled to the floor;
    // with a silent echo estimate the same input passes.
    CAecFdPostF withEcho(2, 512, 16000, 16.0f, kFullScale), noEcho(2, 512, 16000, 16.0f, kFullScale);
    std::vector<float> zero(kBins, 0.0f);
    for (int f = 0; f < 120; ++f) {
        std::vector<float> x = NoiseSpectrum(f, 1e6f);
        std::vector<float> y(kBins, 0.0f);
        if (f >= 100) {
            for (int b = 0; b < kBins; ++b) x[b] *= 1000.0f;
            y = x;
        }
        withEcho.Process(x.data(), y.data(), nullptr);
        noEcho.Process(x.data(), zero.data(), nullptr);
    }
    EXPECT_LT(withEcho.GetGains()[100], 0.15f);
    EXPECT_GT(noEcho.GetGains()[100], 0.8f);
    EXPECT_GT(withEcho.GetSubbandTbrrdB(300, 2000), -10.0f);
}

TEST(CQuorvFdPostFBase, SpeakerGainControlAndLimiter) {
    CQuorvFdPostFBase pf(1, 512, 16000, 16.0f, kFullScale);
    std::vector<float> x(256, 0.9f * kFullScale);
    EXPECT_FLOAT_EQ(pf.GetRxGain(x.data(), 256), 1.0f);  // off: nothing happens
    EXPECT_FLOAT_EQ(x[0], 0.9f * kFullScale);
    pf.EnableSpeakerGainControl(1);
    // Quiet noise estimate: the target is the minimum gain and the gain falls 2 dB/s.
    const float g = pf.GetRxGain(x.data(), 256);
    EXPECT_FLOAT_EQ(g, std::pow(10.0f, -0.1f * 16.0f / 1000.0f));
    // The limiter pulls a loud block under -3 dBFS.
    for (int i = 0; i < 20; ++i) {
        std::fill(x.begin(), x.end(), 0.9f * kFullScale);
        pf.CalRxGain(x.data(), 256);
    }
    EXPECT_LT(std::fabs(x.back()), 0.75f * kFullScale);
    pf.EnableSpeakerGainControl(0);
    EXPECT_FLOAT_EQ(pf.GetRxGainValue(), 1.0f);
}

TEST(CQuorvFdPostFBase, DeReverberationRaisesTheNoiseAfterLoudFrames) {
    CQuorvFdPostFBase plain(1, 512, 16000, 16.0f, kFullScale), derev(1, 512, 16000, 16.0f, kFullScale);
    derev.EnableDeReverb(1);
    // A long quiet stretch sets the stationary noise; a loud burst then leaves a reverberant
    // tail that the de-reverberation adds to the noise once the burst has passed.
    std::vector<float> loud(kBins, 1e9f), quiet(kBins, 1e6f);
    for (int f = 0; f < 156; ++f) {
        const std::vector<float>& x = (f >= 150 && f < 155) ? loud : quiet;
        plain.Process(x.data(), nullptr, nullptr);
        derev.Process(x.data(), nullptr, nullptr);
    }
    EXPECT_GT(derev.GetNoise()[40], plain.GetNoise()[40]);
    EXPECT_LE(derev.GetGains()[200], plain.GetGains()[200] + 1e-6f);
}

TEST(CAecFdPostF, SilentReferenceLeavesTheEchoAbsenceToTheInputExcess) {
    // A zero echo estimate floors its excess at P0. A steady input has no excess: every band is
    // echo-free (absence 1). A sudden loud input has a large excess over P0: the echo step
    // yields 0 and the absence is the static one alone.
    CAecFdPostF pf(2, 512, 16000, 16.0f, kFullScale);
    std::vector<float> zero(kBins, 0.0f), steady(kBins, 1e6f), loud(kBins, 1e9f);
    for (int f = 0; f < 20; ++f) {
        pf.Process(steady.data(), zero.data(), nullptr);
        for (int k = 3; k < pf.GetBandCount(); ++k) ASSERT_FLOAT_EQ(pf.GetEchoAbsence()[k], 1.0f) << f << " " << k;
    }
    pf.Process(loud.data(), zero.data(), nullptr);
    for (int k = 3; k < pf.GetBandCount(); ++k) ASSERT_FLOAT_EQ(pf.GetEchoAbsence()[k], pf.GetStaticAbsence()[k]) << k;
    EXPECT_LT(pf.GetStaticAbsence()[40], 1.0f);
}
