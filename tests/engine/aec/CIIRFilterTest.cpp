/*
 * Checks the recursive filter against a hand-worked impulse response, against itself when one
 * signal is split over two calls, against gain limits for steady tones, and as a plain FIR. A
 * filter object keeps its input and output history between calls, so an independent signal needs a
 * fresh object. Filter takes the output first, then the input and the length.
 */
#include "CIIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"
#include "CEstDelay.h"

TEST(CIIRFilter, DirectFormImpulseResponse) {
    // y[t] = x[t] + 0.5 x[t-1] - (-0.25) y[t-1]
    const float b[] = {1.0f, 0.5f}, a[] = {1.0f, -0.25f};
    CIIRFilter f(b, 2, a, 2);
    std::vector<float> x(6, 0.0f), y(6);
    // The impulse exposes the recursion: y[0] = 1, y[1] = 0.5 + 0.25 * 1 = 0.75, and from there
    // each value is a quarter of the one before.
    x[0] = 1.0f;
    f.Filter(y.data(), x.data(), 6);
    const float expected[] = {1.0f, 0.75f, 0.1875f, 0.046875f, 0.01171875f, 0.0029296875f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(y[i], expected[i]) << i;
}

TEST(CIIRFilter, InPlaceMatchesSeparateOutputAcrossCalls) {
    CIIRFilter a(CEstDelay::IIR_Bp_16kTo4k_Bc, 5, CEstDelay::IIR_Bp_16kTo4k_Ac, 5);
    CIIRFilter b(CEstDelay::IIR_Bp_16kTo4k_Bc, 5, CEstDelay::IIR_Bp_16kTo4k_Ac, 5);
    std::vector<float> x = aectest::WhiteNoise(1000, 1000.0f), y(1000), z = x;
    a.Filter(y.data(), x.data(), 1000);
    b.Filter(nullptr, z.data(), 300);  // in place, in two calls
    b.Filter(nullptr, z.data() + 300, 700);
    for (int i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(y[i], z[i]) << i;
}

TEST(CIIRFilter, BandPassPassesOnePointFourKilohertz) {
    struct { float hz; float minGain; float maxGain; } cases[] = {{1400.0f, 0.9f, 1.1f}, {200.0f, 0.0f, 0.1f}, {5000.0f, 0.0f, 0.1f}};
    for (auto c : cases) {
        CIIRFilter f(CEstDelay::IIR_Bp_16kTo4k_Bc, 5, CEstDelay::IIR_Bp_16kTo4k_Ac, 5);
        std::vector<float> x = aectest::Tone(16000, 1000.0f, c.hz, 16000), y(16000);
        f.Filter(y.data(), x.data(), 16000);
        // Only the second half is measured, which keeps the start-up transient out. The root of
        // the energy ratio is the amplitude gain.
        const double g = std::sqrt(aectest::Energy(y.data() + 8000, 8000) / aectest::Energy(x.data() + 8000, 8000));
        EXPECT_GE(g, c.minGain) << c.hz;
        EXPECT_LE(g, c.maxGain) << c.hz;
    }
}

TEST(CIIRFilter, ShortCoefficientListsAreNotStored) {
    // A one-value denominator means no feedback: the 11-tap comfort-noise shape is a plain FIR.
    const float b[] = {0.25f, 0.5f, 0.25f}, one[] = {1.0f};
    CIIRFilter fir(b, 3, one, 1);
    std::vector<float> x = {4.0f, 0.0f, 0.0f, 0.0f}, y(4);
    fir.Filter(y.data(), x.data(), 4);
    EXPECT_EQ(y, (std::vector<float>{1.0f, 2.0f, 1.0f, 0.0f}));
}
