/*
 * Doubles or halves the sample rate by handing the inherited block loops a coefficient table and,
 * for halving, a folded sum.
 */
#include "CSrc2x.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory2x = 66;
}

CSrc2x::CSrc2x() : CSrcRatioStage(kHistory2x, 1, 2, 2) {}

long CSrc2x::Upsample(long frames) { return Interpolate(frames, 2, GetSrcFilterTables().h2, 33, 2.0f); }

long CSrc2x::Downsample(long frames) {
    const float* h = GetSrcFilterTables().h2;
    return Decimate(frames, 2, 65, [h](const float* x) {
        float acc = 0.0f;
        // Each coefficient serves two mirrored samples, ending with x[-32] and x[-33] at k = 32.
        for (int k = 0; k < 33; ++k) acc += h[k] * (x[-k] + x[-65 + k]);
        return acc;
    });
}

SRC_FAMILY_NAMESPACE_END
