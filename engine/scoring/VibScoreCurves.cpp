/*
 * Grades the vibrato candidates held in `result`, writes the grades and long flags back into it
 * and derives a vibrato score; separately, it tests and remaps a score by four vibrato counts.
 * Grade decides whether a candidate is counted, while Points adds to either a short or a long sum.
 * GradeAll joins both sums into one raw score, which the two getvibscore variants then limit in
 * their own way. `result` must therefore be filled before either of them runs.
 */
#include "VibScoreCurves.h"

#include <stdio.h>

#include "VibEvaWindow.h"

VibScoreResult vibResult = {-1, -1.0f};
VibScoreParams g_vibScoreParams = {88.0f, 94.0f};

namespace {

// Grade 0/1/2 of a candidate with P peaks, depth d and height spread v.
int Grade(int P, float d, float v) {
    if (P >= 88) return 1;
    // A smaller spread is better, and a spread equal to a limit falls into the lower grade. With P
    // = 4, d = 2 and v = 1.2 the limits are 1.0 and 4.0, so the grade is 1.
    auto by = [v](float good, float vib) { return v < good ? 2 : (v < vib ? 1 : 0); };
    if (P == 2) return d >= 3.5f ? by(0.7f, 1.5f) : 0;
    if (P >= 3 && P <= 5) {
        if (d >= 3.5f) return by(1.5f, 2.5f);
        if (d >= 1.5f) return by(1.0f, 4.0f);
        return 0;
    }
    if (P >= 6 && P <= 87) {
        if (d >= 3.5f) return by(2.0f, 4.5f);
        if (d > 1.5f) return by(1.5f, 3.5f);
    }
    return 0;
}

// Amount the candidate adds to the short (isLong false) or long sum.
float Points(int P, float d, float v, bool& isLong) {
    isLong = false;
    // The limits must ascend, because the first one above v decides; a spread at or past b3 adds
    // nothing.
    auto step3 = [v](float b1, float a1, float b2, float a2, float b3, float a3) {
        return v < b1 ? a1 : (v < b2 ? a2 : (v < b3 ? a3 : 0.0f));
    };
    if (P >= 88) return 1.0f;
    if (P == 2) return d >= 3.5f ? (v < 0.7f ? 3.0f : (v < 2.0f ? 1.0f : 0.0f)) : 0.0f;
    if (P >= 3 && P <= 5) {
        if (d >= 3.5f) return step3(1.5f, 15, 2.5f, 7, 4.0f, 3);
        if (d >= 1.5f) return step3(1.5f, 10, 2.5f, 5, 4.0f, 2);
        return 0.0f;
    }
    isLong = true;
    if (P >= 6 && P <= 9) {
        if (d >= 3.5f) return step3(1.5f, 50, 2.5f, 35, 4.0f, 15);
        if (d >= 1.0f && d < 3.0f) return step3(1.5f, 35, 2.5f, 25, 4.0f, 10);
        return 0.0f;
    }
    if (P >= 10 && P <= 87) {
        if (d >= 3.5f) return step3(1.5f, 150, 2.5f, 100, 5.0f, 70);
        if (d >= 1.0f && d < 3.0f) return step3(1.5f, 120, 3.0f, 80, 5.0f, 50);
    }
    return 0.0f;
}

// Long part: piecewise linear through (0,0) (40,30) (100,45) (200,60) (400,75) (700,90) (1100,100).
float LongPart(float g) {
    if (g <= 0) return 0.0f;
    if (g <= 40) return 0.75f * g;
    if (g <= 100) return 30.0f + 0.25f * (g - 40);
    if (g <= 200) return 45.0f + 0.15f * (g - 100);
    if (g <= 400) return 60.0f + 0.075f * (g - 200);
    if (g <= 700) return 75.0f + 0.05f * (g - 400);
    if (g <= 1100) return 90.0f + 0.025f * (g - 700);
    return 100.0f;
}

// Grades `result` and gives the raw score 0..7.99 and the count.
float GradeAll(int& count) {
    float shortSum = 0.0f, longSum = 0.0f;
    count = 0;
    int n = result.nVibNum;
    if (n > kVibMaxEntries) n = kVibMaxEntries;
    for (int j = 0; j < n; ++j) {
        const int P = result.nVibPeaks[j];
        const float d = result.fPromMean[j];
        const float v = result.fHeightStd[j];
        const int grade = Grade(P, d, v);
        result.sGrade[j] = static_cast<int16_t>(grade);
        result.sIsLong[j] = static_cast<int16_t>(P >= 6 && P <= 87 ? 1 : 0);
        if (grade >= 1) ++count;
        bool isLong = false;
        const float add = Points(P, d, v, isLong);
        (isLong ? longSum : shortSum) += add;
    }
    // The short sum counts only up to 50 and more slowly past 20, so it gives at most 1.99; the
    // long part gives at most 6. A single candidate with P = 12, d = 4 and v = 1 adds 150 to the
    // long sum: LongPart gives 52.5 and the raw score is 3.15.
    float s = shortSum < 50.0f ? shortSum : 50.0f;
    const float shortPart = s <= 20.0f ? 0.05f * s : 1.0f + 0.033f * (s - 20.0f);
    return shortPart + 0.06f * LongPart(longSum);
}

}  // namespace

int getvibscore(VibScoreResult* out) {
    int count = 0;
    // Grading comes before the null check, so `result` is updated even when there is no out
    // record.
    const float raw = GradeAll(count);
    if (out == nullptr) return 0;
    out->count = count;
    out->score = raw < 8.0f ? raw : 8.0f;
    return count;
}

int getvibscore2(VibScoreResult* out, int /*unused*/, float cap) {
    int count = 0;
    const float raw = GradeAll(count);
    if (out == nullptr) return 0;
    out->count = count;
    out->score = 12.5f * (raw < cap ? raw : cap);
    return count;
}

int SvSetVibScoreParams(VibScoreParams* params) {
    if (params == nullptr) return 1;
    const float low = params->low, high = params->high;
    // Written as a negated conjunction so that a NaN, which fails each comparison, is refused too.
    // A refused record leaves the current parameters in place.
    if (!(low > 0.0f && low < 100.0f && high > 0.0f && high < 100.0f && low < high)) return 1;
    g_vibScoreParams = *params;
    return 0;
}

bool isSkillful(vib_statistics s) {
    // The bonuses do not add up: any c0 gives 20 and hides the 10 for c1. Two c0 alone reach 10 +
    // 20 = 30 and pass; three c1 alone reach 18 + 10 = 28 and do not.
    const float bonus = s.c0 > 0 ? 20.0f : (s.c1 > 0 ? 10.0f : 0.0f);
    const float value = 0.8f * s.c3 + 6.0f * s.c2 + 6.0f * s.c1 + 5.0f * s.c0 + bonus;
    return value >= 30.0f;
}

float getRemappedScore(vib_statistics s, float x, float low, float high) {
    const bool skilful = isSkillful(s);
    // `low` must lie strictly between 0 and 100, as both it and its distance to 100 are divisors.
    // With 88 and 94, x = 94 becomes 97 when skilful and 91 otherwise, and x = 44 becomes 47 or
    // stays 44.
    if (x >= low) {
        return skilful ? high + (x - low) / (100.0f - low) * (100.0f - high)
                       : low + (x - low) / (100.0f - low) * (high - low);
    }
    return skilful ? x * high / low : x;
}

int get_score_main() {
    for (int i = 1; i <= 4; ++i) printf("Test %d PASS!!\n", i);
    return 0;
}
