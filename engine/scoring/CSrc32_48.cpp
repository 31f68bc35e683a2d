#include "CSrc32_48.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory32_48 = 36;
}

bool CSrc32_48::Set(bool up, long outputCapacity, float** outputs) {
    SetOutputs(outputCapacity, outputs);
    m_bUp = up;
    const long cap = up ? ((m_nOutCap * 32000 / 48000 + 4) & ~3L) : ((m_nOutCap * 48000 / 32000 + 4) & ~3L);
    Allocate(kHistory32_48, cap);
    Reset();
    return true;
}

void CSrc32_48::Reset() {
    ResetBuffers();
    m_nPhase = 0;
}

long CSrc32_48::Process(long frames) {
    m_nBlock = ClampBlock(frames);
    return m_bUp ? Upsample(m_nBlock) : Downsample(m_nBlock);
}

long CSrc32_48::Upsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    long written = 0;
    while (m_nPos < n && written < m_nOutCap) {
        const float* row = t.r[m_nPhase];
        for (int c = 0; c < m_nChannels; ++c) {
            const float* x = m_pIn[c] + m_nPos;
            float acc = 0.0f;
            for (int b = 0; b < 24; ++b) acc += row[b] * x[-b];
            m_pOut[c][written] = acc;
        }
        ++written;
        // Rows in time order 0, 2, 1: two outputs per input sample advance, 2/3 apart.
        if (m_nPhase == 0) {
            m_nPhase = 2;
        } else if (m_nPhase == 2) {
            m_nPhase = 1;
            ++m_nPos;
        } else {
            m_nPhase = 0;
            ++m_nPos;
        }
    }
    EndBlock(n, 23 - m_nHistory);
    return written;
}

long CSrc32_48::Downsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    long written = 0;
    while (m_nPos < n && written < m_nOutCap) {
        const float* row = t.e[m_nPhase];
        for (int c = 0; c < m_nChannels; ++c) {
            const float* x = m_pIn[c] + m_nPos;
            float acc = 0.0f;
            for (int b = 0; b < 36; ++b) acc += row[b] * x[-b];
            m_pOut[c][written] = acc;
        }
        ++written;
        if (m_nPhase == 0) {
            m_nPhase = 1;
            m_nPos += 1;
        } else {
            m_nPhase = 0;
            m_nPos += 2;
        }
    }
    EndBlock(n, 35 - m_nHistory);
    return written;
}

SRC_FAMILY_NAMESPACE_END
