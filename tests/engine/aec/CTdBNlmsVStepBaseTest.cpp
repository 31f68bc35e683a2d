/*
 * Checks the adaptive echo canceller and the FIR filter with ring-buffer history beneath it. For
 * each sample the filter predicts the echo from the reference, subtracts it from the microphone,
 * smooths the reference and error powers, and then corrects its coefficients if the sample's gate
 * is open and its turn has come. Coefficients, history and powers carry over between calls, while
 * gates and the update interval are counted from the start of each call. The last tests compare
 * the fast code with plain loops written out here.
 */
#include "CTdBNlmsVStepBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"

using aectest::kFullScale;

TEST(CTdBNlmsVStepBase, TapCountStepSizeAndSmoothing) {
    // 32 ms gives 16000 * 0.032 = 512 taps, or 256 at 8 kHz. 100 ms would need 1600 taps and is
    // limited to 1024.
    struct { int fs; float ms; int taps; } cases[] = {{16000, 32.0f, 512}, {8000, 32.0f, 256}, {16000, 100.0f, 1024}};
    for (auto c : cases) {
        CTdBNlmsVStepBase f(c.fs, c.ms, 16.0f, kFullScale);
        ASSERT_TRUE(f.IsValid());
        EXPECT_EQ(f.GetTaps(), c.taps) << c.ms;
        // At these lengths 0.58 / taps is the smaller term, for example 0.58 / 512 = 0.00113. The
        // 0.01 limit comes into play with the explicit setting below.
        EXPECT_FLOAT_EQ(f.GetMu(), std::min(0.01f, 0.58f / c.taps));
    }
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    EXPECT_EQ(f.GetBlockLen(), 256);
    EXPECT_FLOAT_EQ(f.GetWeight(), 0.1f);
    EXPECT_EQ(f.GetInterval(), 2);
    // The arguments are step size, error-power weight and update interval. A step of 0.5 is cut to
    // 0.01.
    f.SetSpeedPara(0.5f, 3.0f, 1);
    EXPECT_FLOAT_EQ(f.GetMu(), 0.01f);
}

TEST(CTdBNlmsVStepBase, FirstOutputIsTheMicrophoneSample) {
    CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
    std::vector<float> ref = aectest::WhiteNoise(256, 10000.0f, 1), mic = aectest::WhiteNoise(256, 10000.0f, 2);
    std::vector<float> err(256), echo(256);
    f.Process(ref.data(), mic.data(), err.data(), echo.data(), 256);
    // Exact equality holds because the coefficients start at zero: the prediction is 0 until a
    // first update has been made.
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
            // prev survives the block loop because the filter's history does too: the first sample
            // of a block still needs the last reference sample of the block before.
            ASSERT_NEAR(err[i], mic[256 * b + i] - (0.5f * x + 0.25f * prev), 1e-2f);
            prev = x;
        }
    }
    EXPECT_EQ(f.GetUpdateCount(), 0);
    // With closed gates the coefficients must not be written, so they are compared bit for bit.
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
    // The path to learn has two taps, 0.5 at delay 3 and -0.2 at delay 40. With no other sound in
    // the microphone the error can shrink far enough for the 30 dB check.
    for (int i = 0; i < n; ++i) mic[i] = 0.5f * (i >= 3 ? ref[i - 3] : 0.0f) - 0.2f * (i >= 40 ? ref[i - 40] : 0.0f);
    std::vector<float> err(256), echo(256);
    double eMic = 0.0, eErr = 0.0;
    for (int b = 0; b < n / 256; ++b) {
        f.Process(ref.data() + 256 * b, mic.data() + 256 * b, err.data(), echo.data(), 256);
        // Only the last ten of the 187 whole blocks count, after the coefficients have converged.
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
    // Gates and counter are moved off their start values first, so that the checks below can tell
    // a reset from no change.
    f.SetUpdateCount(99);
    // Argument 0 reopens the gates and restores counter and powers but keeps the learned path;
    // argument 1 clears the coefficients as well.
    f.Reset(0);
    EXPECT_EQ(f.GetCoef()[7], 0.3f);
    EXPECT_EQ(f.GetUpdateCount(), 0);
    EXPECT_EQ(f.GetStepCtrlFactor()[0], 1.0f);
    EXPECT_FLOAT_EQ(f.GetRefPower(), kFullScale * kFullScale * 1e-5f);
    f.Reset(1);
    EXPECT_EQ(f.GetCoef()[7], 0.0f);
}

TEST(CAdaptFIRWithCB, DivergeCheckComparesTailWithHalfTheHead) {
    // Index 256 already belongs to the tail of the 512 taps. The comparison is strict: a tail of
    // 0.5 against a head of 1 passes, and so does an empty filter, where both sides are 0.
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
    // The decimal weights make each sum spell out the window. At the last step it is 6 + 5 * 10 +
    // 4 * 100 + 3 * 1000 = 3456, so samples 1 and 2 have dropped out.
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
    // A single sample is enough: index 0 is a multiple of the interval, so this call also makes
    // the first update.
    f.Process(ref.data(), mic.data(), err.data(), echo.data(), 1);
    EXPECT_FLOAT_EQ(f.GetRefPower(), a * p0 + (1.0f - a) * ref[0] * ref[0]);
    // The error equals mic[0] here because the untrained filter predicts 0.
    EXPECT_FLOAT_EQ(f.GetErrPower(), a * p0 + (1.0f - a) * mic[0] * mic[0]);
    // The first update: c[0] = mu e x / (P_x + w P_e).
    const float mu = 0.58f / 512.0f;
    // The powers in the divisor already include this sample, so they are read back after the call.
    // The 0.1 is the default weight.
    const float expected = mu * mic[0] * ref[0] / (f.GetRefPower() + 0.1f * f.GetErrPower());
    EXPECT_NEAR(f.GetCoef()[0], expected, std::fabs(expected) * 1e-5f);
}

// The filter's sums against direct sums over the history, for tap counts around the lane
// width, across several trips round the ring. The one-pass update-and-predict must give
// exactly what its three steps give one after the other.
TEST(CAdaptFIRWithCB, AgreesWithDirectSumsAndTheStepByStepUpdate) {
    for (int L : {1, 3, 15, 16, 17, 100, 512, 1024}) {
        CAdaptFIRWithCB fir(L), twin(L);
        std::vector<float> c = aectest::WhiteNoise(L, 0.5f, 20 + L);
        std::copy(c.begin(), c.end(), fir.GetCoef());
        std::copy(c.begin(), c.end(), twin.GetCoef());
        const int steps = 2 * L + 40;
        const std::vector<float> xs = aectest::WhiteNoise(steps, 10000.0f, 21);
        const std::vector<float> ss = aectest::WhiteNoise(steps, 1e-5f, 22);
        std::vector<float> h;  // every sample written, oldest first
        for (int t = 0; t < steps; ++t) {
            const float x = xs[t];
            float y;
            if (t % 3 == 0) {
                // c[k] += s x[t-1-k]: the update belongs to the window before x.
                const float s = ss[t];
                // Samples before the start count as zero, hence the bound on k. At t = 0 the
                // window is empty and the update changes nothing.
                for (int k = 0; k < L && t - 1 - k >= 0; ++k) c[k] += s * h[t - 1 - k];
                y = fir.UpdateWriteFilter(s, x);
                twin.UpdateCoef(s);
                twin.Write(x);
                // Both sides must round alike, so this is an exact comparison; the direct sum in
                // double further down gets a tolerance.
                ASSERT_EQ(y, twin.Filter()) << L << " " << t;
            } else {
                fir.Write(x);
                twin.Write(x);
                y = fir.Filter();
            }
            h.push_back(x);
            double direct = 0.0, scale = 0.0;
            for (int k = 0; k < L && t - k >= 0; ++k) {
                direct += static_cast<double>(c[k]) * h[t - k];
                scale += std::fabs(static_cast<double>(c[k]) * h[t - k]);
            }
            // Terms of opposite sign can cancel to a small sum while rounding errors grow with the
            // size of the terms, so the tolerance follows the sum of magnitudes.
            ASSERT_NEAR(y, direct, 1e-6 * scale + 1e-6) << L << " " << t;
            // Read returns the oldest sample in the window, h[t - L + 1], and 0 until L samples
            // have been written. It accepts null when only the return value is wanted.
            ASSERT_EQ(fir.Read(nullptr), t - L + 1 >= 0 ? h[t - L + 1] : 0.0f) << L << " " << t;
        }
        for (int k = 0; k < L; ++k) ASSERT_EQ(fir.GetCoef()[k], c[k]) << L << " " << k;
    }
}

namespace {

// The filter's recursion one sample after the other, with the prediction summed in double:
// Write, predict, powers, gated update on multiples of the interval, next sample.
struct DirectNlms {
    int L, B, interval;
    float mu, w, a, floor;
    std::vector<float> c, h;
    // The smoothed powers start at the floor, as they do in the filter after a reset, so that both
    // recursions agree from the first sample.
    float px, pe;
    int updates = 0;
    DirectNlms(int taps, int block, int every, float step, float weight, float alpha, float powerFloor)
        : L(taps), B(block), interval(every), mu(step), w(weight), a(alpha), floor(powerFloor), c(taps, 0.0f),
          px(powerFloor), pe(powerFloor) {}
    void Process(const float* ref, const float* mic, const float* gate, float* err, int n) {
        for (int i = 0; i < n; ++i) {
            h.push_back(ref[i]);
            const int t = static_cast<int>(h.size()) - 1;
            double y = 0.0;
            for (int k = 0; k < L && t - k >= 0; ++k) y += static_cast<double>(c[k]) * h[t - k];
            err[i] = mic[i] - static_cast<float>(y);
            px = a * px + (1.0f - a) * ref[i] * ref[i];
            // Both powers take in the current sample before the step is computed; swapping this
            // with the update would change every step size.
            pe = a * pe + (1.0f - a) * err[i] * err[i];
            // i restarts at 0 with each call. Samples past the B gates are predicted and smoothed
            // but count as closed.
            const float g = i < B ? gate[i] : 0.0f;
            if (g > 1e-5f && i % interval == 0) {
                // The lower bound keeps the divisor from approaching zero during silence, where
                // the step would explode.
                const float s = g * mu * err[i] / std::max(px + w * pe, floor);
                // The correction uses the same window as the prediction above, including ref[i],
                // and first takes effect on the next sample.
                for (int k = 0; k < L && t - k >= 0; ++k) c[k] += s * h[t - k];
                ++updates;
            }
        }
    }
};

}  // namespace

// Whole blocks, single samples, blocks longer than the gates (the samples past them are
// predicted but never update) and every update interval, with some gates closed.
TEST(CTdBNlmsVStepBase, AgreesWithTheSampleBySampleRecursion) {
    // With 300 samples the last 44 have no gate. With 257 and interval 2, sample 256 would be due
    // for an update, yet its missing gate prevents it.
    struct { int n; int interval; } cases[] = {{256, 1}, {256, 2}, {1, 1}, {100, 3}, {300, 1}, {257, 2}};
    for (auto cs : cases) {
        CTdBNlmsVStepBase f(16000, 32.0f, 16.0f, kFullScale);
        f.SetSpeedPara(0.001f, 0.5f, cs.interval);
        std::vector<float> gate(256);
        // Samples 80 to 119 and 200 to 239 are closed. Elsewhere multiples of 7 are half open and
        // the others fully open, which tests the gate as a factor and not just as a switch.
        for (int i = 0; i < 256; ++i) gate[i] = (i / 40) % 3 == 2 ? 0.0f : (i % 7 == 0 ? 0.5f : 1.0f);
        f.SetStepCtrlFactor(gate.data(), 256);
        DirectNlms direct(512, 256, cs.interval, 0.001f, 0.5f, std::exp(-1.0f / 512.0f), kFullScale * kFullScale * 1e-5f);
        const int total = 16000;
        const std::vector<float> ref = aectest::WhiteNoise(total, 8000.0f, 31);
        std::vector<float> mic(total);
        const std::vector<float> voice = aectest::WhiteNoise(total, 300.0f, 32);
        // The added voice keeps the error from dying out, so the updates stay noticeable for the
        // whole run.
        for (int i = 0; i < total; ++i) mic[i] = (i >= 5 ? 0.6f * ref[i - 5] : 0.0f) + voice[i];
        std::vector<float> err(cs.n), echo(cs.n), errDirect(cs.n);
        double worst = 0.0;
        for (int at = 0; at + cs.n <= total; at += cs.n) {
            f.Process(ref.data() + at, mic.data() + at, err.data(), echo.data(), cs.n);
            direct.Process(ref.data() + at, mic.data() + at, gate.data(), errDirect.data(), cs.n);
            for (int i = 0; i < cs.n; ++i) {
                ASSERT_EQ(err[i], mic[at + i] - echo[i]);
                worst = std::max(worst, std::fabs(static_cast<double>(err[i]) - errDirect[i]));
            }
        }
        // The reference predicts in double and the filter in float, so small differences feed back
        // through the updates; 0.02 is tiny against signals in the thousands.
        EXPECT_LT(worst, 0.02) << cs.n << " " << cs.interval;
        EXPECT_EQ(f.GetUpdateCount(), direct.updates) << cs.n << " " << cs.interval;
        for (int k = 0; k < 512; ++k) ASSERT_NEAR(f.GetCoef()[k], direct.c[k], 1e-5f) << k;
        EXPECT_NEAR(f.GetErrPower(), direct.pe, direct.pe * 1e-4f);
    }
}
