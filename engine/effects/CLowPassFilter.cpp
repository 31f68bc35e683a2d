/*
 * Smooths a sample stream through the header's FilterSample; until Set has run, the zero
 * coefficients make it output silence.
 */
#include "CLowPassFilter.h"

#include <math.h>

CLowPassFilter::CLowPassFilter() : m_fX1(0.0f), m_fY1(0.0f), m_fD(0.0f), m_fB0(0.0f) {}

void CLowPassFilter::Set(int sampleRate, int cutoffHz) {
    const float k = (float)tan((double)((float)cutoffHz * 3.1415927f / (float)sampleRate));
    m_fD = (k - 1.0f) / (k + 1.0f);
    // Gives a steady input unity gain: 2 * m_fB0 / (1 + m_fD) = 1.
    m_fB0 = (1.0f + m_fD) * 0.5f;
    m_fX1 = 0.0f;
    m_fY1 = 0.0f;
}

float* CLowPassFilter::Filter(float* in, float* out, int n) {
    if (!in || !out) return out;
    for (int i = 0; i < n; ++i) {
        out[i] = FilterSample(in[i]);
    }
    return n > 0 ? out + n : out;
}
