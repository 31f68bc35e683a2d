#include "QuorvaneTdVAD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"

using aectest::kFullScale;

TEST(QuorvaneTdVAD, SilenceStaysInactiveWhileTheFloorDecays) {
    // The first stage decays by its own release per sample: 8000 Hz has its own, other rates 16 kHz's.
    struct { int fs; float release; } cases[] = {{16000, 0.996101f}, {8000, 0.992218f}, {44100, 0.996101f}};
    for (auto c : cases) {
        QuorvaneTdVAD vad(c.fs, kFullScale);
        std::vector<float> in(1000, 0.0f), flags(1000, -1.0f);
        vad.Process(in.data(), flags.data(), 1000);
        for (float f : flags) ASSERT_EQ(f, 0.0f) << c.fs;
        EXPECT_EQ(vad.GetEnvelope(), 0.0f);
        const float expected = 0.1f * kFullScale * std::pow(c.release, 1000.0f);
        EXPECT_NEAR(vad.GetFirstStage(), expected, expected * 1e-3f) << c.fs;
        EXPECT_FLOAT_EQ(vad.GetFloor(), vad.GetFirstStage());
    }
}

TEST(QuorvaneTdVAD, EnvelopeReleasePerRate) {
    // One full-scale sample, then silence: the envelope decays by the rate's release.
    struct { int fs; float release; } cases[] = {{16000, 0.999f}, {8000, 0.998002f}};
    for (auto c : cases) {
        QuorvaneTdVAD vad(c.fs, kFullScale);
        vad.Process(0.5f * kFullScale);
        for (int i = 0; i < 100; ++i) vad.Process(0.0f);
        const float expected = 0.5f * kFullScale * std::pow(c.release, 100.0f);
        EXPECT_NEAR(vad.GetEnvelope(), expected, expected * 1e-4f) << c.fs;
        EXPECT_FLOAT_EQ(vad.GetBlockMax(), 0.5f * kFullScale);
    }
}

TEST(QuorvaneTdVAD, ToneAfterSilenceSwitchesOnThenSettlesAsBackground) {
    const int fs = 16000;
    QuorvaneTdVAD vad(fs, kFullScale);
    std::vector<float> silence(fs, 0.0f), flags(fs * 10);
    vad.Process(silence.data(), flags.data(), fs);
    // 500 Hz: first peak at sample 8 of the tone.
    std::vector<float> tone = aectest::Tone(fs * 10, 0.5f * kFullScale, 500.0f, fs);
    vad.Process(tone.data(), flags.data(), fs * 10);
    EXPECT_EQ(flags[8], 1.0f);
    EXPECT_FLOAT_EQ(vad.GetBlockMax(), 0.5f * kFullScale);
    // The floor creeps up to the tone's level and the steady tone is no longer activity.
    EXPECT_EQ(flags.back(), 0.0f);
    EXPECT_GT(1.414f * vad.GetFloor() + 0.01f * kFullScale, vad.GetEnvelope());
}

TEST(QuorvaneTdVAD, LevelBetweenThresholdsKeepsTheDecision) {
    // Bursts of noise with slowly changing level: every sample obeys the two thresholds, and a
    // sample between them keeps the decision of the one before.
    const int fs = 16000;
    QuorvaneTdVAD vad(fs, kFullScale);
    std::vector<float> x = aectest::WhiteNoise(fs * 6, 1.0f, 7);
    for (int i = 0; i < fs * 6; ++i) {
        const float level = 0.5f + 0.5f * std::sin(2.0 * M_PI * 0.7 * i / fs);
        x[i] *= level * level * 0.4f * kFullScale;
    }
    int prev = 0, heldOn = 0, heldOff = 0;
    for (float v : x) {
        const int state = vad.Process(v);
        const float e = vad.GetEnvelope(), f = vad.GetFloor(), off = 0.01f * kFullScale;
        if (e > 2.0f * f + off) {
            ASSERT_EQ(state, 1);
        } else if (e < 1.414f * f + off) {
            ASSERT_EQ(state, 0);
        } else {
            ASSERT_EQ(state, prev);
            (prev ? heldOn : heldOff)++;
        }
        prev = state;
    }
    EXPECT_GT(heldOn, 0);
    EXPECT_GT(heldOff, 0);
}

TEST(QuorvaneTdVAD, BlockFormNeedsMoreThanTwoThirdsActive) {
    struct { int active; int expected; } cases[] = {{0, 0}, {200, 0}, {201, 1}, {300, 1}};
    for (auto c : cases) {
        QuorvaneTdVAD vad(16000, kFullScale);
        std::vector<float> in(300, 0.0f);
        for (int i = 300 - c.active; i < 300; ++i) in[i] = 0.5f * kFullScale;
        EXPECT_EQ(vad.Process(in.data(), 300), c.expected) << c.active;
    }
}

TEST(QuorvaneTdVAD, ShortFormAgreesWithFloatForm) {
    QuorvaneTdVAD a(8000, kFullScale), b(8000, kFullScale);
    std::vector<float> x = aectest::WhiteNoise(4000, 12000.0f);
    std::vector<short> s(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = std::round(x[i]);
        s[i] = static_cast<short>(x[i]);
    }
    std::vector<float> ff(x.size());
    std::vector<EVadFlag> fi(x.size());
    a.Process(x.data(), ff.data(), static_cast<int>(x.size()));
    b.Process(s.data(), fi.data(), static_cast<int>(s.size()));
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(static_cast<int>(ff[i]), static_cast<int>(fi[i])) << i;
}

// The block forms carry the same state as steps one at a time, whatever the block sizes.
TEST(QuorvaneTdVAD, BlocksAgreeWithSingleSteps) {
    std::vector<float> x = aectest::WhiteNoise(4000, 6000.0f, 51);
    for (int i = 1000; i < 2500; ++i) x[i] *= 0.01f;  // a rest switches it off again
    QuorvaneTdVAD blocks(16000, kFullScale), steps(16000, kFullScale);
    int at = 0;
    for (int n : {1, 7, 256, 500, 1000, 13, 2223}) {
        std::vector<float> flags(n);
        blocks.Process(x.data() + at, flags.data(), n);
        float largest = 0.0f;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(flags[i], steps.Process(x[at + i]) ? 1.0f : 0.0f) << at + i;
            largest = std::max(largest, steps.GetEnvelope());
        }
        EXPECT_EQ(blocks.GetBlockMax(), largest) << at;
        EXPECT_EQ(blocks.GetEnvelope(), steps.GetEnvelope()) << at;
        EXPECT_EQ(blocks.GetFirstStage(), steps.GetFirstStage()) << at;
        EXPECT_EQ(blocks.GetFloor(), steps.GetFloor()) << at;
        EXPECT_EQ(blocks.GetState(), steps.GetState()) << at;
        at += n;
    }
    EXPECT_EQ(at, 4000);
}
