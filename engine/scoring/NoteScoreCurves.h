// Note-score curves: turn the pitch difference of one sung note (eighth tones) into a score
// 0..100, plus the globals that shape them. The note scorer reloads the globals from
// g_pitchParam each time it is constructed; the setters store them without checks.
// Not thread-safe: plain globals read by the note scorer on the session's thread.
#pragma once

#include <stdint.h>

#include "SvExport.h"

extern SV_API int32_t g_nTolerance;              // eighth tones that still score 100
extern SV_API int32_t g_nDeduction;              // points lost per eighth tone (linear curve)
extern SV_API int32_t max_pitch_difference;      // eighth tones scoring 0, ordinary notes
extern SV_API int32_t max_pitch_diff_long_note;  // eighth tones scoring 0, long notes
extern SV_API int32_t score_function;            // 0 linear, 1 asymmetric sine, else symmetric sine

// Score of a note whose sung pitch is `diff` eighth tones (absolute) from the reference;
// a non-zero `longNote` selects the long-note zero-score difference.
SV_API float GetNoteScore(int diff, int longNote);
SV_API float get_linear_note_score(int diff);
// Ratios 0..1 of the sine curves for difference ratio c = diff / zero and tolerance ratio
// d = tolerance / zero.
SV_API double asymmetric_score_ratio(double c, double d);
SV_API double symmetric_score_ratio(double c, double d);
SV_API double get_asymmetric_note_score(double maxScore, double c, double d);
SV_API double get_symmetric_note_score(double maxScore, double c, double d);

SV_API void SetLinearScoringParam(int tolerance, int deduction);
SV_API void SetSineScoringParam(int tolerance, int zeroDiff, int zeroDiffLongNote);
SV_API void SetScoreFunction(int function);

// Rounds an eighth-tone pitch into a signed byte: above 127 gives 127, positive values round
// half up, values above -126.5 round half down, anything else (NaN included) gives -127.
SV_API int8_t ClipToChar(float x);
