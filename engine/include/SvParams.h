// The engine's scoring settings: parameter records, the process-wide g_ globals with their
// defaults, and the exported getters, setters and enablers.
// The globals are plain variables without locks: a change lands at the next read.
#pragma once

#include <stdint.h>

#include "SvExport.h"
#include "SvRecords.h"

struct VibratoParam {
    int32_t nRateUpper;
    int32_t nRateLower;
    int32_t nExtentUpper;
    int32_t nExtentLower;
};

struct PortamentoParam {
    int32_t nPitchUpper;
    int32_t nPitchLower;
};

struct LoudnessParam {
    int32_t nLoudnessMean;
    int32_t nLoudnessStddev;
};

struct PitchParam {
    int32_t nPitchTolerance;             // eighth tones scored 100
    int32_t nScoreDeduction;             // points per eighth tone beyond the tolerance (linear curve)
    int32_t nStabilityDeduction;         // percent deducted by the block scorer
    int32_t nZeroScorePitchDiff;         // eighth tones where the sine curves reach 0
    int32_t nZeroScorePitchDiffLongNote; // the same for long notes
    int32_t nsScoreFunc;                 // 0 linear, 1 asymmetric sine, 2 symmetric sine
    int32_t hasOctaveLock;
    int32_t hasPortamentoDetection;
};

// Weights in hundredths of a percent; a set is accepted when its sum is 10000..10600.
struct ScoreWeight {
    int32_t nPitch;
    int32_t nVibrato;
    int32_t nPortamento;
    int32_t nTempo;
    int32_t nLoudness;
    int32_t nLongNotes;
};

struct EffectiveThreshold {
    int32_t nVibrato;
    int32_t nPortamento;
};

struct ShortNoteException {
    int32_t isEnable;
    float fDuration;     // seconds
    int32_t nInterval;
};

// Every setting at once, 40 four-byte fields.
struct ScoringParams {
    VibratoParam vibratoParam;
    PortamentoParam portamentoParam;
    LoudnessParam loudnessParam;
    PitchParam pitchParam;
    ScoreWeight scoreWeight;
    EffectiveThreshold effectiveThreshold;
    ShortNoteException shortNoteException;
    int32_t nSystemDelayOffset;
    int32_t nSystemDelayTolerance;
    int32_t nMaxVibrato;
    int32_t nMaxPortamento;
    int32_t hasDCCanceller;
    int32_t hasScoreRemapping;
    int32_t hasNoteSplitting;
    int32_t hasVibRescoring;
    int32_t hasTwoPassState;
    int32_t hasPitchAutoDetection;
    int32_t hasNewSkillEngine;
    int32_t hasHighResPitch;
    int32_t hasPitchDetPerSent;
};
static_assert(sizeof(ScoringParams) == 160, "ScoringParams is 40 four-byte fields");

// ---- parameter globals ----------------------------------------------------------------------
extern SV_API VibratoParam g_VibParam;
extern SV_API PortamentoParam g_PrtParam;
extern SV_API LoudnessParam g_LdnParam;
extern SV_API PitchParam g_pitchParam;
extern SV_API ScoreWeight g_scoreWeight;
extern SV_API EffectiveThreshold g_EffThr;
extern SV_API ShortNoteException g_ShortNoteException;

extern SV_API float g_fPitchWeight;
extern SV_API float g_fVibratoWeight;
extern SV_API float g_fPortamentoWeight;
extern SV_API float g_fTempoWeight;
extern SV_API float g_fVolumeVarWeight;
extern SV_API float g_fLongNotesWeight;
extern SV_API float g_fVibratoPortamentoWeight;
extern SV_API int g_iNumOfWeights;
extern SV_API int g_iMaxVibrato;
extern SV_API int g_iMaxPortamento;
extern SV_API int g_nSystemDelayTolerance;
extern SV_API int g_nEngineSampleRate;
extern SV_API int g_nBufLen;
extern SV_API float g_fA4;
extern SV_API int g_nPitchBase;
extern SV_API float g_fRmsThrd;
extern SV_API float g_fVocalThrd;
extern SV_API int g_bNoiseGate;
extern SV_API int g_bPitchSpecified;
extern SV_API int g_bScoreRemapping;
extern SV_API int g_bAdjustLrcTimeDelay;
extern SV_API int g_bSimplifiedFeatureEngine;
extern SV_API int g_bVibRescoring;
extern SV_API int g_bDcCancellerEnable;
extern SV_API int g_bNewSkillEngine;
extern SV_API int g_bHighResPitch;
extern SV_API int g_bTwoPassState;
extern SV_API int g_bPitchAutoDetection;
extern SV_API int g_bPitchDetPerSent;
extern SV_API int g_bNoteSplitting;
extern SV_API int g_bNewOutputFormat;
extern SV_API int g_iScoringMethod;
extern SV_API float g_fTotalScore;
extern SV_API float g_fRemappedScore;
extern SV_API float g_fPitchScore;
extern SV_API float g_fLongNotesScore;
extern SV_API float g_fVibratoScore;
extern SV_API float g_fPortamentoScore;
extern SV_API float g_fLdnVar;
extern SV_API float g_fOnBeatRate;
extern SV_API const char g_Version[];
extern SV_API const char g_ScoreRemappingVersion[];

// ---- pitch scale ----------------------------------------------------------------------------
// Pitch of a frequency in eighth tones, rounded half away from zero; -128 for hz <= 0.
SV_API int FreqToEighthTone(float hz);
// The same pitch unrounded.
SV_API float FreqToEighthTone_f(float hz);

// ---- default getters: 0, or 1 on a null pointer --------------------------------------------
SV_API int SvGetDefPitchParam(PitchParam* p);
SV_API int SvGetDefVibratoParam(VibratoParam* p);
SV_API int SvGetDefPortamentoParam(PortamentoParam* p);
SV_API int SvGetDefEffectiveThreshold(EffectiveThreshold* p);
SV_API int SvGetDefLoudnessParam(LoudnessParam* p);
SV_API int SvGetDefMaxPortamento(int* p);
SV_API int SvGetDefMaxVibrato(int* p);
SV_API int SvGetDefNoiseGateState(int* p);
SV_API int SvGetDefTwoPassState(int* p);
SV_API int SvGetDefAllParams(ScoringParams* p);
SV_API ShortNoteException* SvGetDefShortNoteException(ShortNoteException* p);

// ---- setters and enablers: 0 accepted, 1 refused (nothing changes) --------------------------
SV_API int SvSetVibratoParam(VibratoParam* p);
SV_API int SvSetPortamentoParam(PortamentoParam* p);
SV_API int SvSetEffectiveThreshold(EffectiveThreshold* p);
SV_API int SvSetLoudnessParam(LoudnessParam* p);
SV_API int SvSetPitchParam(PitchParam* p);
SV_API void SvSetShortNoteException(ShortNoteException* p);
SV_API int SvSetSystemDelayTolerance(int ms);
SV_API int SvSetScoreWeight(int pitch, int vibratoPortamento, int tempo, int volume);
SV_API int SvSetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume);
SV_API int SvSetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume, int longNotes);
SV_API int SvSetMaxVibrato(int n);
SV_API int SvSetMaxPortamento(int n);
SV_API int SvSetStandardPitch(int hz);
SV_API int SvSetEngineSampleRate(int hz);
SV_API int SvSelectScoringMethod(int method);
SV_API int SvEnableNoteSplitting(int on);
SV_API int SvSetNoiseFloor(int dB);
SV_API int SvEnableNoiseGate(int on);
SV_API int SvEnableScoreRemapping(int on);
SV_API int SvEnableDcCanceller(int on);
SV_API void SvEnableTwoPassAnalysis(int on);
SV_API void SvEnablePitchDetectionPerSentence(int on);
SV_API void SvEnablePitchAutoDetection(int on);
SV_API void SvEnableNewSkillEngine(int on);
SV_API void SvEnableNewOutputFormat(int on);
SV_API void SvEnableHighResPitch(int on);
SV_API void SvAdjustLrcTimeDelay(int on);
SV_API void SvEnableVibRescoring(int on);

SV_API void SvGetAllParams(ScoringParams* p);
SV_API const char* SvGetEngineVersion();
SV_API const char* SvGetScoreRemappingVersion();
SV_API float SvRemapPitchScore(float score);

// Peak level 0..100 of interleaved samples. With level2 the buffer is read as left/right pairs.
// 1 when pcm or level is null, or level2 is given with fewer than 2 channels; else 0.
SV_API int SvGetLoudness(float* pcm, int channels, int frames, float fullScale, int* level, int* level2);
SV_API int SvGetLoudness(short* pcm, int channels, int frames, int* level, int* level2);

// ---- scoring helpers used inside the engine -------------------------------------------------
SV_API float RemapScore(float score);
SV_API float RemapSkillScore(float score);
SV_API void ReCalculateScoreWeight(ScoreWeight* weight, int vibratoWeight);
SV_API int GetVibratoWeight(NoteInfo* notes, int count, int* weight, int* gapCount);
SV_API void ValidateNoteInfo(NoteInfo* notes, int count);
SV_API float GetAvgScore(int startMs, int endMs, NoteInfo* notes, float* noteScores, int count);
SV_API float GetAvgScoreAndNoteIdx(int startMs, int endMs, NoteInfo* notes, float* noteScores, int count, int* firstIndex);
SV_API int CalculateVad(NoteInfo* notes, int count, int* slots, int slotCount, int offsetMs);
SV_API int GetMaxVibrato(NoteInfo* notes, int count);
SV_API int GetActualNoteInfoCount(NoteInfo* notes, int count);
SV_API void Scale(float* data, float factor, int count);
SV_API int LoudnessMeter(int peak);
SV_API int LoudnessMeter(float peak, float fullScale);
SV_API int WriteEmptyLogFile(char* path);
