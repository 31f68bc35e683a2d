/*
 * Checks the Fourier transforms, windows and 16-bit clipping of FDAnalysis against formulas
 * computed in the test, and the fixed-point vocal remover against hand-worked integers. The
 * transforms read sine and cosine tables shared by the whole class, so BuildSinCosTable must run
 * with the same size before a transform; with another size the transform does nothing. Each
 * transform test therefore builds its own tables and does not depend on test order. Guard values
 * around or inside the buffers reveal writes past the end and stale input.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "spectrum/CVocalEliminater.h"
#include "spectrum/FDAnalysis.h"

namespace {

using zqktv::CVocalEliminater;
using zqktv::FDAnalysis;

// Two tones, one with a phase shift, plus a ramp of period 7: the signal is neither even nor odd,
// so real and imaginary parts are both exercised.
std::vector<float> Signal(int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(sin(0.37 * i) + 0.5 * cos(1.9 * i + 0.2) + 0.1 * (i % 7));
    return x;
}

TEST(FDAnalysis, RealFFTMatchesADirectDFTAndComesBack) {
    for (int n : {8, 64, 1024}) {
        FDAnalysis::BuildSinCosTable(n);
        const std::vector<float> x = Signal(n);
        // The imaginary array starts at 7 to show that RealFFT overwrites it and does not take it
        // as input.
        std::vector<float> re = x, im(n, 7.0f);
        FDAnalysis::RealFFT(re.data(), im.data(), n);
        for (int k = 0; k < n; ++k) {
            double sr = 0, si = 0;
            for (int m = 0; m < n; ++m) {
                // The forward transform uses the negative exponent and no scaling. Each bin sums n
                // terms, so the allowed error grows with n: 0.1 at n = 1024.
                const double a = -2 * M_PI * static_cast<double>(k) * m / n;
                sr += x[m] * cos(a);
                si += x[m] * sin(a);
            }
            ASSERT_NEAR(re[k], sr, 1e-4 * n) << "n " << n << " bin " << k;
            ASSERT_NEAR(im[k], si, 1e-4 * n) << "n " << n << " bin " << k;
        }
        // The inverse must divide by n to return the signal itself, and it leaves the imaginary
        // part at zero.
        FDAnalysis::RealInvFFT(re.data(), im.data(), n);
        for (int m = 0; m < n; ++m) {
            ASSERT_NEAR(re[m], x[m], 1e-4) << "n " << n << " sample " << m;
            ASSERT_NEAR(im[m], 0.0f, 1e-4) << "n " << n << " sample " << m;
        }
    }
}

// The sign is the opposite of RealFFT's, so the two cannot be swapped. With n = 16, bin 4 must be
// (0, +1); a negative exponent would give (0, -1).
TEST(FDAnalysis, ComplexFFTHasThePositiveExponent) {
    const int n = 16;
    FDAnalysis::BuildSinCosTable(n);
    // A unit impulse at 1 transforms to e^(+2 pi i k / n).
    std::vector<float> re(n, 0.0f), im(n, 0.0f);
    re[1] = 1.0f;
    FDAnalysis::comFFT(re.data(), im.data(), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(re[k], cos(2 * M_PI * k / n), 1e-5) << k;
        EXPECT_NEAR(im[k], sin(2 * M_PI * k / n), 1e-5) << k;
    }
}

TEST(FDAnalysis, PowerSpectrumOfAConstant) {
    const int n = 256;
    FDAnalysis::BuildSinCosTable(n);
    // PowerSpectrum needs 2n floats though only the first n carry the signal. The -1 in the second
    // half must not affect the result.
    std::vector<float> buf(2 * n, -1.0f);
    for (int i = 0; i < n; ++i) buf[i] = 3.0f;
    FDAnalysis::PowerSpectrum(buf.data(), n);
    // The sum 3 x 256 = 768 is divided by n and then squared, giving 9. Without that division bin
    // 0 would be 589824.
    EXPECT_NEAR(buf[0], 9.0f, 1e-4);
    for (int k = 1; k < n; ++k) ASSERT_NEAR(buf[k], 0.0f, 1e-6) << k;
}

TEST(FDAnalysis, TransformsLeaveArraysUntouchedForSizesTheTablesDoNotServe) {
    FDAnalysis::BuildSinCosTable(64);
    // Not a power of two, above the tables, or not the size last built.
    for (int n : {48, 16384, 32, 128}) {
        // The arrays are longer than the 2n floats PowerSpectrum works on, so a write just past
        // the end would show up as well.
        std::vector<float> re(2 * n + 2, 1.5f), im(2 * n + 2, -0.5f);
        FDAnalysis::comFFT(re.data(), im.data(), n);
        FDAnalysis::RealFFT(re.data(), im.data(), n);
        FDAnalysis::RealInvFFT(re.data(), im.data(), n);
        FDAnalysis::PowerSpectrum(re.data(), n);
        for (float v : re) ASSERT_EQ(v, 1.5f) << n;
        for (float v : im) ASSERT_EQ(v, -0.5f) << n;
    }
    // A table build above 8192 is refused and keeps the tables as they were.
    const float c1 = FDAnalysis::CosTable[1];
    FDAnalysis::BuildSinCosTable(16384);
    FDAnalysis::BuildSinCosTable(0);
    EXPECT_EQ(FDAnalysis::TableSize(), 64);
    EXPECT_EQ(FDAnalysis::CosTable[1], c1);
    // 8192 itself is still accepted. Entry 2048 is a quarter turn of that table, where the sine is
    // 1.
    FDAnalysis::BuildSinCosTable(8192);
    EXPECT_EQ(FDAnalysis::TableSize(), 8192);
    EXPECT_NEAR(FDAnalysis::SinTable[2048], 1.0f, 1e-6);
}

// The Hann window divides by n + 1 and starts at i + 1, so its ends are not zero (about 0.095 for
// n = 9) and it is symmetric. The Hamming window divides by n: it begins at 0.08 but ends near
// 0.19, so no mirror check is made for it.
TEST(FDAnalysis, Windows) {
    const int n = 9;
    std::vector<float> hann(n), hamming(n);
    FDAnalysis::HanningWindow(hann.data(), n);
    FDAnalysis::HammingWindow(hamming.data(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_GT(hann[i], 0.0f) << i;
        EXPECT_NEAR(hann[i], hann[n - 1 - i], 1e-6) << i;
        EXPECT_NEAR(hann[i], 0.5 - 0.5 * cos(2 * M_PI * (i + 1) / (n + 1)), 1e-6) << i;
        EXPECT_NEAR(hamming[i], 0.54 - 0.46 * cos(2 * M_PI * i / n), 1e-6) << i;
    }
    EXPECT_NEAR(hann[n / 2], 1.0f, 1e-6);
    EXPECT_NEAR(hamming[0], 0.08f, 1e-6);
}

// The squares of the falling and rising edges add up to 1 where windows overlap: w[0] is about
// 0.383 and w[12] about 0.924, and 0.146 + 0.854 = 1. The rising edge reaches 1 at its last
// sample, the falling one 0 at its last.
TEST(FDAnalysis, OverlapAddWindow) {
    std::vector<float> w(18, -9.0f);
    FDAnalysis::CreatOlaWin(w.data(), 4, 16);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], sqrt((1 - cos(M_PI * (i + 1) / 4)) / 2), 1e-6) << i;
    EXPECT_FLOAT_EQ(w[3], 1.0f);
    for (int i = 4; i <= 11; ++i) EXPECT_EQ(w[i], 1.0f) << i;
    for (int k = 12; k < 16; ++k) EXPECT_NEAR(w[k], sqrt((1 - cos(M_PI * (15 - k) / 4)) / 2), 1e-6) << k;
    EXPECT_EQ(w[15], 0.0f);
    EXPECT_EQ(w[16], -9.0f);  // nothing past n
    // An edge longer than the window writes nothing past n.
    std::vector<float> v(12, -9.0f);
    FDAnalysis::CreatOlaWin(v.data(), 20, 8);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(v[i], -9.0f) << i;
    // The slope still follows the requested edge of 20, not the 8 samples available, so the first
    // value is only about 0.078.
    EXPECT_NEAR(v[0], sqrt((1 - cos(M_PI / 20)) / 2), 1e-6);
    // No edge: all ones.
    FDAnalysis::CreatOlaWin(v.data(), 0, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], 1.0f) << i;
    EXPECT_EQ(v[8], -9.0f);
}

// Values beyond the range stick at its ends; the others are cut towards zero, so -2.99 becomes -2
// and not -3.
TEST(FDAnalysis, ClipTo16Bit) {
    float in[] = {40000.0f, -40000.0f, 32767.5f, -32768.5f, 2.99f, -2.99f, 0.0f};
    short want[] = {32767, -32768, 32767, -32768, 2, -2, 0};
    short out[7];
    FDAnalysis::clipTo16bit(out, in, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
}

TEST(VocalEliminater, LevelClampsAndZeroLeavesTheSignal) {
    CVocalEliminater ve;
    EXPECT_EQ(ve.GetLevel(), 100);
    struct {
        int set, got;
    } cases[] = {{-5, 0}, {130, 100}, {42, 42}};
    for (auto c : cases) {
        ve.SetLevel(c.set);
        EXPECT_EQ(ve.GetLevel(), c.got);
    }
    ve.SetLevel(0);
    short pcm[] = {1000, -3000, 32767, -32768, -7, 5};
    const std::vector<short> before(pcm, pcm + 6);
    // The count is in stereo frames, so 3 covers all six samples. At level 0 even the extremes and
    // odd negative values must come back bit for bit.
    ve.Process(pcm, 3);
    EXPECT_EQ(std::vector<short>(pcm, pcm + 6), before);
}

// With equal channels, level 100 leaves 128 - 100 = 28 parts of 128. The shift rounds down, so
// 1000 gives 218 but -1000 gives -219, and -1 stays -1 while 1 becomes 0.
TEST(VocalEliminater, FullLevelKeeps28Of128OfTheCentre) {
    CVocalEliminater ve;
    for (short x : {1000, -1000, 128, 32767, -32768, 1, -1}) {
        short pcm[2] = {x, x};
        ve.Process(pcm, 1);
        const int want = static_cast<int>(floor(28.0 * x / 128.0));
        EXPECT_EQ(pcm[0], want) << x;
        EXPECT_EQ(pcm[1], want) << x;
    }
}

// For level 50, L = (28 x 1000 - 50 x 1000) >> 7 = -172 and R = -1000 + (-50000 >> 7) = -1391. R
// is computed from the old L; using the new -172 would give -933. Results are clipped to 16 bits
// after the sum.
TEST(VocalEliminater, PlanarAndInterleavedAgreeAndSaturate) {
    struct {
        int level;
        short l, r, wantL, wantR;
    } cases[] = {
        // new L = ((128 - 2k) L + k R) >> 7, new R = R + ((-k L) >> 7), rounded down.
        {50, 1000, -1000, -172, -1391},
        {100, 32767, -32768, -32768, -32768},  // both saturate
        {100, -32768, 32767, 32767, 32767},
        {10, 3, 0, 2, -1},
    };
    for (auto c : cases) {
        CVocalEliminater ve;
        ve.SetLevel(c.level);
        short inter[2] = {c.l, c.r};
        ve.Process(inter, 1);
        // Process overwrites its input, so the planar call gets fresh copies of the same samples.
        short left = c.l, right = c.r;
        short* planar[2] = {&left, &right};
        ve.Process(planar, 1);
        EXPECT_EQ(inter[0], c.wantL) << c.level << " " << c.l << "," << c.r;
        EXPECT_EQ(inter[1], c.wantR) << c.level << " " << c.l << "," << c.r;
        EXPECT_EQ(left, c.wantL);
        EXPECT_EQ(right, c.wantR);
    }
}

}  // namespace
