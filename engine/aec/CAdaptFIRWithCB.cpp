#include "CAdaptFIRWithCB.h"

#include <cmath>

CAdaptFIRWithCB::CAdaptFIRWithCB(int taps) : m_bValid(1), m_nTaps(taps > 0 ? taps : 1), m_nWrite(0), m_nRead(0) {
    m_pLine = AecAlloc<float>(m_nTaps);
    m_pCoef = AecAlloc<float>(m_nTaps);
    if (!m_pLine || !m_pCoef) m_bValid = 0;
    Reset();
}

void CAdaptFIRWithCB::Write(float x) {
    if (m_nWrite >= m_nTaps) m_nWrite = 0;
    m_pLine[m_nWrite++] = x;
    if (m_nWrite >= m_nTaps) m_nWrite = 0;
}

float CAdaptFIRWithCB::Read(float* x) {
    if (m_nRead >= m_nTaps) m_nRead = 0;
    const float v = m_pLine[m_nRead++];
    if (m_nRead >= m_nTaps) m_nRead = 0;
    if (x != nullptr) *x = v;
    return v;
}

// From the read position (oldest sample, weighted by the last coefficient) round the ring
// to the newest sample (weighted by coefficient 0); done in two straight runs.
float CAdaptFIRWithCB::Filter() const {
    const int L = m_nTaps;
    const float* line = m_pLine.get();
    const float* c = m_pCoef.get();
    const int first = L - m_nRead;  // samples from the read position to the end of the ring
    float y = 0.0f;
    for (int j = 0; j < first; ++j) y += line[m_nRead + j] * c[L - 1 - j];
    for (int j = first; j < L; ++j) y += line[j - first] * c[L - 1 - j];
    return y;
}

void CAdaptFIRWithCB::UpdateCoef(float s) {
    const int L = m_nTaps;
    const float* line = m_pLine.get();
    float* c = m_pCoef.get();
    const int first = L - m_nRead;
    for (int j = 0; j < first; ++j) c[L - 1 - j] += s * line[m_nRead + j];
    for (int j = first; j < L; ++j) c[L - 1 - j] += s * line[j - first];
}

void CAdaptFIRWithCB::Reset() {
    if (!m_bValid) return;
    for (int i = 0; i < m_nTaps; ++i) m_pLine[i] = m_pCoef[i] = 0.0f;
    m_nWrite = m_nTaps - 1;
    m_nRead = 0;
}

int CAdaptFIRWithCB::DivergeCheck() const {
    const int h = m_nTaps / 2;
    float head = 0.0f, tail = 0.0f;
    for (int k = 0; k < h; ++k) head += std::fabs(m_pCoef[k]);
    for (int k = h; k < m_nTaps; ++k) tail += std::fabs(m_pCoef[k]);
    return tail > 0.5f * head ? 1 : 0;
}
