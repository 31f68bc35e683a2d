// First-order high-pass (one pole, one zero) from the bilinear transform; the vocal chain's
// 150 Hz low cut. Samples at 16-bit scale; state of one channel. Not thread-safe.
#pragma once

class CHighPassFilter {
public:
    CHighPassFilter();
    // Computes the coefficients for cutoffHz at sampleRate and clears the state.
    void Set(int sampleRate, int cutoffHz);
    // Filters n samples (in may be out); returns out + n, or out when a buffer is null.
    float* Filter(float* in, float* out, int n);

    float GetFeedback() const { return m_fD; }
    float GetInputGain() const { return m_fB0; }

private:
    float m_fX1; // previous input
    float m_fY1; // previous output
    float m_fD;  // feedback coefficient
    float m_fB0; // input coefficient
};
