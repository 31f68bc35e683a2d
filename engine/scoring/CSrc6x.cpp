/*
 * Changes the sample rate by a factor of six in either direction through the inherited block
 * loops.
 */
#include "CSrc6x.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory6x = 72;
}

CSrc6x::CSrc6x() : CSrcRatioStage(kHistory6x, 1, 6, 2) {}

long CSrc6x::Upsample(long frames) { return Interpolate(frames, 6, GetSrcFilterTables().h6, 12, 6.0f); }

long CSrc6x::Downsample(long frames) {
    const float* h = GetSrcFilterTables().h6;
    // 71-tap symmetric filter: 35 folded pairs plus the centre tap 1/6.
    return Decimate(frames, 6, 70, [h](const float* x) {
        float acc = 0.0f;
        for (int k = 0; k < 35; ++k) acc += h[k] * (x[-k] + x[-70 + k]);
        // x[-35] is its own mirror, so it is added once, after the fold has ended with x[-34] and
        // x[-36].
        return acc + x[-35] / 6.0f;
    });
}

SRC_FAMILY_NAMESPACE_END
