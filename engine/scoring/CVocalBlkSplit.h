// Cuts the stream of per-frame vocal features into vocal blocks: stretches of singing of at
// least about 3 s that end at a pause of at least 400 ms, or at a forced cut when the history
// is full. Inside a block it marks onset peaks of the smoothed spectral flux, classifies them
// (voiced or not, kind of onset) and groups them into zones, one per sung note onset.
//
// Units: frames of frameMs (16 ms); frame fields inside the history are history positions
// (smoothed-flux indices, H ahead of the history record they belong to); frame fields of a
// handed-out block are absolute frames of the take, held in 32 bits because a long take passes
// 32767 frames (about 9 minutes). Envelopes on the input scale.
// Threads: none; one owner (the frame scorer while note splitting is on, or the note re-timing
// run) feeds it in frame order. All buffers are allocated at construction.
#pragma once

#include <stdint.h>

#include "VocalFeature2.h"

struct VocalPeakInfo {
    int32_t nPeakFrm;      // frame of the flux peak
    int32_t nLeftFrm;      // onset bound before the peak
    int32_t nRightFrm;     // bound after the peak
    float fPeakFlux;       // smoothed flux at the peak
    float fValleyFlux;     // smallest smoothed flux since the previous block's last peak
    float fPeakEnv;        // mean envelope over up to 300 ms from the peak
    int16_t nVoiced;       // 1 voiced
    int16_t nOnsetType;    // 0 continuation .. 3 onset from silence
    int16_t nUVType;       // 0 quiet, 1 unvoiced 2000..4500 Hz, 2 above 4500 Hz,
                           // 3 below 2000 Hz or joined unvoiced onset, 9 voiced
    int32_t nVoicedStart;  // valid when voiced
    int32_t nVoicedEnd;
};

struct VocalZoneInfo {
    int32_t nStartFrm;     // absolute frames
    int32_t nEndFrm;
    int16_t nType;         // always 9
    int16_t nOnsetType;    // of the zone's first voiced peak
    int16_t nFirstPeak;    // peak indices within the block
    int16_t nLastPeak;
    int16_t nVoicedPeak;
};

struct Vocal_BlkInfo {
    int nFrmOffset;         // absolute frame of the history's first record
    VocalZoneInfo* pZone;
    int nZoneNum;
    int nNextStart;         // absolute frame where the next block starts, or the buffer's end
    VocalFeature2* pFeat;   // history records; their sixth field holds the smoothed flux
    int nBlkLen;            // last zone end - nFrmOffset + 1; 0 without zones
    VocalPeakInfo* pPeak;
    int nPeakNum;           // peaks in this block
};

class CVocalBlkSplit {
public:
    // Every caller passes (16, 8000, 3000, 400, 32768.0).
    CVocalBlkSplit(int frameMs, int maxBlockMs, int minBlockMs, int minPauseMs, float fullScale);
    ~CVocalBlkSplit();
    CVocalBlkSplit(const CVocalBlkSplit&) = delete;
    CVocalBlkSplit& operator=(const CVocalBlkSplit&) = delete;

    void Reset();
    // a clamped to [0.01, 0.1] of full scale.
    void SetMinAmp(float a);
    // r clamped to [0.5, 2.0].
    void SetMinFluxRatio(float r);
    // Appends one frame; returns 1 when a block is ready for GetBlkRgInfo, else 0.
    int VocalBlkProcess(VocalFeature2 feat);
    // After a return of 1: the finished block. Pointers stay valid until the next call.
    void GetBlkRgInfo(Vocal_BlkInfo& blk);
    // At the end of the input: whatever the buffer holds, as one last block.
    void GetLastBlkRgInfo(Vocal_BlkInfo& blk);

    // Steps of the analysis.
    float FluxFilter(float flux);
    void FindFluxPeak();
    void SrchMinMaxEnvFlux();
    void SrchLRBound_Rough();
    void CalPeakUVType();
    int FindCurrBlk0();
    int FindCurrBlk1();
    void HistoryBuffProcess();
    void RegulatePZVR(Vocal_BlkInfo& blk);
    void AnaFluxPeakZone();
    bool MemAllocate();

    // Settings and sizes, for callers and tests.
    int Capacity() const { return m_nCapacity; }
    int StartDelay() const { return m_nStartDelay; }
    int MinBlock() const { return m_nMinBlock; }
    int MinPause() const { return m_nMinPause; }
    int PeakSpacing() const { return m_nPeakSpacing; }
    int PeakCapacity() const { return m_nPeakCap; }
    float MinAmp() const { return m_fMinAmp; }
    float MinPeakFlux() const { return m_fMinPeakFlux; }
    float MinFluxRatio() const { return m_fMinFluxRatio; }
    int HistoryLength() const { return m_nHistLen; }
    int HistoryOffset() const { return m_nHistOffset; }

private:
    static const int kHalf = 8;                 // smoothing half-length H, frames
    static const int kTaps = 2 * kHalf + 1;

    float Env(int pos) const { return m_pFeat[pos - kHalf].fFrmEnv; }
    float Rel(int pos) const { return m_pFeat[pos - kHalf].fReliability; }
    float Centre(int pos) const { return m_pFeat[pos - kHalf].fSpecCentre; }
    bool Counts(int i) const { return m_pPeak[i].nVoiced || m_pPeak[i].nUVType > 1; }
    void Analyse();                            // steps 4 to 7 on the current history
    void WriteSmoothedFlux();
    void SetLastPeakFromList();

    int m_nFrameMs;
    float m_fFullScale;
    int m_nCapacity;       // history capacity, frames (625)
    int m_nStartDelay;     // frames before any analysis (312)
    int m_nMinBlock;       // frames (187)
    int m_nStep;           // frames of new input between analyses, and first-peak limit (125)
    int m_nMinPause;       // frames (25)
    int m_nPeakSpacing;    // frames (8)
    int m_nPeakCap;        // peaks (79), also zones
    float m_fMinAmp;       // input scale
    float m_fMinPeakFlux;
    float m_fMinFluxRatio;
    float m_fReplaceRatio; // a close peak replaces the last one when this many times larger

    VocalFeature2* m_pFeat;     // history records
    float* m_pFlux;             // smoothed flux per history position
    float m_fLine[kTaps];       // smoothing delay line
    float m_fWin[kTaps];        // smoothing window
    VocalPeakInfo* m_pPeak;
    VocalZoneInfo* m_pZone;

    int m_nHistLen;
    int m_nHistOffset;     // frames discarded so far
    int m_nDiscard;        // frames to discard at the next call
    int m_bBlockOut;       // a block (or a discard) is pending for the next call
    int m_nPeakNum;
    int m_nKeptPeaks;      // peaks kept from the previous block
    int m_nNewPeakStart;   // first peak found by the current analysis
    int m_nBlkEndPeak;     // the current block's peaks are 0 .. m_nBlkEndPeak - 1
    int m_nSrchStart;
    int m_nLastPeakPos;
    float m_fLastPeakVal;
};
