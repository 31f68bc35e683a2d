// Sentence onset alignment of a lyric take: follows the sung vocal features frame by frame
// and, once a whole sentence plus a margin has arrived, finds the sung flux peak zones, builds
// a reference onset curve from the sentence's word times, estimates the singer's group delay
// by cross-correlation and aligns reference and sung curves along a dynamic-programming path
// limited to +-30 frames. The path gives every entry of the sentence a sung onset frame, which
// the zones and the voicing then refine at the first word, the separator and the pauses.
//
// Units: frames of frameMs (16 ms). Onsets are frames relative to the sentence's window start;
// the window start itself is an absolute frame counted by calls. Envelopes on the input scale.
// Threads: none; one aligner per lyric take, owned by the frame scorer and fed from its thread.
// The caller's lyric list must outlive the aligner. Every buffer is allocated at construction;
// VocalSentProcess and GetSentencInfo allocate nothing.
#pragma once

#include <stdint.h>

#include "CFluxPeakZoneAna.h"
#include "SvRecords.h"
#include "VocalFeature2.h"

// One aligned sentence as GetSentencInfo hands it out. The pointers stay the aligner's and
// are valid until the next VocalSentProcess call.
struct Stru_SentenceInfo {
    int nFirstEntry;            // index of the sentence's first lyric entry
    int nSepEntry;              // index of its separator (or the list's last entry)
    RefLyricInfo* pLyric;       // the lyric list
    int32_t* pOnset;            // pairs per entry from the first: [0] the onset frame, [1] unused
    int nWinStart;              // absolute frame of the window start
    int nMatchEnd;              // end of the match, frames from the window start
    VocalFeature2* pFeat;       // the buffered records, from the window start
    float* pFlux;               // smoothed flux of those records (filter delay removed)
    FluxPeakZoneInfo* pZone;    // zones from the first one the match uses
    int nZoneNum;
};

class CVocalSentAna {
public:
    // The frame scorer passes (its lyric list, the entry count, 16, 400, 32768.0, 0).
    CVocalSentAna(RefLyricInfo* lyr, int count, int frameMs, int maxDelayMs, float fullScale,
                  int useKind0);
    ~CVocalSentAna();
    CVocalSentAna(const CVocalSentAna&) = delete;
    CVocalSentAna& operator=(const CVocalSentAna&) = delete;

    // One frame's features. Returns the sentence index on the frame that completes its
    // analysis, else -1 (always -1 once the last sentence is done).
    int VocalSentProcess(VocalFeature2 feat);
    // After a non-negative return: the aligned sentence, with the onsets refined.
    void GetSentencInfo(Stru_SentenceInfo& info);
    // Back to the state after construction.
    void Reset();

    // Steps of the analysis.
    float FluxFilter(float flux);
    void SentenceAna();
    void CalSentStdRegFluxVector();
    void EstimateGroupDelay();
    void DP_SentenceMatch();
    void DP_Reg();
    int MinOf3Path(float* three);
    void MatchLrcPZInfo(Stru_SentenceInfo& info);

    // Settings, running state and results, for callers and tests.
    int MaxDelay() const { return m_nMaxDelay; }
    int MinDelay() const { return m_nMinDelay; }
    int PreRoll() const { return m_nPreRoll; }
    int Margin() const { return m_nMargin; }
    int BufferLength() const { return m_nBufLen; }
    int SentenceCount() const { return m_nSentCount; }
    int MaxSentenceEntries() const { return m_nMaxEntries; }
    int State() const { return m_nState; }
    int FrameCount() const { return m_nFrameCnt; }
    int SentenceIndex() const { return m_nSentIdx; }
    int FirstEntry() const { return m_nFirst; }
    int SepEntry() const { return m_nSep; }
    int StartFrame() const { return m_nStartFrm; }
    int EndFrame() const { return m_nEndFrm; }
    int TailEndFrame() const { return m_nTailEnd; }
    int WindowStart() const { return m_nWinStart; }
    int BufferedFrames() const { return m_nBuffered; }
    float GroupDelayEstimate() const { return m_fDelay; }
    int GroupDelayWeight() const { return m_nDelayWeight; }
    int GroupDelay() const { return m_nGroupDelay; }
    int ZoneCount() const { return m_nZoneNum; }
    const FluxPeakZoneInfo* Zones() const { return m_pZone; }
    const float* ReferenceCurve() const { return m_pRefCurve; }
    const float* SungCurve() const { return m_pSungCurve; }
    int SungLength() const { return m_nSungLen; }
    int Onset(int k) const { return m_pOnset[2 * k]; }

private:
    static const int kHalfSmooth = 4;              // smoothing half-length, frames
    static const int kTaps = 2 * kHalfSmooth + 1;
    static const int kBump = 2;                    // bump half-width M, frames
    static const int kLagHalf = 30;
    static const int kCols = 2 * kLagHalf + 1;

    uint32_t Time(int k) const { return LyricTime(m_pLyr[k]); }
    uint32_t Kind(int k) const { return LyricKind(m_pLyr[k]); }
    // The separator of the sentence whose entries are searched from `from` on.
    int FindSeparator(int from) const;
    void SetSentence(int first, int sep);
    // Sung curve value at k; 0 outside the filled part.
    float Sung(int k) const { return k >= 0 && k < m_nSungLen ? m_pSungCurve[k] : 0.0f; }
    bool Quiet(int frame, float envLimit) const;
    float& Cost(int r, int c) { return m_pCost[r * kCols + c]; }
    int16_t& Choice(int r, int c) { return m_pChoice[r * kCols + c]; }
    int32_t& OnsetRef(int k) { return m_pOnset[2 * k]; }
    bool MemAllocate();
    void MemFree();

    RefLyricInfo* m_pLyr;      // borrowed
    int m_nCount;
    int m_nFrameMs;
    [[maybe_unused]] float m_fFullScale;
    float m_fW0;               // weight of kind-0 entries

    int m_nMaxDelay;           // D, frames (26)
    int m_nMinDelay;           // lowest delay tried, frames (-10)
    int m_nPreRoll;            // P, frames (18)
    int m_nMargin;             // Q, frames (56)
    int m_nLongest;            // longest sentence, frames + 1
    int m_nBufLen;             // longest + Q + P
    int m_nSentCount;
    int m_nMaxEntries;         // entries of the largest sentence, separator included
    int m_nZoneCap;

    float m_fWin[kTaps];       // raised-cosine smoothing window
    float m_fLine[kTaps];      // smoothing delay line, newest last

    CFluxPeakZoneAna* m_pZoneAna;
    VocalFeature2* m_pFeat;    // buffered records
    float* m_pFlux;            // their smoothed flux
    float* m_pRefCurve;
    float* m_pSungCurve;
    FluxPeakZoneInfo* m_pZone;
    float* m_pCost;            // buffer length x 61
    int16_t* m_pChoice;        // buffer length x 61
    int16_t* m_pPathRow;
    int16_t* m_pPathCol;
    int m_nPathCap;
    int32_t* m_pOnset;         // two per entry of the largest sentence

    // Running state.
    int m_nFrameCnt;           // calls so far
    int m_nSentIdx;
    int m_nFirst;
    int m_nSep;
    int m_nStartFrm;
    int m_nEndFrm;
    int m_nTailEnd;
    int m_nWinStart;           // absolute, may be negative for an early first sentence
    int m_nBufFirst;           // call count of the first buffered record
    int m_nBuffered;
    int m_nState;              // 0 collecting, 1 just analysed, 2 finished
    float m_fDelay;            // group delay estimate, frames
    int m_nDelayWeight;        // at most 20
    int m_nGroupDelay;         // G of the last analysis

    // Results of the last analysis.
    int m_nZoneNum;
    int m_nSungLen;
    int m_nRows;               // Ns
    int m_nPathLen;
    float m_fZoneFlux;         // Fz
    float m_fZoneEnv;          // Ez
};
