// Time-domain block NLMS filter that models the echo path from the reference to the microphone.
// Per sample: predicts the echo, subtracts it, and takes a normalised LMS step gated by the
// step-control array (the canceller writes its activity flags there). Samples on the 16-bit
// scale of `fullScale`. Not thread-safe; owned by the canceller.
#pragma once

#include "AecBuffer.h"
#include "CAdaptFIRWithCB.h"

class CTdBNlmsVStepBase {
public:
    // taps = min(1024, filterMs at fs); block length B = blockMs at fs.
    CTdBNlmsVStepBase(int fs, float filterMs, float blockMs, float fullScale);
    virtual ~CTdBNlmsVStepBase();

    // Hook run before each block on the step-control array; does nothing here.
    virtual void UpdateStepCtrlFactor(float* stepCtrl, const float* ref, const float* mic, int n);

    // err = mic - echo estimate, echo receives the estimate. The gates cover B samples;
    // samples beyond them are filtered but never update the coefficients.
    void Process(const float* ref, const float* mic, float* err, float* echo, int n);
    void SetSpeedPara(float mu, float weight, int interval);
    // Non-zero: also clears the delay line and coefficients.
    void Reset(int resetFir);
    void SetFilterCoef(const float* c, int n);
    void SetStepCtrlFactor(const float* v, int n);
    void SetStepCtrlFactor(float v);

    float* GetStepCtrlFactor() { return m_pStepCtrl.get(); }
    float* GetCoef() { return m_pCoef; }
    CAdaptFIRWithCB* GetFIR() { return m_pFir; }
    int GetTaps() const { return m_nTaps; }
    int GetBlockLen() const { return m_nBlock; }
    int GetUpdateCount() const { return m_nUpdateCount; }
    void SetUpdateCount(int n) { m_nUpdateCount = n; }
    float GetMu() const { return m_fMu; }
    float GetWeight() const { return m_fWeight; }
    int GetInterval() const { return m_nInterval; }
    float GetRefPower() const { return m_fPx; }
    float GetErrPower() const { return m_fPe; }
    int IsValid() const { return m_bValid; }

private:
    int m_bValid;
    int m_nTaps;               // L
    int m_nRate;               // Hz
    float m_fFullScale;
    CAdaptFIRWithCB* m_pFir;
    float* m_pCoef;            // view of the FIR's coefficients
    int m_nBlock;              // B, samples per block
    AecArray<float> m_pStepCtrl;  // B per-sample gates/scales of the update
    float m_fDenom;            // denominator of the last update
    float m_fPowerFloor;       // F^2 * 1e-5
    float m_fPx, m_fPe;        // smoothed reference and error power
    float m_fAlpha;            // power smoothing factor per sample
    float m_fMu;               // step size
    float m_fWeight;           // error-power weight of the denominator
    int m_nInterval;           // samples between updates
    int m_nUpdateCount;        // updates since reset
    int m_nSampleCount;
    int m_bRefilter;           // recompute the output with the updated coefficients
};
