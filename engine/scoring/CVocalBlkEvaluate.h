// Matches each vocal block against the reference notes: keeps a running estimate of the
// singer's delay from the block's onset flux, selects the notes the block covers, and aligns
// them to the sung pitch and the block's zone onsets along a dynamic-programming path, which
// gives every covered note a sung onset frame.
//
// Units: frames of frameMs (16 ms), absolute from the start of the take and held in 32 bits
// (a long take passes 32767 frames); pitches in semitones. Threads: none; one owner (the frame
// scorer while note splitting is on, or the note re-timing run) evaluates the blocks in order.
// The caller's NoteInfo array must outlive the evaluator. All arrays are allocated at
// construction; EvaluateBlk allocates nothing.
#pragma once

#include <stdint.h>

#include "CVocalBlkSplit.h"
#include "SvRecords.h"

class CVocalBlkEvaluate {
public:
    // Both owners pass (notes, count, 400, 16, 8000) and then set the match penalty to 4.0.
    CVocalBlkEvaluate(NoteInfo* notes, int noteCount, int maxDelayMs, int frameMs, int maxBlockMs);
    ~CVocalBlkEvaluate();
    CVocalBlkEvaluate(const CVocalBlkEvaluate&) = delete;
    CVocalBlkEvaluate& operator=(const CVocalBlkEvaluate&) = delete;

    // Evaluates the next block. firstNote/lastNote receive the covered notes (-1 when none).
    // Returns the per-note onset frames (one per note, 0 where no block set one), owned here.
    int32_t* EvaluateBlk(Vocal_BlkInfo& blk, short& firstNote, short& lastNote);
    void Reset();
    void SetMatchPenalty(float c) { m_fPenalty = c; }

    // The steps of EvaluateBlk.
    int EstimateDelay(Vocal_BlkInfo& blk);
    void Blk_AllocateNote(Vocal_BlkInfo& blk);
    void Blk_RegulateFlux(Vocal_BlkInfo& blk);
    void Blk_MatchNote(Vocal_BlkInfo& blk);
    void DP_Reg();
    int MinOf3Path(float* three);
    // Lag d in 0..n-1 whose correlation sum over m of flux[m] * ref[n - d + m] is largest (the
    // first on ties); 0 when none is positive. The sum runs over the span EstimateDelay set
    // (flux holds that many values, ref n more).
    int Delay_Srch_Max(float* ref, float* flux, int n);

    int DelayEstimate() const { return m_nDelay; }
    int DelayWeight() const { return m_nDelayWeight; }
    int MaxDelay() const { return m_nMaxDelay; }
    int Capacity() const { return m_nCapacity; }
    int Cursor() const { return m_nCursor; }
    float MatchPenalty() const { return m_fPenalty; }
    const int32_t* Onsets() const { return m_pOnset; }

private:
    static const int kLagHalf = 30;
    static const int kCols = 2 * kLagHalf + 1;

    int StartOf(int k) const { return m_pStart[k]; }
    int TypeOf(int k) const { return k >= 0 && k < m_nNotes ? m_pType[k] : 0; }
    float& Cost(int r, int c) { return m_pCost[r * kCols + c]; }
    int16_t& Choice(int r, int c) { return m_pChoice[r * kCols + c]; }

    NoteInfo* m_pNotes;
    int m_nNotes;
    int m_nFrameMs;
    int m_nMaxDelay;       // D, frames (26)
    int m_nCapacity;       // reference rows per block (625)
    int m_nSegLen;         // 160 ms in frames; kept for the segment table, not used in matching
    int m_nSegCount;
    float m_fTaper[15];    // (1 + cos(i pi / 15)) / 2; not used in matching

    int32_t* m_pOnset;     // per note, absolute frames
    int32_t* m_pStart;     // per note start frame
    int8_t* m_pType;       // per note signed 2-bit type
    int32_t* m_pOnsetList; // zone onsets of the current block, relative to the first
    int m_nOnsetNum;
    float* m_pRef;         // delay search: reference curve
    float* m_pFlux;        // delay search: sung flux
    float* m_pSemi;        // sung pitch per frame, semitones from g_fA4
    float* m_pRel;         // sung reliability per frame
    float* m_pCost;        // capacity x 61
    int16_t* m_pChoice;    // capacity x 61
    int16_t* m_pPathRow;
    int16_t* m_pPathCol;
    int m_nPathLen;
    int m_nPathCap;

    int m_nDelay;          // frames
    int m_nDelayWeight;    // zones behind the estimate, at most 20
    int m_nCursor;         // first note not yet allocated
    int m_nFirst, m_nLast;
    float m_fPenalty;
    float m_fPitchOffset;  // semitones
    int m_nSearchLen;      // frames of sung flux in the delay search
    int m_nRows;           // R of the current match
    int m_nSung;           // G of the current match
};
