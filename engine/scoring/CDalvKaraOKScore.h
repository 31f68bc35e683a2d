// Block-wise note scorer of one take: groups the reference notes into blocks (phrases ending
// at a rest), buffers the sung frames of the current block, aligns the block in time and key,
// evaluates every note's sustain, scores the block and keeps the live results up to date.
// Times are ms, pitches eighth tones, frames one frame period (16 ms) of the pitch track.
// Not thread-safe: driven from the frame scorer's thread; it starts no thread and takes no
// lock. The notes, pitch track, score arrays, marks, correction records, live record and the
// portamento list are borrowed from the frame scorer and stay its own.
#pragma once

#include <stdint.h>

#include <vector>

#include "SvNoteScore.h"
#include "SvRecords.h"

class CPortDetection;
struct port_seg_output;

// Exported counters of scored note frames and of sustain frames in blocks above the level
// threshold; reset by every construction, advanced by block scoring.
extern SV_API int32_t g_iTotalNoteFrames;
extern SV_API int32_t g_iStableFrames;
// A system delay in ms fixed from outside; -1 lets GetSysDelay measure it.
extern SV_API int32_t g_nSysDelay;

// The scorer's own record of one block.
struct BlkData {
    int32_t nFirstNote;
    int32_t nNoteCount;        // notes in the block; the closing rest is not counted
    int32_t nDelay;            // frames, -1 until the block is aligned
    int32_t nKeyOffset;        // sung minus reference, eighth tones
    float fWeightSum;          // sum of the weights (frames) of the block's scored notes
    float fWeightedScoreSum;   // sum of note score x weight
    float fMeanLevel;          // mean frame level at the chosen delay, 16-bit scale
    float fAccumTotal;         // sum of the block's accumulative note values
};
static_assert(sizeof(BlkData) == 32, "BlkData layout");

class CDalvKaraOKScore {
public:
    // noteScores and accumValues may be null; marks, pitchTrack, corr and progress may be null.
    // startMs: notes before it are not scored; maxBlockMs: longest block (10000);
    // frameMs: frame period (16.0); toleranceMs: longest delay searched.
    CDalvKaraOKScore(NoteInfo* notes, PitchData* pitchTrack, int noteCount, int startMs,
                     int frameCount, int maxBlockMs, float frameMs, float toleranceMs,
                     float* noteScores, float* accumValues, char* marks, PitchCorrData* corr,
                     InProgScoreDetail* progress);
    ~CDalvKaraOKScore();
    CDalvKaraOKScore(const CDalvKaraOKScore&) = delete;
    CDalvKaraOKScore& operator=(const CDalvKaraOKScore&) = delete;

    BlkData* GetBlkInfo(int& count);
    void EnableTempoMatching(int on) { m_bTempoMatching = on; }
    void EnablePitchCorrection(int on) { m_bPitchCorrection = on; }
    int IsBlkInfoSizeEnough(int count);

    // ---- real-time pass ----
    // Feeds a batch of frames; `port` (may be null) is the skill analysis' portamento detector.
    void EvaluateVocal(VocalFeature* frames, int count, CPortDetection* port);
    void MoveToNextBlock(VocalFeature* frame);
    void BlkTFAlign();
    void BlkScoring_V2();
    // 1 when at least one block has been passed; outputs may be null.
    int GetSysDelayAndTempoScore(int* sysDelayMs, float* tempoScore, int* histogram7);
    int CheckInvalidBlock(int startMs, int endMs);

    // ---- note evaluation (frames index the block's frame buffer, ends exclusive) ----
    bool SearchSustainRange(int& sustainStart, int& sustainLen, int& rangeStart, int& rangeLen,
                            int& deviation, int firstFrame, int endFrame, int note, int block,
                            int tolerance, float relThreshold);
    void AdjustRangeByPortamento(int& sustainStart, int& sustainEnd, int anchor);
    int NoteEvaluateRough_V2(int sustainStart, int sustainEnd, int rangeStart, int rangeEnd,
                             int note, int durFrames, float relThreshold);
    int NoteEvaluateRough_V3(int sustainStart, int sustainEnd, int rangeStart, int rangeEnd,
                             int note, int durFrames, int block, float relThreshold);

    // ---- results ----
    void GetTotalScore(float& pitchScore, float& lastBlockScore, float& accumulative);
    void GetTotalScore(float& pitchScore, float& accumulative);
    float GetLongNotesScore();
    int GetPitchScore(int firstNote, int lastNote, float* out);
    int GetPitchOffset();
    int GetBlockInfo(BlockInfo** table, int* count);
    int GetSysDelay();

    // ---- re-scoring after the notes were re-timed in place ----
    void RecalculatePitchScore(NoteInfo* retimed, float& pitchScore, float& accumulative);
    void BlkScoring_V3(int block, int frameCount);
    void SearchForSteadyRegion(int startFrame, int endFrame, int* runStart, int* runEnd);
    void AdjustNoteStartTime(int firstNote, int count);
    int IsIntervalLarge(int note);

private:
    // One buffered frame of the current block.
    struct Frame {
        float fReliability;  // 0..1
        float fLevel;        // envelope peak, 16-bit scale
        int8_t nPitch;       // eighth tones, -127..127
        int8_t nPeakLevel;   // 0..100 %
    };

    void InitialBlockInfo();
    void GetLongNotes();
    void AppendFrame(const VocalFeature& f);
    void ScoreBlock(int block, bool rescoring, int frameCount);
    void UpdateLiveResults(int block);
    void WeightedSums(int lastBlock, float& weighted, float& weights, float& accum) const;
    float LongNotesMean(bool& found) const;
    int NoteEvaluate(int sustainStart, int sustainEnd, int rangeStart, int rangeEnd, int note,
                     int durFrames, int block, float relThreshold, bool rescoring);
    void SetTrack(int frame, int16_t stdPitch, int16_t steadyPitch);
    void MarkTrack(int frame, uint8_t flags);
    int BlockDelay(int block) const;  // chosen delay, 0 while the block is unaligned
    uint32_t Start(int k) const;       // start of note k of the active note array

    NoteInfo* m_pNotes;              // borrowed
    NoteInfo* m_pReNotes;            // re-timed notes of re-scoring, borrowed
    PitchData* m_pTrack;             // borrowed, may be null
    int m_nNotes;
    int m_nFrames;                   // frames of the track
    PitchCorrData* m_pCorr;          // borrowed, may be null
    float* m_pNoteScores;            // the caller's, or m_ownScores when none was given
    float* m_pAccum;                 // borrowed, may be null
    char* m_pMarks;                  // borrowed, may be null
    InProgScoreDetail* m_pProgress;  // borrowed, may be null
    std::vector<port_seg_output>* m_pPortList;  // the skill analysis', may be null
    std::vector<float> m_ownScores;

    float m_fFrameMs;
    int m_nMaxBlockMs;
    int m_nTolFrames;
    int m_nFirstNote;
    int m_nCapacity;                 // frames the buffer holds

    std::vector<BlkData> m_blocks;
    std::vector<BlockInfo> m_blockInfo;
    int m_nCurBlock;

    int m_nWinStart;                 // ms
    int m_nWinEnd;                   // ms
    int m_nBuffered;
    float m_fCurTime;                // ms of the next frame fed
    std::vector<Frame> m_frames;
    std::vector<int16_t> m_refTrack; // reference pitches, then the differences of the search

    std::vector<float> m_weights;    // per note, frames
    std::vector<int32_t> m_longNote; // per note flag
    std::vector<int32_t> m_durFrames;

    bool m_bAlignedReliably;
    float m_fBestDev[3];
    float m_fBestOffset[3];
    int m_nLockDurMs;
    int m_nLockOffsetSum;
    int m_nLockCount;
    int m_nLockedOctave;             // multiple of 48
    bool m_bOctaveLocked;
    int m_bOctaveLockEnabled;

    float m_fNoteScore;              // score of the note being evaluated
    int m_nLastMarkedFrame;          // last track frame marked as a note end
    int m_bTempoMatching;
    int m_bPitchCorrection;

    // Work space reserved at construction so the real-time pass does not allocate.
    struct Segment { float fStart, fEnd; bool bPassed; };
    std::vector<Segment> m_segs;
    std::vector<int> m_slots;        // short-note exception's best frame differences
    int m_nLastRangeLen;             // range length of the last sustain search
};
