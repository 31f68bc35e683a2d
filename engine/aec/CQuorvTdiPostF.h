// Time-domain wrapper of the frequency-domain post filter: windows overlapping 32 ms frames of
// the canceller's error signal (and, in mode 2, of its echo estimate), transforms them, applies
// the per-bin gains of the frequency-domain filter and resynthesises by overlap-add.
// Mode 0 copies its input, 1 is noise reduction, 2 residual-echo and noise reduction; modes 1
// and 2 delay the signal by the window overlap (16 ms with 16 ms hops).
// Samples on the 16-bit scale of `fullScale`. Not thread-safe; owned by the frame framework.
// The mode-1 filter is created and owned here; a filter handed in with SetFdPostF stays owned
// by whoever handed it in (the canceller).
#pragma once

#include "AecBuffer.h"
#include "CQuorvFdPostFBase.h"

class CQuorvTdiPostF {
public:
    CQuorvTdiPostF(int mode, int fs, float hopMs, float fullScale);
    ~CQuorvTdiPostF();

    // One hop of H samples; ref (mode 2 only) is the echo estimate. out may equal in.
    int Process(float* out, const float* in, const float* ref, float*);
    // The same from spectra of B bins (RealFFT layout); the reference spectra in mode 2 only.
    int Process(float* out, const float* re, const float* im, const float* refRe, const float* refIm);
    void SetMaxNR(float dB);
    void EnableOutputData(int on);
    void OutputData();
    void Reset();

    int SetPostFilterMode(int mode) { m_nMode = mode; return mode; }
    int GetMode() const { return m_nMode; }
    void SetFdPostF(CQuorvFdPostFBase* filter);  // not owned
    CQuorvFdPostFBase* GetFdPostF() { return m_pFd; }
    float GetFloorGain() const { return m_fFloorGain; }
    int GetWindow() const { return m_nWindow; }
    int GetHop() const { return m_nHop; }
    const float* GetOutputRe() const { return m_pOutRe.get(); }
    const float* GetOutputIm() const { return m_pOutIm.get(); }
    int IsValid() const { return m_bValid; }

private:
    void Synthesise(float* out);  // steps after the gains are known

    int m_bValid;
    int m_nMode;
    CQuorvFdPostFBase* m_pFd;
    int m_bOwnsFd;
    float m_fFullScale;
    int m_nRate;
    int m_nWindow;   // W, 32 ms
    int m_nHop;      // H
    int m_nBins;     // W/2 + 1
    int m_nOverlap;  // W - H
    AecArray<float> m_pWin;                  // analysis and synthesis window, W values
    AecArray<float> m_pInTail, m_pRefTail;   // O samples of the previous frames
    AecArray<float> m_pOutTail;              // O samples still to be added to later output
    AecArray<float> m_pRe, m_pIm;            // input frame / spectrum, W each
    AecArray<float> m_pRefRe, m_pRefIm;      // reference frame / spectrum, W each
    AecArray<float> m_pInPow, m_pRefPow;     // B powers each
    float m_fFloorGain;
    int m_bOutputData;
    AecArray<float> m_pOutRe, m_pOutIm;      // copies of the input spectrum, B each
};
