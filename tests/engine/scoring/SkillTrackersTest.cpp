#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "SkillTrackers.h"
#include "SvParams.h"
#include "SvSkill.h"

namespace {

std::vector<float> Semitones(float base, const std::vector<double>& steps) {
    std::vector<float> v{base};
    for (double s : steps) v.push_back(static_cast<float>(v.back() * pow(2.0, s / 12.0)));
    return v;
}

}  // namespace

TEST(VibratoTrack, CrossingsAndDepth) {
    int flag = -1;
    float equal[8] = {200, 200, 200, 200, 200, 200, 200, 200};
    VibratoTrack(equal, 8, flag, 8, 5, 0.05f, 0.01f);
    EXPECT_EQ(flag, 0);

    float alt[8];
    for (int i = 0; i < 8; ++i) alt[i] = 200.0f * (i % 2 ? 0.98f : 1.02f);
    EXPECT_EQ(VibratoTrack(alt, 8, flag, 8, 5, 0.05f, 0.01f), 1);
    EXPECT_EQ(flag, 1);
    // Seven crossings are not below a rate bound of 7.
    VibratoTrack(alt, 8, flag, 7, 5, 0.05f, 0.01f);
    EXPECT_EQ(flag, 0);

    // Unvoiced slots are skipped: six alternating values cross 5 times.
    float gaps[8] = {204, 0, 196, 204, 196, 0, 204, 196};
    VibratoTrack(gaps, 8, flag, 8, 5, 0.05f, 0.01f);
    EXPECT_EQ(flag, 1);
    VibratoTrack(gaps, 8, flag, 8, 6, 0.05f, 0.01f);
    EXPECT_EQ(flag, 0);
    float none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    VibratoTrack(none, 8, flag, 8, 5, 0.05f, 0.01f);
    EXPECT_EQ(flag, 0);
}

TEST(PortamentoTrack, UpDownRiffAndShortTracks) {
    struct Case { std::vector<double> steps; int type; int position; float value; } cases[] = {
        {{0, 0, 0, 0, 0, 0.5, 2, 0.5, 0, 0, 0, 0, 0, 0, 0}, 1, 6, 3.0f},
        {{0, 0, 0, 0, 0, -0.5, -2, -0.5, 0, 0, 0, 0, 0, 0, 0}, -1, 6, -3.0f},
        {{0, 0, 0, 1.5, 1.5, 1.5, -1.5, -1.5, -1.5, 0, 0, 0, 0, 0, 0}, 2, 4, 4.5f},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0.0f},
        // An interval beyond the pitch bound is no portamento.
        {{0, 0, 0, 0, 0, 0.5, 6, 0.5, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        std::vector<float> x = Semitones(220.0f, c.steps);
        ASSERT_EQ(x.size(), 16u);
        int type = 9, position = 9;
        const float v = PortamentoTrack(x.data(), 16, type, position, 6.0f, 1.5f, 8.0f, 2.0f);
        EXPECT_EQ(type, c.type) << c.type;
        EXPECT_EQ(position, c.position) << c.type;
        // 0.0833 per semitone, not 1/12: intervals read 0.04 % large.
        EXPECT_NEAR(v, c.value, 0.01f) << c.type;
    }
    std::vector<float> x = Semitones(220.0f, {0, 0, 0.5, 2, 0.5, 0});
    int type = 9, position = 9;
    EXPECT_EQ(PortamentoTrack(x.data(), 7, type, position, 6.0f, 1.5f, 8.0f, 2.0f), 0.0f);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(position, 0);
    // An unvoiced slot breaks every interval through it.
    x = Semitones(220.0f, {0, 0, 0, 0, 0, 0.5, 2, 0.5, 0, 0, 0, 0, 0, 0, 0});
    x[7] = 0.0f;
    PortamentoTrack(x.data(), 16, type, position, 6.0f, 1.5f, 8.0f, 2.0f);
    EXPECT_EQ(type, 0);
}

TEST(FortePianoTrack, SteadyMiddleAndRatios) {
    struct Case { float m0, m1, m2; int expected; } cases[] = {
        {2000, 2600, 3200, 1},      // 66 dB -> 70 dB, rise 0.6
        {3200, 2600, 2000, -1},     // the same falling
        {2000, 2000, 2000, 0},      // no change
        {2000, 4000, 3200, 0},      // middle not steady
        {1000, 1300, 1600, 0},      // starts at the quiet limit (60 dB), not above it
        {10000, 15000, 20000, 0},   // ends above the loud limit (82 dB)
        {2000, 4500, 7000, 1},      // rise 2.5 with a steady middle
        {2000, 2200, 2400, 0},      // rise 0.2 is below the lower ratio
    };
    for (const auto& c : cases) {
        float m[3] = {c.m0, c.m1, c.m2};
        EXPECT_EQ(FortePianoTrack(m + 2, 4.0f, 0.414f, 82.0f, 60.0f, 0.075f), c.expected) << c.m0 << " " << c.m2;
    }
}

TEST(OnBeatTrack, SharesAndEmptySets) {
    float level[6] = {10000, 10, 10000, 10000, 10, 10};
    int label[6] = {1, 1, 2, 0, 0, 0};
    float outside = -1.0f;
    EXPECT_FLOAT_EQ(OnBeatTrack(level, label, 6, 60.0f, 0.0f, outside), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(outside, 1.0f / 3.0f);
    // No in-note slot: 0, not 0 / 0.
    int rests[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(OnBeatTrack(level, rests, 6, 60.0f, 0.0f, outside), 0.0f);
    int notes[6] = {1, 1, 1, 1, 1, 1};
    OnBeatTrack(level, notes, 6, 60.0f, 0.0f, outside);
    EXPECT_EQ(outside, 0.0f);
}

TEST(GetFortePianoScore, ParameterSetsOfShortAndLongSongs) {
    std::vector<float> same(20, 1000.0f);  // 60 dB
    // Spread 60, gain 100, events and flag 0.
    EXPECT_FLOAT_EQ(GetFortePianoScore(same.data(), 20, 0, 2, 0.05f, 0.2f, 0.3f, 1.0f, 100.0f, 10.0f), 87.0f);
    EXPECT_FLOAT_EQ(GetFortePianoScore(same.data(), 20, 0, 6, 0.2f, 0.5f, 0.3f, 1.0f, 100.0f, 10.0f), 72.0f);
    std::vector<float> quiet(5, 1.0f);  // 0 dB
    EXPECT_FLOAT_EQ(GetFortePianoScore(quiet.data(), 5, 0, 2, 0.05f, 0.2f, 0.3f, 1.0f, 100.0f, 10.0f), 60.0f);
    // Full events: +5 on the short set.
    EXPECT_FLOAT_EQ(GetFortePianoScore(same.data(), 20, 2, 2, 0.05f, 0.2f, 0.3f, 1.0f, 100.0f, 10.0f), 92.0f);
    // Gain part: 100 x (1.3 - 0.2 G) between 1.5 and 4, 50 from 4 on (4 itself included);
    // with gain weight 0.5 the score is 50 + half the gain part.
    struct { float gain; float score; } gains[] = {
        {1.0f, 100.0f}, {1.5f, 100.0f}, {2.0f, 95.0f}, {3.0f, 85.0f}, {3.99f, 75.1f}, {4.0f, 75.0f}, {5.0f, 75.0f}};
    for (auto g : gains) {
        EXPECT_NEAR(GetFortePianoScore(same.data(), 20, 0, 2, 0.0f, 0.0f, 0.5f, g.gain, 100.0f, 0.0f), g.score, 1e-3f)
            << g.gain;
    }
    // A flagged level 6 dB above the mean: flag part 100, times weight 10 / 100.
    EXPECT_NEAR(GetFortePianoScore(same.data(), 20, 0, 2, 0.05f, 0.2f, 0.3f, 1.0f, 1995.262f, 10.0f), 97.0f, 1e-2f);
}

TEST(GetFortePianoScore, SpreadPart) {
    // Five blocks of 20 loud and five quiet: s = 0.5, t = 85 x 0.5 / 0.4 = 106 -> 100.
    std::vector<float> b(20, 1000.0f);
    for (int i = 0; i < 5; ++i) b[i] = 10000.0f;
    for (int i = 5; i < 10; ++i) b[i] = 100.0f;
    EXPECT_NEAR(GetFortePianoScore(b.data(), 20, 0, 2, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f), 100.0f, 1e-4f);
    // Only loud outliers: an infinite ratio takes the spread part to its floor of 60 -> 72.
    for (int i = 5; i < 10; ++i) b[i] = 1000.0f;
    EXPECT_NEAR(GetFortePianoScore(b.data(), 20, 0, 2, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f), 72.0f, 1e-4f);
}

TEST(CalcTotalScore, RemappedWeightsFollowThePitchScore) {
    float total = 0, remapped = 0;
    CalcTotalScore(90, 3, 3, 2, 1, 1, 40, 10, 20, 30, 40, 50, total, remapped);
    EXPECT_FLOAT_EQ(remapped, RemapScore(40.0f));
    EXPECT_FLOAT_EQ(remapped, 60.0f);
    EXPECT_FLOAT_EQ(total, (90 * 40 + 3 * 10 + 3 * 20 + 2 * 30 + 40 + 50) / 100.0f);

    CalcTotalScore(90, 3, 3, 2, 1, 1, 90, 10, 20, 30, 40, 50, total, remapped);
    EXPECT_FLOAT_EQ(RemapScore(90.0f), 90.0f);
    EXPECT_FLOAT_EQ(remapped, total);

    // k = 0.5: pitch weight 95, the others halved.
    CalcTotalScore(90, 4, 2, 2, 1, 1, 62.5f, 50, 60, 70, 80, 90, total, remapped);
    EXPECT_NEAR(remapped, (95 * RemapScore(62.5f) + 2 * 50 + 1 * 60 + 1 * 70 + 0.5f * 80 + 0.5f * 90) / 100.0f, 1e-4f);

    // Skill scores above 100 are capped; below 40 only pitch counts.
    CalcTotalScore(0, 50, 50, 0, 0, 0, 30, 300, 300, 0, 0, 0, total, remapped);
    EXPECT_FLOAT_EQ(total, 100.0f);
    EXPECT_FLOAT_EQ(remapped, RemapScore(30.0f));

    // Four weights: vibrato and portamento share theirs.
    float t4 = 0, r4 = 0, t6 = 0, r6 = 0;
    CalcTotalScore(80, 10, 5, 5, 70, 60, 40, 50, 90, t4, r4);
    CalcTotalScore(80, 5, 5, 5, 5, 0, 70, 60, 40, 50, 90, 0, t6, r6);
    EXPECT_FLOAT_EQ(t4, t6);
    EXPECT_FLOAT_EQ(r4, r6);
}

TEST(SvUpdateScore, RecomputesTheLastOfflineTotal) {
    const float saved[] = {g_fTotalScore, g_fRemappedScore, g_fPitchScore, g_fVibratoScore, g_fPortamentoScore,
                           g_fLdnVar, g_fOnBeatRate, g_fLongNotesScore};
    g_fTotalScore = -1.0f;
    EXPECT_EQ(SvUpdateScore(), -1.0f);
    EXPECT_EQ(g_fTotalScore, -1.0f);

    g_fTotalScore = 50.0f;
    g_fPitchScore = g_fVibratoScore = g_fPortamentoScore = g_fLdnVar = g_fOnBeatRate = g_fLongNotesScore = 80.0f;
    float total = 0, remapped = 0;
    CalcTotalScore(g_fPitchWeight, g_fVibratoWeight, g_fPortamentoWeight, g_fVolumeVarWeight, g_fTempoWeight,
                   g_fLongNotesWeight, 80, 80, 80, 80, 80, 80, total, remapped);
    const int weights = g_iNumOfWeights;
    g_iNumOfWeights = 6;
    EXPECT_FLOAT_EQ(SvUpdateScore(), total);
    EXPECT_FLOAT_EQ(g_fRemappedScore, remapped);

    g_fPitchScore = 0.0f;
    g_fVibratoScore = g_fPortamentoScore = g_fLdnVar = g_fOnBeatRate = g_fLongNotesScore = 0.0f;
    EXPECT_EQ(SvUpdateScore(), -1.0f);  // a total of 0 is no score
    EXPECT_EQ(g_fTotalScore, -1.0f);
    g_iNumOfWeights = weights;
    g_fTotalScore = saved[0];
    g_fRemappedScore = saved[1];
    g_fPitchScore = saved[2];
    g_fVibratoScore = saved[3];
    g_fPortamentoScore = saved[4];
    g_fLdnVar = saved[5];
    g_fOnBeatRate = saved[6];
    g_fLongNotesScore = saved[7];
}

TEST(Track2ndHmn, FindsTheFundamentalBinOfAHarmonicTone) {
    const int n = 2048, fs = 16000;
    std::vector<float> x(n);
    float f0 = -1, f2 = -1, level = -1;
    EXPECT_EQ(ReleaseVFTResource(), 1);
    EXPECT_EQ(Track2ndHmn(x.data(), f0, f2, level, 91.0f, fs, n), 0);
    EXPECT_EQ(f0, -1.0f);  // untouched without the buffer
    ASSERT_EQ(AllocateVFTResource(n), 1);
    // 312.5 Hz is bin 40 (counted from 0): its harmonics fill bins 40, 80, 120.
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        x[i] = static_cast<float>(0.1 * (sin(2 * M_PI * 312.5 * t) + 0.5 * sin(2 * M_PI * 625 * t) +
                                         0.3 * sin(2 * M_PI * 937.5 * t)));
    }
    EXPECT_EQ(Track2ndHmn(x.data(), f0, f2, level, 91.0f, fs, n), 1);
    // Bins count from 1 here, and the product uses bin j + 1 with 2j + 2 and 3j + 3: bin 40
    // of the spectrum is index 39 of the product plus one.
    EXPECT_EQ(f0, 40.0f);
    EXPECT_GT(level, 400.0f);
    // A window of another length does not fit the buffer.
    EXPECT_EQ(Track2ndHmn(x.data(), f0, f2, level, 91.0f, fs, 1024), 0);
    // Silence: no fundamental.
    std::vector<float> silent(n, 0.0f);
    Track2ndHmn(silent.data(), f0, f2, level, 91.0f, fs, n);
    EXPECT_EQ(f0, 0.0f);
    EXPECT_EQ(f2, 0.0f);
    EXPECT_EQ(ReleaseVFTResource(), 1);
    EXPECT_EQ(Track2ndHmn(x.data(), f0, f2, level, 91.0f, fs, n), 0);
    EXPECT_EQ(AllocateVFTResource(0), 0);
}

TEST(LoudnessTracks, ShortTakesAndSegments) {
    std::vector<float> level(40, 1000.0f);
    std::vector<int> label(40, 1);
    float mean = -1, variation = -1, agreement = -1;
    // 40 in-note slots in windows of 16: 2 windows, too few.
    EXPECT_EQ(LoudnessTrack(level.data(), label.data(), 40, 16, 0, 1, mean, variation, 50, agreement, 1, 1), 0);
    EXPECT_EQ(mean, 0.0f);
    EXPECT_EQ(agreement, 1.0f);
    // Steady 60 dB over 10 windows: mean 60 x q(1) x 1; no variation left after quartering.
    EXPECT_EQ(LoudnessTrack(level.data(), label.data(), 40, 4, 0, 1, mean, variation, 50, agreement, 1, 1), 1);
    EXPECT_NEAR(mean, 60.0f, 1e-3f);
    EXPECT_NEAR(variation, 0.0f, 1e-4f);

    // Two segments: one steady (deviation 0), one swinging 40 dB (deviation 20).
    float lv[12] = {1, 1000, 1000, 1000, 1, 1, 100, 10000, 100, 10000, 1, 1};
    int lb[12] = {0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0};
    float share = -1;
    EXPECT_EQ(SegLdnVarTrack(lv, lb, 12, 10.0f, 1.0f, 30.0f, share), 1);
    EXPECT_FLOAT_EQ(share, 0.5f);  // the steady one is below the lower limit
}
