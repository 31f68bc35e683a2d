// Re-timing of reference notes to the onsets where the singer really started them.
// The static AdjustNoteInfoTime moves the 24-bit ms note starts to onsets given in 16-ms frames
// of the note time base (one per note, 0 or less when the note got no onset); it needs no
// object and is called by the frame scorer at the end of a take.
// An object runs the whole vocal-block chain (features, block split, block evaluation) over one
// recording held in memory and re-times the notes it covers: Init, then Process once. It is
// made by the offline note splitting for one call and deleted at its end.
// Units: samples at the input rate (16-bit scale; float input is taken as it is), frames of
// 16 ms, note times in ms. Not thread-safe: one object per call, used on the caller's thread.
// The notes and the info array are the caller's; everything else here is owned.
#pragma once

#include <stdint.h>

#include "CSrc.h"
#include "SrcRecords.h"
#include "SvRecords.h"

class CVocalFeatureExtract;
class CVocalBlkSplit;
class CVocalBlkEvaluate;

class CNoteInfoTimeAdjust {
public:
    // rate: input sample rate in Hz; frameMs: frame period (16); frameLen: input samples per
    // frame (rate x 16 / 1000). Nothing is allocated before Init.
    CNoteInfoTimeAdjust(int rate, int frameMs, int frameLen);
    ~CNoteInfoTimeAdjust();
    CNoteInfoTimeAdjust(const CNoteInfoTimeAdjust&) = delete;
    CNoteInfoTimeAdjust& operator=(const CNoteInfoTimeAdjust&) = delete;

    // Builds the chain for `count` notes. 0 ready; 1 count below 2 or a null pointer;
    // 2 the extractor, the splitter, the frame buffer or the converter could not be made.
    // On any refusal no notes are kept, so a later Process answers 3.
    int Init(NoteInfo* notes, int count, short* info);

    // Runs `samples` samples of one channel (16-bit when is16 is non-zero, else float on the
    // 16-bit scale) that start at song time startMs, and re-times the whole phrases they cover.
    // 0 done, 2 the order of the re-timed notes could not be repaired (AdjustNoteInfoTime);
    // 1 null PCM, no samples, no first note at or after startMs, or no complete phrase inside
    // the recording; 3 Init has not run successfully.
    int Process(const void* pcm, int samples, int startMs, int is16);

    // Moves matched notes to their onsets, interpolates the unmatched runs between matched
    // neighbours and repairs the order. 0 done (also for count <= 0), 1 a null array,
    // 2 the order could not be repaired (the notes stay as far as they were changed).
    static int AdjustNoteInfoTime(const int32_t* onsets, NoteInfo* notes, int count);

    int FrameCount() const { return m_nFrameCount; }

private:
    // Output ring of the converter: 280 floats (1120 bytes), one 16-kHz frame plus slack.
    static const int kRingFloats = 280;
    static const int kEngineFrame = 256;  // samples of one 16-ms frame at 16 kHz

    void Release();
    // One frame at the extractor's rate; every completed feature batch goes through the
    // splitter, and every closed block to the evaluator.
    void FeedFrame(float* frame, CVocalBlkEvaluate& evaluator);
    void LoadSamples(const void* pcm, int is16, int offset, int count);

    CVocalFeatureExtract* m_pFeatExtract;  // owned, null until Init
    CVocalBlkSplit* m_pBlkSplit;           // owned, null until Init
    CSrc* m_pSrc;                          // owned; only for rates other than 8000 and 16000
    float m_fRing[kRingFloats];            // converter output (16 kHz float mono)
    SrcOutputRing m_ring;                  // its byte count is m_ring.nWritePos
    SrcSetup m_setup;                      // input: float mono at the input rate

    NoteInfo* m_pNotes;                    // borrowed
    short* m_pInfo;                        // borrowed; only checked and kept
    int m_nNotes;

    int m_nRate;                           // Hz
    [[maybe_unused]] int m_nFrameMs;       // 16
    int m_nFrameLen;                       // input samples per frame
    float* m_pFrame;                       // owned, m_nFrameLen + 10 floats
    int m_nFrameCount;                     // 1 after Init, +1 per frame
};
