// The engine's scoring session: start, block, stop and query calls for one singer, the voice
// effects and their settings.
//
// One session per process. Start, block calls and stop may come from different threads: a stop
// (or a start) that meets a block call in flight makes new block calls return -1, waits for the
// one in flight to return, and only then stops and releases the session. SvVocalEffects and the
// effect setters stay outside that protocol and take no lock (they may run on an audio thread
// beside the block calls), so a caller must not run them while a start or stop runs.
//
// PCM is interleaved; frames count one sample per channel. Result codes: 0 success; 1 bad
// argument; 2 input rate outside 8000..48000 Hz or an effect value out of range; -1 for block
// calls without a started session or while a stop runs.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "SvEffects.h"
#include "SvExport.h"
#include "SvNoteScore.h"
#include "SvParams.h"
#include "SvRecords.h"
#include "SvSkillRecords.h"

class CInvalidBlockList;

// ---- session state ----------------------------------------------------------------------------
extern SV_API int32_t g_bStarted;           // 1 from a successful start until the next stop
extern SV_API int32_t g_nSampleRate;        // input rate given to the last start
extern SV_API int32_t g_nAccumSamps;        // input frames fed through the invalid-block calls
extern SV_API int32_t g_nNoteIdx1;          // reference notes covering the time of invalid blocks
extern SV_API int32_t g_nNoteIdx2;
extern SV_API int g_bSilentBuffer;          // the last block call's silent argument; 1 during inserted silence
extern SV_API int32_t g_bValidBlock;        // 1 while the blocks fed are scored
extern SV_API CInvalidBlockList* g_pInvBlkList;  // newest invalid stretch, or null
extern SV_API int32_t g_bDebugLog;          // 1 after SvEnableDebugLog named a file
extern SV_API char g_logFileName[500];      // the debug log path
extern SV_API FILE* g_pLogFile;             // the open debug log, or null

// ---- start, block calls, stop -----------------------------------------------------------------
// One singer against reference notes (null notes: pitch, reliability and level only).
// noteScores (count floats), detail and aecDumpPath may be null; bgRate and bgChannels describe a
// backing track fed to the block calls for echo cancellation (both 0 for none).
// 0 started, or a session already runs (nothing changes); 1 notes with fewer than 2 entries, or
// channels other than 1 and 2; 2 rate outside 8000..48000 Hz; else the scorer's code.
SV_API int SvStart(NoteInfo const* notes, int count, int rate, int channels, float* noteScores, int bgRate,
                   int bgChannels, InProgScoreDetail* detail, char* aecDumpPath);

// One block of microphone PCM. pitch: eighth tones of the last engine frame (-128 silent);
// event / eventValue: skill event and its time in ms; level: peak 0..100; bgPcm: 16-bit backing
// track at the start's backing rate and channels, bgUsed: its frames consumed. Optional
// outputs may be null. silent: 1 when the block is known silence. Returns -1 without a session
// or during a stop, else the last engine frame's scoring result (0 when none completed).
SV_API int SvGetScore(short* pcm, int frames, int* pitch, int* event, int* level, int* eventValue, short* bgPcm,
                      int* bgUsed, int silent);
// The same for float samples at fullScale (1.0 for -1..1, 32768.0 for the 16-bit range).
SV_API int SvGetScore(float* pcm, int frames, int* pitch, int* event, int* level, float fullScale, int* eventValue,
                      short* bgPcm, int* bgUsed, int silent);
// Scoring, real-time pitch correction (when enabled at the start) and the voice effects from
// in to out (in is changed on the way); wetOut (optional) receives the effects' wet signal.
SV_API int SvProcessAudio(short* in, short* out, int frames, int* pitch, int* event, int* level, short* wetOut,
                          int* eventValue, short* bgPcm, int* bgUsed, int silent);
// Feeds `frames` frames of silence to the scorers, outside the block protocol.
SV_API int SvInsertSilentSamples(int frames);

// Stops the session: zeroes and fills the given records (each may be null), delay receives the
// configured offset plus the measured delay in ms. The text form writes up to three text
// reports, the JSON form one JSON file (null paths are skipped). Returns 0, or the failing
// scorer's or analyser's code.
SV_API int SvStop(char* path1, char* path2, char* path3, ScoreDetail* detail, int* delay, SkillDetail* skill,
                  TempoDetail* tempo);
SV_API int SvStop(char* path, ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo);
SV_API int SvStop(ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo);

// Queries while a session runs. SvGetBlockInfo: 1 without a session (nothing written), 1 with
// the scorer's block array (valid until the stop), -1 when it has none. SvGetPitchScore: -1
// without a session; 0 ok, 1 bad range, 2 a note of the range not yet scored, 3 no weight.
SV_API int SvGetBlockInfo(BlockInfo** blocks1, int* count1, BlockInfo** blocks2, int* count2);
SV_API int SvGetPitchScore(int first1, int last1, float* score1, int first2, int last2, float* score2);

// Names the debug log, recreated empty at every start and closed at every stop; null (or a
// path of 500 characters or more) turns it off. Returns 0.
SV_API int SvEnableDebugLog(char* path);

// ---- voice effects (outside the block protocol) -----------------------------------------------
// Runs the session's channels through the effects chain in pieces of one engine frame; in and
// out may be the same buffer. -1 before any start.
SV_API int SvVocalEffects(short* in, short* out, int frames, short* wetOut);
SV_API int SvVocalEffects(float* in, float* out, int frames, float* wetOut, float fullScale);
SV_API int SvEnableVocalEffects(int on);
SV_API int SvEnableReverb(int on);
SV_API int SvEnableEcho(int on);
SV_API int SvEnableEQ(int on);
SV_API int SvEnableLowFreqCut(int on);
SV_API int SvSetVocalEffectsLevel(int level);              // 2 outside 0..100
SV_API int SvSetReverbGain(float gain);                    // 2 outside 0..1
SV_API int SvSetEchoGain(float gain);                      // 2 outside 0..1.6
SV_API int SvSetEQBandGain(int band, float gainDb);        // 2 band outside 0..9, 3 gain outside -12..12 dB
SV_API int SvSetEQBandGain(int band, float gainDb, int channel);
SV_API int SvConfigureEQ(int count, EQConfig* bands);      // 1 for more than one low or high shelf
SV_API int SvConfigureEQ(int count, EQConfig* bands, int channel);

// ---- settings -----------------------------------------------------------------------------------
// Stores the switch for the next start and returns 0; 1 (nothing stored) while a session runs.
SV_API int SvEnablePitchCorrection(int on);
// During a session only a larger offset is taken (1 otherwise): the extra input is dropped from
// the next block calls. Outside a session any value; a negative one makes the next start feed
// that much silence. 0 when taken.
SV_API int SvSetSystemDelayOffset(int ms);
// Applies a whole parameter record (null: 1, nothing changes); weights and ranges that the
// single setters would refuse keep their current values. Returns 0.
SV_API int SvSetAllParams(ScoringParams* params);
