// Comfort-noise generator: a 20-bit maximal-length shift register (x^20 + x^3 + 1) giving
// full-scale binary noise, tinted towards pink by an 11-tap FIR. Output on the 16-bit scale
// (+-32768 before shaping); the framework scales it before adding it.
// Not thread-safe; owned by the frame framework.
#pragma once

#include <cstdint>

#include "CIIRFilter.h"

class CGenCNG {
public:
    CGenCNG(int fs, float fullScale);
    ~CGenCNG();

    float* GenNoise(float* out, int n);  // n shaped samples; returns out

    uint32_t GetRegister() const { return m_nRegister; }
    int IsValid() const { return m_bValid; }

    static const float FirToPink_Bc16k[11];
    static const float FirToPink_Bc8k[11];
    static const float FirToPink_Ac16k[1];
    static const float FirToPink_Ac8k[1];

private:
    int m_bValid;
    uint32_t m_nRegister;
    uint32_t m_nTapA, m_nTapB;   // bits fed back (taps 3 and 20)
    uint32_t m_nOutMask;         // bit that decides the output sign
    uint32_t m_nRegMask;         // 20 bits
    uint32_t m_nFeedback;        // value each set tap contributes
    CIIRFilter* m_pShape;
};
