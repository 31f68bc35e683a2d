// The scoring session of one process: the note scorers and skill analysers of up to two
// singers, the voice-effects chain, the DC blockers, the microphone and backing-track
// converters with their frame buffers, the copies of the reference notes and the live values.
//
// Units: input PCM interleaved at the input rate (frames count one sample per channel);
// engine frames of g_nBufLen float samples on the 16-bit scale at g_nEngineSampleRate;
// pitches in eighth tones; levels 0..100; times in ms.
// Threads: no lock inside. The Sv entry points (SvSession.cpp) keep a stop or a start apart
// from a block call; VocalEffects touches only the channel buffers, the effects DC blocker and
// the chain, which the block operations never touch, so it may run beside them on an audio
// thread, but never beside a start or a release.
// Ownership: exactly one instance, g_pitchAndFeatureRT. The caller's notes, note-score arrays
// and live records stay the caller's and must outlive the take; everything else is owned here.
// A start allocates; block calls allocate nothing.
#pragma once

#include <stdint.h>

#include "SrcRecords.h"
#include "SvEffects.h"
#include "SvNoteScore.h"
#include "SvRecords.h"
#include "SvSkillRecords.h"

class CKaraScoreRT;
class CKaraFeatureRT;
class CVocalEffects;
class CDC_Cancel;
class CSrc;
struct ScoreOutput;

class CGetPitchAndFeatureRT {
public:
    CGetPitchAndFeatureRT();
    ~CGetPitchAndFeatureRT();
    CGetPitchAndFeatureRT(const CGetPitchAndFeatureRT&) = delete;
    CGetPitchAndFeatureRT& operator=(const CGetPitchAndFeatureRT&) = delete;

    // Frees everything a session allocated; keeps the effects chain, the flags and the scalars.
    void Release();

    // One-singer start (null notes: pitch only). 0 started; 1 fewer than 2 notes or channels
    // other than 1 and 2; 2 rate outside 8000..48000 Hz; else the scorer's or analyser's code.
    int Start(NoteInfo const* notes, int count, int rate, int channels, float* noteScores, int bgRate,
              int bgChannels, InProgScoreDetail* detail, char* aecDumpPath);
    int AllocateSRC(int rate);
    int AllocateSRCBG(int bgRate);
    int InsertSilentSamples(int frames);
    int ShiftNoteInfo();

    // Two singers, part 1 in the left channel and part 2 in the right (channels must be 2).
    // Null notes for either part: pitch only for both. 0 started; 1 notes with fewer than 2
    // entries; 2 rate; 3 channels not 2; else the scorer's or analyser's code.
    int Start(NoteInfo const* notes1, int count1, NoteInfo const* notes2, int count2, int rate, int channels,
              float* noteScores1, float* noteScores2, InProgScoreDetail* detail1, InProgScoreDetail* detail2);
    // Lyric takes against reference lyric units and their sentences (the sentences' tempo
    // scores are written during the take). Codes as for the note starts.
    int Start(RefLyricInfo const* units, int unitCount, SentenceInfo* sentences, int sentenceCount, int rate,
              int channels, int bgRate, int bgChannels, InProgScoreDetail* detail);
    int Start(RefLyricInfo const* units1, int unitCount1, SentenceInfo* sentences1, int sentenceCount1,
              RefLyricInfo const* units2, int unitCount2, SentenceInfo* sentences2, int sentenceCount2, int rate,
              int channels, InProgScoreDetail* detail1, InProgScoreDetail* detail2);

    // One-singer block operations. pcm: 16-bit when isShort is 1, else float at fullScale.
    int GetScore(void* pcm, int frames, int* pitch, int* octave, float* reliability, int* event, int* level,
                 int* eventValue, short* bgPcm, int* bgUsed, int isShort, float fullScale);
    int GetPitch(void* pcm, int frames, int* pitch, float* reliability, int* level, int isShort, float fullScale);
    int ProcessAudio(short* in, short* out, int frames, int* pitch, int* event, int* level, short* wetOut,
                     int* eventValue, short* bgPcm, int* bgUsed);

    // Two-part block operations on stereo PCM. While g_bValidBlock is 0 (an invalid stretch)
    // the pitches handed out are the reference notes' at the take's time and the levels the
    // last valid ones.
    int GetScore(void* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                 int* level2, int* eventValue1, int* eventValue2, int isShort, float fullScale);
    int GetPitch(void* pcm, int frames, int* pitch1, float* reliability1, int* level1, int* pitch2,
                 float* reliability2, int* level2, int isShort, float fullScale);
    int ProcessAudio(short* in, short* out, int frames, int* pitch1, int* event1, int* level1, int* pitch2,
                     int* event2, int* level2, short* wetOut, int* eventValue1, int* eventValue2);

    // One-singer stops: text reports (up to four paths), JSON report, records only.
    int Stop(char* path1, char* path2, char* path3, char* path4, ScoreDetail* detail, int* delay, SkillDetail* skill,
             TempoDetail* tempo);
    int Stop(char* path, ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo);
    int Stop(ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo);
    // Two-part stops: part 1's reports to paths 1-3 (JSON path 1), part 2's to paths 4-6 (JSON
    // path 2); delay is the configured offset plus the mean of the two measured delays.
    int Stop(char* path1, char* path2, char* path3, ScoreDetail* detail1, char* path4, char* path5, char* path6,
             ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2, TempoDetail* tempo1,
             TempoDetail* tempo2);
    int Stop(char* path1, char* path2, ScoreDetail* detail1, ScoreDetail* detail2, int* delay, SkillDetail* skill1,
             SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2);
    int Stop(ScoreDetail* detail1, ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2,
             TempoDetail* tempo1, TempoDetail* tempo2);
    int GetBlockInfo(BlockInfo** blocks1, int* count1, BlockInfo** blocks2, int* count2);
    int GetPitchScore(int first1, int last1, float* score1, int first2, int last2, float* score2);

    // Voice effects, outside the block protocol.
    int VocalEffects(short* in, short* out, int frames, short* wetOut);
    int VocalEffects(float* in, float* out, int frames, float* wetOut, float fullScale);
    int EnableVocalEffects(int on);
    int EnableReverb(int on);
    int EnableEcho(int on);
    int EnableEQ(int on);
    int EnableLowFreqCut(int on);
    int SetVocalEffectsLevel(int level);
    int SetReverbGain(float gain);
    int SetEchoGain(float gain);
    int SetEQBandGain(int band, float gainDb);
    int SetEQBandGain(int band, float gainDb, int channel);
    int ConfigureEQ(int count, EQConfig* bands);
    int ConfigureEQ(int count, EQConfig* bands, int channel);
    int EnablePitchCorrection(int on);
    int SetSystemDelayOffset(int ms);

    // Read access for the entry points, the offline scorer and tests.
    CVocalEffects* Effects() const { return m_pVocalEffects; }
    CKaraScoreRT* Scorer(int part = 0) const { return m_pKaraScore[part]; }
    CKaraFeatureRT* Analyser(int part = 0) const { return m_pKaraFeature[part]; }
    int ScoringMode() const { return m_nScoringMode; }
    int Channels() const { return m_nChannels; }
    int EffectiveNoteCount(int part = 0) const { return m_nNoteCount[part]; }
    const NoteInfo* NotesCopy(int part = 0) const { return m_pNoteInfo[part]; }
    const RefLyricInfo* LyricCopy(int part = 0) const { return m_pLyric[part]; }
    int SkipTotal() const { return m_nSkipTotal; }
    int SkippedSoFar() const { return m_nSkipped; }
    int EngineSamplesDone() const { return m_nEngineSamples; }
    int AppliedKey() const { return m_nKey; }
    int EchoCancellerEngaged() const { return m_bAecEngaged; }
    int PitchCorrectionBlock() const { return m_nPcBlock; }
    int CurrentLevel() const { return m_nLevel[0]; }
    const float* NoteScores(int part) const { return m_pNoteScores[part]; }

private:
    enum : int { kSilenceFrames = 500 };

    // What one pass over a block needs besides the members: the kind of frame work, the
    // caller's event outputs per part and what the pass hands back.
    struct BlockPass {
        bool scoring = true;          // note or lyric scoring; false: pitch tracking only
        bool levels = false;          // keep the levels of the pieces
        int extraFrames = 0;          // input frames taken beyond one engine frame's worth
        short* bgPcm = nullptr;       // backing track for the echo canceller
        int bgUsed = 0;               // backing frames consumed
        int octave[2] = {0, 0};       // octaves each scorer removed in the last frame
        int* event[2] = {nullptr, nullptr};
        int* eventValue[2] = {nullptr, nullptr};
    };

    void FreeSkillAndScorer(int part);
    void FreePitchCorrectionBuffers();
    // Shared steps of the starts.
    void CopyNotes(int part, NoteInfo const* notes, int count);
    int EffectiveCount(int part, int count) const;
    void CopyLyric(int part, RefLyricInfo const* units, int count);
    void SetLyric(int part, RefLyricInfo const* units, int unitCount, SentenceInfo* sentences, int sentenceCount);
    void ResetTake(int rate, int channels, int bgRate, int bgChannels);
    void AllocateBuffers(int rate, int lanes, int bgRate, int bgChannels, bool scoring);
    void SetUpConverter(int lanes);
    void NewScorer(int part);
    void DropNoteScores(int part);
    void SetNoteScores(int part, float* scores, int count);
    void ForgetPart(int part);
    int StartScorer(int part, int stride, int* hop);
    int StartAnalyser(int part, int channels, int hop);
    void PrepareTwoParts(int rate, bool scoring);
    int StartTwoScorers(int* hop);
    void EngageEchoCanceller(char* dumpPath);
    void InsertPendingSilence();
    // Shared steps of the block operations.
    int Lanes() const { return m_inFormat.nChannels == 2 ? 2 : 1; }
    bool TakePendingSkip(int& frames, int& offset);
    void RunScoringDc(void* pcm, int offset, int frames, int isShort);
    int FeedBlock(void* pcm, int offset, int frames, int isShort, float fullScale, BlockPass& pass);
    void FeedBacking(BlockPass& pass, int frames);
    void CancelEcho(float* frame);
    int ScoreFrame(int part, float* frame, BlockPass& pass, bool lastPart);
    void KeepLevels(const void* pcm, int isShort, int offsetFrames, int frames, float fullScale);
    void DropEngineFrame(SrcOutBuffer& buffer, int lanes);
    // Shared steps of the stops; kind 0 records only, 1 text, 2 JSON.
    int StopOne(int kind, char* const* paths, ScoreDetail* detail, int* delay, SkillDetail* skill,
                TempoDetail* tempo);
    int StopPart(int part, int kind, char* const* paths, ScoreDetail* detail, SkillDetail* skill,
                 TempoDetail* tempo, int* measured);
    int StopTwo(int kind, char* const* paths1, char* const* paths2, ScoreDetail* detail1, ScoreDetail* detail2,
                int* delay, SkillDetail* skill1, SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2);
    // The result reports of a finished take (none for kind 0).
    void WriteReports(int kind, char* const* paths, ScoreOutput* output);

    CKaraScoreRT* m_pKaraScore[2];
    CKaraFeatureRT* m_pKaraFeature[2];
    CVocalEffects* m_pVocalEffects;     // kept for the object's life: settings survive sessions
    CDC_Cancel* m_pDcEffects;           // on the effects path's input
    CDC_Cancel* m_pDcScoring;           // on the scoring input; notes or lyric sessions only
    NoteInfo* m_pNoteInfo[2];           // owned copies of the reference notes
    NoteInfo const* m_pCallerNotes[2];  // re-read on every key change
    RefLyricInfo* m_pLyric[2];          // owned copies
    SentenceInfo* m_pSentences[2];      // the caller's
    InProgScoreDetail* m_pDetail[2];    // the caller's
    PitchData* m_pPitchData[2];         // the scorers' tracks, not owned
    int32_t m_nChannels;
    int32_t m_nRate;                    // input rate, Hz
    int32_t m_nEngineSamples;           // engine samples scored
    int32_t m_nKey;                     // key shift last applied to the notes copies, semitones
    int32_t m_nNoteCount[2];            // effective note counts
    int32_t m_nLyricCount[2];
    int32_t m_nSentenceCount[2];
    int32_t m_nPitch[2];                // current pitches, -127 initially
    int32_t m_nLevel[2];                // levels of the last piece
    int32_t m_nBgRate, m_nBgChannels;   // 0 without a backing track
    int32_t m_nSkipTotal, m_nSkipped;   // input frames dropped for a positive delay offset
    int32_t m_nPitchDataCount[2];
    int32_t m_nLastValidLevel[2];
    int32_t m_nLastValidPitch[2];
    float m_fReliability[2];
    CSrc* m_pSrc;                       // microphone converter
    CSrc* m_pSrcBG;                     // backing converter
    SrcOutBuffer m_outBuf;              // microphone engine-rate frames
    SrcOutBuffer m_outBufBG;            // backing engine-rate frames
    WaveFormat m_inFormat;              // microphone converter's input
    WaveFormat m_inFormatBG;            // backing converter's input
    float* m_pDry[2];                   // effects path, g_nBufLen each
    float* m_pWet[2];
    float* m_pBgFrame;                  // backing staging, backing rate
    float* m_pNoteScores[2];
    float* m_pNoteScores2[2];
    int32_t m_bCallerNoteScores;
    int32_t m_bAecEngaged;
    int32_t m_bPitchCorrection;         // switch for the next start
    int32_t m_nScoringMode;             // 1 notes or lyric, 0 pitch only
    float* m_pInFrame;                  // input staging, input rate
    short* m_pPcIn;                     // one pitch-correction block each
    short* m_pPcOut;
    int32_t m_nPcBlock, m_nPcPos;       // input frames
    int32_t m_nSimpleFrame;             // engine frames seen by the pitch-track feed
};

extern CGetPitchAndFeatureRT g_pitchAndFeatureRT;

// Clipping of the effects outputs.
short clip(float x);
float clipf(float x);
float clipf32768(float x);
