/*
 * Pins down the curves that turn a pitch difference into a score from 0 to 100, and the rounding
 * of ClipToChar. SetScoreFunction picks the curve (0 linear, 1 quarter wave, 2 symmetric), and its
 * parameters are globals too, so a test must set them before calling GetNoteScore. The fixture
 * puts them back around each curve test.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "NoteScoreCurves.h"

namespace {

// Restores the curve globals, which every test here changes.
class NoteScoreCurves : public ::testing::Test {
protected:
    void SetUp() override {
        SetSineScoringParam(0, 12, 8);
        SetLinearScoringParam(0, 25);
        SetScoreFunction(2);
    }
    // Repeats the set-up so that later tests in the same program do not inherit changed globals.
    void TearDown() override { SetUp(); }
};

TEST_F(NoteScoreCurves, SymmetricSineAtReferencePoints) {
    struct { int diff; int longNote; float score; } cases[] = {
        {0, 0, 100.0f}, {1, 0, 98.296f}, {4, 0, 75.0f}, {6, 0, 50.0f}, {8, 0, 25.0f},
        {12, 0, 0.0f},  {20, 0, 0.0f},   {2, 1, 85.355f}, {4, 1, 50.0f}, {8, 1, 0.0f},
    };
    // The curve is 50 (1 + cos(pi diff / zero)), with zero 12 for short notes and 8 for long ones:
    // a difference of 4 gives 75 and 50.
    for (auto c : cases) EXPECT_NEAR(GetNoteScore(c.diff, c.longNote), c.score, 0.001f) << c.diff << "/" << c.longNote;
}

TEST_F(NoteScoreCurves, AsymmetricSineIsAQuarterWave) {
    SetScoreFunction(1);
    struct { int diff; float score; } cases[] = {{0, 100.0f}, {4, 86.603f}, {6, 70.711f}, {12, 0.0f}, {13, 0.0f}};
    // This is 100 cos(pi / 2 * diff / 12), so 4 gives 100 cos 30 degrees = 86.603.
    for (auto c : cases) EXPECT_NEAR(GetNoteScore(c.diff, 0), c.score, 0.001f) << c.diff;
    EXPECT_NEAR(get_asymmetric_note_score(50.0, 0.5, 0.0), 35.355, 1e-3);
    EXPECT_NEAR(asymmetric_score_ratio(2.0, -1.0), 0.0, 1e-12);  // clamped to [0, 1]
}

TEST_F(NoteScoreCurves, LinearCurve) {
    SetScoreFunction(0);
    struct { int tol, ded, diff; float score; } cases[] = {
        {0, 25, 0, 100.0f}, {0, 25, 3, 25.0f}, {0, 25, 4, 0.0f}, {0, 25, 9, 0.0f}, {2, 10, 2, 100.0f}, {2, 10, 5, 70.0f},
    };
    // The score is 100 less the deduction for each step beyond the tolerance, not below 0: 100 -
    // 10 * (5 - 2) = 70.
    for (auto c : cases) {
        SetLinearScoringParam(c.tol, c.ded);
        EXPECT_FLOAT_EQ(GetNoteScore(c.diff, 1), c.score) << c.diff;
        EXPECT_FLOAT_EQ(get_linear_note_score(c.diff), c.score) << c.diff;
    }
}

TEST_F(NoteScoreCurves, ToleranceScoresFull) {
    SetSineScoringParam(2, 12, 8);
    EXPECT_FLOAT_EQ(GetNoteScore(1, 0), 100.0f);
    EXPECT_LT(GetNoteScore(3, 0), 100.0f);
    EXPECT_GT(GetNoteScore(3, 0), 90.0f);
    EXPECT_NEAR(symmetric_score_ratio(7.0 / 12, 1.0 / 6), 0.5, 1e-9);  // halfway between 2 and 12
}

// A zero-score difference of 0 leaves the sine curves without width; they become a step at the
// tolerance instead of dividing by zero.
TEST_F(NoteScoreCurves, ZeroScoreDifferenceOfZeroIsAStep) {
    for (int function : {1, 2}) {
        SetScoreFunction(function);
        SetSineScoringParam(0, 0, 0);
        EXPECT_FLOAT_EQ(GetNoteScore(0, 0), 100.0f);
        EXPECT_FLOAT_EQ(GetNoteScore(1, 1), 0.0f);
        SetSineScoringParam(3, 3, 3);  // tolerance reaching the zero-score difference
        EXPECT_FLOAT_EQ(GetNoteScore(2, 0), 100.0f);
        // At a difference equal to both limits the zero score wins over the tolerance.
        EXPECT_FLOAT_EQ(GetNoteScore(3, 0), 0.0f);
        EXPECT_FALSE(isnan(GetNoteScore(3, 0)));
    }
}

TEST(ClipToChar, RoundingRule) {
    struct { float x; int v; } cases[] = {
        {127.6f, 127}, {200.0f, 127}, {126.6f, 127}, {0.5f, 1},       {0.4f, 0},     {0.0f, 0},
        {-0.4f, 0},    {-0.5f, -1},   {-126.4f, -126}, {-126.5f, -127}, {-300.0f, -127},
    };
    // Halves round away from zero, and the range is symmetric, so -128 is not produced.
    for (auto c : cases) EXPECT_EQ(ClipToChar(c.x), c.v) << c.x;
    EXPECT_EQ(ClipToChar(NAN), -127);
}

}  // namespace
