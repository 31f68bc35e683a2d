/*
 * Smooths each channel with a one-pole recursion whose last output is kept between calls, so the
 * way a signal is cut into blocks does not change the result. SetFilter programs it and clears
 * that memory; SetFormat leaves it alone. The single-buffer forms share channel 0's memory with
 * the multichannel ones.
 */
#include "CFirstOrderIIR.h"

#include <math.h>

CFirstOrderIIR::CFirstOrderIIR() : m_fA(0.0f), m_fG(1.0f) {
    for (float& s : m_fState) s = 0.0f;
}

CFirstOrderIIR::~CFirstOrderIIR() {}

CFirstOrderIIR* CFirstOrderIIR::SetFilter(float gain, float feedback) {
    m_fG = gain;
    m_fA = feedback;
    for (float& s : m_fState) s = 0.0f;
    return this;
}

int CFirstOrderIIR::SetFormat(WAVEFORMATEXTENSIBLE* f) { return CProUnitBase2::SetFormat(f); }
int CFirstOrderIIR::Update() { return 0; }
int CFirstOrderIIR::GetFade() { return 0; }

int CFirstOrderIIR::Process(float** in, float** out, int n) {
    const int ch = GetFormat()->nChannels;
    for (int c = 0; c < ch; ++c) {
        float s = m_fState[c];
        const float* x = in[c];
        float* y = out[c];
        for (int i = 0; i < n; ++i) {
            s = m_fA * s + m_fG * x[i];
            y[i] = s;
        }
        m_fState[c] = s;
    }
    return n;
}

int CFirstOrderIIR::Process(float** io, int n) { return Process(io, io, n); }

int CFirstOrderIIR::Process(float* in, float* out, int n) {
    float s = m_fState[0];
    for (int i = 0; i < n; ++i) {
        s = m_fA * s + m_fG * in[i];
        out[i] = s;
    }
    m_fState[0] = s;
    return n;
}

int CFirstOrderIIR::Process(float* io, int n) { return Process(io, io, n); }

void CFirstOrderIIR::ComputeCoef(float dcGain, float refGain, float w, float& gain, float& feedback) {
    const float G = dcGain < 1.0f ? dcGain : 1.0f;
    const float R = refGain < G ? refGain : G;
    // Equal gains mean a flat response; returning here also avoids 0 / 0 when both are 0.
    if ((double)G - (double)R < 1e-10) {
        gain = G;
        feedback = 0.0f;
        return;
    }
    const float h = R / G;
    const double l = (double)h * h - 1.0;
    const double H = 2.0 - 2.0 * (double)h * h * cos((double)w);
    // Solves l * a^2 + H * a + l = 0, which follows from setting the low-pass magnitude at w to h.
    // The two roots multiply to 1 and this is the smaller, the stable one for w between 0 and pi.
    // For h = 0.5 and w = pi / 2, l = -0.75, H = 2 and the feedback is about 0.45.
    feedback = l == 0.0 ? 0.0f : (float)((sqrt(H * H - 4.0 * l * l) - H) * 0.5 / l);
    gain = G;
}
