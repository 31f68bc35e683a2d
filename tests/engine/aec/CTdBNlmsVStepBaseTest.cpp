#include "CTdBNlmsVStepBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"

using aectest::kFullScale;

TEST(CTdBNlmsVStepBase, TapCountStepSizeAndSmoothing) {
    struct { int fs; float ms; int taps; } cases[] = {{16000, 32.0f, 512}, {8000, 32.0f, 256}, {16000, 100.0f, 1024}};
    for (auto c : cases) {
        CTdBNlmsVStepBase f(c.fs, c.ms, 16.0f, kFullScale);
        ASSERT_TRUE(f.IsValid());
        EXPECT_EQ(f.GetTaps(), c.taps) << c.ms;
        EXPECT_FLOAT_EQ(f.GetMu(), std::min(0.01f, 0.58f / c.taps));
    }
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    EXPECT_EQ(f.GetBlockLen(), 256);
    EXPECT_FLOAT_EQ(f.GetWeight(), 0.1f);
    EXPECT_EQ(f.GetInterval(), 2);
    f.SetSpeedPara(0.5f, 3.0f, 1);
    EXPECT_FLOAT_EQ(f.GetMu(), 0.01f);
}

TEST(CTdBNlmsVStepBase, FirstOutputIsTheMicrophoneSample) {
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    std::vector<float> ref = aectest::WhiteNoise(256, 10000.0f, 1), mic = aectest::WhiteNoise(256, 10000.0f, 2);
    std::vector<float> err(256), echo(256);
    f.Process(ref.data(), mic.data(), err.data(), echo.data(), 256);
    EXPECT_EQ(err[0], mic[0]);
    EXPECT_EQ(echo[0], 0.0f);
    EXPECT_GT(f.GetUpdateCount(), 0);
}

TEST(CTdBNlmsVStepBase, ZeroGatesFreezeTheCoefficients) {
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    std::vector<float> c(512, 0.0f);
    c[0] = 0.5f;
    c[1] = 0.25f;
    f.SetFilterCoef(c.data(), 512);
    f.SetStepCtrlFactor(0.0f);
    std::vector<float> ref = aectest::WhiteNoise(1024, 10000.0f, 3), mic = aectest::WhiteNoise(1024, 3000.0f, 4);
    std::vector<float> err(256), echo(256);
    float prev = 0.0f;
    for (int b = 0; b < 4; ++b) {
        f.Process(ref.data() + 256 * b, mic.data() + 256 * b, err.data(), echo.data(), 256);
        for (int i = 0; i < 256; ++i) {
            const float x = ref[256 * b + i];
            ASSERT_NEAR(err[i], mic[256 * b + i] - (0.5f * x + 0.25f * prev), 1e-2f);
            prev = x;
        }
    }
    EXPECT_EQ(f.GetUpdateCount(), 0);
    EXPECT_EQ(f.GetCoef()[0], 0.5f);
    EXPECT_EQ(f.GetCoef()[1], 0.25f);
    for (int k = 2; k < 512; ++k) ASSERT_EQ(f.GetCoef()[k], 0.0f);
}

TEST(CTdBNlmsVStepBase, LearnsADelayedEchoPath) {
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    f.SetSpeedPara(0.001f, 0.1f, 1);
    const int n = 16000 * 3;
    std::vector<float> ref = aectest::WhiteNoise(n, 8000.0f, 5);
    std::vector<float> mic(n, 0.0f);
    for (int i = 0; i < n; ++i) mic[i] = 0.5f * (i >= 3 ? ref[i - 3] : 0.0f) - 0.2f * (i >= 40 ? ref[i - 40] : 0.0f);
    std::vector<float> err(256), echo(256);
    double eMic = 0.0, eErr = 0.0;
    for (int b = 0; b < n / 256; ++b) {
        f.Process(ref.data() + 256 * b, mic.data() + 256 * b, err.data(), echo.data(), 256);
        if (b >= n / 256 - 10) {
            eMic += aectest::Energy(mic.data() + 256 * b, 256);
            eErr += aectest::Energy(err.data(), 256);
        }
    }
    EXPECT_NEAR(f.GetCoef()[3], 0.5f, 0.01f);
    EXPECT_NEAR(f.GetCoef()[40], -0.2f, 0.01f);
    EXPECT_GT(10.0 * std::log10(eMic / eErr), 30.0);
}

TEST(CTdBNlmsVStepBase, ResetWithoutFirKeepsCoefficients) {
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    std::vector<float> c(512, 0.0f);
    c[7] = 0.3f;
    f.SetFilterCoef(c.data(), 512);
    f.SetStepCtrlFactor(0.0f);
    f.SetUpdateCount(99);
    f.Reset(0);
    EXPECT_EQ(f.GetCoef()[7], 0.3f);
    EXPECT_EQ(f.GetUpdateCount(), 0);
    EXPECT_EQ(f.GetStepCtrlFactor()[0], 1.0f);
    EXPECT_FLOAT_EQ(f.GetRefPower(), kFullScale * kFullScale * 1e-5f);
    f.Reset(1);
    EXPECT_EQ(f.GetCoef()[7], 0.0f);
}

TEST(CAdaptFIRWithCB, DivergeCheckComparesTailWithHalfTheHead) {
    struct { int index; float value; int index2; float value2; int diverged; } cases[] = {
        {0, 0.0f, 0, 0.0f, 0},      // all zero
        {300, 0.1f, 300, 0.1f, 1},  // only the tail
        {0, 1.0f, 256, 0.5f, 0},    // tail exactly half the head
        {0, 1.0f, 256, -0.51f, 1},  // magnitudes count
    };
    for (auto c : cases) {
        CAdaptFIRWithCB fir(512);
        fir.GetCoef()[c.index] = c.value;
        fir.GetCoef()[c.index2] = c.value2;
        EXPECT_EQ(fir.DivergeCheck() != 0, c.diverged != 0) << c.index << " " << c.index2;
    }
}

TEST(CAdaptFIRWithCB, CoefficientZeroWeightsTheNewestSample) {
    CAdaptFIRWithCB fir(4);
    float* c = fir.GetCoef();
    c[0] = 1.0f;
    c[1] = 10.0f;
    c[2] = 100.0f;
    c[3] = 1000.0f;
    const float xs[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const float expected[] = {1.0f, 12.0f, 123.0f, 1234.0f, 2345.0f, 3456.0f};
    for (int t = 0; t < 6; ++t) {
        fir.Write(xs[t]);
        EXPECT_FLOAT_EQ(fir.Filter(), expected[t]) << t;
        float oldest = 0.0f;
        fir.Read(&oldest);
    }
}

TEST(CTdBNlmsVStepBase, UpdatesOnMultiplesOfTheIntervalAndSmoothsThePowers) {
    // Update count over one open 256-sample block, per interval.
    struct { int interval; int updates; } cases[] = {{2, 128}, {1, 256}, {3, 86}};
    std::vector<float> ref = aectest::WhiteNoise(256, 10000.0f, 9), mic = aectest::WhiteNoise(256, 10000.0f, 10);
    std::vector<float> err(256), echo(256);
    for (auto c : cases) {
        CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
        if (c.interval != 2) f.SetSpeedPara(0.001f, 0.1f, c.interval);
        f.Process(ref.data(), mic.data(), err.data(), echo.data(), 256);
        EXPECT_EQ(f.GetUpdateCount(), c.updates) << c.interval;
    }
    // One sample: P = a P0 + (1 - a) x^2 with a = exp(-1/512) for 512 taps at 16 kHz.
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    const float a = std::exp(-1.0f / 512.0f), p0 = kFullScale * kFullScale * 1e-5f;
    f.Process(ref.data(), mic.data(), err.data(), echo.data(), 1);
    EXPECT_FLOAT_EQ(f.GetRefPower(), a * p0 + (1.0f - a) * ref[0] * ref[0]);
    EXPECT_FLOAT_EQ(f.GetErrPower(), a * p0 + (1.0f - a) * mic[0] * mic[0]);
    // The first update: c[0] = mu e x / (P_x + w P_e).
    const float mu = 0.58f / 512.0f;
    const float expected = mu * mic[0] * ref[0] / (f.GetRefPower() + 0.1f * f.GetErrPower());
    EXPECT_NEAR(f.GetCoef()[0], expected, std::fabs(expected) * 1e-5f);
}
