// FIR filter whose delay line is a ring buffer, with coefficient update for adaptive use.
// Coefficient 0 weights the newest sample. Not thread-safe; owned by the NLMS filter.
//
// The ring is kept newest first and mirrored (every sample stored twice, one ring length
// apart), so the taps' samples always lie in one straight run beside the coefficients and the
// loops over them vectorise. The ring holds one sample more than the taps, so the window of
// the sample before the newest stays whole: an update with it and the next output can share
// one pass over the taps. Sums over the taps run in kLanes interleaved partial sums (the last
// L % kLanes taps in one more), combined pairwise at the end: the same order on every target,
// with or without vector units, so the result differs from a one-tap-at-a-time sum only by
// float rounding.
#pragma once

#include "AecBuffer.h"

class CAdaptFIRWithCB {
public:
    static constexpr int kLanes = 16;

    explicit CAdaptFIRWithCB(int taps);
    ~CAdaptFIRWithCB() = default;

    void Write(float x);          // stores the newest sample, dropping the oldest
    float Read(float* x);         // the oldest sample of the taps (into *x when given)
    float Filter() const;         // sum_k c[k] x[t-k]
    void UpdateCoef(float s);     // c[k] += s x[t-k]
    // UpdateCoef(s), Write(x), then Filter(), in one pass over the taps.
    float UpdateWriteFilter(float s, float x);
    void Reset();
    int DivergeCheck() const;     // non-zero when the tail half outweighs half the head half
    float* GetCoef() { return m_pCoef.get(); }
    int GetTaps() const { return m_nTaps; }
    int IsValid() const { return m_bValid; }

private:
    const float* Window() const { return m_pLine.get() + m_nNewest; }  // x[t - k] at k

    int m_bValid;
    int m_nTaps;               // L
    int m_nRing;               // L + 1 slots
    AecArray<float> m_pLine;   // 2 * m_nRing: the ring, then its mirror
    AecArray<float> m_pCoef;   // coefficients, m_nTaps values
    int m_nNewest;             // slot of the newest sample; the slots after it hold older ones
};
