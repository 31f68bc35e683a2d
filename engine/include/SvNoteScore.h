// Records of the note scorer that leave it (per-block results, per-note pitch-correction
// data, the delay histogram) and the reference lyric list built for lyric-only takes.
#pragma once

#include <stdint.h>

#include "SvExport.h"
#include "SvRecords.h"

// Result of one block of notes, made when the scorer is built and filled when the block is
// scored.
struct BlockInfo {
    int32_t nFirstNote;
    int32_t nLastNote;   // first + note count - 1
    int32_t nDelayMs;    // measured delay of the singing, -1 until the block is scored
    int32_t nKeyOffset;  // sung minus reference, semitones rounded half away from zero
    float fScore;        // weighted mean note score 0..100, -1 until scored
};
static_assert(sizeof(BlockInfo) == 20, "BlockInfo is five 32-bit fields");

// Per-note record for tempo matching and pitch correction; frames are 16-ms take frames.
struct PitchCorrData {
    int16_t nRefPitch;       // reference pitch + the block's key offset, eighth tones
    int16_t nSungPitch;      // steady sung pitch + key offset; -128 unsung (-512 in re-scoring)
    int32_t nFirstFrame;     // first frame of the note in the take (delay included)
    int32_t nLastFrame;
    int32_t nSustainStart;   // first frame of the note's sustain
    int32_t nSustainEnd;
};
static_assert(sizeof(PitchCorrData) == 20, "PitchCorrData layout");

// Scored blocks counted by delay in seven bins (2 frames wide, 3 when the system-delay
// tolerance exceeds 300 ms) centred on the median delay's bin; the first bin also counts
// every block below, the last every block above.
struct TempoDetail {
    int32_t nBin[7];
};
static_assert(sizeof(TempoDetail) == 28, "TempoDetail is seven 32-bit bins");

// Builds the reference list of a lyric take: one entry per sung word (from the lyric stream,
// part marks skipped) and one per pause (a rest note starts), sorted by time, ending with a
// copy of the last entry. The array is made with new[] and belongs to the caller (delete[]).
// When no entry results, *list and *count stay as they were.
SV_API void SvGetRefLyricInfo(NoteInfo* notes, int noteCount, LyricInfo* lyrics, int lyricBytes,
                              RefLyricInfo** list, int* count);
// Orders entries by time (bits 0-23, unsigned).
SV_API bool comparison(RefLyricInfo a, RefLyricInfo b);
