/*
 * Raises or lowers the sample rate fourfold, using the inherited block loops for stepping and
 * history.
 */
#include "CSrc4x.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory4x = 132;
}

CSrc4x::CSrc4x() : CSrcRatioStage(kHistory4x, 1, 4, 2) {}

long CSrc4x::Upsample(long frames) { return Interpolate(frames, 4, GetSrcFilterTables().h4, 33, 4.0f); }

long CSrc4x::Downsample(long frames) {
    const float* h = GetSrcFilterTables().h4;
    // The oldest sample read is x[-131], so 132 samples of history allow a start position of -1.
    return Decimate(frames, 4, 131, [h](const float* x) {
        float acc = 0.0f;
        for (int k = 0; k < 66; ++k) acc += h[k] * (x[-k] + x[-131 + k]);
        return acc;
    });
}

SRC_FAMILY_NAMESPACE_END
