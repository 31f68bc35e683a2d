/*
 * Checks the one-pole filters and the echo against values worked out by hand or by a closed
 * formula, not against recorded output. The filter tests read coefficients back, then run constant
 * signals until the output settles. The echo tests mostly send a single unit sample through a ring
 * at 16 kHz, so each output sample can be tied to one trip round the loop. Filter and echo state
 * carries over between calls, which several tests use by splitting one stream across two Process
 * calls.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <complex>
#include <vector>

#include "CEcho.h"
#include "CFirstOrderIIR.h"
#include "CHighPassFilter.h"
#include "CLowPassFilter.h"

namespace {

TEST(OnePole, BilinearCoefficients) {
    CHighPassFilter hp;
    // The expected numbers follow from k = tan(pi * 150 / 16000) = 0.02946: feedback (k - 1) / (k
    // + 1) = -0.9428 and high-pass input gain 1 / (1 + k) = 0.9714.
    hp.Set(16000, 150);
    const double k = tan(0.0294524);
    const double d = (k - 1) / (k + 1);
    EXPECT_NEAR(hp.GetFeedback(), d, 1e-6);
    EXPECT_NEAR(hp.GetFeedback(), -0.9428, 1e-4);
    EXPECT_NEAR(hp.GetInputGain(), 0.9714, 1e-4);

    CLowPassFilter lp;
    lp.Set(16000, 4000); // k = tan(pi/4) = 1: d = 0, b0 = 0.5
    EXPECT_NEAR(lp.GetFeedback(), 0.0, 1e-6);
    EXPECT_NEAR(lp.GetInputGain(), 0.5, 1e-6);
}

TEST(OnePole, HighPassBlocksDcAndLowPassPassesIt) {
    CHighPassFilter hp;
    CLowPassFilter lp;
    hp.Set(16000, 150);
    lp.Set(16000, 150);
    std::vector<float> x(16000, 1000.0f), yh(16000), yl(16000);
    EXPECT_EQ(hp.Filter(x.data(), yh.data(), 16000), yh.data() + 16000);
    lp.Filter(x.data(), yl.data(), 16000);
    EXPECT_NEAR(yh.back(), 0.0f, 1e-2);
    EXPECT_NEAR(yl.back(), 1000.0f, 1e-2);
    // A null input leaves the output untouched and returns its start, while a successful call
    // returns one past the last sample written.
    EXPECT_EQ(hp.Filter(nullptr, yh.data(), 10), yh.data());
    EXPECT_EQ(lp.Filter(x.data(), nullptr, 10), nullptr);
}

TEST(FirstOrderIIR, ComputeCoefCases) {
    struct {
        float dc, ref;
        float gain, feedback;
    } cases[] = {{0.5f, 0.5f, 0.5f, 0.0f}, {1.5f, 2.0f, 1.0f, 0.0f}, {0.3f, 0.9f, 0.3f, 0.0f}};
    for (auto c : cases) {
        // Starting at -1 shows that both outputs are really written, since no case expects that
        // value.
        float g = -1, fb = -1;
        CFirstOrderIIR::ComputeCoef(c.dc, c.ref, 0.7f, g, fb);
        EXPECT_FLOAT_EQ(g, c.gain) << c.dc << " " << c.ref;
        EXPECT_FLOAT_EQ(fb, c.feedback) << c.dc << " " << c.ref;
    }
}

TEST(FirstOrderIIR, ProgrammedFilterHasTheRequestedGains) {
    const float w = 0.8f;
    float g, fb;
    CFirstOrderIIR::ComputeCoef(0.7f, 0.2f, w, g, fb);
    EXPECT_FLOAT_EQ(g, 0.7f);
    // ComputeCoef returns the DC gain, not the input coefficient. Scaling by 1 - fb makes b / (1 -
    // fb) equal g again, and SetFilter below takes this scaled b.
    const float b = (1 - fb) * g;
    const std::complex<double> H = (double)b / (1.0 - (double)fb * std::polar(1.0, -(double)w));
    EXPECT_NEAR(std::abs(H), 0.2, 1e-5);
    EXPECT_NEAR(b / (1 - fb), 0.7, 1e-5);

    CFirstOrderIIR u;
    WAVEFORMATEXTENSIBLE f;
    memset(&f, 0, sizeof(f));
    f.nChannels = 2;
    f.nSamplesPerSec = 16000;
    ASSERT_EQ(u.SetFormat(&f), 0);
    std::vector<float> a(64, 5.0f), c(64, -3.0f);
    float* io[2] = {a.data(), c.data()};
    EXPECT_EQ(u.Process(io, 64), 64);
    EXPECT_EQ(a[63], 5.0f); // a new unit passes its input
    EXPECT_EQ(c[0], -3.0f);
    u.SetFilter(b, fb);
    std::vector<float> dc(4000, 1.0f);
    u.Process(dc.data(), 4000);
    EXPECT_NEAR(dc.back(), 0.7f, 1e-4);
}

class EchoTest : public ::testing::Test {
protected:
    // Returns the response to a unit sample at index 0. It needs n of at least 1, and the echo
    // keeps its state afterwards.
    static std::vector<float> Impulse(CEcho& e, int n) {
        std::vector<float> x(n, 0.0f), y(n);
        x[0] = 1.0f;
        e.Process(x.data(), y.data(), n);
        return y;
    }
};

TEST_F(EchoTest, ImpulseRepeatsAfterTheDelayScaledByGainAndDecay) {
    CEcho e;
    e.SetFormat(16000);
    EXPECT_EQ(e.GetRingLength(), 4000);
    e.EnableLpf(0);
    std::vector<float> y = Impulse(e, 6000);
    EXPECT_EQ(y[0], 1.0f);
    for (int i = 1; i < 6000; ++i) {
        // The default delay is 2560 samples, 160 ms at 16 kHz. Each trip multiplies by the decay
        // 0.45 and the output gain 0.4 applies once, giving 0.18 and then 0.081.
        if (i == 2560) EXPECT_FLOAT_EQ(y[i], 0.4f * 0.45f);
        else if (i == 5120) EXPECT_FLOAT_EQ(y[i], 0.4f * 0.45f * 0.45f);
        else ASSERT_EQ(y[i], 0.0f) << i;
    }
}

TEST_F(EchoTest, FeedbackIsLowPassed) {
    CEcho e;
    e.SetFormat(16000);
    std::vector<float> y = Impulse(e, 3000);
    CLowPassFilter lp;
    lp.Set(16000, 4000);
    for (int i = 1; i < 3000; ++i) {
        // The reference filter first runs at sample 2560, which is harmless because zeros would
        // leave its cleared state at zero. Stopping at 3000 keeps the second echo out of the
        // comparison.
        const float want = i < 2560 ? 0.0f : 0.4f * lp.FilterSample(i == 2560 ? 0.45f : 0.0f);
        ASSERT_NEAR(y[i], want, 1e-7) << i;
    }
    EXPECT_NEAR(y[2560], 0.4f * 0.45f * 0.5f, 1e-7);
}

TEST_F(EchoTest, SettersClamp) {
    CEcho e;
    struct {
        // Delays are held to 20..250 ms, so 10 becomes 20 and 400 becomes 250.
        int ms;
        uint32_t want;
    } delays[] = {{10, 20}, {400, 250}, {120, 120}};
    for (auto d : delays) {
        e.SetEchoDelay(d.ms);
        EXPECT_EQ(e.GetEchoDelay(), d.want) << d.ms;
    }
    e.SetDecayFactor(0.95f);
    EXPECT_FLOAT_EQ(e.GetDecayFactor(), 0.9f);
    e.SetDecayFactor(0.0f);
    EXPECT_FLOAT_EQ(e.GetDecayFactor(), 0.1f);
    e.SetGain(1.2f);
    // Unlike delay and decay, an out-of-range gain is ignored, not clamped, so 1.2 survives both
    // calls.
    e.SetGain(2.5f);
    e.SetGain(-1.0f);
    EXPECT_FLOAT_EQ(e.GetGain(), 1.2f);
    EXPECT_EQ(e.Enable(0), 0);
    EXPECT_EQ(e.EnableLpf(1), 1);
}

TEST_F(EchoTest, OffPassesTheInputWhileTheRingKeepsFilling) {
    CEcho e;
    e.SetFormat(16000);
    e.EnableLpf(0);
    e.Enable(0);
    std::vector<float> x(2000), y(2000);
    for (int i = 0; i < 2000; ++i) x[i] = (float)((i * 37) % 101) - 50.0f;
    e.Process(x.data(), y.data(), 2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(y[i], x[i]);
    e.Enable(1);
    // Silent input leaves only the echo in the output. The first call consumed 2000 samples, so
    // the echo due at 2560 lands at index 560, with value 0.18 * -50 = -9.
    std::vector<float> z(2000, 0.0f), w(2000);
    e.Process(z.data(), w.data(), 2000);
    // Sample 2560 of the stream is the echo of input sample 0.
    EXPECT_FLOAT_EQ(w[560], 0.18f * x[0]);
}

TEST_F(EchoTest, BeforeSetFormatTheInputPassesUnchanged) {
    CEcho e;
    std::vector<float> x(300, 2.5f), y(300, 0.0f), tap(300, 9.0f);
    e.Process(x.data(), y.data(), 300);
    EXPECT_EQ(y, x);
    e.Process(x.data(), y.data(), 300, tap.data(), 50);
    EXPECT_EQ(y, x);
    EXPECT_EQ(tap[0], 0.0f);
    e.Process(nullptr, y.data(), 300); // nothing happens
}

TEST_F(EchoTest, ShorterDelayRestartsTheRingInsteadOfRunningPastIt) {
    CEcho e;
    e.SetFormat(16000);
    e.EnableLpf(0);
    e.SetEchoDelay(250); // 4,000 samples: the whole ring
    std::vector<float> x(3000, 0.0f), y(3000);
    e.Process(x.data(), y.data(), 3000); // position 3000
    e.SetEchoDelay(20);                  // 320 samples, below the position
    std::vector<float> big(8000, 0.0f), out(8000);
    big[0] = 1.0f;
    e.Process(big.data(), out.data(), 8000);
    // The new 320-sample loop starts clean: echoes come at 320 and 640, and the silence before 320
    // shows that the old write position has no effect.
    EXPECT_FLOAT_EQ(out[320], 0.18f);
    EXPECT_FLOAT_EQ(out[640], 0.4f * 0.45f * 0.45f);
    for (int i = 1; i < 320; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(EchoTest, TapLeadsTheEchoBySixteenSamplesPerBlock) {
    CEcho e;
    e.SetFormat(16000);
    e.EnableLpf(0);
    std::vector<float> x(3000, 0.0f), y(3000), tap(3000);
    x[0] = 1.0f;
    // The last argument counts blocks of 16 samples, so 50 blocks put the tap 800 samples early,
    // at index 1760.
    e.Process(x.data(), y.data(), 3000, tap.data(), 50); // 800 samples ahead
    EXPECT_FLOAT_EQ(y[2560], 0.18f);
    for (int i = 0; i < 3000; ++i) ASSERT_FLOAT_EQ(tap[i], i == 2560 - 800 ? 0.18f : 0.0f) << i;
    e.Enable(0);
    // The impulse is fed again, so a tap that ignored the switch would show a nonzero sample here.
    e.Process(x.data(), y.data(), 3000, tap.data(), 50);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(tap[i], 0.0f);
}

} // namespace
