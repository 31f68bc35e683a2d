// Everything the result writers print for one singer's finished take. The session's stop
// zeroes one per singer on its stack; the note scorer and the skill analysis fill it.
// pSkillList and pLoudness are owned by the record (new[]; the stop frees them after the
// writers ran); the other arrays stay owned by the note scorer.
#pragma once

#include <stdint.h>

#include "SvParams.h"
#include "SvRecords.h"
#include "SvSkillRecords.h"

struct ScoreOutput {
    ScoringParams params;          // every parameter in force, refilled by each writer
    ScoreDetail* pScoreDetail;
    int32_t nUpPortamentoCount;
    int32_t nDownPortamentoCount;
    int32_t nVibratoCount;         // replaced by nTotalVibCount when the vibrato re-evaluation runs
    int32_t nRiffnRunsCount;
    int32_t nGoodLongVib;
    int32_t nNotGoodLongVib;
    int32_t nGoodShortVib;
    int32_t nTotalVibCount;
    float fSkillTotal;             // vibrato (skill) score of the re-evaluation
    float fSkillRemappedTotal;     // RemapSkillScore(fSkillTotal)
    float fVibratoScore;           // the same score, taken into the total; not printed
    int16_t nVibLevelCount[3];     // long notes of >= 95, >= 126, >= 157 frames; not printed
    SkillData* pSkillList;         // new[]; owned by this record
    int32_t nSkillCount;
    PitchData* pPitchData;         // one per 16-ms frame
    int32_t nFrameCount;
    float* pLoudness;              // one per 512 ms; new[]; owned by this record
    int32_t nLoudnessCount;
    int32_t (*pPitchShiftList)[2]; // {value, time in ms} pairs; always null
    int32_t nPitchShiftCount;      // always 0
    SentenceData* pSentenceData;
    int32_t nSentenceCount;
    NoteInfo* pNoteInfo;
    int32_t nNoteCount;            // entries in pNoteInfo, rests included
    uint8_t* pNoteMarks;           // one exception mark per note entry
};
