/*
 * Removes constant offset and slow drift from a sample stream; Set must run first, because the
 * constructor's zero coefficients make Filter output silence.
 */
#include "CHighPassFilter.h"

#include <math.h>

CHighPassFilter::CHighPassFilter() : m_fX1(0.0f), m_fY1(0.0f), m_fD(0.0f), m_fB0(0.0f) {}

void CHighPassFilter::Set(int sampleRate, int cutoffHz) {
    const float k = (float)tan((double)((float)cutoffHz * 3.1415927f / (float)sampleRate));
    m_fD = (k - 1.0f) / (k + 1.0f);
    m_fB0 = (1.0f - m_fD) * 0.5f;
    m_fX1 = 0.0f;
    m_fY1 = 0.0f;
}

float* CHighPassFilter::Filter(float* in, float* out, int n) {
    if (!in || !out) return out;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        // A steady input cancels in x - m_fX1, leaving only the decaying feedback term.
        const float y = (x - m_fX1) * m_fB0 - m_fD * m_fY1;
        m_fY1 = y;
        m_fX1 = x;
        out[i] = y;
    }
    return n > 0 ? out + n : out;
}
