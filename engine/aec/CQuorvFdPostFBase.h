// Frequency-domain post filter: once per frame, a gain per linear frequency bin that suppresses
// stationary noise (mode 1) or residual echo and noise (mode 2, driven by the power spectrum of
// the canceller's echo estimate). Works on the compressed band scale of CQuorvBQT with a
// minimum-statistics noise estimate per input, target-absence probabilities, decision-directed
// SNRs and Wiener gains. Also holds an optional late-reverberation estimate and a speaker
// (receive-path) gain control with a sample limiter.
// Powers on the 16-bit scale squared (full scale F). Not thread-safe; owned by the time-domain
// post filter (mode 1) or the canceller (mode 2).
#pragma once

#include "AecBuffer.h"
#include "CQuorvBQT.h"
#include "CQuorvFdStatNoiseEst.h"

class CQuorvFdPostFBase {
public:
    // window W in samples (B = W/2 + 1 linear bins), hop in ms.
    CQuorvFdPostFBase(int mode, int window, int fs, float hopMs, float fullScale);
    virtual ~CQuorvFdPostFBase();

    virtual void TargetAbsentHarmEst();
    virtual void GainShapingBinS();
    virtual void GainShapingTimeS();
    virtual void GainShapingHarmS();
    virtual void GainShaping();
    // B linear-bin powers of the input and (mode 2) the reference; leaves B gains (GetGains).
    virtual void Process(const float* inputPower, const float* referencePower, float*);

    void Reset();
    int SetPostFilterMode(int mode) { m_nMode = mode; return mode; }
    int GetMode() const { return m_nMode; }
    void Set0dBLevel(float level);
    void SetNrGmin(float g);
    void SetNrGmin(float low, float mid, float high);
    void SetAcorTbrrRange(float* lower, float* upper, int n);
    void SetAcorNpCoef(float* lower, float* upper, int n);
    float GetSubbandSNRdB(float loHz, float hiHz) const;
    float GetSubbandTbrrdB(float loHz, float hiHz) const;
    float GetNoiseFloor() const;

    void EnableSpeakerGainControl(int on);
    void CalRxGain(float* x, int n);
    float GetRxGain(float* x, int n);
    void SetRxGainCoef(float loLevelDb, float hiLevelDb, float maxGainDb, float minGainDb, float riseDbPerS,
                       float fallDbPerS);
    void CalRxGainReset();

    void EnableDeReverb(int on);
    void InitDeR();
    void ResetDeR();
    void DeleteDeR();
    void SetT60InSec(float t60);

    void TargetAbsentBinEst_Stat();
    void TargetAbsentBinEst_Dyn();
    void TargetAbsentSbEst_Stat();

    const float* GetGains() const { return m_pGainLin.get(); }  // B linear-bin gains
    const float* GetBandGains() const { return m_pGainBand.get(); }
    const float* GetMinGains() const { return m_pMinGain.get(); }
    const float* GetMinGainsLinear() const { return m_pMinGainLin.get(); }
    const float* GetEchoRatioLower() const { return m_pTbrrLo.get(); }
    const float* GetEchoRatioUpper() const { return m_pTbrrHi.get(); }
    const float* GetEchoNoiseLower() const { return m_pNpLo.get(); }
    const float* GetEchoNoiseUpper() const { return m_pNpHi.get(); }
    const float* GetNoise() const { return m_pN.get(); }
    const float* GetAbsence() const { return m_pQ.get(); }
    const float* GetStaticAbsence() const { return m_pQs.get(); }
    const float* GetEchoAbsence() const { return m_pQe.get(); }
    const float* GetPresence() const { return m_pP.get(); }
    float GetRxGainValue() const { return m_fRxGain; }
    int GetBandCount() const { return m_nBands; }
    int GetLinearBins() const { return m_nBins; }
    int GetSubbandCount() const { return m_nSubbands; }
    CQuorvBQT* GetBQT() { return m_pBQT; }
    int IsValid() const { return m_bValid; }

protected:
    void TargetAbsentProbEst();
    void TargetAbsentSbEst_Dyn();
    void TotalNoiseEst();
    void LateReverbStep(const float* Z);
    void PriorPostSNREstimation();
    void UpdateGainFunc();
    void FillBySubband(float* dst, const float* values, int n) const;

    int m_bValid;
    int m_nMode;
    int m_nRate;
    int m_nWindow;          // W
    int m_nBins;            // B
    int m_nBands;           // Q
    float m_fHopMs;
    float m_fFullScale;
    float m_fP0;            // power floor
    int m_nSubbands;        // 5 at 16 kHz, 4 otherwise
    int m_pSubbandEdge[5];  // bands of 500, 1000, 2000, 4000 (and 8000) Hz
    float m_fDD;            // decision-directed factor
    float m_fNoiseBase;     // noise smoothing base
    float m_fAbsSmooth;     // absence smoothing
    float m_fStatLo, m_fStatHi;  // static absence thresholds
    int m_bNpLimit;         // echo-noise limiting on
    float m_fSbLo, m_fSbHi; // sub-band echo ratio thresholds
    float m_fSbRatio;       // smoothed sub-band echo ratio
    int m_nBand100, m_nBand300, m_nBand2k, m_nBand4k, m_nBin4k;

    CQuorvFdStatNoiseEst* m_pNoiseX;
    CQuorvFdStatNoiseEst* m_pNoiseY;
    CQuorvBQT* m_pBQT;

    AecArray<float> m_pMinGain, m_pMinGainLin;
    AecArray<float> m_pTbrrLo, m_pTbrrHi, m_pNpLo, m_pNpHi;
    AecArray<float> m_pN, m_pGammaPrev, m_pXi, m_pP, m_pQ, m_pGPrev, m_pX, m_pY, m_pEx, m_pEy, m_pQs, m_pQe,
        m_pWork, m_pGainBand;
    AecArray<float> m_pGainLin;
    AecArray<float> m_pRefLin;  // last reference power spectrum, for the speaker level in mode 2

    // Speaker gain control.
    int m_bRxOn;
    float m_fRxMaxGain, m_fRxMinGain, m_fRxGain, m_fRxRise, m_fRxFall;
    float m_fRxLoLevel, m_fRxHiLevel;
    int m_nRxFirstBin;
    float m_fRxFallSmooth, m_fRxRiseSmooth, m_fRxLevel;
    float m_fLimEnv, m_fLimGain, m_fLimit, m_fLimRelease, m_fLimAttack, m_fLimRecover;

    // De-reverberation.
    int m_bDeRevOn;
    float m_fT60;
    int m_nHopSamples;
    float m_fDecayHop;      // v^N
    float m_fDeRevSmooth;
    float m_fRho;           // direct-to-total ratio
    int m_nDeRevFrames;
    AecArray<float> m_pLate, m_pRevNoise, m_pDirect, m_pPrevZ, m_pZ;
};
