// The engine's scoring session: start, block, stop and query calls for one singer or a duet,
// against notes or lyric timing, the voice effects and their settings, and the offline scoring
// of a WAV file.
//
// One session per process. Start, block calls and stop may come from different threads: a stop
// (or a start) that meets a block call in flight makes new block calls return -1, waits for the
// one in flight to return, and only then stops and releases the session. SvVocalEffects and the
// effect setters stay outside that protocol and take no lock (they may run on an audio thread
// beside the block calls), so a caller must not run them while a start or stop runs.
//
// PCM is interleaved; frames count one sample per channel. Result codes: 0 success; 1 bad
// argument; 2 input rate outside 8000..48000 Hz or an effect value out of range; 3 a channel
// count other than 2 for a duet; -1 for block calls without a started session or while a stop
// runs.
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

// Two singers from one stereo input, part 1 in the left channel and part 2 in the right
// (channels must be 2). Null notes for either part start both in pitch only, where every
// block call returns -1. Codes as above, plus 3 for channels other than 2.
SV_API int SvStart(NoteInfo const* notes1, int count1, NoteInfo const* notes2, int count2, int rate, int channels,
                   float* noteScores1, float* noteScores2, InProgScoreDetail* detail1, InProgScoreDetail* detail2);
// One singer against the lyric timing of a song without notes: `units` (reference lyric
// entries, copied) and their sentences, whose tempo scores are -1.0 after the start and are
// written during the take, so the array must outlive it. 1 fewer than 2 units, a null array
// or channels other than 1 and 2; 2 rate outside 8000..48000 Hz. Block calls then report the
// scorer's word-attack grades as events, with the take's time in ms as the event value.
SV_API int SvStart(RefLyricInfo const* units, int unitCount, SentenceInfo* sentences, int sentenceCount, int rate,
                   int channels, int bgRate, int bgChannels, InProgScoreDetail* detail);
// Two singers against their lyric timing; 3 for channels other than 2, checked before the arrays.
SV_API int SvStart(RefLyricInfo const* units1, int unitCount1, SentenceInfo* sentences1, int sentenceCount1,
                   RefLyricInfo const* units2, int unitCount2, SentenceInfo* sentences2, int sentenceCount2, int rate,
                   int channels, InProgScoreDetail* detail1, InProgScoreDetail* detail2);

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
// Two-part blocks of stereo PCM, per part as the one-singer form (events are skill events, or
// word-attack grades in lyric takes). The 16-bit form counts the take's input frames and closes
// an open invalid stretch at the time reached.
SV_API int SvGetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                      int* level2, int* eventValue1, int* eventValue2, int silent);
SV_API int SvGetScore(float* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                      int* level2, float fullScale, int* eventValue1, int* eventValue2, int silent);
// A two-part block that must not be scored (a stretch the singers skip): opens an invalid
// stretch at the time reached unless one is open; the pitches handed out are the reference
// notes' at that time and the levels those of the last valid block.
SV_API int SvInvalidGetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                             int* level2, int* eventValue1, int* eventValue2, int silent);
// Two-part scoring and the voice effects from in to out.
SV_API int SvProcessAudio(short* in, short* out, int frames, int* pitch1, int* event1, int* level1, int* pitch2,
                          int* event2, int* level2, short* wetOut, int* eventValue1, int* eventValue2);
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
// Two-part stops: part 1's text reports to paths 1-3 (JSON: path 1), part 2's to paths 4-6
// (JSON: path 2); delay receives the offset plus the mean of both parts' measured delays,
// rounded down. Returns 0, or part 2's failing scorer's or analyser's code.
SV_API int SvStop(char* path1, char* path2, char* path3, char* path4, char* path5, char* path6, ScoreDetail* detail1,
                  ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2, TempoDetail* tempo1,
                  TempoDetail* tempo2);
SV_API int SvStop(char* path1, char* path2, ScoreDetail* detail1, ScoreDetail* detail2, int* delay,
                  SkillDetail* skill1, SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2);
SV_API int SvStop(ScoreDetail* detail1, ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2,
                  TempoDetail* tempo1, TempoDetail* tempo2);
// The text stop with a fourth report (the per-frame levels), as the offline scoring uses it.
SV_API int Stop_Offline(char* path1, char* path2, char* path3, char* path4, ScoreDetail* detail, int* delay,
                        SkillDetail* skill, TempoDetail* tempo);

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

// ---- offline scoring of a WAV file ------------------------------------------------------------
// Results of the last offline pass, read by SvUpdateScore and the facade.
extern SV_API SkillDetail g_skillDetail;
extern SV_API int g_iVibratoCount;
extern SV_API int g_iPortamentoCount;

// Scores a 16-bit PCM WAV file (one or two channels, the first scored) against `notes` as if it
// were sung live, writes the four text reports (frame track, sentence scores, skills and charts,
// per-frame level; null paths are skipped) and leaves the results in the score globals
// (g_fPitchScore and the others, g_skillDetail). The notes are edited in place: spaced 32 ms
// apart, moved by g_nSysDelayOffset ms and by the key (g_nKey, or with g_bPitchAutoDetection
// the octave found by a first pass). g_nKey and g_nSysDelayOffset are as before afterwards.
// Returns 0 (also when the file cannot be scored); 1 while a session is started, when nothing
// is touched. A null array or a count below 1 leaves the notes alone.
SV_API int SvGetPitchAndFeature(NoteInfo* notes, int count, char* wavPath, char* report1, char* report2,
                                char* report3, char* report4, unsigned char* unused);
// Moves every pitched note by `semitones` (clamped to -124..124 eighth tones), keeping rests,
// start times and second words; returns the end of the array, or null for a null array.
SV_API NoteInfo* ShiftNoteInfo(NoteInfo* notes, int count, int semitones);
// The total skill score of the last offline pass.
SV_API float SvGetVibRemappedScore();
