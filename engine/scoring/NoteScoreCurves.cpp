/*
 * Turns a pitch difference into a note score by a straight deduction or one of two sine curves.
 * GetNoteScore picks the curve from score_function, divides difference and tolerance by the
 * zero-score difference, and scales the ratio to 100. The setters overwrite shared globals; the
 * tolerance serves all three curves.
 */
#include "NoteScoreCurves.h"

#include <math.h>

int32_t g_nTolerance = 0;
int32_t g_nDeduction = 25;
int32_t max_pitch_difference = 9;
int32_t max_pitch_diff_long_note = 9;
int32_t score_function = 2;

namespace {
const double kPi = 3.14159265359;

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
}  // namespace

double asymmetric_score_ratio(double c, double d) {
    c = Clamp01(c);
    d = Clamp01(d);
    if (c < d) return 1.0;
    // At or beyond the zero-score difference the score is 0 (this also covers a tolerance
    // that reaches the zero-score difference, where the curve has no slope).
    if (c >= 1.0) return 0.0;
    // The angle runs from pi/2 at c = d (ratio 1) to pi at c = 1 (ratio 0), so the score drops
    // slowly at first and fastest near zero. With d = 0 and c = 1/3, sin(120 degrees) gives 0.866.
    // The returns above keep d = 1 away from this division.
    double e = 1.0 / (2.0 * (1.0 - d));
    return sin((1.0 - e) * kPi + c * e * kPi);
}

double symmetric_score_ratio(double c, double d) {
    c = Clamp01(c);
    d = Clamp01(d);
    if (c < d) return 1.0;
    if (c >= 1.0) return 0.0;
    // Half a sine wave, from pi/2 at c = d to 3 pi/2 at c = 1, mapped from -1..1 to 0..1, so it is
    // flat at both ends. With d = 0 and c = 1/3, sin(150 degrees) gives 0.75.
    return 0.5 * sin(((1.0 - 3.0 * d) / (2.0 - 2.0 * d)) * kPi + c * kPi / (1.0 - d)) + 0.5;
}

double get_asymmetric_note_score(double maxScore, double c, double d) {
    return maxScore * asymmetric_score_ratio(c, d);
}

double get_symmetric_note_score(double maxScore, double c, double d) {
    return maxScore * symmetric_score_ratio(c, d);
}

float get_linear_note_score(int diff) {
    if (diff <= g_nTolerance) return 100.0f;
    // With tolerance 0 and deduction 25, a difference of 3 scores 25 and 4 or more scores 0.
    int score = 100 - (diff - g_nTolerance) * g_nDeduction;
    return static_cast<float>(score < 0 ? 0 : score);
}

float GetNoteScore(int diff, int longNote) {
    if (score_function == 0) return get_linear_note_score(diff);
    int zero = longNote ? max_pitch_diff_long_note : max_pitch_difference;
    // Without a positive zero-score difference the sine curves have no width: everything
    // within the tolerance scores 100, everything beyond it 0.
    if (zero <= 0) return diff <= g_nTolerance ? 100.0f : 0.0f;
    double c = static_cast<double>(diff) / zero;
    double d = static_cast<double>(g_nTolerance) / zero;
    double score = score_function == 1 ? get_asymmetric_note_score(100.0, c, d)
                                       : get_symmetric_note_score(100.0, c, d);
    return static_cast<float>(score);
}

void SetLinearScoringParam(int tolerance, int deduction) {
    g_nTolerance = tolerance;
    g_nDeduction = deduction;
}

void SetSineScoringParam(int tolerance, int zeroDiff, int zeroDiffLongNote) {
    g_nTolerance = tolerance;
    max_pitch_difference = zeroDiff;
    max_pitch_diff_long_note = zeroDiffLongNote;
}

void SetScoreFunction(int function) { score_function = function; }

int8_t ClipToChar(float x) {
    if (x > 127.0f) return 127;
    // The cast truncates toward zero, hence the half added here and subtracted below: 2.5 gives 3,
    // -2.5 gives -3.
    if (x > 0.0f) return static_cast<int8_t>(static_cast<int>(x + 0.5f));
    if (x > -126.5f) return static_cast<int8_t>(static_cast<int>(x - 0.5f));
    return -127;
}
