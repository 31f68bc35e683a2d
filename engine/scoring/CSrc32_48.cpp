/*
 * Moves a row number and an input position together, so the inherited filter loop gets the taps
 * that fit each output's place between inputs. The row outlives a block, so Reset clears it with
 * the buffers.
 */
#include "CSrc32_48.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory32_48 = 36;
}

CSrc32_48::CSrc32_48() : CSrcRatioStage(kHistory32_48, 32000, 48000, 4) {}

void CSrc32_48::Reset() {
    CSrcRatioStage::Reset();
    m_nPhase = 0;
}

long CSrc32_48::Upsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    return FilterRows(n, 24, [&] { return t.r[m_nPhase]; }, [this] {
        // Rows in time order 0, 2, 1: two outputs per input sample advance, 2/3 apart.
        if (m_nPhase == 0) {
            m_nPhase = 2;
        } else if (m_nPhase == 2) {
            // The third output lies at 4/3, one whole sample plus 1/3; three outputs consume two
            // inputs.
            m_nPhase = 1;
            ++m_nPos;
        } else {
            m_nPhase = 0;
            ++m_nPos;
        }
    });
}

long CSrc32_48::Downsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    return FilterRows(n, 36, [&] { return t.e[m_nPhase]; }, [this] {
        if (m_nPhase == 0) {
            // Outputs lie 3/2 inputs apart: 0, then 1 + 1/2, then 3.
            m_nPhase = 1;
            m_nPos += 1;
        } else {
            m_nPhase = 0;
            m_nPos += 2;
        }
    });
}

SRC_FAMILY_NAMESPACE_END
