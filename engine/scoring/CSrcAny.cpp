#include "CSrcAny.h"

#include <math.h>

SRC_FAMILY_NAMESPACE_BEGIN

bool CSrcAny::Set(long inputRate, long outputRate, long outputCapacity, float** outputs) {
    if (inputRate <= 0 || outputRate <= 0) return false;
    const float step = ceilf(65536.0f * static_cast<float>(inputRate) / static_cast<float>(outputRate));
    if (step >= 1073741824.0f) return false;  // the 16.16 position could not hold one step
    m_nStep = static_cast<int32_t>(step);
    SetOutputs(outputCapacity, outputs);
    m_bUp = outputRate > inputRate;
    m_nInRate = inputRate;
    m_nOutRate = outputRate;
    const long cap = (static_cast<long>(static_cast<double>(m_nOutCap) * inputRate / outputRate) + 2) / 4 * 4;
    Allocate(1, cap);
    Reset();
    return true;
}

void CSrcAny::Reset() {
    ResetBuffers();
    m_nAcc = 0;
}

long CSrcAny::Process(long frames) {
    const long n = ClampBlock(frames);
    m_nBlock = n;
    long written = 0;
    long p = m_nAcc >> 16;
    while (p < n - 1 && written < m_nOutCap) {
        const float f = static_cast<float>(m_nAcc & 0xFFFF) / 65536.0f;
        for (int c = 0; c < m_nChannels; ++c) {
            const float* x = m_pIn[c];
            m_pOut[c][written] = x[p] * (1.0f - f) + x[p + 1] * f;
        }
        ++written;
        m_nAcc += m_nStep;
        p = m_nAcc >> 16;
    }
    // The history becomes x[n - 1]; the next block may start between it and its first sample.
    EndBlock(n, -1);
    int64_t acc = static_cast<int64_t>(m_nAcc) - static_cast<int64_t>(n) * 65536;
    if (acc < -65536) acc = -65536;  // a block cut short by a full output restarts at the history
    m_nAcc = static_cast<int32_t>(acc);
    m_nPos = m_nAcc >> 16;
    return written;
}

SRC_FAMILY_NAMESPACE_END
