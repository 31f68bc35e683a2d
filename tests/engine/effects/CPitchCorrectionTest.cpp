#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "CPitchCorrection.h"

namespace {

// Frequency of a signal from its zero crossings (rising), over the whole array.
double CrossingHz(const std::vector<float>& x, int rate) {
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++count;
        }
    }
    return count > 1 ? (count - 1) * static_cast<double>(rate) / (last - first) : 0.0;
}

// Runs `hops` hops of a sine at f0 through the corrector with the given target; returns the
// output after the first 10 hops.
std::vector<float> Shift(int rate, double f0, float target, int hops) {
    CPitchCorrection pc;
    EXPECT_TRUE(pc.Start(rate));
    const int H = pc.HopSize();
    std::vector<float> in(static_cast<size_t>(H)), out(static_cast<size_t>(H)), kept;
    double phase = 0.0;
    for (int k = 0; k < hops; ++k) {
        for (int j = 0; j < H; ++j) {
            phase += 2.0 * 3.141592653589793 * f0 / rate;
            in[j] = static_cast<float>(10000.0 * sin(phase));
        }
        EXPECT_EQ(pc.Process(in.data(), out.data(), static_cast<float>(f0), target), H);
        if (k >= 10) kept.insert(kept.end(), out.begin(), out.end());
    }
    return kept;
}

TEST(CPitchCorrection, SizesFollowTheRate) {
    CPitchCorrection pc;
    std::vector<float> buf(256);
    EXPECT_EQ(pc.Process(buf.data(), buf.data(), 200.0f, 200.0f), 0);  // nothing allocated yet
    struct { int rate, window, hop, offset; } cases[] = {{16000, 576, 256, 64}, {8000, 288, 128, 32}, {44100, 1587, 705, 176}};
    for (auto c : cases) {
        EXPECT_TRUE(pc.Start(c.rate));  // a second Start reallocates
        EXPECT_EQ(pc.WindowSize(), c.window) << c.rate;
        EXPECT_EQ(pc.HopSize(), c.hop) << c.rate;
        EXPECT_EQ(pc.Latency(), c.offset) << c.rate;
    }
    pc.Stop();
}

TEST(CPitchCorrection, ShiftsBySplicingResampledHops) {
    struct { int rate; double f0; float target; double expected; } cases[] = {
        {16000, 200.0, 200.0f, 200.0},                     // ratio 1: the sine passes
        {16000, 200.0, 224.4924f, 224.4924},               // two semitones up
        {16000, 220.0, 207.6523f, 207.6523},               // one semitone down
        {16000, 200.0, 300.0f, 200.0 * 1.1225},            // clamped at two semitones up
        {8000, 150.0, 100.0f, 150.0 * 0.8909},             // clamped at two semitones down
    };
    for (auto c : cases) {
        const auto out = Shift(c.rate, c.f0, c.target, 120);
        EXPECT_NEAR(CrossingHz(out, c.rate), c.expected, c.expected * 0.01) << c.rate << " " << c.target;
        float peak = 0.0f;
        for (float x : out) peak = fmaxf(peak, fabsf(x));
        EXPECT_NEAR(peak, 10000.0f, 600.0f);
    }
}

TEST(CPitchCorrection, InterpolateAndCrossCorrelate) {
    CPitchCorrection pc;
    pc.Start(1000);  // window of 36 values
    std::vector<float> src = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<float> dst(36, -1.0f);
    // Step 0.5 over 10 values: 19 values from the source, the rest zero.
    EXPECT_EQ(pc.Interpolate(src.data(), 10, dst.data(), 0.5f), 19);
    EXPECT_FLOAT_EQ(dst[1], 5.0f);
    EXPECT_FLOAT_EQ(dst[18], 90.0f);
    EXPECT_FLOAT_EQ(dst[19], 0.0f);
    EXPECT_FLOAT_EQ(dst[35], 0.0f);

    std::vector<float> a = {1, 2, 3, 4}, b = {2, 4, 6, 8}, c = {-1, -2, -3, -4}, z = {0, 0, 0, 0};
    EXPECT_FLOAT_EQ(pc.CrossCorrelate(a.data(), b.data(), 4), 1.0f);
    EXPECT_FLOAT_EQ(pc.CrossCorrelate(a.data(), c.data(), 4), -1.0f);
    EXPECT_FLOAT_EQ(pc.CrossCorrelate(a.data(), z.data(), 4), 0.0f);
}

}  // namespace
