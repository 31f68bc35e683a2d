/*
 * Checks the FFT routines, windows, spectrum estimate, DC filter and 16-bit clipping against slow
 * reference sums or hand-worked values. The transform tests feed seeded noise to a routine and
 * compare it with a double-precision DFT within a tolerance that grows with the length. Since the
 * routines overwrite their arrays, each test builds its reference or copies the input before the
 * call. The filter tests call Reset before Process, because the filter carries state from sample
 * to sample.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <complex>
#include <random>
#include <vector>

#include "CDC_Cancel.h"
#include "DspRoutines.h"

namespace {

using cd = std::complex<double>;

// Reference DFT in double precision: sign -1 forward, +1 for the positive-exponent sum.
std::vector<cd> NaiveDft(const std::vector<cd>& z, int sign) {
    const size_t n = z.size();
    std::vector<cd> out(n);
    for (size_t k = 0; k < n; ++k) {
        cd acc = 0;
        // Neither sign scales by 1/n, so inverse tests divide the result themselves. Reducing k *
        // m modulo n keeps the angle within one turn, where std::polar loses no precision to large
        // arguments; the exponential has period n, so the value is unchanged.
        for (size_t m = 0; m < n; ++m) acc += z[m] * std::polar(1.0, sign * 2.0 * M_PI * double(k * m % n) / double(n));
        out[k] = acc;
    }
    return out;
}

// The fixed seed makes a failure repeatable. The range of 1000 is the scale Tol assumes: a bin can
// reach about 1000 * n, and Tol allows 2e-6 of that, for example 0.032 for n = 16.
std::vector<float> RandomSignal(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

const int kSizes[] = {2, 4, 8, 16, 32, 64, 256, 512, 1024, 2048};

// Tolerance relative to the signal's scale and the transform length.
double Tol(int n) { return 1000.0 * n * 2e-6; }

}  // namespace

TEST(DspTables, HoldOnePeriod) {
    // The step 37 is odd and so shares no factor with 2048, which spreads the samples over
    // different phases instead of repeating a few symmetric points.
    for (int k = 0; k < 2048; k += 37) {
        EXPECT_NEAR(fSinTable2048[k], sin(2 * M_PI * k / 2048), 1e-7) << k;
        EXPECT_NEAR(fCosTable2048[k], cos(2 * M_PI * k / 2048), 1e-7) << k;
    }
    EXPECT_EQ(fSinTable2048[0], 0.0f);
    EXPECT_EQ(fCosTable2048[0], 1.0f);
    EXPECT_EQ(fSinTable2048[512], 1.0f);
}

TEST(RealFFT, MatchesDftAndRoundTrips) {
    for (int n : kSizes) {
        // The imaginary array starts at 123 to prove that RealFFT treats it as output only; if it
        // were read as input, the bins would miss the reference.
        std::vector<float> x = RandomSignal(n, n), im(n, 123.0f);
        std::vector<cd> z(x.begin(), x.end());
        auto ref = NaiveDft(z, -1);
        std::vector<float> orig = x;
        RealFFT(x.data(), im.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(x[k], ref[k].real(), Tol(n)) << "n=" << n << " k=" << k;
            EXPECT_NEAR(im[k], ref[k].imag(), Tol(n)) << "n=" << n << " k=" << k;
        }
        // The inverse carries the 1/n factor, so the pair restores the input without scaling by
        // the caller. The spectrum of a real signal is conjugate-symmetric, which is why im
        // returns to zero here.
        RealInvFFT(x.data(), im.data(), n);
        for (int m = 0; m < n; ++m) {
            EXPECT_NEAR(x[m], orig[m], 1e-2) << "n=" << n << " m=" << m;
            EXPECT_NEAR(im[m], 0.0f, 1e-2) << "n=" << n << " m=" << m;
        }
    }
}

TEST(RealInvFFT, InverseOfArbitrarySpectrum) {
    // For a spectrum that is not conjugate-symmetric, re gets the real part of the inverse and
    // im gets -(1/n) Im of the forward transform at the same index.
    const int n = 32;
    std::vector<float> re = RandomSignal(n, 7), im = RandomSignal(n, 8);
    std::vector<cd> z(n);
    for (int i = 0; i < n; ++i) z[i] = cd(re[i], im[i]);
    // The forward sum at m equals the positive-exponent sum at (n - m) % n. So im[1] ends up as
    // the negated imaginary part of the true inverse at index 31, and a caller can't read re and
    // im together as the complex inverse.
    auto inv = NaiveDft(z, +1), fwd = NaiveDft(z, -1);
    RealInvFFT(re.data(), im.data(), n);
    for (int m = 0; m < n; ++m) {
        EXPECT_NEAR(re[m], inv[m].real() / n, 1e-2) << m;
        EXPECT_NEAR(im[m], -fwd[m].imag() / n, 1e-2) << m;
    }
}

TEST(FftCore, IsThePositiveExponentSum) {
    for (int n : kSizes) {
        std::vector<float> re = RandomSignal(n, 3 * n), im = RandomSignal(n, 5 * n);
        std::vector<cd> z(n);
        for (int i = 0; i < n; ++i) z[i] = cd(re[i], im[i]);
        auto ref = NaiveDft(z, +1);
        // The imaginary array goes first. Exchanging the two arguments would give the
        // negative-exponent DFT instead, because swapping real and imaginary parts reverses the
        // sign of the exponent. No 1/n is applied.
        FftCore(im.data(), re.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(re[k], ref[k].real(), Tol(n)) << "n=" << n << " k=" << k;
            EXPECT_NEAR(im[k], ref[k].imag(), Tol(n)) << "n=" << n << " k=" << k;
        }
    }
}

TEST(CpxFFT, MatchesDftUpTo2048Points) {
    for (int n : {2, 4, 16, 128, 1024, 4096}) {
        // CpxFFT takes the count of floats, not of complex points: the data is interleaved as re,
        // im, so n = 4096 means 2048 points and n = 2 is a single point that must come back
        // unchanged.
        const int points = n / 2;
        std::vector<float> d = RandomSignal(n, n + 1);
        std::vector<cd> z(points);
        for (int i = 0; i < points; ++i) z[i] = cd(d[2 * i], d[2 * i + 1]);
        auto ref = NaiveDft(z, -1);
        CpxFFT(d.data(), nullptr, n);
        for (int k = 0; k < points; ++k) {
            EXPECT_NEAR(d[2 * k], ref[k].real(), Tol(points)) << "n=" << n << " k=" << k;
            EXPECT_NEAR(d[2 * k + 1], ref[k].imag(), Tol(points)) << "n=" << n << " k=" << k;
        }
    }
}

TEST(RealCFFT, MatchesDftOnLowerHalf) {
    for (int n : kSizes) {
        std::vector<float> x = RandomSignal(n, 11 * n), im(n, -5.0f);
        std::vector<cd> z(x.begin(), x.end());
        auto ref = NaiveDft(z, -1);
        RealCFFT(x.data(), im.data(), n);
        // Only bins 0 to n / 2 are compared; for real input the others follow as conjugates, bin n
        // - k from bin k.
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(x[k], ref[k].real(), Tol(n)) << "n=" << n << " k=" << k;
            EXPECT_NEAR(im[k], ref[k].imag(), Tol(n)) << "n=" << n << " k=" << k;
        }
        // These two bins are purely real for real input. They are compared exactly, so the -5 put
        // in beforehand must be overwritten with a true zero, not a rounding residue.
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[n / 2], 0.0f);
    }
}

TEST(Transforms, WorkedExamples) {
    // Unit impulse: flat spectrum, and back.
    {
        const int n = 16;
        std::vector<float> x(n, 0.0f), im(n);
        x[0] = 1.0f;
        RealFFT(x.data(), im.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(x[k], 1.0f, 1e-6);
            EXPECT_NEAR(im[k], 0.0f, 1e-6);
        }
        RealInvFFT(x.data(), im.data(), n);
        for (int m = 0; m < n; ++m) EXPECT_NEAR(x[m], m == 0 ? 1.0f : 0.0f, 1e-6) << m;
    }
    // cos(2 pi 3 m / 16): bins 3 and 13 hold 8.
    {
        const int n = 16;
        std::vector<float> x(n), im(n);
        // A real cosine splits evenly between bin 3 and its mirror 16 - 3 = 13, each getting n / 2
        // = 8.
        for (int m = 0; m < n; ++m) x[m] = static_cast<float>(cos(2 * M_PI * 3 * m / 16));
        RealFFT(x.data(), im.data(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(x[k], (k == 3 || k == 13) ? 8.0f : 0.0f, 1e-5) << k;
            EXPECT_NEAR(im[k], 0.0f, 1e-5) << k;
        }
    }
    // RealCFFT of a constant and of an alternating sequence.
    {
        std::vector<float> x(8, 1.0f), im(8);
        RealCFFT(x.data(), im.data(), 8);
        EXPECT_NEAR(x[0], 8.0f, 1e-6);
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(x[k], 0.0f, 1e-6) << k;
        for (int k = 0; k <= 4; ++k) EXPECT_NEAR(im[k], 0.0f, 1e-6) << k;
        // The previous call overwrote x, so it is filled anew. Alternating signs are the highest
        // frequency, bin n / 2 = 4, where all eight terms add up to 8.
        for (int m = 0; m < 8; ++m) x[m] = (m % 2) ? -1.0f : 1.0f;
        RealCFFT(x.data(), im.data(), 8);
        for (int k = 0; k <= 4; ++k) EXPECT_NEAR(x[k], k == 4 ? 8.0f : 0.0f, 1e-6) << k;
        for (int k = 0; k <= 4; ++k) EXPECT_NEAR(im[k], 0.0f, 1e-6) << k;
    }
}

TEST(Transforms, InvalidLengthsLeaveDataUntouched) {
    for (int n : {0, 1, 3, 12, 4096 * 2}) {
        // The buffers hold 8192 floats to match the largest length tried, and are made afresh for
        // each length so one case can't affect the next.
        std::vector<float> a(8192, 2.0f), b(8192, 3.0f);
        RealFFT(a.data(), b.data(), n);
        RealCFFT(a.data(), b.data(), n);
        RealInvFFT(a.data(), b.data(), n);
        FftCore(b.data(), a.data(), n);
        CpxFFT(a.data(), nullptr, n);
        EXPECT_EQ(a[0], 2.0f) << n;
        EXPECT_EQ(b[0], 3.0f) << n;
    }
    // 4096 is valid for the complex transform only.
    std::vector<float> a(4096, 1.0f), b(4096, 0.0f);
    RealFFT(a.data(), b.data(), 4096);
    // A transform of 4096 ones would put 4096 in bin 0, so a value still at 1 shows the call was
    // refused.
    EXPECT_EQ(a[0], 1.0f);
}

TEST(Windows, WorkedValues) {
    float w[8];
    // The window is periodic: its cosine divides by n, not n - 1. With n = 4, index 1 gives 0.54 -
    // 0.46 cos(90 deg) = 0.54, and the closing 0.08 is left out.
    HammingWindow(w, 4);
    const float ham[] = {0.08f, 0.54f, 1.0f, 0.54f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], ham[i], 1e-6) << i;

    HanningWindow(w, 3);  // 0.5 - 0.5 cos(2 pi (i + 1) / 4)
    const float han[] = {0.5f, 1.0f, 0.5f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], han[i], 1e-6) << i;

    // The return value is total - n, where the fall begins. The rise is sin(pi (i + 1) / (2n)), so
    // it starts at sin(22.5 deg) = 0.3827 and reaches 1 on its last sample; the fall is the
    // matching cosine and ends on 0.
    EXPECT_EQ(CreatOlaWin(w, 4, 8), 4);
    const float ola[] = {0.382683f, 0.707107f, 0.923880f, 1.0f, 0.923880f, 0.707107f, 0.382683f, 0.0f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(w[i], ola[i], 1e-5) << i;
}

TEST(Windows, OlaWindowsArePowerComplementaryAndFlatTopped) {
    const int n = 64;
    std::vector<float> w(2 * n);
    CreatOlaWin(w.data(), n, 2 * n);
    // Sine and cosine squares sum to one, so applying the window twice, before and after
    // processing, keeps unit gain when blocks overlap by n.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(w[i] * w[i] + w[i + n] * w[i + n], 1.0f, 1e-5) << i;

    std::vector<float> v(10);
    EXPECT_EQ(CreatOlaWin(v.data(), 3, 10), 7);
    for (int i = 3; i < 7; ++i) EXPECT_EQ(v[i], 1.0f) << i;
    EXPECT_NEAR(v[9], 0.0f, 1e-7);

    // CreatOlaWin2: ramps shortened to total - n when that is below n.
    std::vector<float> u(12);
    EXPECT_NEAR(CreatOlaWin2(u.data(), 8, 12), 1.0f / sqrtf(2.0f), 1e-6);  // d = 4, 12 / 4 - 1 = 2
    EXPECT_NEAR(u[3], 1.0f, 1e-6);                                           // end of the 4-sample rise
    EXPECT_NEAR(u[11], 0.0f, 1e-7);
    // Here total - n = 8 is not below n = 4, so the ramps keep their 4 samples and the return
    // value is 1, not 1 / sqrt(2).
    EXPECT_FLOAT_EQ(CreatOlaWin2(u.data(), 4, 12), 1.0f);
    EXPECT_NEAR(u[3], 1.0f, 1e-6);
}

TEST(WelchPsd, AveragesSegments) {
    const int n = 64, k = 3;  // 5 segments over k * n samples
    std::vector<float> x(k * n), win(n, 1.0f), work(2 * n), out(n / 2 + 1), re(n), im(n);
    // A bin-centred sine of amplitude A: |X(8)| = A n / 2 in every segment.
    const float A = 100.0f;
    // Segments advance by n / 2 = 32 samples, giving (192 - 64) / 32 + 1 = 5. The sine repeats
    // every 8 samples, so each segment sees the same phase and the average equals a single
    // segment's value.
    for (int i = 0; i < k * n; ++i) x[i] = A * sinf(2.0f * static_cast<float>(M_PI) * 8 * i / n);
    RealWelchPsdEst(out.data(), x.data(), win.data(), work.data(), n, k);
    // This form yields magnitude over sqrt(n): 3200 / 64 * 8 = 400. The form with separate re and
    // im buffers yields the unscaled squared magnitude, 3200 squared, hence the relative
    // comparison below.
    EXPECT_NEAR(out[8], (A * n / 2) / n * sqrtf(n), 1e-2);
    EXPECT_NEAR(out[3], 0.0f, 1e-2);
    RealWelchPsdEst(out.data(), x.data(), win.data(), re.data(), im.data(), n, k);
    EXPECT_NEAR(out[8] / ((A * n / 2) * (A * n / 2)), 1.0f, 1e-4);
    EXPECT_NEAR(out[3], 0.0f, 1.0f);
}

TEST(DcCancel, DecaysAndSaturates) {
    CDC_Cancel dc(1);
    dc.Reset();
    std::vector<float> x(16000, 1000.0f);
    dc.Process(x.data(), static_cast<long>(x.size()));
    EXPECT_NEAR(x[0], 999.529f, 1e-3);
    EXPECT_LT(fabsf(x.back()), 1.0f);  // e-folding in about 1000 samples
    for (size_t i = 1; i < x.size(); ++i) ASSERT_LT(x[i], x[i - 1]);

    // Full-scale square wave: the unclipped output overshoots; the 16-bit form saturates.
    CDC_Cancel dc16(1);
    dc16.Reset();
    std::vector<short> s(2000);
    // Within 100 samples the output sags from 32767 to roughly 30000, then the full step of -65535
    // carries it to roughly -35500, beyond the 16-bit range.
    for (size_t i = 0; i < s.size(); ++i) s[i] = ((i / 100) % 2) ? -32768 : 32767;
    dc16.Process(s.data(), static_cast<long>(s.size()));
    bool hitTop = false, hitBottom = false;
    for (short v : s) {
        hitTop |= v == 32767;
        hitBottom |= v == -32768;
    }
    EXPECT_TRUE(hitTop);
    EXPECT_TRUE(hitBottom);
}

TEST(DcCancel, StereoChannelsAreIndependent) {
    CDC_Cancel dc(2);
    dc.Reset();
    float st[6] = {1000.0f, 0.0f, 1000.0f, 0.0f, 1000.0f, 0.0f};
    // The length counts frames, not floats: 3 frames of two interleaved channels cover all six
    // values. The silent channel must stay exactly zero, which fails if the channels share filter
    // state.
    dc.Process(st, 3);
    EXPECT_NEAR(st[0], 999.529f, 1e-3);
    EXPECT_EQ(st[1], 0.0f);
    EXPECT_EQ(st[3], 0.0f);
    EXPECT_LT(st[4], st[2]);
    // Mono: every sample belongs to one channel.
    CDC_Cancel mono(1);
    mono.Reset();
    float m[2] = {1000.0f, 1000.0f};
    mono.Process(m, 2);
    EXPECT_LT(m[1], m[0]);
}

TEST(ClipTo16bit, SaturatesAndTruncates) {
    // The last two inputs tell truncation from flooring: -1.9 must give -1, where flooring would
    // give -2.
    float in[] = {40000.0f, -40000.0f, 32767.0f, -32768.0f, 1.9f, -1.9f};
    short out[6];
    clipTo16bit(out, in, 6);
    const short want[] = {32767, -32768, 32767, -32768, 1, -1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
    float a = 1.0f, b = 2.0f;
    swap(&a, &b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 1.0f);
}

// The 16-bit form clips only what it writes: its filter state stays unclipped, so after an
// overshoot it goes on exactly like the float form, clipped and truncated toward zero.
TEST(DcCancel, SixteenBitFormIsTheClippedFloatForm) {
    std::vector<short> s(3000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = ((i / 150) % 2) ? -32768 : 32767;
    // The float copy has to be taken before d16 runs, since Process overwrites s in place.
    std::vector<float> f(s.begin(), s.end());
    CDC_Cancel d16(1), dFloat(1);
    d16.Reset();
    dFloat.Reset();
    d16.Process(s.data(), static_cast<long>(s.size()));
    dFloat.Process(f.data(), static_cast<long>(f.size()));
    int clipped = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const float y = f[i];
        // The limits are tested before the cast because converting an out-of-range float to short
        // is undefined in C++.
        const short want = y >= 32767.0f ? 32767 : y <= -32768.0f ? -32768 : static_cast<short>(y);
        clipped += (y > 32767.0f || y < -32768.0f);
        ASSERT_EQ(s[i], want) << i << " y=" << y;
    }
    EXPECT_GT(clipped, 0);  // the wave does overshoot
}
