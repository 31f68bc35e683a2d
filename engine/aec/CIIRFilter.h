// Generic direct-form IIR/FIR filter on float samples.
// Used as the delay estimator's band-pass and as the comfort-noise shaping FIR.
// Not thread-safe; owned by the object that filters with it.
#pragma once

#include "AecBuffer.h"

class CIIRFilter {
public:
    // b: numerator of nb values, a: denominator of na values (a[0] is taken as 1).
    // A numerator of fewer than two values is not stored and the input passes unweighted;
    // a denominator of fewer than two values means no feedback part.
    CIIRFilter(const float* b, int nb, const float* a, int na);
    ~CIIRFilter() = default;

    // y[t] = sum_{j<nb} b[j] x[t-j] - sum_{1<=j<na} a[j] y[t-j]. Writes to out, or back into
    // in when out is null; returns the buffer written.
    float* Filter(float* out, float* in, int n);
    // The same into a separate output (out must not be null).
    float* Filter(float* out, const float* in, int n);
    void Reset();
    int IsValid() const { return m_bValid; }

private:
    int m_bValid;
    int m_nB;                 // stored numerator length (0: none)
    int m_nA;                 // stored denominator length (0: none)
    AecArray<float> m_pB, m_pA;
    AecArray<float> m_pX;     // circular input history, m_nB values
    AecArray<float> m_pY;     // circular output history, m_nA values
    int m_nXPos, m_nYPos;     // slot of the newest input and output
};
