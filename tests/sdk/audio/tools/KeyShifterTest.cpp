/*
 * Feeds synthetic tones, noise and boundary values through CKeyShifter and checks pitch, timing,
 * clamping and sample conversion. Most tests call Initialize, perhaps SetLevel, and then push
 * blocks through Shift or Process. One test performs the inner steps itself, in the order
 * GetInput, ShiftKey, ChangeSpeed, Output, to watch how much output is waiting. Output lags the
 * input by twice the sum of block size and longest lag, so tests that compare samples or measure
 * pitch must first skip that stretch.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <vector>

#include "tools/CKeyShifter.h"

namespace {

using zqktv::CKeyShifter;
using zqktv::KS_QUALITY;

const int kRate = 44100;
const unsigned long kBlock = 1024;

// A stereo tone, interleaved: `hz` in both channels, the right one at 0.8 of the left.
std::vector<short> StereoTone(double hz, size_t frames, double amplitude = 12000) {
    std::vector<short> pcm(2 * frames);
    // The right channel is quieter, so swapped or mixed channels would not go unnoticed in an
    // exact comparison. Rounding to the nearest sample keeps the tone symmetric around zero.
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * sin(2 * M_PI * hz * static_cast<double>(i) / kRate);
        pcm[2 * i] = static_cast<short>(lrint(v));
        pcm[2 * i + 1] = static_cast<short>(lrint(0.8 * v));
    }
    return pcm;
}

// Runs interleaved stereo through Shift in blocks of `block` frames.
void ShiftAll(CKeyShifter& ks, std::vector<short>& pcm, unsigned long block) {
    // Two samples make one frame. The last block may be shorter than the others, and Shift must
    // report exactly the frames it was given.
    const unsigned long frames = pcm.size() / 2;
    for (unsigned long at = 0; at < frames; at += block) {
        const unsigned long n = frames - at < block ? frames - at : block;
        // ASSERT_EQ returns from the enclosing function, which must therefore be void; a failure
        // ends this helper but not the test that called it.
        ASSERT_EQ(ks.Shift(pcm.data() + 2 * at, n), n);
    }
}

// Frequency from the rising zero crossings of one channel over [from, to) frames, with
// interpolation between the samples around each crossing.
double Frequency(const std::vector<short>& pcm, size_t from, size_t to, int channel = 0) {
    // The first crossing only sets the starting point, so the counter holds whole periods between
    // first and last. With fewer than two crossings there is no period to measure and the result
    // is 0.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = pcm[2 * (i - 1) + channel], b = pcm[2 * i + channel];
        if (a < 0 && b >= 0) {
            // Places the crossing on the straight line between two samples. For a = -3 and b = 1
            // it lies at -3 / -4 = 0.75 of the way from the earlier sample to the later one.
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings * kRate / (last - first) : 0;
}

TEST(KeyShifter, InitializeAcceptsOneOrTwoChannelsAndUsableBlocks) {
    // The block limits are tested on both sides: 1 and 32766 are accepted, 0 and 32767 refused.
    // Channel counts other than one and two are refused even with a usual block size.
    struct {
        unsigned long channels, block;
        bool ok;
    } cases[] = {{1, 1024, true},  {2, 1024, true},  {2, 1, true},   {2, 32766, true}, {0, 1024, false},
                 {3, 1024, false}, {4, 1024, false}, {6, 1024, false}, {8, 1024, false}, {2, 0, false},
                 {2, 32767, false}};
    for (auto c : cases) {
        CKeyShifter ks;
        EXPECT_EQ(ks.Initialize(c.channels, c.block, zqktv::KS_QUALITY_LONG_LAGS), c.ok)
            << c.channels << " channels, block " << c.block;
        EXPECT_EQ(ks.IsInitialized(), c.ok);
    }
    // A refused Initialize leaves a working shifter uninitialised.
    CKeyShifter ks;
    ASSERT_TRUE(ks.Initialize(2, 256, zqktv::KS_QUALITY_LONG_LAGS));
    EXPECT_FALSE(ks.Initialize(4, 256, zqktv::KS_QUALITY_LONG_LAGS));
    EXPECT_FALSE(ks.IsInitialized());
}

TEST(KeyShifter, NothingHappensUninitialisedOrOverTheBlockSize) {
    std::vector<short> pcm = StereoTone(440, 300);
    // Kept to show at the end that none of the refused calls wrote into the caller's samples.
    const std::vector<short> original = pcm;
    CKeyShifter idle;
    EXPECT_EQ(idle.Shift(pcm.data(), 300), 0u);
    // The 600 samples are used here as two separate channels of 300, which is enough for both the
    // 300-frame and the 257-frame calls.
    short* channels[2] = {pcm.data(), pcm.data() + 300};
    EXPECT_EQ(idle.Process(channels, 300), 0u);
    EXPECT_EQ(idle.ShiftKey(300), 0u);
    EXPECT_EQ(idle.ChangeSpeed(300), 0u);
    EXPECT_EQ(idle.Output(channels, 300), 0u);

    CKeyShifter small;
    ASSERT_TRUE(small.Initialize(2, 256, zqktv::KS_QUALITY_LONG_LAGS));
    // 257 is one frame above the initialised block size. Such a call is refused as a whole and not
    // cut down to 256.
    EXPECT_EQ(small.Shift(pcm.data(), 257), 0u);
    EXPECT_EQ(small.GetInput(channels, 257), 0u);
    EXPECT_EQ(small.Output(channels, 257), 0u);
    EXPECT_EQ(pcm, original);
}

TEST(KeyShifter, LevelZeroGivesTheInputExactlyAfterTheLatency) {
    struct {
        KS_QUALITY quality;
        unsigned long maxLag;
    } cases[] = {{zqktv::KS_QUALITY_LONG_LAGS, 750}, {zqktv::KS_QUALITY_SHORT_LAGS, 450},
                 {zqktv::KS_QUALITY_FIXED_LAG, 500}};
    for (auto c : cases) {
        CKeyShifter ks;
        ASSERT_TRUE(ks.Initialize(2, kBlock, c.quality));
        // For a block of 1024 this is 2 * (1024 + 750) = 3548 frames with long lags, 2948 with
        // short lags and 3048 with the fixed lag.
        const size_t latency = 2 * (kBlock + c.maxLag);
        EXPECT_EQ(ks.LatencySamples(), latency);
        // Pseudo-random full-range samples, in calls of varying size up to the block size.
        std::vector<short> in(2 * 20000);
        // The fixed seed makes the noise the same on each run. The upper 16 bits of the 32-bit
        // state are used, and the overflow of the unsigned multiplication is well defined.
        uint32_t seed = 12345;
        for (short& s : in) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<short>(seed >> 16);
        }
        std::vector<short> out = in;
        // Uneven sizes show that the delay depends on the initialised block size and not on the
        // size of a call. One round is 3389 frames; after five rounds and four more calls 697
        // frames remain, so the next 1024 is trimmed to 697.
        const unsigned long sizes[] = {1024, 1, 333, 1000, 1024, 7};
        unsigned long at = 0;
        for (int call = 0; at < 20000; ++call) {
            unsigned long n = sizes[call % 6];
            if (n > 20000 - at) n = 20000 - at;
            ASSERT_EQ(ks.Shift(out.data() + 2 * at, n), n);
            at += n;
        }
        for (size_t i = 0; i < 20000; ++i) {
            // Silence fills the latency, and then each sample must return unchanged. No tolerance
            // is allowed, because at level 0 even an error of one would show that the signal had
            // been processed.
            const short wantL = i < latency ? 0 : in[2 * (i - latency)];
            const short wantR = i < latency ? 0 : in[2 * (i - latency) + 1];
            ASSERT_EQ(out[2 * i], wantL) << "frame " << i << ", lag " << c.maxLag;
            ASSERT_EQ(out[2 * i + 1], wantR) << "frame " << i << ", lag " << c.maxLag;
        }
    }
}

TEST(KeyShifter, SemitonesMoveAToneKeepTheLengthAndJoinWithoutClicks) {
    const double hz = 440;
    for (int level : {7, -7, 11, -11, 5, -1}) {
        CKeyShifter ks;
        ASSERT_TRUE(ks.Initialize(2, kBlock, zqktv::KS_QUALITY_LONG_LAGS));
        ks.SetLevel(level);
        const size_t frames = 4 * kRate;
        std::vector<short> pcm = StereoTone(hz, frames);
        std::vector<short> left(kBlock), right(kBlock);
        // Step by step, so that the output fill can be seen before each hand-out: after the
        // first block a call never runs short (the duration is kept).
        for (size_t at = 0; at + kBlock <= frames; at += kBlock) {
            for (size_t i = 0; i < kBlock; ++i) {
                left[i] = pcm[2 * (at + i)];
                right[i] = pcm[2 * (at + i) + 1];
            }
            short* ch[2] = {left.data(), right.data()};
            // A new level is taken over in Process, which the separate steps below bypass. A call
            // with zero frames applies it without consuming input.
            if (at == 0) {
                ASSERT_EQ(ks.Process(ch, 0), 0u);  // takes the level
            }
            // The steps depend on each other: input is stored, shifted in pitch, then brought back
            // to its original duration, and only then handed out. ChangeSpeed returns the number
            // of frames waiting, which must be read before Output takes its block.
            ks.GetInput(ch, kBlock);
            ks.ShiftKey(kBlock);
            const unsigned long fill = ks.ChangeSpeed(kBlock);
            ASSERT_GE(fill, kBlock) << "level " << level << " short at frame " << at;
            // An upper bound of 7096 frames, twice the latency, catches output that piles up
            // because slightly too much is produced per block.
            ASSERT_LE(fill, 4 * (kBlock + 750));
            ks.Output(ch, kBlock);
            for (size_t i = 0; i < kBlock; ++i) {
                pcm[2 * (at + i)] = left[i];
                pcm[2 * (at + i) + 1] = right[i];
            }
        }
        // Twelve semitones double the frequency, so level 7 turns 440 Hz into about 659.3 Hz.
        const double want = hz * pow(2.0, level / 12.0);
        // Skips the latency of 3548 frames plus a fifth of a second, 8820 frames, so that the
        // measurement starts at frame 12368 in steady sound.
        const size_t settle = 2 * (kBlock + 750) + 2 * kRate / 10;
        // The loop handles whole blocks only: 172 blocks, or 176128 of the 176400 frames. The last
        // 272 still hold the unshifted tone and must stay out of the measurement.
        const size_t end = frames / kBlock * kBlock;
        // One percent is narrow enough to notice a wrong level, since neighbouring semitones are
        // about six percent apart.
        EXPECT_NEAR(Frequency(pcm, settle, end, 0), want, 0.01 * want) << "level " << level;
        EXPECT_NEAR(Frequency(pcm, settle, end, 1), want, 0.01 * want) << "level " << level;
        // No step at a join: no sample-to-sample change much above the tone's steepest slope.
        const double slope = 12000 * 2 * M_PI * want / kRate;
        double steepest = 0;
        // Compares neighbouring samples of the left channel. At level 7 the tone itself changes by
        // at most about 1127 per sample, so the limit is near 1304, and a badly matched join would
        // exceed it.
        for (size_t i = settle + 1; i < end; ++i) steepest = fmax(steepest, fabs(pcm[2 * i] - pcm[2 * (i - 1)]));
        EXPECT_LT(steepest, 1.15 * slope + 8) << "level " << level;
        // The lower bound keeps silent or strongly weakened output from passing the click check.
        EXPECT_GT(steepest, 0.5 * slope) << "level " << level;
    }
}

TEST(KeyShifter, LevelsClampAndResetReturnsToZero) {
    CKeyShifter ks;
    ASSERT_TRUE(ks.Initialize(2, kBlock, zqktv::KS_QUALITY_LONG_LAGS));
    // Levels beyond 11 semitones in either direction are pulled back to the limit, while the
    // limits themselves pass unchanged.
    struct {
        int set, got;
    } cases[] = {{-50, -11}, {50, 11}, {-11, -11}, {11, 11}, {3, 3}, {0, 0}};
    for (auto c : cases) {
        ks.SetLevel(c.set);
        EXPECT_EQ(ks.GetLevel(), c.got) << c.set;
    }
    ks.SetLevel(4);
    // Reset also drops the level, so a caller that wants to keep its key must set it again. A
    // repeated Initialize has the same effect, as the end of the test shows.
    ks.Reset();
    EXPECT_EQ(ks.GetLevel(), 0);
    EXPECT_EQ(ks.Lag(), 600);
    ks.SetLevel(-4);
    ASSERT_TRUE(ks.Initialize(2, kBlock, zqktv::KS_QUALITY_LONG_LAGS));
    EXPECT_EQ(ks.GetLevel(), 0);
}

TEST(KeyShifter, RatiosAndInverseRatiosFollowTheLevel) {
    // The ratio is 65536 * 2^(level / 12) rounded to nearest, so level 1 gives 69433. The inverses
    // equal 2147483647 / ratio rounded down: 2147483647 / 69433 gives 30928, and level 0 gives
    // 32767, which still fits in 16 signed bits where 32768 would not.
    struct {
        int level;
        int32_t ratio, inverse;
    } cases[] = {{0, 65536, 32767}, {1, 69433, 30928}, {-1, 61858, 34716},
                 {11, 123716, 17358}, {-11, 34717, 61856}, {5, 87480, 24548}};
    CKeyShifter ks;
    ASSERT_TRUE(ks.Initialize(2, kBlock, zqktv::KS_QUALITY_LONG_LAGS));
    EXPECT_EQ(ks.Ratio(), 65536);
    EXPECT_EQ(ks.InverseRatio(), 32767);
    for (auto c : cases) {
        ks.SetLevel(c.level);
        // Null channels are acceptable here because zero frames are requested, so there are no
        // samples to read or write.
        short* none[2] = {nullptr, nullptr};
        ks.Process(none, 0);  // a level change takes effect at the next Process
        EXPECT_EQ(ks.Ratio(), c.ratio) << c.level;
        EXPECT_EQ(ks.InverseRatio(), c.inverse) << c.level;
    }
}

TEST(KeyShifter, QualityTwoAndOthersAlwaysUseLag500) {
    // The cast allows a number without a named quality; 7 must behave like 2 and not leave the lag
    // unset.
    for (int q : {2, 7}) {
        CKeyShifter ks;
        ASSERT_TRUE(ks.Initialize(2, kBlock, static_cast<KS_QUALITY>(q)));
        ks.SetLevel(3);
        std::vector<short> pcm = StereoTone(300, 3 * kBlock * 4);
        // Real signal is run through first, so the fixed lag is checked after work has been done
        // and not merely as a starting value.
        ShiftAll(ks, pcm, kBlock);
        EXPECT_EQ(ks.Lag(), 500) << q;
        EXPECT_EQ(ks.EstimateBestLW(), 500) << q;
        EXPECT_EQ(ks.LatencySamples(), 2u * (kBlock + 500)) << q;
    }
    // The searches stay inside their ranges, on the step of 10.
    struct {
        KS_QUALITY q;
        int lo, hi;
    } ranges[] = {{zqktv::KS_QUALITY_LONG_LAGS, 500, 750}, {zqktv::KS_QUALITY_SHORT_LAGS, 300, 450}};
    for (auto r : ranges) {
        CKeyShifter ks;
        ASSERT_TRUE(ks.Initialize(2, kBlock, r.q));
        ks.SetLevel(-3);
        std::vector<short> pcm = StereoTone(300, 12 * kBlock);
        ShiftAll(ks, pcm, kBlock);
        // After twelve blocks of a 300 Hz tone the search has signal to compare. The test fixes
        // the range and the step, not the exact lag, which depends on the signal.
        const int lag = ks.EstimateBestLW();
        EXPECT_GE(lag, r.lo);
        EXPECT_LE(lag, r.hi);
        EXPECT_EQ(lag % 10, 0);
    }
}

TEST(KeyShifter, MonoEqualsChannelZeroOfTwoIdenticalChannels) {
    CKeyShifter mono, stereo;
    ASSERT_TRUE(mono.Initialize(1, 512, zqktv::KS_QUALITY_LONG_LAGS));
    ASSERT_TRUE(stereo.Initialize(2, 512, zqktv::KS_QUALITY_LONG_LAGS));
    mono.SetLevel(-5);
    stereo.SetLevel(-5);
    const size_t frames = 512 * 40;
    std::vector<short> m(frames), s(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        // Two sines with unrelated periods make a signal that is less regular than a plain tone,
        // and their peak of 12000 stays well inside the sample range.
        m[i] = static_cast<short>(lrint(9000 * sin(0.031 * i) + 3000 * sin(0.0071 * i)));
        s[2 * i] = s[2 * i + 1] = m[i];
    }
    for (size_t at = 0; at < frames; at += 512) {
        ASSERT_EQ(mono.Shift(m.data() + at, 512), 512u);
        ASSERT_EQ(stereo.Shift(s.data() + 2 * at, 512), 512u);
    }
    // Exact equality leaves no room for the second channel to influence the chosen lag or the
    // rounding.
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(m[i], s[2 * i]) << i;
}

TEST(KeyShifter, FloatInputIsSaturatedBeforeProcessing) {
    CKeyShifter ks;
    ASSERT_TRUE(ks.Initialize(2, 256, zqktv::KS_QUALITY_SHORT_LAGS));
    const size_t latency = ks.LatencySamples();
    std::vector<float> left(256), right(256);
    // The latency is 2 * (256 + 450) = 1412 frames, so eight blocks of 256 run, enough to see more
    // than one full block of delayed input.
    for (size_t block = 0; block * 256 < latency + 512; ++block) {
        // Process overwrites the buffers with its output, so the input must be written again for
        // each block.
        for (size_t i = 0; i < 256; ++i) {
            left[i] = (i % 2) ? 40000.5f : -70000.0f;
            right[i] = (i % 3) ? 12.9f : -12.9f;
        }
        float* ch[2] = {left.data(), right.data()};
        ASSERT_EQ(ks.Process(ch, 256), 256u);
        for (size_t i = 0; i < 256; ++i) {
            const size_t t = block * 256 + i;
            if (t < latency) continue;
            // Finds the input position that this output came from. The pattern restarts with each
            // block and 256 is not a multiple of 3, so the remainder by 256 is needed before
            // testing by 3. Frame 1412 maps to position 0, which expects -32768 on the left and
            // -12 on the right.
            const size_t src = (t - latency) % 256;
            EXPECT_EQ(left[i], (src % 2) ? 32767.0f : -32768.0f) << t;
            EXPECT_EQ(right[i], (src % 3) ? 12.0f : -12.0f) << t;  // truncated toward zero
        }
    }
}

TEST(KeyShifter, ShortOutputRepeatsTheCallersSampleAtTheFirstGap) {
    CKeyShifter ks;
    ASSERT_TRUE(ks.Initialize(2, 1024, zqktv::KS_QUALITY_LONG_LAGS));
    // After a reset 2 * (1024 + 750) = 3548 zero samples wait; three hand-outs leave 476.
    std::vector<short> l(1024), r(1024);
    short* ch[2] = {l.data(), r.data()};
    // No input is given, so these calls only drain the silence that was waiting since Initialize.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ks.Output(ch, 1024), 1024u);
    for (int i = 0; i < 1024; ++i) {
        // Each position gets its own value, so the repeated sample reveals where it was taken
        // from. The waiting zeros cover 0 to 475; position 476 held 1000 + 476 = 1476, and that
        // value fills the rest of the block.
        l[i] = static_cast<short>(1000 + i);
        r[i] = static_cast<short>(-1000 - i);
    }
    ASSERT_EQ(ks.Output(ch, 1024), 1024u);
    for (int i = 0; i < 476; ++i) {
        ASSERT_EQ(l[i], 0) << i;
        ASSERT_EQ(r[i], 0) << i;
    }
    for (int i = 476; i < 1024; ++i) {
        ASSERT_EQ(l[i], 1476) << i;
        ASSERT_EQ(r[i], -1476) << i;
    }
    // Nothing is left: the next hand-out is all the caller's first sample.
    std::vector<float> fl(8, 5.5f), fr(8, -2.0f);
    // The first sample differs from the others, so filling with the first one can be told apart
    // from leaving the buffer untouched.
    fl[0] = 9.0f;
    float* fch[2] = {fl.data(), fr.data()};
    ASSERT_EQ(ks.Output(fch, 8), 8u);
    for (float v : fl) EXPECT_EQ(v, 9.0f);
    for (float v : fr) EXPECT_EQ(v, -2.0f);
}

TEST(KeyShifter, CombineChanSaturatesAndTruncatesSplitChanSeparates) {
    // Values beyond the 16-bit range go to its nearest end instead of wrapping, and fractions are
    // cut toward zero: 1.9 gives 1 and -1.9 gives -1, where rounding down would give -2.
    struct {
        float in;
        short out;
    } cases[] = {{40000.0f, 32767}, {-40000.0f, -32768}, {32767.9f, 32767}, {-32768.7f, -32768},
                 {1.9f, 1},         {-1.9f, -1},         {0.0f, 0}};
    for (auto c : cases) {
        float l = c.in, r = c.in;
        short out[2];
        zqktv::CombineChan(&l, &r, out, 1);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(out[1], c.out) << c.in;
    }
    // Holds three frames of left and right in turn, so the left channel receives 1, 3, 32767 and
    // the right -2, -4, -32768. Full-scale values must come out unscaled.
    short in[6] = {1, -2, 3, -4, 32767, -32768};
    float l[3], r[3];
    zqktv::SplitChan(in, l, r, 3);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(r[0], -2.0f);
    EXPECT_EQ(l[2], 32767.0f);
    EXPECT_EQ(r[2], -32768.0f);
}

}  // namespace
