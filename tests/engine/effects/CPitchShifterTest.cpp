/*
 * Runs the shifter on synthetic interleaved 16-bit audio, processed in place, and judges it by
 * exact samples, by measured frequency or by the counters the object exposes. The Shift helper
 * shows the usual order: Initialize with a channel count, then the key level, then Process until
 * the audio is used up. The key level is static and so shared between objects and tests, which is
 * why a test whose result depends on it sets it first. Output begins with a 2000-frame delay, so
 * frequency and smoothness are measured from one second in.
 */
#include "CPitchShifter.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "SvPitchShift.h"

namespace {

const double kPi = 3.14159265358979323846;
// The shifter is given a channel count but no rate, so this value matters just for generating and
// measuring the signals.
const int kFs = 44100;

// Interleaved sine of `hz` on every channel, amplitude 12,000.
std::vector<short> Sine(int frames, int channels, double hz) {
    std::vector<short> v(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            v[i * channels + ch] = static_cast<short>(lrint(12000.0 * sin(2 * kPi * hz * i / kFs)));
    return v;
}

// Music-like test signal: two partials and some noise, different per channel.
std::vector<short> Mix(int frames, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    // The peaks add up to at most 9000 + 6000 + 2000 = 17000, which fits a short. The fixed seed
    // makes the noise repeatable, so separate runs can be compared sample by sample.
    std::uniform_int_distribution<int> noise(-2000, 2000);
    std::vector<short> v(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            v[i * channels + ch] = static_cast<short>(lrint(9000.0 * sin(2 * kPi * (300.0 + 50 * ch) * i / kFs) +
                                                            6000.0 * sin(2 * kPi * 1234.0 * i / kFs)) +
                                                      noise(rng));
    return v;
}

// Runs `pcm` through a fresh shifter at `key` in calls of the given sizes (cycled).
std::vector<short> Shift(std::vector<short> pcm, int channels, int key, const std::vector<int>& calls) {
    CPitchShifter ps;
    EXPECT_EQ(ps.Initialize(channels), 1);
    // The static level outlives the object that used it, so it is set for this run rather than
    // inherited from an earlier one.
    CPitchShifter::SetKeyShiftLevel(key);
    const size_t frames = pcm.size() / channels;
    size_t done = 0;
    for (size_t k = 0; done < frames; ++k) {
        // The last call is cut to what is left: 12000 frames in the cycle 77, 500, 3, 128, 1000
        // make seven rounds of 1708 and end with a call of 44. The list must not be empty and
        // needs a positive size, or the loop cannot advance.
        size_t n = std::min<size_t>(calls[k % calls.size()], frames - done);
        EXPECT_EQ(ps.Process(pcm.data() + done * channels, n), n);
        done += n;
    }
    return pcm;
}

// Frequency of channel 0 from the zero crossings of frames [from, to).
double MeasureHz(const std::vector<short>& pcm, int channels, int from, int to) {
    int first = -1, last = -1, crossings = 0;
    for (int i = from + 1; i < to; ++i) {
        // A sample of exactly 0 belongs to the upper side, so a crossing that lands on 0 is
        // counted once.
        if (pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // A single crossing encloses no period and would make last - first zero in the division below.
    if (crossings < 2) return 0.0;
    // n crossings enclose n - 1 periods: crossings at frames 100, 200 and 300 give 2 * 44100 / 200
    // = 441 Hz.
    return (crossings - 1) * double(kFs) / (last - first);
}

}  // namespace

TEST(CPitchShifter, RatioTableFollowsSemitones) {
    for (int key = -12; key <= 12; ++key) {
        // The power is rounded to six decimals before it is scaled to 16 fractional bits. Key 1
        // gives 1.059463 * 65536 = 69432.97, hence 69433.
        double power = round(pow(2.0, key / 12.0) * 1e6) / 1e6;
        EXPECT_EQ(CPitchShifter::RatioForKey(key), lround(65536.0 * power)) << key;
    }
    EXPECT_EQ(CPitchShifter::RatioForKey(1), 69433);
    EXPECT_EQ(CPitchShifter::RatioForKey(-1), 61858);

    // The expected speeds equal 2^31 divided by the ratio, with the fraction dropped: 2147483648 /
    // 69433 = 30928.86 gives 30928.
    struct { int key; int32_t ratio; int32_t speed; } cases[] = {
        {0, 65536, 32768}, {12, 131072, 16384}, {-12, 32768, 65536}, {1, 69433, 30928}, {-1, 61858, 34716}};
    for (auto c : cases) {
        CPitchShifter ps;
        ps.Initialize(1);
        CPitchShifter::SetKeyShiftLevel(c.key);
        // No audio is processed here, so the level is brought into this object explicitly before
        // its getters are read.
        ps.UpdateKeyShiftLevel();
        EXPECT_EQ(ps.Ratio(), c.ratio) << c.key;
        EXPECT_EQ(ps.Speed(), c.speed) << c.key;
    }
}

TEST(CPitchShifter, KeyZeroDelaysByExactly2000Frames) {
    const int channels = 2, frames = 12000;
    const std::vector<short> in = Mix(frames, channels, 7);
    // Single frames, sizes off the 128-frame grid and one call for everything must all give the
    // same samples: the delay may not depend on how the audio is cut.
    const std::vector<std::vector<int>> callPatterns = {{128}, {300}, {1}, {77, 500, 3, 128, 1000}, {frames}};
    for (const auto& calls : callPatterns) {
        std::vector<short> out = Shift(in, channels, 0, calls);
        for (int i = 0; i < 2000 * channels; ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
        for (int i = 2000 * channels; i < frames * channels; ++i)
            ASSERT_EQ(out[i], in[i - 2000 * channels]) << "sample " << i << " calls " << calls[0];
    }
}

TEST(CPitchShifter, OctaveKeysMoveASineByAnOctave) {
    // At 44100 Hz this is a period of exactly 100 frames, which becomes 50 an octave up and 200 an
    // octave down.
    const double hz = 441.0;
    struct { int key; } cases[] = {{12}, {-12}, {7}, {-5}, {1}};
    for (auto c : cases) {
        const int frames = 4 * kFs;
        std::vector<short> out = Shift(Sine(frames, 1, hz), 1, c.key, {128});
        const double expect = hz * pow(2.0, c.key / 12.0);
        const double got = MeasureHz(out, 1, kFs, frames);
        EXPECT_NEAR(got, expect, expect * 0.01) << "key " << c.key;
        // The length is kept: past the start-up, no block is cut short into silence.
        int zeroRun = 0, longest = 0;
        for (int i = kFs; i < frames; ++i) {
            // Even an octave down the sine moves by about 377 per frame near zero, so a natural
            // crossing leaves at most an isolated 0; a longer run means a gap.
            zeroRun = out[i] == 0 ? zeroRun + 1 : 0;
            longest = std::max(longest, zeroRun);
        }
        EXPECT_LT(longest, 4) << "key " << c.key;
    }
}

TEST(CPitchShifter, OneLongCallEqualsTheSameAudioInBlocks) {
    const int channels = 3, frames = 30000;
    const std::vector<short> in = Mix(frames, channels, 11);
    for (int key : {-12, -7, -1, 3, 12}) {
        std::vector<short> whole = Shift(in, channels, key, {frames});
        std::vector<short> blocks = Shift(in, channels, key, {128});
        // These sizes are 2, 10 and 3 blocks of 128. The 48 frames left after 234 full blocks then
        // fall at the end in all three runs, so the block boundaries agree.
        std::vector<short> multiples = Shift(in, channels, key, {256, 1280, 384});
        EXPECT_EQ(whole, blocks) << "key " << key;
        EXPECT_EQ(whole, multiples) << "key " << key;
    }
    // A 300-frame call runs as blocks of 128, 128 and 44.
    const std::vector<short> in300 = Mix(300 * 40, 2, 3);
    // The 44-frame remainder is processed within its own call and not joined with the start of the
    // next one; otherwise the two runs would differ.
    EXPECT_EQ(Shift(in300, 2, 5, {300}), Shift(in300, 2, 5, {128, 128, 44}));
}

TEST(CPitchShifter, LagComesFromChannelZeroAndAllChannelsSpliceTogether) {
    const int frames = 3 * kFs;
    const std::vector<short> sine = Sine(frames, 1, 330.0);
    const std::vector<short> noise = Mix(frames, 1, 5);
    std::vector<short> three(static_cast<size_t>(frames) * 3);
    for (int i = 0; i < frames; ++i) {
        // Channel 2 repeats the sine of channel 0, so it must match the mono sine run exactly even
        // though noise lies between them.
        three[i * 3] = sine[i];
        three[i * 3 + 1] = noise[i];
        three[i * 3 + 2] = sine[i];
    }
    for (int key : {-4, 9}) {
        std::vector<short> monoSine = Shift(sine, 1, key, {128});
        std::vector<short> monoNoise = Shift(noise, 1, key, {128});
        std::vector<short> out = Shift(three, 3, key, {128});
        int noiseDiffers = 0;
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(out[i * 3], monoSine[i]) << i;
            ASSERT_EQ(out[i * 3 + 2], monoSine[i]) << i;
            noiseDiffers += out[i * 3 + 1] != monoNoise[i];
        }
        // The noise channel was cut where the sine's lag search said, not where its own would.
        EXPECT_GT(noiseDiffers, 0) << key;
    }
}

TEST(CPitchShifter, OctaveSplicesLeaveNoStraightCopy) {
    for (int key : {12, -12}) {
        CPitchShifter ps;
        ps.Initialize(1);
        CPitchShifter::SetKeyShiftLevel(key);
        std::vector<short> pcm = Sine(128, 1, 441.0);
        int splices = 0;
        for (int blk = 0; blk < 400; ++blk) {
            ps.Process(pcm.data(), 128);
            // A non-zero period marks a block that made a splice; blocks without one have nothing
            // to check.
            if (ps.SplicePeriod() != 0) {
                ++splices;
                EXPECT_EQ(ps.RemainingCopy(), 0);
                EXPECT_GE(ps.SplicePeriod(), 500);
                EXPECT_LE(ps.SplicePeriod(), 750);
            }
        }
        // Without this the test would pass even if no splice occurred and the checks above never
        // ran.
        EXPECT_GT(splices, 0) << key;
    }
}

TEST(CPitchShifter, AreasStayWithinBoundsAtEveryKey) {
    const int channels = 2;
    const std::vector<short> in = Mix(2 * kFs, channels, 9);
    CPitchShifter ps;
    ps.Initialize(channels);
    int maxMid = 0, maxOut = 0;
    std::vector<short> buf;
    // Every key in turn on one stream, changing key without a reset as a session does.
    for (int key = -12; key <= 12; ++key) {
        CPitchShifter::SetKeyShiftLevel(key);
        // Process overwrites its buffer, so the input is restored for each key while the shifter
        // keeps its state from the previous one.
        buf = in;
        const size_t frames = buf.size() / channels;
        for (size_t f = 0; f < frames; f += 128) {
            ps.Process(buf.data() + f * channels, std::min<size_t>(128, frames - f));
            // The fill levels are sampled after each block, so an overshoot left behind by any
            // key, or by the change to it, reaches the maximum.
            maxMid = std::max(maxMid, ps.IntermediateCount());
            maxOut = std::max(maxOut, ps.OutputCount());
            ASSERT_GE(ps.OutputCount(), 0);
        }
    }
    EXPECT_LE(maxMid, 1756 + 2);
    EXPECT_LE(maxOut, CPitchShifter::kOutLen);
}

TEST(CPitchShifter, ReinitialisationClearsOrReplacesTheStore) {
    CPitchShifter ps;
    std::vector<short> pcm(128 * 2, 0);
    EXPECT_EQ(ps.Process(pcm.data(), 128), 0u);  // not initialised: nothing happens
    EXPECT_FALSE(ps.IsInitialized());

    ASSERT_EQ(ps.Initialize(2), 1);
    CPitchShifter::SetKeyShiftLevel(3);
    pcm = Mix(128, 2, 1);
    // 30 blocks are 3840 frames, more than the 2000-frame delay, so the areas have been in use
    // before they are cleared.
    for (int i = 0; i < 30; ++i) ps.Process(pcm.data(), 128);
    const short* store = ps.Store();
    ASSERT_EQ(ps.Initialize(2), 1);
    EXPECT_EQ(ps.Store(), store);  // same count: cleared in place
    EXPECT_TRUE(std::all_of(store, store + 2 * CPitchShifter::kRegionLen, [](short s) { return s == 0; }));
    EXPECT_EQ(ps.IntermediateCount(), 0);
    // This is the silence queued at the start, which appears as the 2000-frame delay at key 0.
    EXPECT_EQ(ps.OutputCount(), 2000);
    EXPECT_EQ(ps.RemainingCopy(), 0);

    ASSERT_EQ(ps.Initialize(3), 1);
    EXPECT_EQ(ps.Channels(), 3u);
    EXPECT_EQ(ps.OutputCount(), 2000);
    // Counts 0 and 7 are refused with 0, and the refusal leaves the three-channel setup in place.
    EXPECT_EQ(ps.Initialize(0), 0);
    EXPECT_EQ(ps.Initialize(7), 0);
    EXPECT_EQ(ps.Channels(), 3u);

    // Reset clears and rewinds an initialised object.
    pcm = Mix(128, 3, 2);
    ps.Process(pcm.data(), 128);
    ps.Reset();
    EXPECT_EQ(ps.OutputCount(), 2000);
    EXPECT_EQ(ps.IntermediateCount(), 0);
}

// A 20 Hz sine repeats far beyond the longest lag, so every splice joins two different
// stretches; correct cross-fades still leave no jump larger than a few times the sine's own
// steepest step (about 34 at this amplitude), while a fade in the wrong direction jumps by
// thousands at every join.
TEST(CPitchShifter, SplicesJoinWithoutJumps) {
    const int frames = 4 * kFs;
    const std::vector<short> in = Sine(frames, 1, 20.0);
    for (int key : {-12, -5, -1, 1, 5, 12}) {
        std::vector<short> out = Shift(in, 1, key, {128});
        int worst = 0;
        // The subtraction is done in int, so opposite extremes of short cannot wrap. At key 12 the
        // sine's own step doubles to about 68, still well below the limit.
        for (int i = kFs + 1; i < frames; ++i) worst = std::max(worst, std::abs(out[i] - out[i - 1]));
        EXPECT_LT(worst, 200) << "key " << key;
    }
}

TEST(CPitchShifter, LagSearchKeepsTheSmallerLagOnEqualDifferences) {
    CPitchShifter ps;
    ASSERT_EQ(ps.Initialize(1), 1);
    // A cleared intermediate area gives every lag the difference 0.
    EXPECT_EQ(ps.EstimateBestLW(), CPitchShifter::kMinLag);
}
