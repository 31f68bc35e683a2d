#include "CSrc44_48.h"

#include "SrcFilterTables.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {
const long kHistory44_48 = 24;
}

bool CSrc44_48::Set(bool up, long outputCapacity, float** outputs) {
    SetOutputs(outputCapacity, outputs);
    m_bUp = up;
    const long cap = up ? ((m_nOutCap * 44100 / 48000 + 4) & ~3L) : ((m_nOutCap * 48000 / 44100 + 4) & ~3L);
    Allocate(kHistory44_48, cap);
    Reset();
    return true;
}

void CSrc44_48::Reset() {
    ResetBuffers();
    m_nPhase = 0;
}

long CSrc44_48::Process(long frames) {
    m_nBlock = ClampBlock(frames);
    return m_bUp ? Upsample(m_nBlock) : Downsample(m_nBlock);
}

long CSrc44_48::Upsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    long written = 0;
    while (m_nPos < n && written < m_nOutCap) {
        const float* row = t.u[m_nPhase];
        for (int c = 0; c < m_nChannels; ++c) {
            const float* x = m_pIn[c] + m_nPos;
            float acc = 0.0f;
            for (int b = 0; b < 20; ++b) acc += row[b] * x[-b];
            m_pOut[c][written] = acc;
        }
        ++written;
        m_nPhase += 147;
        if (m_nPhase >= 160) {
            m_nPhase -= 160;
            ++m_nPos;
        }
    }
    EndBlock(n, 19 - m_nHistory);
    return written;
}

long CSrc44_48::Downsample(long n) {
    const SrcFilterTables& t = GetSrcFilterTables();
    long written = 0;
    while (m_nPos < n && written < m_nOutCap) {
        const float* row = t.d[m_nPhase];
        for (int c = 0; c < m_nChannels; ++c) {
            const float* x = m_pIn[c] + m_nPos;
            float acc = 0.0f;
            for (int b = 0; b < 24; ++b) acc += row[b] * x[-b];
            m_pOut[c][written] = acc;
        }
        ++written;
        m_nPhase += 13;
        ++m_nPos;
        if (m_nPhase >= 147) {
            m_nPhase -= 147;
            ++m_nPos;
        }
    }
    EndBlock(n, 23 - m_nHistory);
    return written;
}

SRC_FAMILY_NAMESPACE_END
