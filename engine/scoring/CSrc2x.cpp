#include "CSrc2x.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory2x = 66;
}

bool CSrc2x::Set(bool up, long outputCapacity, float** outputs) {
    SetOutputs(outputCapacity, outputs);
    m_bUp = up;
    const long cap = up ? ((m_nOutCap / 2 + 2) & ~3L) : ((m_nOutCap * 2 + 2) & ~3L);
    Allocate(kHistory2x, cap);
    Reset();
    return true;
}

void CSrc2x::Reset() { ResetBuffers(); }

long CSrc2x::Process(long frames) {
    m_nBlock = ClampBlock(frames);
    return m_bUp ? Upsample(m_nBlock) : Downsample(m_nBlock);
}

long CSrc2x::Upsample(long frames) { return Interpolate(frames, 2, GetSrcFilterTables().h2, 33, 2.0f); }

long CSrc2x::Downsample(long frames) {
    const float* h = GetSrcFilterTables().h2;
    return Decimate(frames, 2, 65, [h](const float* x) {
        float acc = 0.0f;
        for (int k = 0; k < 33; ++k) acc += h[k] * (x[-k] + x[-65 + k]);
        return acc;
    });
}

SRC_FAMILY_NAMESPACE_END
