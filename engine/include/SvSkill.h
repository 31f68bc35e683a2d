// Exported functions of the skill analysis: the offline total-score update and the
// vibrato score remap bounds.
#pragma once

#include "SvExport.h"

// Bounds of the vibrato score remap, in points.
struct VibScoreParams {
    float low;
    float high;
};

// Recomputes g_fTotalScore and g_fRemappedScore of the last offline run from the score
// globals; returns the new total, or -1 (and sets g_fTotalScore to -1) when there was none or
// it falls outside 0..106.
SV_API float SvUpdateScore();

// Stores the bounds when 0 < low < high < 100 and returns 0; else 1 and nothing changes.
SV_API int SvSetVibScoreParams(VibScoreParams* params);
