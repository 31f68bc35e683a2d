// Vibrato window analyser: splits a window of the pitch track into note spans, finds the
// reliable stretches of each span, picks their pitch peaks and records runs of regular peaks
// as vibrato candidates (and the long notes it meets) in the process-wide record `result`.
// Frames are 16 ms; recorded times are frame indices times 16 (ms); pitches in eighth tones.
// Not thread-safe: `result` is process-wide and unlocked, so one evaluation runs at a time
// (the session runs the singers of a duet one after the other).
#pragma once

#include <stdint.h>

#include "SvRecords.h"

enum : int {
    kVibMaxEntries = 100,     // vibratos and long notes one evaluation records
    kVibWindowMax = 1000,     // positions of one window
    kVibPeaksTwoPeak = 99,    // nVibPeaks of a two-peak candidate
    kVibPeaksLastTwo = 88,    // nVibPeaks of a last-two-peaks candidate
};

struct VibEvaResult {
    int16_t nLongNoteNum;
    int16_t sLongNoteVib[kVibMaxEntries];     // last vibrato inside the long note, -1 none
    int16_t sLongNoteClass[kVibMaxEntries];   // 1: 95..125 frames, 2: 126..156, 3: >= 157
    int32_t iLongNoteStart[kVibMaxEntries];   // ms
    int32_t nVibPeaks[kVibMaxEntries];        // peaks of the window, or 99 / 88
    float fHeightStd[kVibMaxEntries];         // eighth tones; -1 for 99 and 88
    float fPromMean[kVibMaxEntries];          // eighth tones: the vibrato's depth
    float fPromStd[kVibMaxEntries];           // eighth tones
    int16_t sGrade[kVibMaxEntries];           // 0 none, 1 vibrato, 2 good; set by the scoring curves
    int16_t sIsLong[kVibMaxEntries];          // set by the scoring curves
    int32_t iVibStart[kVibMaxEntries];        // ms
    int32_t iVibEnd[kVibMaxEntries];          // ms
    int32_t iSpanStart[kVibMaxEntries];       // ms, note span the vibrato was found in
    int32_t iSpanEnd[kVibMaxEntries];         // ms
    int32_t nVibNum;
};

// 26 four-byte analysis parameters; the analyser reads the named words.
struct VibEvaParams {
    float w[26];
};
enum : int {
    kVibParmIntervalStd = 1,   // frames: interval deviation bound (exclusive)
    kVibParmHeightStd = 2,     // eighth tones: height deviation bound (exclusive)
    kVibParmMinInterval = 3,   // frames: mean interval lower bound (exclusive)
    kVibParmMaxInterval = 4,   // frames: mean interval upper bound (exclusive)
    kVibParmMinStretch = 23,   // frames: a reliable stretch must be longer than this
};

extern VibEvaResult result;
extern const VibEvaParams input_parm;

// Analyses count (0..1000) window positions starting at track frame windowStart; reads
// nRealPitch and nsNoteState of those frames, reliability[i] belongs to position i.
// sentenceLength: frames from the window start to the sentence's end frame, both included.
void vib_eva_window(int windowStart, const PitchData* track, VibEvaParams params, int count, int sentenceLength,
                    const float* reliability);
