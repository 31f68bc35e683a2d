// Whole-song and per-sentence vibrato evaluation from the pitch track: one window per
// sentence goes through the window analyser, the scoring curves grade the candidates, and the
// result becomes the vibrato counts of SkillDetail, the vibrato entries of the skill list and
// the skill fields of ScoreOutput. Optionally writes a mark file and an analysis file.
// Frames are 16 ms; times in ms. Not thread-safe: works on the process-wide `result`,
// `vib_count` and `vibResult`; the session runs one evaluation at a time on its thread.
#pragma once

#include <stdint.h>

#include "SvRecords.h"
#include "SvScoreOutput.h"
#include "SvSkillRecords.h"

struct VibCount {
    int32_t nGoodLong;
    int32_t nNotGoodLong;
    int32_t nGoodShort;
    int32_t nAll;      // all graded vibratos
};
extern VibCount vib_count;

// Evaluates the whole take at its stop. cap: the vibrato weight / 100 (score at most
// 12.5 x cap); the int and the second float have no effect. detail, markPath and
// analysisPath may be null; output is required (nothing happens without it).
void main_vib_eva_forcplus(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount,
                           int unusedGapCount, float cap, float unusedTotal, SkillDetail* detail, char* markPath,
                           char* analysisPath, ScoreOutput* output);
// The older form: scores with getvibscore (0..8); nothing calls it.
void main_vib_eva_forcplus(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount,
                           float unusedTotal, SkillDetail* detail, char* markPath, char* analysisPath,
                           ScoreOutput* output);

// Re-evaluates one finished sentence of a track of frameCount frames; returns the number of
// graded vibratos in it.
int RecalculateVibratos(PitchData* track, SentenceData* sentence, int frameCount);
