// Measures how far the reference (backing track as played) lags in the microphone signal.
// Coarse search on band-passed signals decimated to 2 kHz, then a fine search at the working
// rate around the coarse peak; eleven accepted window estimates give a median, which is
// latched until the search is enabled again. Samples on the 16-bit scale of `fullScale`;
// delays in samples at the working rate. Not thread-safe; owned by the echo-canceller interface.
#pragma once

#include "AecBuffer.h"
#include "CIIRFilter.h"

class CEstDelay {
public:
    // fs working rate, maxDelayMs search maximum, frameMs frame length, fullScale.
    CEstDelay(int fs, float maxDelayMs, float frameMs, float fullScale);
    ~CEstDelay();

    // Starts a new search over max(0, centre - |range|) .. centre + |range| ms.
    void EnableEstDelay(int enable, float centreMs, float rangeMs);
    void SetMaxDelayInMs(float ms);
    // Clears the search (delay -1); keeps the latch.
    void Reset();

    // Collects blocks of any length into frames; returns the latched delay or -1.
    int EstDelay(const float* mic, const float* ref, int n);
    // Exactly one frame of N samples, no accumulation.
    void EstDelay(const float* mic, const float* ref);
    // One frame through the search without latching; returns the delay.
    int CalDelay(const float* ref, const float* mic, int n);
    // 1 when every whole block of blockLen samples has mean power at or above the quiet threshold.
    int Vad(const float* x, int len, int blockLen) const;
    // out[i-start] = similarity of x from sample i with y over len samples, for start <= i < end;
    // peak = start + index of the first maximum; returns the maximum.
    float ComCorr(const float* x, const float* y, int start, int end, int len, float* out, int& peak) const;
    // Median decision once eleven estimates are stored.
    void DelayConfirm();

    int GetDelay() const { return m_nDelay; }
    int IsLatched() const { return m_bLatched; }
    int GetFrameLen() const { return m_nFrameLen; }
    int GetEstimateCount() const { return m_nEstCount; }
    int IsValid() const { return m_bValid; }

    static const float IIR_Bp_16kTo4k_Bc[5];
    static const float IIR_Bp_16kTo4k_Ac[5];
    static const float IIR_Bp_8kTo4k_Bc[5];
    static const float IIR_Bp_8kTo4k_Ac[5];

private:
    static constexpr int kEstimates = 11;     // estimates per decision
    static constexpr int kCoarseWindow = 256; // W, samples at 2 kHz (128 ms)
    static constexpr int kQuietBlock = 128;   // coarse samples per quiet-test block

    void SrcAndPrepareBuf(const float* ref, const float* mic);
    void CalDelay();
    void AllocAreas();
    float Similarity(const float* x, const float* y, int len) const;
    int IsQuiet(const float* x, int len) const;  // mean power below the quiet threshold

    int m_bValid;
    int m_nFrameLen;        // N, samples per frame at fs
    int m_nRate;            // fs
    float m_fFullScale;
    float m_fPowerFloor;    // smallest denominator of the similarity
    float m_fQuietThr;      // mean power below which a block is quiet
    float m_fMaxDelayMs, m_fMinDelayMs;
    int m_nDecim;           // D = fs / 2000
    int m_bFiltering;       // fs != 2000
    int m_nCoarseFrame;     // n, coarse samples per frame (32)
    int m_nFramesPerWin;    // W / n
    int m_nCoarseMax, m_nCoarseMin;  // M, m in coarse samples
    int m_nPhase;           // M mod n
    int m_nFineWin;         // D * W
    int m_nFineMax, m_nFineMin;
    int m_nHalfWidth;       // 2 D
    float m_fAcceptThr;     // coarse peak needed for a fine search
    int m_nDelay;           // latched result, -1 while unknown
    int m_bEnabled, m_bLatched;

    // Coarse area.
    AecArray<float> m_pMicWin, m_pRefWin, m_pRefHist, m_pSim;
    // Fine area.
    AecArray<float> m_pMicWinF, m_pRefWinF, m_pRefHistF, m_pSimF, m_pResults;
    // Band-pass outputs.
    AecArray<float> m_pFiltRef, m_pFiltMic;
    // Frame accumulators.
    AecArray<float> m_pAccMic, m_pAccRef;
    int m_nAccFill;

    CIIRFilter* m_pBpRef;
    CIIRFilter* m_pBpMic;

    int m_nEstCount;        // accepted estimates stored
    int m_nFillCount;       // coarse samples of history collected
    int m_nFrameCount;      // frames of the current window
    int m_bWindowReady;
    int m_nSlot;            // current frame slot within the windows (frame index)
    int m_nHistPos;         // coarse history write position
    int m_nHistPosF;        // fine history write position
};
