// Frequency-domain pitch tracker of the vocal feature extractor.
//
// Scores a quarter-tone grid of candidates by weighted harmonic summation over one frame's
// magnitude spectrum, keeps the best candidate of each group (the candidates between two
// successive FFT bin frequencies), and follows the best group by a dynamic-programming search
// that may move one group per frame. Every batch of M frames the path is traced back, giving
// the smoothed pitch of the batch's frames.
//
// Units: frequencies in Hz; magnitudes on the caller's scale. Threads: none of its own; one
// owner (CVocalFeatureExtract) calls it from one thread. All tables are allocated once at
// construction; GetPitch allocates nothing.
#pragma once

#include <stdint.h>

class CFdPitchTracker {
public:
    // fs in Hz, N the FFT length, fmin the lowest candidate (Hz), semitones the range asked for,
    // batchFrames the batch length M (at least 1).
    CFdPitchTracker(int fs, int N, float fmin, int semitones, int batchFrames);
    ~CFdPitchTracker();
    CFdPitchTracker(const CFdPitchTracker&) = delete;
    CFdPitchTracker& operator=(const CFdPitchTracker&) = delete;

    // mag: magnitudes of bins 0..N/2 of one windowed frame. f0 receives the frame's pitch (Hz).
    // Returns 1 when this frame completed a batch (m_pPathF0 then holds its M pitches in frame
    // order), else 0.
    int GetPitch(float* mag, float& f0);
    void Reset();
    int ResetDP();
    // One DP step over the current candidate scores; returns the best group.
    int DP_Forward();
    // Path bookkeeping after a DP step that chose `group`; returns the path-ready flag.
    int DP_BackTrack(int group);
    // One DP step on caller arrays: backPtr[g] = best cost within one group of g,
    // cost[g] = that cost + add[g].
    void TrackPath_find(float* cost, float* add, short* backPtr);
    bool MemoryAlloc();

    bool IsValid() const { return m_bValid != 0; }
    int CandidateCount() const { return m_nCand; }
    int GroupCount() const { return m_nGroups; }
    int HarmonicCount() const { return m_nHarm; }
    int BatchLength() const { return m_nBatch; }
    float Candidate(int j) const { return m_pFreq[j]; }
    // Last candidate of group g (group 0 starts at candidate 0).
    int GroupEnd(int g) const { return m_pBound[g + 1]; }

    float* m_pPathF0;         // the traced-back path of the last batch, Hz (M values)

private:
    int CountGroups(short* bound) const;

    int m_bValid;
    [[maybe_unused]] int m_nFs;  // Hz
    int m_nFft;               // N
    float m_fMaxHarmHz;       // highest harmonic considered, 1500 Hz
    float m_fBinsPerHz;       // N / fs
    float m_fMin;             // lowest candidate, Hz
    float m_fRatio;           // candidate spacing, a quarter tone
    int m_nCand;              // candidate count C
    int m_nHarm;              // harmonic weight count H
    int m_nGroups;            // group count G
    int m_nHalfWidth;         // DP reach in groups (1)
    int m_nBatch;             // batch length M
    int m_nRows;              // history rows, max(M - 1, 1)
    int m_nHalvePeriod;       // frames between halvings of the accumulated costs

    float* m_pFloatBlock;
    float* m_pWeights;        // 0.88^h
    float* m_pFreq;           // candidate frequencies
    float* m_pScore;          // candidate scores; previous costs during a DP step
    float* m_pGroupBest;      // best candidate score per group
    float* m_pCost;           // accumulated cost per group
    short* m_pShortBlock;
    short* m_pBound;          // group boundaries b[0..G]
    short* m_pBestCand;       // best-candidate table, rows x G (row 0: current frame)
    short* m_pBackPtr;        // back-pointer table, rows x G
    short* m_pCurBack;        // back pointers of the current step (G)

    int m_nFrameCount;        // frames since the last cost halving
    int m_nWriteIdx;          // history row of the next frame (0..M-1)
    int m_bPathReady;
};
