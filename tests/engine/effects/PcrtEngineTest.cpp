// Streaming PSOLA engine: set-up, latency and re-pitching of a voiced pulse train.
#include <gtest/gtest.h>

#include <math.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "pcrt.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct EngineDeleter {
    void operator()(pcrt_State* s) const { pcrt_free(s); }
};
using Engine = std::unique_ptr<pcrt_State, EngineDeleter>;

// A voiced source: a damped 700 Hz resonance struck once per period, like a glottal pulse
// through one formant; amplitude about 0.5.
std::vector<float> PulseTrain(float fs, float f0, int n) {
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    const double period = fs / f0;
    for (double start = 0.0; start < n; start += period) {
        const int s = static_cast<int>(start);
        for (int k = 0; s + k < n && k < static_cast<int>(period * 3); ++k) {
            const double t = k / static_cast<double>(fs);
            x[static_cast<size_t>(s + k)] += static_cast<float>(0.5 * exp(-t * 400.0) * sin(2 * kPi * 700.0 * t));
        }
    }
    return x;
}

// Runs the whole signal through the engine block by block with fixed frequencies.
std::vector<float> RunEngine(pcrt_State* st, const std::vector<float>& x, float f0, float target) {
    const int d = st->d;
    std::vector<float> y(x.size(), 0.0f);
    for (size_t b = 0; b + static_cast<size_t>(d) <= x.size(); b += static_cast<size_t>(d))
        EXPECT_EQ(pcrt_process(st, &x[b], &y[b], d, f0, target), 0);
    return y;
}

// Period in samples from the first strong peak of the normalised autocorrelation.
double MeasurePeriod(const std::vector<float>& y, size_t from, size_t len, int minLag, int maxLag) {
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t k = from; k < from + len; ++k) {
            sxy += y[k] * y[k + static_cast<size_t>(lag)];
            sxx += y[k] * y[k];
            syy += y[k + static_cast<size_t>(lag)] * y[k + static_cast<size_t>(lag)];
        }
        r[static_cast<size_t>(lag)] = sxy / sqrt(sxx * syy + 1e-30);
    }
    double best = -2;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[static_cast<size_t>(lag)]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[static_cast<size_t>(lag - 1)], b = r[static_cast<size_t>(lag)], c = r[static_cast<size_t>(lag + 1)];
        if (b >= a && b >= c && b > 0.8 * best) {
            const double den = a - 2 * b + c;
            return lag + (den != 0 ? 0.5 * (a - c) / den : 0.0);
        }
    }
    return -1;
}

}  // namespace

TEST(PcrtEngine, SizesAndSystemDelay) {
    struct { float fs; int d; int B, L, S, delay; } cases[] = {
        {16000.0f, 256, 2, 512, 312, 768},
        {44100.0f, 706, 2, 1412, 856, 2118},
        {48000.0f, 768, 2, 1536, 932, 2304},
    };
    for (auto c : cases) {
        Engine st(pcrt_init(c.fs, 500.0f, 80.0f, c.d));
        ASSERT_TRUE(st) << c.fs;
        EXPECT_EQ(st->B, c.B) << c.fs;
        EXPECT_EQ(st->L, c.L) << c.fs;
        EXPECT_EQ(st->S, c.S) << c.fs;
        EXPECT_EQ(pcrt_systemdelays(st.get()), c.delay) << c.fs;
        EXPECT_EQ(st->P, static_cast<int>(ceilf(c.d / c.fs * 500.0f))) << c.fs;
        EXPECT_EQ(st->input->capacity, 3 * c.L);
        EXPECT_EQ(st->emitOffset, c.L);
    }
}

TEST(PcrtEngine, RefusesUnusableSetUps) {
    // 4-sample blocks would need 3 x 80 blocks in series of 64.
    EXPECT_EQ(pcrt_init(16000.0f, 500.0f, 80.0f, 4), nullptr);
    EXPECT_EQ(pcrt_init(16000.0f, 500.0f, 80.0f, 0), nullptr);
    EXPECT_EQ(pcrt_init(0.0f, 500.0f, 80.0f, 256), nullptr);
    EXPECT_EQ(pcrt_init(16000.0f, 80.0f, 500.0f, 256), nullptr);
    EXPECT_EQ(pcrt_init(16000.0f, 500.0f, 0.0f, 256), nullptr);
    // 16 blocks per analysis of exactly one 800-Hz period each: the source pulses of 48 blocks,
    // as close as 0.6 of a period, outgrow the 64 pulses the tiers hold.
    EXPECT_EQ(pcrt_init(16000.0f, 800.0f, 80.0f, 20), nullptr);
    Engine ok(pcrt_init(16000.0f, 800.0f, 80.0f, 40));  // 8 blocks per analysis still fit
    EXPECT_TRUE(ok);
}

TEST(PcrtEngine, RefusesOtherBlockLengths) {
    Engine st(pcrt_init(16000.0f, 500.0f, 80.0f, 256));
    ASSERT_TRUE(st);
    std::vector<float> x(512, 0.25f), y(512, 7.0f);
    EXPECT_EQ(pcrt_process(st.get(), x.data(), y.data(), 255, 150.0f, 150.0f), 1);
    EXPECT_EQ(pcrt_process(st.get(), x.data(), y.data(), 512, 150.0f, 150.0f), 1);
    EXPECT_EQ(st->input->lastIndex, -1);
    EXPECT_EQ(y[0], 7.0f);
    EXPECT_EQ(pcrt_process(nullptr, x.data(), y.data(), 256, 150.0f, 150.0f), 1);
    EXPECT_EQ(pcrt_process(st.get(), nullptr, y.data(), 256, 150.0f, 150.0f), 1);
}

// Unvoiced input reaches the output by plain copies: exactly the input, 2 x L - d later, and
// silence for the first 3 x B - 1 calls.
TEST(PcrtEngine, UnvoicedSignalIsDelayedExactly) {
    struct { float fs; int d; float f0; } cases[] = {
        {16000.0f, 256, 0.0f}, {44100.0f, 706, 0.0f}, {16000.0f, 256, 79.0f}, {16000.0f, 256, 501.0f},
    };
    for (auto c : cases) {
        Engine st(pcrt_init(c.fs, 500.0f, 80.0f, c.d));
        ASSERT_TRUE(st);
        const int delay = pcrt_systemdelays(st.get());
        std::vector<float> x(static_cast<size_t>(c.d) * 40);
        unsigned seed = 12345;
        for (auto& v : x) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f - 0.5f;
        }
        const std::vector<float> y = RunEngine(st.get(), x, c.f0, 200.0f);
        // Unvoiced blocks leave no frequency points and no pulses behind.
        EXPECT_EQ(st->f0Tier->lastIndex, -1);
        EXPECT_EQ(st->sourcePulses->lastIndex, -1);
        EXPECT_EQ(st->targetPulses->lastIndex, -1);
        const size_t silent = static_cast<size_t>(3 * st->B - 1) * static_cast<size_t>(c.d);
        for (size_t k = 0; k < silent; ++k) ASSERT_EQ(y[k], 0.0f) << c.fs << " at " << k;
        for (size_t k = silent; k < x.size(); ++k)
            ASSERT_EQ(y[k], x[k - static_cast<size_t>(delay)]) << c.fs << " f0 " << c.f0 << " at " << k;
    }
}

TEST(PcrtEngine, PulseTrainMovedUpAnOctave) {
    const float fs = 16000.0f;
    Engine st(pcrt_init(fs, 500.0f, 80.0f, 256));
    ASSERT_TRUE(st);
    const std::vector<float> x = PulseTrain(fs, 150.0f, 256 * 120);
    const std::vector<float> y = RunEngine(st.get(), x, 150.0f, 300.0f);
    const double period = MeasurePeriod(y, 256 * 40, 256 * 60, 30, 200);
    EXPECT_NEAR(period / fs, 1.0 / 300.0, 0.03 / 300.0);
    // The output carries the voice's level, not silence or an overload.
    float peak = 0;
    for (size_t k = 256 * 40; k < 256 * 100; ++k) peak = std::max(peak, fabsf(y[k]));
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 1.0f);
}

TEST(PcrtEngine, PulseTrainKeptWhenTargetEqualsSource) {
    const float fs = 16000.0f;
    Engine st(pcrt_init(fs, 500.0f, 80.0f, 256));
    ASSERT_TRUE(st);
    const std::vector<float> x = PulseTrain(fs, 150.0f, 256 * 120);
    const std::vector<float> y = RunEngine(st.get(), x, 150.0f, 150.0f);
    const double period = MeasurePeriod(y, 256 * 40, 256 * 60, 30, 200);
    EXPECT_NEAR(period / fs, 1.0 / 150.0, 0.03 / 150.0);
    // Same pitch: the periods are laid down once each, so the level stays that of the input.
    double ey = 0, ex = 0;
    for (size_t k = 256 * 40; k < 256 * 100; ++k) {
        ey += y[k] * y[k];
        ex += x[k] * x[k];
    }
    EXPECT_NEAR(sqrt(ey / ex), 1.0, 0.3);
}

TEST(PcrtEngine, ResetStartsTimesAgain) {
    Engine st(pcrt_init(16000.0f, 500.0f, 80.0f, 256));
    ASSERT_TRUE(st);
    const std::vector<float> x = PulseTrain(16000.0f, 150.0f, 256 * 20);
    RunEngine(st.get(), x, 150.0f, 300.0f);
    EXPECT_GE(st->outReadPos, 0);
    pcrt_reset(st.get());
    EXPECT_EQ(st->outReadPos, -1);
    EXPECT_EQ(st->input->lastIndex, -1);
    EXPECT_EQ(st->input->first, 0);
    EXPECT_EQ(st->f0->first, 127);
    EXPECT_EQ(st->sourcePulses->lastIndex, -1);
    EXPECT_FLOAT_EQ(st->phase, 0.5f);
    pcrt_reset(nullptr);
    pcrt_free(nullptr);
}

// A target outside 80..500 Hz makes the block unvoiced even when its f0 is in range.
TEST(PcrtEngine, TargetOutOfRangeIsUnvoiced) {
    for (float target : {79.0f, 501.0f}) {
        Engine st(pcrt_init(16000.0f, 500.0f, 80.0f, 256));
        ASSERT_TRUE(st);
        const std::vector<float> x = PulseTrain(16000.0f, 150.0f, 256 * 30);
        const std::vector<float> y = RunEngine(st.get(), x, 150.0f, target);
        EXPECT_EQ(st->f0Tier->lastIndex, -1) << target;
        EXPECT_EQ(st->targetTier->lastIndex, -1) << target;
        EXPECT_EQ(st->sourcePulses->lastIndex, -1) << target;
        EXPECT_EQ(st->targetPulses->lastIndex, -1) << target;
        const size_t delay = static_cast<size_t>(pcrt_systemdelays(st.get()));
        for (size_t k = 5 * 256; k < x.size(); ++k) ASSERT_EQ(y[k], x[k - delay]) << target << " at " << k;
    }
}

// Moving 150 Hz to 300 Hz lays twice as many target pulses as there are source pulses over
// the same stretch.
TEST(PcrtEngine, OctaveUpDoublesThePulses) {
    Engine st(pcrt_init(16000.0f, 500.0f, 80.0f, 256));
    ASSERT_TRUE(st);
    const std::vector<float> x = PulseTrain(16000.0f, 150.0f, 256 * 60);
    RunEngine(st.get(), x, 150.0f, 300.0f);
    // Over 0.5 .. 0.9 s, well inside what both chains have reached.
    auto count = [](const pcrt_Point* p) {
        int n = 0;
        for (int i = 0; i <= p->lastIndex; ++i) n += p->times[i] >= 0.5f && p->times[i] < 0.9f;
        return n;
    };
    const int src = count(st->sourcePulses), tgt = count(st->targetPulses);
    EXPECT_NEAR(src, 60, 1);
    EXPECT_NEAR(tgt, 120, 1);
}
