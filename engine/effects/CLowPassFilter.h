// First-order low-pass (one pole, one zero) from the bilinear transform; the echo's
// feedback damping. Samples at 16-bit scale; state of one channel. Not thread-safe.
#pragma once

class CLowPassFilter {
public:
    CLowPassFilter();
    // Computes the coefficients for cutoffHz at sampleRate and clears the state.
    void Set(int sampleRate, int cutoffHz);
    // Filters n samples (in may be out); returns out + n, or out when a buffer is null.
    float* Filter(float* in, float* out, int n);

    // One sample, state carried: the echo runs its feedback sample by sample.
    float FilterSample(float x) {
        const float y = (x + m_fX1) * m_fB0 - m_fD * m_fY1;
        m_fY1 = y;
        m_fX1 = x;
        return y;
    }

    float GetFeedback() const { return m_fD; }
    float GetInputGain() const { return m_fB0; }

private:
    float m_fX1; // previous input
    float m_fY1; // previous output
    float m_fD;  // feedback coefficient
    float m_fB0; // input coefficient
};
