/*
 * Checks the vibrato scoring that follows the window analysis, together with the record layouts
 * and the score remap. The scoring tests skip the pitch track: they write peak counts, depths and
 * spreads straight into the global result, then call getvibscore, which leaves a grade and a long
 * flag per entry in result and a raw score in the caller's record. getvibscore2 is checked for the
 * cap and the 12.5 scale on top of that raw score. Since result is shared, each scoring case loads
 * it afresh before it scores.
 */
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include "SkillSegments.h"
#include "SvScoreOutput.h"
#include "SvSkillRecords.h"
#include "VibEvaWindow.h"
#include "VibScoreCurves.h"

namespace {

// One vibrato as the scorer sees it: depth goes to fPromMean and spread to fHeightStd. A spread of
// -1 goes with the peak codes 88 and 99, as the window analysis stores it for its two-peak rules.
struct Entry { int peaks; float depth; float spread; };

void Load(std::initializer_list<Entry> entries) {
    // Clearing the whole struct also resets nVibNum, so entries fill from index 0 and no grade of
    // an earlier case survives.
    memset(&result, 0, sizeof(result));
    for (const Entry& e : entries) {
        const int j = result.nVibNum++;
        result.nVibPeaks[j] = e.peaks;
        result.fPromMean[j] = e.depth;
        result.fHeightStd[j] = e.spread;
    }
}

// Raw score of one entry: getvibscore2 with an open cap gives 12.5 x raw.
float Raw(Entry e) {
    Load({e});
    VibScoreResult r{};
    // The highest raw score expected below is 6 long + 1.99 short = 7.99, so a cap of 100 never
    // cuts in and dividing by 12.5 gives the raw score back.
    getvibscore2(&r, 0, 100.0f);
    return r.score / 12.5f;
}

}  // namespace

// The numbers are written out, so inserting, widening or reordering a field in these records fails
// here even if all the code using them still compiles.
TEST(SkillRecords, SizesAndOffsets) {
    EXPECT_EQ(sizeof(SkillDetail), 44u);
    EXPECT_EQ(offsetof(SkillDetail, TotalVibCount), 16u);
    EXPECT_EQ(offsetof(SkillDetail, TotalPortCount), 32u);
    EXPECT_EQ(offsetof(SkillDetail, TotalScore), 36u);
    EXPECT_EQ(offsetof(SkillDetail, RemappedSkillScore), 40u);
    EXPECT_EQ(sizeof(SkillItem), 20u);
    EXPECT_EQ(offsetof(SkillItem, isGood), 12u);
    EXPECT_EQ(offsetof(SkillItem, isLong), 13u);
    EXPECT_EQ(offsetof(SkillItem, value), 16u);
    EXPECT_EQ(sizeof(port_seg_output), 16u);
    EXPECT_EQ(offsetof(port_seg_output, bGood), 12u);
    EXPECT_EQ(sizeof(vib_seg_output), 36u);
    EXPECT_EQ(offsetof(vib_seg_output, bLong), 24u);
    EXPECT_EQ(offsetof(vib_seg_output, fEnd), 32u);
    EXPECT_EQ(sizeof(VibScoreResult), 8u);
    EXPECT_EQ(sizeof(VibScoreParams), 8u);
    EXPECT_EQ(sizeof(VibEvaParams), 26u * 4u);
    // ScoreOutput holds pointers: only its order is fixed.
    EXPECT_LT(offsetof(ScoreOutput, pScoreDetail), offsetof(ScoreOutput, nUpPortamentoCount));
    EXPECT_LT(offsetof(ScoreOutput, nVibLevelCount), offsetof(ScoreOutput, pSkillList));
    EXPECT_LT(offsetof(ScoreOutput, pSentenceData), offsetof(ScoreOutput, pNoteMarks));
}

TEST(VibGrading, TableRows) {
    struct Case { Entry e; int grade; int isLong; } cases[] = {
        {{99, 0.0f, -1.0f}, 1, 0},  {{88, 9.0f, -1.0f}, 1, 0},
        {{2, 3.5f, 0.69f}, 2, 0},   {{2, 3.5f, 1.0f}, 1, 0},   {{2, 3.4f, 0.1f}, 0, 0},
        {{4, 3.5f, 1.49f}, 2, 0},   {{4, 3.5f, 1.5f}, 1, 0},   {{4, 3.5f, 2.5f}, 0, 0},
        {{3, 1.5f, 0.9f}, 2, 0},    {{5, 2.0f, 3.9f}, 1, 0},   {{5, 1.4f, 0.1f}, 0, 0},
        {{7, 3.2f, 1.0f}, 2, 1},    {{7, 1.2f, 1.0f}, 0, 1},   {{7, 4.0f, 4.4f}, 1, 1},
        {{87, 1.6f, 3.4f}, 1, 1},   {{87, 1.5f, 0.1f}, 0, 1},  {{6, 3.5f, 4.5f}, 0, 1},
    };
    for (const auto& c : cases) {
        Load({c.e});
        VibScoreResult r{};
        // The return value counts graded entries, so grades 1 and 2 both give 1 here.
        EXPECT_EQ(getvibscore(&r), c.grade > 0 ? 1 : 0) << c.e.peaks << " " << c.e.depth << " " << c.e.spread;
        EXPECT_EQ(result.sGrade[0], c.grade) << c.e.peaks << " " << c.e.depth << " " << c.e.spread;
        EXPECT_EQ(result.sIsLong[0], c.isLong) << c.e.peaks;
    }
}

// Points and grades are decided separately: {7, 3.2, 1.0} grades 2 in the table above yet adds
// nothing here, while {4, 3.5, 2.5} grades 0 and still adds 3. A change to one set of limits must
// not be assumed to move the other.
TEST(VibScoreCurves, SumsAndRawScore) {
    // Short sum s -> 0.05 s up to 20; long sum g -> 0.06 T(g).
    struct Case { Entry e; float raw; } cases[] = {
        {{99, 0, -1}, 0.05f},              // +1 short
        {{4, 3.5f, 1.49f}, 0.75f},         // +15
        {{4, 3.5f, 1.5f}, 0.35f},          // +7
        {{4, 3.5f, 2.5f}, 0.15f},          // +3 though not graded
        {{7, 3.2f, 1.0f}, 0.0f},           // graded but outside 1 <= d < 3
        {{7, 1.2f, 1.0f}, 0.06f * 26.25f}, // +35 long: T = 0.75 x 35
        {{12, 4.0f, 1.0f}, 0.06f * 52.5f}, // +150 long: T = 45 + 0.15 x 50
    };
    for (const auto& c : cases) EXPECT_NEAR(Raw(c.e), c.raw, 1e-4f) << c.e.peaks << " " << c.e.spread;

    // Short sum 20 -> 1.0; 80 (capped at 50) -> 1.99.
    Load({{4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}, {4, 3.0f, 3.0f}, {4, 3.0f, 3.0f}, {4, 3.0f, 3.0f}});
    VibScoreResult r{};
    getvibscore(&r);  // 15 + 15 + 2 + 2 + 2 = 36 -> 1 + 0.033 x 16
    EXPECT_NEAR(r.score, 1.528f, 1e-4f);
    // Another mix reaching 36, this time through 3-peak, 2-peak and code 99 entries, so the score
    // depends on the sum and not on which entries made it.
    Load({{4, 3.5f, 1.0f}, {4, 3.5f, 1.4f}, {4, 3.0f, 3.0f}, {3, 3.0f, 3.0f}, {2, 3.6f, 1.0f}, {99, 0, -1}});
    getvibscore(&r);  // 15 + 15 + 2 + 2 + 1 + 1 = 36
    EXPECT_NEAR(r.score, 1.528f, 1e-4f);
    Load({{4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}});
    EXPECT_EQ(getvibscore(&r), 6);  // 90 -> 50
    EXPECT_NEAR(r.score, 1.99f, 1e-4f);

    // Long part at the curve's points: g = 40 -> 30, g = 1100 -> 100.
    Load({{6, 1.2f, 3.0f}, {6, 1.2f, 3.0f}, {6, 1.2f, 3.0f}, {6, 1.2f, 3.0f}});
    // r still holds 1.99 from the short entries; expecting exactly the long part, 4 x 10 = 40
    // points giving 1.8, also shows that the score is replaced and not added to.
    getvibscore(&r);
    EXPECT_NEAR(r.score, 0.06f * 30.0f, 1e-4f);
    // 7 x 150 + 50 = 1100, the first sum expected to reach the full 100.
    Load({{10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f},
          {10, 4.0f, 1.0f}, {6, 3.6f, 1.0f}});
    getvibscore(&r);
    EXPECT_NEAR(r.score, 6.0f, 1e-4f);
    // Long part between the curve's points.
    Load({{6, 3.5f, 2.0f}, {6, 1.2f, 1.0f}, {6, 3.5f, 3.0f}});  // 35 + 35 + 15 = 85 -> 30 + 0.25 x 45
    getvibscore(&r);
    EXPECT_NEAR(r.score, 0.06f * 41.25f, 1e-4f);
    Load({{10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f},
          {10, 4.0f, 1.0f}, {10, 2.0f, 2.0f}, {10, 2.0f, 4.0f}, {10, 2.0f, 4.0f}, {6, 3.6f, 1.0f}, {6, 3.6f, 3.0f},
          {6, 3.6f, 3.0f}, {6, 3.6f, 3.0f}});
    // 7 x 150 + 80 + 50 + 50 + 50 + 15 x 3 = 1325 > 1100 -> T = 100: raw 6.
    getvibscore(&r);
    EXPECT_NEAR(r.score, 6.0f, 1e-4f);
}

TEST(VibScoreCurves, CapAndEmptyResult) {
    Load({{10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f},
          {10, 4.0f, 1.0f}, {10, 4.0f, 1.0f}, {4, 3.5f, 1.0f}, {4, 3.5f, 1.0f}});
    // Long sum 1200 -> T = 100; short sum 30 -> 1.33: raw 7.33, above a cap of 6.
    VibScoreResult r{};
    // Capping comes before scaling: min(7.33, 6) x 12.5 = 75. With the cap at 8 the raw score
    // passes whole, and plain getvibscore applies neither step.
    getvibscore2(&r, 0, 6.0f);
    EXPECT_FLOAT_EQ(r.score, 75.0f);
    getvibscore2(&r, 0, 8.0f);
    EXPECT_NEAR(r.score, 12.5f * 7.33f, 1e-3f);
    getvibscore(&r);
    EXPECT_NEAR(r.score, 7.33f, 1e-4f);

    Load({});
    // Starting from -1 proves that an empty result still writes both fields.
    r = VibScoreResult{-1, -1.0f};
    EXPECT_EQ(getvibscore2(&r, 0, 6.0f), 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.score, 0.0f);
}

TEST(VibScoreParams, SetterBounds) {
    const VibScoreParams saved = g_vibScoreParams;
    // Refused in turn: low above high, low at 0, high at 100, and low equal to high.
    VibScoreParams refused[] = {{94, 88}, {0, 50}, {50, 100}, {50, 50}};
    for (auto p : refused) EXPECT_EQ(SvSetVibScoreParams(&p), 1) << p.low << " " << p.high;
    EXPECT_EQ(g_vibScoreParams.low, saved.low);
    EXPECT_EQ(SvSetVibScoreParams(nullptr), 1);
    VibScoreParams ok{10, 20};
    EXPECT_EQ(SvSetVibScoreParams(&ok), 0);
    EXPECT_EQ(g_vibScoreParams.low, 10.0f);
    EXPECT_EQ(g_vibScoreParams.high, 20.0f);
    // The parameters are global, so without this later tests in the same process would run with 10
    // and 20.
    g_vibScoreParams = saved;
}

TEST(VibSkillRemap, SkilfulAndRemap) {
    EXPECT_FALSE(isSkillful({1, 0, 0, 0}));  // 25
    EXPECT_TRUE(isSkillful({1, 0, 1, 0}));   // 31
    EXPECT_FALSE(isSkillful({0, 1, 0, 0}));  // 16
    EXPECT_TRUE(isSkillful({0, 0, 0, 38}));  // 30.4
    const vib_statistics skilful{1, 0, 1, 0}, plain{0, 0, 0, 0};
    // The four values fit straight lines that bend at 88. 94 lies halfway from 88 to 100 and lands
    // halfway from 94 to 100 for the skilful, from 88 to 94 for the plain; 44 is half of 88 and
    // becomes half of 94, or stays 44.
    EXPECT_FLOAT_EQ(getRemappedScore(skilful, 94, 88, 94), 97.0f);
    EXPECT_FLOAT_EQ(getRemappedScore(plain, 94, 88, 94), 91.0f);
    EXPECT_FLOAT_EQ(getRemappedScore(skilful, 44, 88, 94), 47.0f);
    EXPECT_FLOAT_EQ(getRemappedScore(plain, 44, 88, 94), 44.0f);
    // Capture has to begin before the call, because the built-in checks report through stdout and
    // the whole text is compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_score_main(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Test 1 PASS!!\nTest 2 PASS!!\nTest 3 PASS!!\nTest 4 PASS!!\n");
}
