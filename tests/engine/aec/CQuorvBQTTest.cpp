/*
 * Checks the mapping between equally spaced spectrum bins and a coarser band scale, and the noise
 * estimator that works on such bands. Bands are spaced one bin apart up to 1000 Hz; above that
 * each octave gets 16. LineFdToBQ fills the bands that BQToLineFD then spreads back over the bins.
 * The estimator takes one band spectrum per frame and carries its state from frame to frame.
 */
#include "CQuorvBQT.h"

#include <gtest/gtest.h>

#include <vector>

#include "CQuorvFdStatNoiseEst.h"
#include "AecTestSignals.h"

TEST(CQuorvBQT, BandOfFrequency) {
    CQuorvBQT wide(16000, 512), narrow(8000, 256);
    // Both setups have bins of 31.25 Hz. The wide one has 32 bands below 1000 Hz, three octaves of
    // 16 and the end point: 32 + 48 + 1 = 81. The narrow one stops an octave earlier at 65.
    EXPECT_EQ(wide.GetBandCount(), 81);
    EXPECT_EQ(narrow.GetBandCount(), 65);
    struct { float hz; int band16k; int band8k; } cases[] = {
        {100.0f, 3, 3}, {300.0f, 10, 10}, {500.0f, 16, 16}, {1000.0f, 32, 32},
        {1500.0f, 40, 40}, {2000.0f, 48, 48}, {4000.0f, 64, 64}, {8000.0f, 80, 80}};
    // 100 Hz is 3.2 bins and gives 3; 300 Hz is 9.6 bins and gives 10. 1500 Hz is bin 48, halfway
    // through the first octave: 32 + 16 / 2 = 40.
    for (auto c : cases) {
        EXPECT_EQ(wide.GetBQBin(c.hz), c.band16k) << c.hz;
        // For 8000 Hz the narrow mapping returns 80 although it has 65 bands, so the result is not
        // limited to a valid band index.
        EXPECT_EQ(narrow.GetBQBin(c.hz), c.band8k) << c.hz;
    }
}

TEST(CQuorvBQT, ConstantSpectrumRoundTripCarriesTheKernelSums) {
    struct Octave { int from, to; float factor; };
    struct { int fs, window; std::vector<Octave> octaves; } cases[] = {
        {16000, 512, {{0, 32, 1.0f}, {32, 64, 1.00989f}, {64, 128, 1.01179f}, {128, 257, 1.01028f}}},
        {8000, 256, {{0, 32, 1.0f}, {32, 64, 1.00989f}, {64, 129, 1.01179f}}},
    };
    for (const auto& c : cases) {
        CQuorvBQT bqt(c.fs, c.window);
        ASSERT_TRUE(bqt.IsValid());
        const int B = c.window / 2 + 1;
        // The -1 fill makes a bin that BQToLineFD leaves unwritten fail the comparison.
        std::vector<float> lin(B, 3.0f), bands(bqt.GetBandCount()), back(B, -1.0f);
        bqt.LineFdToBQ(bands.data(), lin.data());
        bqt.BQToLineFD(back.data(), bands.data());
        // The factors are the kernel sums to five places.
        for (const Octave& o : c.octaves)
            for (int k = o.from; k < o.to; ++k) ASSERT_NEAR(back[k], 3.0f * o.factor, 3.0f * 1e-4f) << c.fs << " bin " << k;
    }
}

TEST(CQuorvBQT, OctaveBandsAreCentredOnTheirBins) {
    // A single bin of power lands in the band centred on it with the kernel's centre weight.
    CQuorvBQT bqt(16000, 512);
    std::vector<float> lin(257, 0.0f), bands(81);
    // Centre spacing doubles per octave: 32 + (34 - 32) / 2 = 33, 48 + (68 - 64) / 4 = 49 and 64 +
    // (136 - 128) / 8 = 65.
    lin[34] = 1.0f;   // octave 1, band 33
    lin[68] = 1.0f;   // octave 2, band 49
    lin[136] = 1.0f;  // octave 3, band 65
    bqt.LineFdToBQ(bands.data(), lin.data());
    EXPECT_FLOAT_EQ(bands[33], 0.25195f);
    EXPECT_FLOAT_EQ(bands[49], 0.12695f);
    EXPECT_FLOAT_EQ(bands[65], 0.06445f);
    EXPECT_FLOAT_EQ(bands[32], 0.12446f);  // two bins off the centre of band 32
}

TEST(CQuorvBQT, OnlyThirtyTwoMillisecondWindowsAreValid) {
    EXPECT_FALSE(CQuorvBQT(16000, 256).IsValid());
    EXPECT_FALSE(CQuorvBQT(8000, 512).IsValid());
}

TEST(CQuorvFdStatNoiseEst, ConstantInputIsItsOwnNoise) {
    const int Q = 81;
    CQuorvFdStatNoiseEst est(Q, 16.0f, aectest::kFullScale);
    std::vector<float> y(Q, 5e6f);  // above the power floor F^2 1e-5
    for (int f = 0; f < 300; ++f) {
        est.Process(y.data());
        for (int k = 3; k < Q; ++k) {
            ASSERT_FLOAT_EQ(est.GetSmoothedPower()[k], 5e6f) << f;
            ASSERT_FLOAT_EQ(est.GetNoise()[k], 5e6f) << f;
            ASSERT_FLOAT_EQ(est.GetRatio()[k], 1.0f) << f;
        }
    }
}

TEST(CQuorvFdStatNoiseEst, FollowsTheMinimumAndIgnoresBursts) {
    const int Q = 81;
    CQuorvFdStatNoiseEst est(Q, 16.0f, aectest::kFullScale);
    std::vector<float> y(Q);
    std::vector<float> noise = aectest::WhiteNoise(Q * 400, 1.0f, 11);
    for (int f = 0; f < 400; ++f) {
        const bool burst = (f >= 300 && f < 320);
        for (int k = 0; k < Q; ++k) y[k] = 1e5f * (1.0f + 0.5f * noise[f * Q + k]) * (burst ? 100.0f : 1.0f);
        est.Process(y.data());
    }
    // 80 frames after the burst: the noise is back near the floor level, well below the burst.
    for (int k = 3; k < Q; ++k) {
        EXPECT_LT(est.GetNoise()[k], 1.5e5f) << k;
        EXPECT_GT(est.GetNoise()[k], 2e4f) << k;
    }
}
