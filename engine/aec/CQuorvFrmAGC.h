// One automatic gain control stage working on frames of one hop. The analog kind (0) only
// proposes a gain for the microphone hardware; the digital kind (1) scales the frame towards a
// target level, adapting only as far as the signal-present probability allows.
// Samples on the 16-bit scale of `fullScale`; gains linear. Not thread-safe; owned by CAgcBase.
#pragma once

#include "AecBuffer.h"

class CQuorvFrmAGC {
public:
    CQuorvFrmAGC(int fs, int kind, float hopMs, float fullScale);
    ~CQuorvFrmAGC() = default;

    void Reset();
    void SetAGCOption(int enabled, float targetDb, float rangeDb, float minGainDb, float maxGainDb, float fullScale);
    void SetAGCRate(float riseDbPerS, float fallDbPerS);
    void SetFrmSignalExistProb(float p);
    void GetAGCGain(float& gain) const { gain = m_fGain; }
    void FrmAGCProcess(float* frame);  // one frame of N samples

    float GetUpperThreshold() const { return m_fUpper; }
    float GetLowerThreshold() const { return m_fLower; }
    float GetPeakEnvelope() const { return m_fPeakEnv; }
    int GetFrameLen() const { return m_nFrameLen; }
    int IsValid() const { return m_bValid; }

private:
    int m_bValid;
    int m_nKind;             // 0 analog, 1 digital
    int m_nFrameLen;         // N
    int m_bEnabled;
    float m_fTargetDb, m_fRangeDb;
    float m_fUpper, m_fLower;  // level thresholds on the envelope peak
    float m_fMinGain, m_fMaxGain;
    float m_fFullScale;
    float m_fHopMs;
    float m_fRise, m_fFall;  // per-frame gain steps
    float m_fGain;
    float m_fProb;           // signal-present probability 0..1
    float m_fEnv, m_fPeakEnv;
    float m_fRelease, m_fAttack;  // per-sample envelope factors
    AecArray<float> m_pMag;  // |x| of the frame
};
