/*
 * Produces shaped pseudo-random noise: GenNoise steps a shift register once per sample, writes
 * plus or minus full scale from its top bit, then filters the block in place. The register and the
 * filter history carry over between calls, so consecutive blocks join without a break.
 */
#include "CGenCNG.h"

#include <new>

const float CGenCNG::FirToPink_Bc16k[11] = {0.0058052382f, 0.013512486f, 0.039898399f, 0.072461717f,
                                            0.15772420f,   0.28580835f,  0.15772420f,  0.072461717f,
                                            0.039898399f,  0.013512486f, 0.0058052382f};
const float CGenCNG::FirToPink_Bc8k[11] = {0.0029078198f, 0.0096962266f, 0.039362710f, 0.077816561f,
                                           0.17424506f,   0.34838912f,   0.17424506f,  0.077816561f,
                                           0.039362710f,  0.0096962266f, 0.0029078198f};
const float CGenCNG::FirToPink_Ac16k[1] = {1.0f};
const float CGenCNG::FirToPink_Ac8k[1] = {1.0f};

CGenCNG::CGenCNG(int fs, float)
    : m_bValid(1),
      m_nRegister(0xFFFFF),
      m_nTapA(0x4),
      m_nTapB(0x80000),
      m_nOutMask(0x80000),
      m_nRegMask(0xFFFFF),
      m_nFeedback(1),
      m_pShape(nullptr) {
    const bool is16k = (fs == 16000);
    m_pShape = new (std::nothrow)
        CIIRFilter(is16k ? FirToPink_Bc16k : FirToPink_Bc8k, 11, is16k ? FirToPink_Ac16k : FirToPink_Ac8k, 1);
    if (m_pShape == nullptr || !m_pShape->IsValid()) m_bValid = 0;
}

CGenCNG::~CGenCNG() { delete m_pShape; }

float* CGenCNG::GenNoise(float* out, int n) {
    if (out == nullptr) return out;
    for (int i = 0; i < n; ++i) {
        out[i] = (m_nRegister & m_nOutMask) ? -32768.0f : 32767.0f;
        uint32_t fb = 0;
        if (m_nRegister & m_nTapA) fb ^= m_nFeedback;
        if (m_nRegister & m_nTapB) fb ^= m_nFeedback;
        // Feedback is the parity of the two tap bits: from 0xFFFFF both are set, fb is 0 and the
        // next state is 0xFFFFE. The start value must not be 0, since that state feeds back
        // nothing but zeros.
        m_nRegister = ((m_nRegister << 1) | fb) & m_nRegMask;
    }
    if (m_bValid) m_pShape->Filter(nullptr, out, n);
    return out;
}
