// FIR filter whose delay line is a ring buffer, with coefficient update for adaptive use.
// Coefficient 0 weights the newest sample. Not thread-safe; owned by the NLMS filter.
#pragma once

#include "AecBuffer.h"

class CAdaptFIRWithCB {
public:
    explicit CAdaptFIRWithCB(int taps);
    ~CAdaptFIRWithCB() = default;

    void Write(float x);          // stores the newest sample
    float Read(float* x);         // takes the oldest sample (into *x when given), keeping the ring in step
    float Filter() const;         // sum_k c[k] x[t-k]
    void UpdateCoef(float s);     // c[k] += s x[t-k]
    void Reset();
    int DivergeCheck() const;     // non-zero when the tail half outweighs half the head half
    float* GetCoef() { return m_pCoef.get(); }
    int GetTaps() const { return m_nTaps; }
    int IsValid() const { return m_bValid; }

private:
    int m_bValid;
    int m_nTaps;
    AecArray<float> m_pLine;   // delay line, m_nTaps samples
    AecArray<float> m_pCoef;   // coefficients, m_nTaps values
    int m_nWrite;              // slot the next sample goes to
    int m_nRead;               // slot of the oldest sample
};
