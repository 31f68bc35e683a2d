#include "CSrc3x.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory3x = 72;
}

CSrc3x::CSrc3x() : CSrcRatioStage(kHistory3x, 1, 3, 2) {}

long CSrc3x::Upsample(long frames) { return Interpolate(frames, 3, GetSrcFilterTables().h3, 24, 1.0f); }

long CSrc3x::Downsample(long frames) {
    const float* h = GetSrcFilterTables().h3;
    // The 71-tap symmetric h3 (34 folded pairs, centre 1) scaled by 1/3 for unity gain at DC.
    // Folding h3[0..35] with its mirror instead doubles the centre tap into a 72-tap filter
    // that loses 2.4 dB at 6 kHz and lets 10 kHz through at -21 dB, aliasing into the band.
    return Decimate(frames, 3, 70, [h](const float* x) {
        float acc = 0.0f;
        for (int m = 0; m < 35; ++m) acc += h[m] * (x[-m] + x[-70 + m]);
        return (acc + x[-35]) * (1.0f / 3.0f);
    });
}

SRC_FAMILY_NAMESPACE_END
