// Grading of the vibrato candidates in `result` and the vibrato score of a take, plus a skill
// test and score remap over four vibrato counts.
// Depths and spreads in eighth tones; scores in points.
// Not thread-safe: works on the process-wide `result` and `vibResult`.
#pragma once

#include <stdint.h>

#include "SvSkill.h"

struct VibScoreResult {
    int32_t count;   // candidates graded 1 or 2
    float score;
};

struct vib_statistics {
    int32_t c0, c1, c2, c3;
};

extern VibScoreResult vibResult;        // loads as {-1, -1.0}
extern VibScoreParams g_vibScoreParams; // loads as {88.0, 94.0}

// Grades every candidate of `result` (grade, long flag) and writes count and score 0..8.
// Returns the count (0 without an out record).
int getvibscore(VibScoreResult* out);
// The same with score = 12.5 x min(raw score, cap); the integer has no effect.
int getvibscore2(VibScoreResult* out, int unused, float cap);

bool isSkillful(vib_statistics s);
float getRemappedScore(vib_statistics s, float x, float low, float high);
// Prints the four self-test lines; returns 0.
int get_score_main();
