/*
 * Runs a difference equation sample by sample, keeping past inputs and outputs in two circular
 * arrays so that a signal may be filtered in blocks of varying length. The constructor copies the
 * coefficients; Filter advances the histories and Reset clears them without touching the
 * coefficients.
 */
#include "CIIRFilter.h"

CIIRFilter::CIIRFilter(const float* b, int nb, const float* a, int na)
    : m_bValid(1), m_nB(0), m_nA(0), m_nXPos(0), m_nYPos(0) {
    if (b != nullptr && nb > 1) {
        m_pB = AecAlloc<float>(nb);
        m_pX = AecAlloc<float>(nb);
        if (!m_pB || !m_pX) { m_bValid = 0; return; }
        for (int i = 0; i < nb; ++i) m_pB[i] = b[i];
        // Set after both arrays exist, so a failed allocation leaves the length 0 and Filter skips
        // this part.
        m_nB = nb;
    }
    if (a != nullptr && na > 1) {
        m_pA = AecAlloc<float>(na);
        m_pY = AecAlloc<float>(na);
        if (!m_pA || !m_pY) { m_bValid = 0; return; }
        for (int i = 0; i < na; ++i) m_pA[i] = a[i];
        m_nA = na;
    }
}

float* CIIRFilter::Filter(float* out, float* in, int n) { return Filter(out != nullptr ? out : in, static_cast<const float*>(in), n); }

float* CIIRFilter::Filter(float* out, const float* in, int n) {
    float* dst = out;
    if (dst == nullptr) return nullptr;
    for (int t = 0; t < n; ++t) {
        // Read before dst[t] is written, which lets out and in be the same buffer.
        const float x = in[t];
        float y;
        if (m_nB > 0) {
            m_nXPos = (m_nXPos + 1 == m_nB) ? 0 : m_nXPos + 1;
            m_pX[m_nXPos] = x;
            y = 0.0f;
            int p = m_nXPos;
            for (int j = 0; j < m_nB; ++j) {
                y += m_pB[j] * m_pX[p];
                p = (p == 0) ? m_nB - 1 : p - 1;
            }
        } else {
            y = x;
        }
        if (m_nA > 0) {
            // Starts at y[t-1]; the position moves on after the sum, because y[t] is not known
            // before.
            int p = m_nYPos;
            for (int j = 1; j < m_nA; ++j) {
                y -= m_pA[j] * m_pY[p];
                p = (p == 0) ? m_nA - 1 : p - 1;
            }
            m_nYPos = (m_nYPos + 1 == m_nA) ? 0 : m_nYPos + 1;
            m_pY[m_nYPos] = y;
        }
        dst[t] = y;
    }
    return dst;
}

void CIIRFilter::Reset() {
    for (int i = 0; i < m_nB; ++i) m_pX[i] = 0.0f;
    for (int i = 0; i < m_nA; ++i) m_pY[i] = 0.0f;
    m_nXPos = m_nYPos = 0;
}
