/*
 * Replaces the base post filter's limits with five-entry residual-echo presets, applied only after
 * the base has constructed successfully and followed by a reset.
 */
#include "CAecFdPostF.h"

CAecFdPostF::CAecFdPostF(int mode, int window, int fs, float hopMs, float fullScale)
    : CQuorvFdPostFBase(mode, window, fs, hopMs, fullScale) {
    if (!m_bValid) return;
    SetTBRR();
    float lower[5] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    float upper[5] = {4.0f, 4.0f, 4.0f, 4.0f, 4.0f};
    SetAcorNpCoef(lower, upper, 5);
    m_bNpLimit = 1;
    Reset();
}

void CAecFdPostF::SetTBRR() {
    float lower[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float upper[5] = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    SetAcorTbrrRange(lower, upper, 5);
    m_fSbLo = 0.1f;
    m_fSbHi = 1.41f;
    m_fSbRatio = 0.1f;
}

void CAecFdPostF::SetNrMode(int on) {
    float lower[5], upper[5];
    for (int i = 0; i < 5; ++i) {
        // Switching on raises the lower limit from the constructor's 0.2 to 1.0 in all five
        // entries; the upper stays 4.0.
        lower[i] = on ? 1.0f : 0.2f;
        upper[i] = 4.0f;
    }
    SetAcorNpCoef(lower, upper, 5);
    m_bNpLimit = 1;
}
