// Acoustic echo canceller for one microphone and one reference (the backing track as played).
// Per 16 ms frame: aligns the reference through a delay line, detects reference activity,
// steers the NLMS filter's normalisation from the long-term reference/microphone energy ratio,
// pre-emphasises, subtracts the modelled echo, checks the filter for divergence, de-emphasises
// and runs the residual-echo post filter (and an optional transmit gain control).
// Samples on the 16-bit scale of `fullScale`; delays in samples at the working rate.
// Not thread-safe: driven from the session's one thread; nothing is allocated per frame.
#pragma once

#include "AecBuffer.h"
#include "CAecFdPostF.h"
#include "CCnrProcessFrmWork.h"
#include "CTdBNlmsVStepBase.h"
#include "QuorvaneTdVAD.h"

enum ENlmsMode { NLMS_MODE_DEFAULT = 0, NLMS_MODE_SMALL_WEIGHT = 1 };

class CAecApp : public CCnrProcessFrmWork {
public:
    CAecApp(int fs, float filterMs, float windowMs, float hopMs, float fullScale);
    ~CAecApp() override;

    // The frame loop with the per-call reference delay (samples). out may equal mic.
    int Process(int n, float* out, const float* mic, const float* ref, float*, int delay);
    // The framework loop with the fixed alignment.
    int Process(int n, float* out, const float* mic, const float* ref, const float* third);
    void FrameProcess(float* out, float* mic, float* ref, float*) override;

    void SetMaxDelay(int samples);
    void SetAligmentOptional(int samples);
    void SetAligmentOptional(int delay, const float* ref);
    int SetPostFilterMode(int mode);
    void Aec_SetMode(ENlmsMode mode);
    void Reset();
    void AEC_CheckValid();

    int GetMaxDelay() const { return m_nMaxDelay; }
    float GetEnergyRatio() const { return m_fEnergyRatio; }
    int GetActiveFrames() const { return m_nActiveFrames; }
    float GetWeightCeiling() const { return m_fWeightCeiling; }
    const float* GetAlignedRef() const { return m_pEchoBuf.get() + m_nHop; }
    const float* GetEchoEstimate() const { return m_pEchoBuf.get(); }
    CTdBNlmsVStepBase* GetFilter() { return m_pNlms; }
    QuorvaneTdVAD* GetVad() { return m_pVad; }
    CAecFdPostF* GetFdPostF() { return m_pFdPostF; }
    float GetTxGain() const { return m_fTxGain; }

protected:
    void FrameProcessWithAligment(float* out, float* mic, const float* ref, int delay);
    void FrameProcess2(float* out, float* mic, float* ref, int flag);
    void Vad(float* flags, const float* ref, const float* mic, int n);
    void AEC_TxGainCtrl(float* out, int n);

    QuorvaneTdVAD* m_pVad;
    CTdBNlmsVStepBase* m_pNlms;
    float* m_pCoef;               // the filter's coefficients
    int m_nDivergePeriod;         // updates before a divergence check
    int m_nDivergeRearm;          // update count after a check that found none
    float m_fRefEnergySum, m_fMicEnergySum;
    int m_nActiveFrames;
    float m_fEnergyRatio;         // reference / microphone energy
    float m_fWeightCeiling;
    float m_fPreRef, m_fPreMic;   // pre-emphasis states (previous input)
    float m_fDeOut, m_fDeEcho;    // de-emphasis states (previous output)
    AecArray<float> m_pEchoBuf;   // 2H: echo estimate, then the aligned reference
    int m_nFixedAlign;            // samples of fixed reference delay (framework path)
    AecArray<float> m_pDelayLine; // ring of m_nLineLen samples
    int m_nLineLen;
    int m_nWritePos, m_nFrameStart, m_nReadPos;
    int m_nMaxDelay;              // samples
    CAecFdPostF* m_pFdPostF;

    // Transmit gain control and gate (no operation switches them on).
    int m_bTxGainOn;
    float m_fLoudRef;             // reference envelope above which the gain drops to its floor
    float m_fGainFloorMin, m_fGainFloorMax;
    float m_fErleLo, m_fErleHi;   // dB
    float m_fMicEnergy, m_fOutEnergy;
    float m_fErle;                // smoothed echo-return-loss enhancement, dB
    float m_fTxGain;
    float m_fRiseSlow, m_fRiseFast;  // per-frame rises of 6 and 20 dB/s
    int m_bGateOn;
    float m_fGateLevel, m_fGateGain;
    float m_fSmoothedPeak;
};
