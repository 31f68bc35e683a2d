/*
 * Keeps the fractional input position as a whole-number row index that carries into the sample
 * position, so no rounding error builds up over a long stream.
 */
#include "CSrc44_48.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory44_48 = 24;
}

CSrc44_48::CSrc44_48() : CSrcRatioStage(kHistory44_48, 44100, 48000, 4) {}

void CSrc44_48::Reset() {
    CSrcRatioStage::Reset();
    m_nPhase = 0;
}

long CSrc44_48::Upsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    return FilterRows(n, 20, [&] { return t.u[m_nPhase]; }, [this] {
        // From 0 the rows run 147, then 294 - 160 = 134 with the position one sample on.
        m_nPhase += 147;
        if (m_nPhase >= 160) {
            m_nPhase -= 160;
            ++m_nPos;
        }
    });
}

long CSrc44_48::Downsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    return FilterRows(n, 24, [&] { return t.d[m_nPhase]; }, [this] {
        // 160/147 is 1 + 13/147; row 143 wraps to 9 and skips one more input.
        m_nPhase += 13;
        ++m_nPos;
        if (m_nPhase >= 147) {
            m_nPhase -= 147;
            ++m_nPos;
        }
    });
}

SRC_FAMILY_NAMESPACE_END
