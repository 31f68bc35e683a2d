#include "CEstDelay.h"

#include <gtest/gtest.h>

#include <vector>

#include "AecTestSignals.h"

using aectest::kFullScale;

namespace {

// An estimator as the canceller's interface sets it up: 16 kHz, 0..128 ms, 16 ms frames.
struct EstimatorFixture {
    CEstDelay est{16000, 128.0f, 16.0f, kFullScale};
    EstimatorFixture() { est.EnableEstDelay(1, 64.0f, 64.0f); }

    // Feeds mic/ref in blocks of `block`; returns the result after each whole 256-sample frame.
    std::vector<int> Run(const std::vector<float>& mic, const std::vector<float>& ref, int block) {
        std::vector<int> perFrame;
        int fed = 0;
        const int n = static_cast<int>(mic.size());
        while (fed < n) {
            const int take = std::min(block, n - fed);
            const int d = est.EstDelay(mic.data() + fed, ref.data() + fed, take);
            const int before = fed / 256;
            fed += take;
            for (int f = before; f < fed / 256; ++f) perFrame.push_back(d);
        }
        return perFrame;
    }
};

constexpr int kFramesToLatch = 8 + 11 * 8;  // history fill, then eleven 128 ms windows

}  // namespace

TEST(CEstDelay, LatchesFortyMillisecondsAsSixHundredThirty) {
    const int frames = kFramesToLatch + 20;
    std::vector<float> ref = aectest::WhiteNoise(256 * frames, 8000.0f);
    std::vector<float> mic = aectest::Delayed(ref, 640);
    EstimatorFixture fx;
    std::vector<int> out = fx.Run(mic, ref, 256);
    ASSERT_EQ(static_cast<int>(out.size()), frames);
    EXPECT_EQ(out[kFramesToLatch - 2], -1);
    EXPECT_EQ(out[kFramesToLatch - 1], 630);
    EXPECT_TRUE(fx.est.IsLatched());
    EXPECT_EQ(out.back(), 630);
}

TEST(CEstDelay, BlockSizeDoesNotChangeTheResults) {
    const int frames = kFramesToLatch + 4;
    std::vector<float> ref = aectest::WhiteNoise(256 * frames, 8000.0f, 99);
    std::vector<float> mic = aectest::Delayed(ref, 640);
    EstimatorFixture a, b, c;
    const std::vector<int> whole = a.Run(mic, ref, 256);
    // Blocks shorter than a frame complete at most one frame per call, so every frame's
    // result can be compared; longer blocks are compared at the end.
    EXPECT_EQ(b.Run(mic, ref, 100), whole);
    EXPECT_EQ(c.Run(mic, ref, 1000).back(), whole.back());
    EXPECT_EQ(whole.back(), 630);
    EXPECT_EQ(whole[kFramesToLatch - 2], -1);
}

TEST(CEstDelay, SilentOrQuietReferenceNeverLatches) {
    const int frames = kFramesToLatch * 2;
    // -66 dBFS mean power: below the quiet threshold.
    std::vector<float> quiet = aectest::WhiteNoise(256 * frames, 30.0f);
    std::vector<float> silent(256 * frames, 0.0f);
    for (const auto* ref : {&silent, &quiet}) {
        EstimatorFixture fx;
        std::vector<int> out = fx.Run(aectest::Delayed(*ref, 640), *ref, 256);
        EXPECT_EQ(out.back(), -1);
        EXPECT_FALSE(fx.est.IsLatched());
    }
}

TEST(CEstDelay, QuietFrameDuringFillingRestartsIt) {
    const int frames = kFramesToLatch + 10;
    std::vector<float> ref = aectest::WhiteNoise(256 * frames, 8000.0f, 5);
    // Frames 5 and 6 silent: the band-pass still rings through frame 5, frame 6 is quiet.
    for (int i = 256 * 4; i < 256 * 6; ++i) ref[i] = 0.0f;
    std::vector<float> mic = aectest::Delayed(ref, 640);
    EstimatorFixture fx;
    std::vector<int> out = fx.Run(mic, ref, 256);
    // Filling starts over after frame 6, so the latch comes six frames later.
    EXPECT_EQ(out[kFramesToLatch + 6 - 2], -1);
    EXPECT_EQ(out[kFramesToLatch + 6 - 1], 630);
}

TEST(CEstDelay, MedianOfElevenEstimates) {
    // Windows 1..k hear the echo at 800 samples, the rest at 640: the sixth smallest wins.
    struct { int windowsAt800; int expected; } cases[] = {{5, 630}, {6, 790}};
    for (auto c : cases) {
        const int frames = kFramesToLatch;
        std::vector<float> ref = aectest::WhiteNoise(256 * frames, 8000.0f, 21);
        std::vector<float> mic(ref.size());
        const size_t change = 256 * (8 + 8 * c.windowsAt800);
        for (size_t i = 0; i < mic.size(); ++i) {
            const size_t d = i < change ? 800 : 640;
            mic[i] = i >= d ? ref[i - d] : 0.0f;
        }
        EstimatorFixture fx;
        EXPECT_EQ(fx.Run(mic, ref, 256).back(), c.expected) << c.windowsAt800;
    }
}

TEST(CEstDelay, SmallDelaysSubtractTenAndStopAtZero) {
    struct { int delay; int expected; } cases[] = {{8, 0}, {10, 0}, {11, 1}, {16, 6}, {24, 14}};
    for (auto c : cases) {
        std::vector<float> ref = aectest::WhiteNoise(256 * kFramesToLatch, 8000.0f, 8);
        EstimatorFixture fx;
        EXPECT_EQ(fx.Run(aectest::Delayed(ref, c.delay), ref, 256).back(), c.expected) << c.delay;
    }
}

TEST(CEstDelay, LatchHoldsUntilEnabledAgain) {
    const int frames = kFramesToLatch;
    std::vector<float> ref = aectest::WhiteNoise(256 * frames, 8000.0f, 3);
    EstimatorFixture fx;
    EXPECT_EQ(fx.Run(aectest::Delayed(ref, 640), ref, 256).back(), 630);
    // A changed echo path does not move a latched delay.
    EXPECT_EQ(fx.Run(aectest::Delayed(ref, 320), ref, 256).back(), 630);
    fx.est.EnableEstDelay(1, 64.0f, 64.0f);
    EXPECT_EQ(fx.est.GetDelay(), -1);
    EXPECT_EQ(fx.Run(aectest::Delayed(ref, 320), ref, 256).back(), 310);
    // A bare Reset keeps the latch, so the estimator reports -1 from then on.
    fx.est.Reset();
    EXPECT_EQ(fx.Run(aectest::Delayed(ref, 320), ref, 256).back(), -1);
}

TEST(CEstDelay, HelpersOnTheirOwn) {
    CEstDelay est(16000, 128.0f, 16.0f, kFullScale);
    std::vector<float> loud = aectest::WhiteNoise(512, 8000.0f), quiet(512, 0.0f);
    EXPECT_EQ(est.Vad(loud.data(), 512, 128), 1);
    for (int i = 256; i < 384; ++i) loud[i] = 0.0f;
    EXPECT_EQ(est.Vad(loud.data(), 512, 128), 0);
    EXPECT_EQ(est.Vad(quiet.data(), 100, 128), 1);  // no whole block

    std::vector<float> x = aectest::WhiteNoise(300, 1000.0f), sim(50);
    std::vector<float> y(x.begin() + 17, x.begin() + 217);
    int peak = -1;
    const float best = est.ComCorr(x.data(), y.data(), 0, 50, 200, sim.data(), peak);
    EXPECT_EQ(peak, 17);
    EXPECT_FLOAT_EQ(best, 1.0f);
    EXPECT_LT(sim[0], 0.5f);
}

TEST(CEstDelay, EightKilohertzUsesItsOwnBandPassAndFrames) {
    // 8 kHz: 128-sample frames, D = 4; 40 ms is 320 samples, reported as 310.
    CEstDelay est(8000, 128.0f, 16.0f, kFullScale);
    est.EnableEstDelay(1, 64.0f, 64.0f);
    ASSERT_EQ(est.GetFrameLen(), 128);
    const int frames = kFramesToLatch + 4;
    std::vector<float> ref = aectest::WhiteNoise(128 * frames, 8000.0f, 41);
    std::vector<float> mic = aectest::Delayed(ref, 320);
    int d = -1;
    for (int f = 0; f < frames; ++f) {
        d = est.EstDelay(mic.data() + 128 * f, ref.data() + 128 * f, 128);
        if (f == kFramesToLatch - 2) {
            EXPECT_EQ(d, -1);
        }
    }
    EXPECT_EQ(d, 310);
    EXPECT_TRUE(est.IsLatched());
}
