// Per-frame vocal features of the singer's voice: harmonic-sum pitch, voicing reliability,
// spectral energy fluxes, amplitude envelope and spectral centre, collected in batches whose
// pitches are replaced by the frequency-domain tracker's smoothed path once complete.
//
// Units: input samples at scale `fullScale` (32768), one hop per call; pitch and centre in Hz;
// envelope on the input scale. Threads: none; one owner (the frame scorer or the note
// re-timing run) calls it from one thread, frames in time order. All buffers are allocated at
// construction; GetVocFeat_RT allocates nothing.
#pragma once

#include "CFdPitchTracker.h"
#include "VocalFeature2.h"

// Frames per feature batch (30); the frame scorer passes it to the extractor and reads the
// batch in steps of this many frames.
extern int g_nMacroFrmNum;

class CVocalFeatureExtract {
public:
    // semitoneLow/High relative to g_fA4, clamped to -29..12; macroFrames the batch length.
    CVocalFeatureExtract(int fs, float frameMs, float fullScale, int semitoneLow, int semitoneHigh,
                         int macroFrames);
    ~CVocalFeatureExtract();
    CVocalFeatureExtract(const CVocalFeatureExtract&) = delete;
    CVocalFeatureExtract& operator=(const CVocalFeatureExtract&) = delete;

    // Consumes one hop of `in`. Returns -1 when not valid, 1 when this frame completed a batch
    // (read m_pMacroFeat before the next call), else 0. specOut (2N floats: magnitudes of bins
    // 0..N/2 then the imaginary buffer) and frameOut (N pre-filtered, unwindowed samples) may be
    // null.
    int GetVocFeat_RT(float* in, VocalFeature2& feat, float* specOut, float* frameOut);
    void Reset();

    // The steps of GetVocFeat_RT.
    void PreProcessIndata(float* in, float* frameOut);
    float PreFilter(float x);
    float GetReliablity(float& f0);
    float GetFrmEnv();
    float GetSpecEneFlux(float& maxFlux);
    float GetSpecCentre();
    void RegulatePitch(VocalFeature2 feat);
    bool MemoryAlloc();
    void MemoryDelete();

    bool IsValid() const { return m_bValid != 0; }
    int HopSize() const { return m_nHop; }
    int FftSize() const { return m_nFft; }
    int BatchLength() const { return m_nMacroFrmNum; }
    int BandLow() const { return m_nKLo; }
    int BandMid() const { return m_nKMid; }
    int BandHigh() const { return m_nKHi; }
    int CentreFirstBin() const;
    float RegulatedPitch() const { return m_fRegPitch; }
    CFdPitchTracker* Tracker() { return m_pTracker; }

    VocalFeature2* m_pMacroFeat;  // the batch, m_nMacroFrmNum records in frame order
    int m_nMacroFrmNum;

private:
    static double MeanAsinh(const float* mag, int lo, int hi, float scale);

    int m_bValid;
    int m_nFs;              // Hz
    int m_nHop;             // samples per hop
    int m_nFft;             // analysis window N
    int m_nOverlap;         // N - hop
    float m_fFullScale;     // A
    float m_fCorrFloor;     // A^2 * 1e-6
    float m_fSpecFloor;     // A * 0.001
    float m_fMin;           // lowest pitch candidate, Hz
    float m_fC0, m_fC1;     // pre-filter coefficients
    CFdPitchTracker* m_pTracker;

    float* m_pBlock;        // one allocation for the buffers below
    float* m_pWindow;       // Hamming window (N)
    float* m_pSpec;         // frame, then magnitudes (N)
    float* m_pImag;         // imaginary parts (N)
    float* m_pRaw;          // pre-filtered, unwindowed frame (N)
    float* m_pHistory;      // last overlap samples of the previous frame

    int m_nFill;            // records in the batch
    int m_nCursor;          // next batch record

    // Running state (Reset).
    int m_nCorrLen;         // fs / 50 samples
    float m_fAttack;        // envelope coefficient while rising
    float m_fRelease;       // envelope coefficient while falling
    float m_fEnvState;
    int m_nKLo, m_nKMid, m_nKHi;  // flux band bins
    double m_dPrevLow;      // previous low-band mean
    double m_dPrevHigh;     // previous high-band mean

    // Pre-filter state (kept across Reset).
    float m_fPrevIn, m_fPrevOut;

    // Pitch hold.
    float m_fHeldPitch, m_fRegPitch;  // Hz
    float m_fNoise, m_fVoiced;        // input scale
    float m_fNoiseSmooth, m_fVoicedSmooth;
    int m_bFirstVoiced;
    int m_nVoicedRun;       // consecutive frames with reliability >= 0.8
};
