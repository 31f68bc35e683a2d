// Guarded reads of a ScoreOutput for the result writers: a record the scorers left partly
// empty (null arrays, zero or negative counts) prints as empty lists, and an index past an
// array reads the neutral value instead of memory behind it.
#pragma once

#include <stdint.h>

#include "SvScoreOutput.h"

namespace report_input {

// Number of usable entries of an array field: 0 when the array is null or the count below 1.
inline int32_t CountOf(const void* array, int32_t count) { return array && count > 0 ? count : 0; }

inline int32_t FrameCount(const ScoreOutput& o) { return CountOf(o.pPitchData, o.nFrameCount); }
inline int32_t SentenceCount(const ScoreOutput& o) { return CountOf(o.pSentenceData, o.nSentenceCount); }
inline int32_t NoteCount(const ScoreOutput& o) { return CountOf(o.pNoteInfo, o.nNoteCount); }
inline int32_t LoudnessCount(const ScoreOutput& o) { return CountOf(o.pLoudness, o.nLoudnessCount); }
inline int32_t SkillCount(const ScoreOutput& o) { return CountOf(o.pSkillList, o.nSkillCount); }
inline int32_t PitchShiftCount(const ScoreOutput& o) { return CountOf(o.pPitchShiftList, o.nPitchShiftCount); }

// Exception mark of note entry `index`; 0 for an index outside the note array.
inline uint8_t MarkAt(const ScoreOutput& o, int64_t index) {
    if (index < 0 || index >= CountOf(o.pNoteMarks, o.nNoteCount)) return 0;
    return o.pNoteMarks[index];
}

// The record's final scores, or an all-zero record when the scorer left none.
inline const ScoreDetail& DetailOf(const ScoreOutput& o) {
    static const ScoreDetail kNone = {};
    return o.pScoreDetail ? *o.pScoreDetail : kNone;
}

}  // namespace report_input
