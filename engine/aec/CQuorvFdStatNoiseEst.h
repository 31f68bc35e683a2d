// Minimum-statistics estimator of the stationary noise of a band power spectrum: adaptively
// smoothed power, minima over eight sub-windows of 192 ms, controlled upward correction.
// Powers on the 16-bit scale (full scale F, squared). Not thread-safe; owned by the
// frequency-domain post filter.
#pragma once

#include "AecBuffer.h"

class CQuorvFdStatNoiseEst {
public:
    CQuorvFdStatNoiseEst(int bands, float hopMs, float fullScale);
    ~CQuorvFdStatNoiseEst() = default;

    void Reset();
    void Process(const float* bands);    // one frame of Q band powers
    void MSNoiseEst(const float* bands);  // the minimum-statistics step
    void InitBuff(const float* bands);
    void SetPowerFloor(float p) { m_fPowerFloor = p; }

    const float* GetSmoothedPower() const { return m_pP.get(); }  // P
    const float* GetNoise() const { return m_pN.get(); }          // N
    const float* GetRatio() const { return m_pR.get(); }          // R = P / N
    int IsValid() const { return m_bValid; }

private:
    static constexpr int kSubWindows = 8;
    static constexpr int kFirstBand = 3;

    int m_bValid;
    int m_bFirstFrame;
    int m_nBands;            // Q
    float m_fHopMs;
    AecArray<float> m_pP, m_pR, m_pN;
    float m_fAlphaMax;       // largest smoothing factor
    float m_fAlphaC;         // smoothing correction
    int m_nSubWinLen;        // frames per sub-window
    AecArray<float> m_pMin;  // kSubWindows x Q minima
    int m_nCurSubWin;
    int m_nFrameCounter;
    float m_fPowerFloor;
    AecArray<int> m_pNewMin, m_pLocalMin;
};
