/*
 * Streams test signals through each sample-rate stage and checks the results, then checks the
 * filter tables by their sums and symmetry. StageRig obtains a stage from NewSrcStage, gives it
 * output buffers through Set, and its Run method copies each block into m_pIn, calls Process and
 * appends the frames that call returned. A stage carries history and position from one Process
 * call to the next, so every measurement starts with a fresh rig. The table tests need no stage
 * and read GetSrcFilterTables directly.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <random>
#include <vector>

#include "CSrc2x.h"
#include "CSrc32_48.h"
#include "CSrc3x.h"
#include "CSrc44_48.h"
#include "CSrc4x.h"
#include "CSrc6x.h"
#include "CSrcAny.h"
#include "SrcFilterTables.h"
#include "SrcStageFactory.h"

namespace {

struct StageCase {
    const char* name;
    SrcStageKind kind;
    // Not used for kAny, whose Set call takes the two rates instead.
    bool up;
    long inRate, outRate;  // for the any-ratio stage
};

// Several tests pick entries by position: 1 and 5 are the 2x and 4x decimators, 8 to 11 the
// fractional stages. Append new entries at the end, or those tests will run another stage.
const StageCase kStages[] = {
    {"2x up", SrcStageKind::k2x, true, 0, 0},        {"2x down", SrcStageKind::k2x, false, 0, 0},
    {"3x up", SrcStageKind::k3x, true, 0, 0},        {"3x down", SrcStageKind::k3x, false, 0, 0},
    {"4x up", SrcStageKind::k4x, true, 0, 0},        {"4x down", SrcStageKind::k4x, false, 0, 0},
    {"6x up", SrcStageKind::k6x, true, 0, 0},        {"6x down", SrcStageKind::k6x, false, 0, 0},
    {"44-48 up", SrcStageKind::k44_48, true, 0, 0},  {"44-48 down", SrcStageKind::k44_48, false, 0, 0},
    {"32-48 up", SrcStageKind::k32_48, true, 0, 0},  {"32-48 down", SrcStageKind::k32_48, false, 0, 0},
    {"any 16-44.1", SrcStageKind::kAny, true, 16000, 44100},
    {"any 44.1-8", SrcStageKind::kAny, false, 44100, 8000},
};

// A stage with `channels` owned output buffers of `capacity` frames.
struct StageRig {
    std::unique_ptr<CSrcCommon> stage;
    std::vector<std::vector<float>> out;
    // Room for three channels at most. Unused entries stay null, and Set receives no separate
    // channel count.
    float* outPtr[3] = {nullptr, nullptr, nullptr};

    StageRig(const StageCase& c, int channels, long capacity) : stage(NewSrcStage(c.kind)), out(channels) {
        for (int ch = 0; ch < channels; ++ch) {
            // The stage is given this buffer's address, so out[ch] must not be resized after the
            // constructor.
            out[ch].assign(capacity, 0.0f);
            outPtr[ch] = out[ch].data();
        }
        bool ok = c.kind == SrcStageKind::kAny ? stage->Set(c.inRate, c.outRate, capacity, outPtr)
                                                 : stage->Set(c.up, capacity, outPtr);
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(ok);
    }

    // Feeds `input` (interleaved) in blocks of `block` frames; returns each channel's output.
    std::vector<std::vector<float>> Run(const std::vector<float>& input, int channels, long block) {
        std::vector<std::vector<float>> result(channels);
        const long frames = static_cast<long>(input.size()) / channels;
        for (long start = 0; start < frames; start += block) {
            // The last block may be short: 3000 frames in blocks of 480 end with one of 120. The
            // block must fit within m_nInCap, as the copy below relies on it.
            const long n = std::min(block, frames - start);
            for (long i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch) stage->m_pIn[ch][i] = input[(start + i) * channels + ch];
            const long got = stage->Process(n);
            // Each call's output is read from the front of the buffer, so it is saved before the
            // next Process. A result of 0, normal when a decimator gets single frames, appends
            // nothing.
            for (int ch = 0; ch < channels; ++ch) result[ch].insert(result[ch].end(), out[ch].begin(), out[ch].begin() + got);
        }
        return result;
    }
};

// A fixed seed gives the same samples on each run, so a failing index can be reproduced.
std::vector<float> Noise(long samples, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-10000.0f, 10000.0f);
    std::vector<float> v(samples);
    for (auto& x : v) x = d(gen);
    return v;
}

TEST(SrcStages, SameOutputWhateverTheBlockSize) {
    const int channels = 2;
    const std::vector<float> input = Noise(3000 * channels, 7);
    for (const StageCase& c : kStages) {
        std::vector<std::vector<float>> outs[3];
        // Single frames put a block boundary between all samples; 7 is no multiple of 2, 3, 4 or
        // 6, so those groups get split across blocks.
        const long blocks[3] = {1, 7, 480};
        for (int b = 0; b < 3; ++b) {
            StageRig rig(c, channels, 4096);
            ASSERT_GE(rig.stage->m_nInCap, 480) << c.name;
            outs[b] = rig.Run(input, channels, blocks[b]);
        }
        for (int b = 1; b < 3; ++b) {
            for (int ch = 0; ch < channels; ++ch) {
                const auto& ref = outs[0][ch];
                const auto& got = outs[b][ch];
                // Up to the last partial group the streams agree sample for sample.
                ASSERT_LE(std::abs(static_cast<long>(ref.size()) - static_cast<long>(got.size())), 6) << c.name;
                const size_t n = std::min(ref.size(), got.size());
                // Guards against an empty comparison. The 6x decimator yields the fewest frames,
                // about 3000 / 6 = 500.
                ASSERT_GT(n, 400u) << c.name;
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(ref[i], got[i]) << c.name << " block " << blocks[b] << " i " << i;
            }
        }
    }
}

TEST(SrcStages, DcPassesAtUnity) {
    for (const StageCase& c : kStages) {
        StageRig rig(c, 1, 4096);
        const std::vector<float> dc(4000, 1000.0f);
        auto out = rig.Run(dc, 1, 400);
        // 4000 frames through the 6x decimator give about 666, so even there the second half lies
        // well past the start-up ramp.
        ASSERT_GT(out[0].size(), 600u) << c.name;
        // Once the history holds the DC, every output is 1000 within the tables' gain error.
        for (size_t i = out[0].size() / 2; i < out[0].size(); ++i) ASSERT_NEAR(out[0][i], 1000.0f, 2.0f) << c.name << " i " << i;
    }
}

TEST(SrcStages, TwoXDecimationKeepsChannelsApart) {
    const StageCase c = kStages[1];
    StageRig rig(c, 2, 256);
    std::vector<float> in(2 * 400);
    for (int i = 0; i < 400; ++i) {
        in[2 * i] = 1000.0f;
        in[2 * i + 1] = -500.0f;
    }
    auto out = rig.Run(in, 2, 400);
    ASSERT_EQ(out[0].size(), 200u);  // two input frames per output frame
    ASSERT_EQ(out[1].size(), 200u);
    // A filter sum of 1.001 gives 1000 x 1.001 = 1001 and -500 x 1.001 = -500.5. Opposite signs
    // and unequal sizes make any mixing of channels show. Output 150 follows some 300 input
    // frames, long after the start-up.
    EXPECT_NEAR(out[0][150], 1001.0f, 1.0f);
    EXPECT_NEAR(out[1][150], -500.5f, 0.5f);
}

TEST(SrcStages, FourXDecimationKeepsHistoryAcrossBlocks) {
    const StageCase c = kStages[5];
    const std::vector<float> in = Noise(960, 3);
    StageRig one(c, 1, 1024), two(c, 1, 1024);
    auto a = one.Run(in, 1, 960);
    // 480 is a multiple of 4, so the split cuts no group and only lost history could make the
    // outputs differ.
    auto b = two.Run(in, 1, 480);
    ASSERT_EQ(a[0].size(), 240u);
    EXPECT_EQ(a[0], b[0]);
}

TEST(SrcStages, AnyRatioAtEqualRatesPassesSamples) {
    const StageCase c{"any equal", SrcStageKind::kAny, false, 16000, 16000};
    StageRig rig(c, 1, 1024);
    auto* any = dynamic_cast<CSrcAny*>(rig.stage.get());
    ASSERT_NE(any, nullptr);
    // Equal rates advance one input frame per output frame, which is 65536 = 2^16 in the units of
    // m_nStep.
    EXPECT_EQ(any->m_nStep, 65536);
    const std::vector<float> in = Noise(200, 5);
    for (int i = 0; i < 100; ++i) any->m_pIn[0][i] = in[i];
    ASSERT_EQ(any->Process(100), 99);  // the first block ends one short: x[99] waits for x[100]
    for (int i = 0; i < 99; ++i) ASSERT_EQ(rig.out[0][i], in[i]);
    for (int i = 0; i < 100; ++i) any->m_pIn[0][i] = in[100 + i];
    ASSERT_EQ(any->Process(100), 100);
    // The held-back in[99] comes out first, and in[199] now waits in its turn.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rig.out[0][i], in[99 + i]);
}

TEST(SrcStages, FractionalStagesReturnToPhaseZero) {
    StageRig up(kStages[8], 1, 4096);
    auto* s = dynamic_cast<CSrc44_48*>(up.stage.get());
    ASSERT_NE(s, nullptr);
    // 48000 / 44100 = 160 / 147, so 147 input frames complete one full cycle and the phase must be
    // back at 0. The 32-48 stages below use 3 / 2 in the same way.
    EXPECT_EQ(s->Process(147), 160);
    EXPECT_EQ(s->m_nPhase, 0);
    StageRig down(kStages[9], 1, 4096);
    EXPECT_EQ(down.stage->Process(160), 147);
    StageRig up32(kStages[10], 1, 4096);
    EXPECT_EQ(up32.stage->Process(200), 300);
    StageRig down32(kStages[11], 1, 4096);
    EXPECT_EQ(down32.stage->Process(300), 200);
}

// A block cut short by a full output must not leave the next block reading before the history
// (the sanitizer build reports any such read).
TEST(SrcStages, FullOutputNeverReadsBeforeHistory) {
    for (const StageCase& c : kStages) {
        // Odd capacities cannot hold a whole number of 2x, 4x or 6x output groups, so the output
        // fills in mid-group.
        for (long capacity : {1L, 3L, 5L}) {
            StageRig rig(c, 2, capacity);
            const long n = rig.stage->m_nInCap;
            if (n == 0) continue;
            // Repeated blocks let a position that slips back a little each time add up until the
            // bound below catches it.
            for (int block = 0; block < 6; ++block) {
                for (long i = 0; i < n; ++i) rig.stage->m_pIn[0][i] = rig.stage->m_pIn[1][i] = 100.0f;
                const long got = rig.stage->Process(n + 10);  // longer than the capacity: cut to it
                ASSERT_LE(got, capacity) << c.name;
                ASSERT_GE(rig.stage->m_nPos, -140) << c.name;
            }
        }
    }
}

TEST(SrcFilterTables, SumsAndSymmetry) {
    const SrcFilterTables& t = GetSrcFilterTables();
    double s2 = 0, s2e = 0, s4 = 0;
    for (int k = 0; k < 66; ++k) {
        s2 += t.h2[k];
        // The symmetry maps even taps onto odd ones, so each set carries half of 1.001. Unequal
        // halves would make upsampled DC alternate between two levels.
        if (k % 2 == 0) s2e += t.h2[k];
        EXPECT_EQ(t.h2[k], t.h2[65 - k]);
    }
    EXPECT_NEAR(s2, 1.001, 5e-4);
    EXPECT_NEAR(s2e, 0.5, 1e-3);
    for (int k = 0; k < 132; ++k) {
        s4 += t.h4[k];
        EXPECT_EQ(t.h4[k], t.h4[131 - k]);
    }
    EXPECT_NEAR(s4, 1.001, 5e-4);
    for (int q = 0; q < 3; ++q) {
        double s = 0;
        // Taps 3k + q form one output phase, and each phase needs unit gain by itself.
        for (int k = 0; k < 24; ++k) s += t.h3[3 * k + q];
        EXPECT_NEAR(s, 1.0, 1e-3) << q;
    }
    // 71 taps centred on 35 sit in 72 slots, the last one zero, so that they divide into three
    // phases of 24. Tap 35 belongs to phase 2, whose other taps must therefore sum to about 0.
    EXPECT_EQ(t.h3[35], 1.0f);
    EXPECT_EQ(t.h3[71], 0.0f);
    EXPECT_EQ(t.h3[34], t.h3[36]);
    EXPECT_EQ(t.h6[34], t.h6[36]);
    EXPECT_EQ(t.h6[71], 0.0f);
    double s6 = 0;
    // The sum here is 1 over all taps, whereas the three phases of h3 together reach 3.
    for (int k = 0; k < 71; ++k) s6 += t.h6[k];
    EXPECT_NEAR(s6, 1.0, 1e-3);
    for (int q = 0; q < 3; ++q) {
        double s = 0;
        for (int k = 0; k < 24; ++k) s += t.r[q][k];
        EXPECT_NEAR(s, 1.0, 1e-6);
    }
    for (int q = 0; q < 2; ++q) {
        double s = 0;
        for (int k = 0; k < 36; ++k) s += t.e[q][k];
        EXPECT_NEAR(s, 1.0, 1e-3);
    }
}

TEST(SrcFilterTables, InterpolatorRowsFollowTheirDesign) {
    const SrcFilterTables& t = GetSrcFilterTables();
    // Phase 0 falls exactly on an input sample, so the row is a single 1 that copies it.
    for (int b = 0; b < 20; ++b) EXPECT_EQ(t.u[0][b], b == 10 ? 1.0f : 0.0f);
    for (int b = 0; b < 20; ++b) EXPECT_EQ(t.u[1][b], kSrcURow1[b]);
    // Half a row is enough: row 80 is its own mirror, since 160 - 80 = 80, and the symmetry loop
    // below covers the rest.
    for (int b = 0; b < 10; ++b) EXPECT_EQ(t.u[80][b], kSrcURow80Half[b]);
    for (int b = 0; b < 24; ++b) EXPECT_EQ(t.d[0][b], kSrcDRow0[b]);
    // The generated design reproduces the given rows.
    float row[24];
    DesignSrcURow(1, row);
    for (int b = 0; b < 20; ++b) EXPECT_NEAR(row[b], kSrcURow1[b], 5e-6) << b;
    DesignSrcURow(80, row);
    for (int b = 0; b < 10; ++b) EXPECT_NEAR(row[b], kSrcURow80Half[b], 5e-6) << b;
    // Starts at 1 because row 0 would pair with row 160, beyond the last phase.
    for (int r = 1; r < 160; ++r) {
        double s = 0;
        for (int b = 0; b < 20; ++b) {
            s += t.u[r][b];
            EXPECT_NEAR(t.u[r][b], t.u[160 - r][19 - b], 5e-6) << r;
        }
        EXPECT_NEAR(s, 1.0, 5e-6) << r;
    }
    // The 48 -> 44.1 kHz design continues the stored row 0: designed at phase 0 it gives that
    // row back, so the step from row 146 to row 0 is no jump in the filter.
    DesignSrcDRow(0, row);
    for (int b = 0; b < 24; ++b) EXPECT_NEAR(row[b], kSrcDRow0[b], 5e-4) << b;
    for (int r = 0; r < 147; ++r) {
        double s = 0;
        for (int b = 0; b < 24; ++b) s += t.d[r][b];
        EXPECT_NEAR(s, 1.0, 2e-5) << r;
    }
}

}  // namespace
