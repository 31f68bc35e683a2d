// Real-time frame scorer of one singer and take: receives the voice one 16-ms frame at a time,
// tracks its pitch, keeps the take's pitch track, hands the frames in batches of five to the
// note scorer (note take) or aligns the lyric sentences and grades the word attacks (lyric
// take), and returns for every frame a smoothed pitch for display.
//
// Units: input samples at the 16-bit scale (full scale 32768), interleaved by the channel
// count of Start; frames of 256 samples at 16 kHz or 128 at 8 kHz (16 ms); times in ms;
// pitches in eighth tones (-128 silent); levels on the 16-bit scale.
// Threads: none; the scoring session creates one scorer per singer and take and calls every
// method from its own thread. The note, lyric and sentence lists, the score arrays and the
// progress record are the caller's and must outlive the take; everything else is owned here
// and lives until ReleaseResources. Start allocates everything; Process allocates nothing and
// writes only to the session's debug log, and only while that is open.
#pragma once

#include <stdint.h>

#include "SvNoteScore.h"
#include "SvRecords.h"
#include "VocalFeature2.h"

class CSHSPitchTracker;
class CDalvKaraOKScore;
class CVocalFeatureExtract;
class CVocalBlkSplit;
class CVocalBlkEvaluate;
class CVocalSentAna;
class CTempoScore;
class CPortDetection;
struct BlkData;
struct ScoreOutput;

class CKaraScoreRT {
public:
    // Expected time and grade of a word attack of a lyric take.
    struct AttackPoint {
        int32_t nTimeMs;
        int32_t nGrade;  // 0 not found yet; 5, 6, 7 found within 100, 180, 250 ms
    };

    CKaraScoreRT();
    ~CKaraScoreRT();
    CKaraScoreRT(const CKaraScoreRT&) = delete;
    CKaraScoreRT& operator=(const CKaraScoreRT&) = delete;

    // Configuration for the next Start; each returns the value stored.
    int EnableTempoMatching(int on);
    int EnablePitchCorrection(int on);
    int SetSystemDelayTolerance(int ms);

    // Note take (a null note list: pitch only). 0 started (also when already started), 1 no
    // notes, 2 rate not 16000 or 8000, 3 channels not 1 or 2. *samples = frames x hop.
    int Start(NoteInfo* notes, int count, int sampleRate, int channels, int* samples, float* noteScores,
              float* accumScores, unsigned char* unused, InProgScoreDetail* progress);
    // Lyric take, with the same codes (1: no entries).
    int Start(RefLyricInfo* entries, int count, SentenceInfo* sentences, int sentenceCount, int sampleRate,
              int channels, int* samples, float* entryScores, float* unused1, unsigned char* unused2,
              InProgScoreDetail* unused3);

    // One frame of `frames` samples per channel. 0 done, 1 refused (frame size not the take's
    // hop, channel outside the channel count, no input), -1 not started.
    // Note take: display pitch folded to the reference note's octave.
    int Process(float* pcm, int frames, int* pitch, int* octaveShift, float* reliability, int channel,
                CPortDetection* portamento);
    // Lyric take: *event receives an attack grade 250 ms after each expected attack.
    int Process(float* pcm, int frames, int* pitch, float* reliability, int* event, int channel);
    // Pitch only, in any take.
    int Process(float* pcm, int frames, int* pitch, float* reliability, int channel);

    // Results of the take; returns the note re-timing result (0 when none ran).
    int Stop(ScoreDetail* detail, int* delayMs, ScoreOutput* output, TempoDetail* tempo);
    void GetPitchData(PitchData** track, int* frames);
    void GetSentData(SentenceData** list, int* count);
    int GetPitchOffset();
    int GetPitchScore(int first, int last, float* score);
    float GetLongNotesScore();
    int GetBlockInfo(BlockInfo** blocks, int* count);
    BlkData* GetBlkInfo(int& count);
    void ReleaseResources();

    // Steps of the lyric take.
    void GetAttackPoints();
    void AttackDetection(float envelopePeak, int* event);

    // State, for callers and tests.
    int IsStarted() const { return m_bStarted; }
    int HopSize() const { return m_nHop; }
    int CurrentFrame() const { return m_nCurFrame; }
    int TotalFrames() const { return m_nTotalFrames; }
    int TimeMs() const { return m_nTime; }
    // Note (or lyric entry) the display pitch is folded to: the note sounding now.
    int DisplayIndex() const { return m_nDisplayIdx; }
    int AttackCount() const { return m_nAttackCount; }
    const AttackPoint* AttackPoints() const { return m_pAttack; }
    const int* Onsets() const { return m_pOnsets; }
    float EnvelopePeak() const { return m_fEnvPeak; }
    // One correction record per note, filled by the note scorer; null unless tempo matching or
    // pitch correction was on at Start. Read by the offline pitch run after Stop.
    const PitchCorrData* GetPitchCorrData() const { return m_pCorrData; }

private:
    static const int kBatch = 5;
    static const int kGate = 6;
    static const int kMaxHop = 256;
    static const int kSharedBuf = 1024;  // the extractor's spectrum (2N) and frame (N) at N <= 512

    // Shared by the three Process forms.
    bool CopyFrame(const float* pcm, int frames, int channel, float* peak);
    void TrackFrame(bool shared);
    int DisplayClampSmoothGate(int pitch);
    void WriteBatch(bool clamp, bool levels);
    void FillSentenceData(int block);
    void AdvanceDisplayIndex(uint32_t nextStartMs, int count);
    void Log(const char* fmt, ...);

    PitchData* m_pPitchData;          // owned, m_nTotalFrames records
    PitchCorrData* m_pCorrData;       // owned, one per note when tempo matching or correction is on
    uint8_t* m_pNoteMarks;            // owned, one per note or lyric entry
    int m_nSampleRate;                // Hz
    float m_fFrameMs;                 // 16.0
    float m_fFrame[kMaxHop];          // the current frame, one channel
    int m_bStarted;
    int m_bTempoMatching;
    int m_bPitchCorrection;
    int m_nChannels;                  // stride of the input
    int m_nHop;                       // samples per frame
    float m_fPitch;                   // Hz, tracker's output for the last frame
    float m_fReliability;             // 0..1
    int m_nCurFrame;                  // frames processed in this take
    int m_nBatchLen;                  // 5
    float m_fPitchRing[kBatch];       // Hz
    float m_fRelRing[kBatch];
    float m_fEnvRing[kBatch];         // envelope peaks, 16-bit scale
    uint8_t m_nLevelRing[kBatch];     // percent of full scale
    float m_fNoiseFloor, m_fVoicedLevel, m_fEnvPeak;  // tracker envelope, 16-bit scale
    float m_fGate[kGate];             // envelope peaks of the last six frames
    float m_fPitchScore, m_fLastBlockScore;
    CSHSPitchTracker* m_pTracker;
    int m_nTime;                      // ms, advanced by 16 after each tracked frame
    int m_nDisplayIdx;                // note or lyric entry used for the display pitch
    CDalvKaraOKScore* m_pNoteScorer;
    CVocalFeatureExtract* m_pFeatExtract;
    CVocalBlkSplit* m_pBlkSplit;
    CVocalBlkEvaluate* m_pBlkEvaluate;
    CVocalSentAna* m_pSentAna;
    CTempoScore* m_pTempoScore;
    int m_nBatchPos;                  // current frame mod 5
    int m_nNoteCount, m_nLyricCount;
    VocalFeature m_feat[kBatch];      // batch for the note scorer
    BlkData* m_pBlkInfo;              // the note scorer's block records
    NoteInfo* m_pNotes;               // the caller's
    RefLyricInfo* m_pLyric;           // the caller's
    SentenceInfo* m_pSentences;       // the caller's
    int m_nBlockCount;                // note scorer's blocks, or lyric sentences
    SentenceData* m_pSentData;        // owned, one per block
    int m_nNextBlock;                 // first block whose sentence data is not filled yet
    float* m_pEntryScores;            // the caller's, lyric take
    float m_fSmooth[2];
    int m_nSmoothIdx;
    int m_nGateIdx;                   // next slot of the gate ring
    int m_nPitchOffset;               // semitones, set by Stop
    int m_nTotalFrames;
    int m_nDelayTolerance;            // ms
    int m_nSentenceCount;
    int* m_pOnsets;                   // owned, per lyric entry: absolute 16-ms frame, 0 none
    AttackPoint* m_pAttack;           // owned
    int m_nAttackIdx, m_nAttackCount, m_nAttackState, m_bAttackEnabled;

    // Spectrum and frame the feature extractor leaves for the pitch tracker.
    float m_fFFTBuf[kSharedBuf];
    float m_fFrmBuf[kSharedBuf];
    VocalFeature2 m_vocFeat;          // this frame's vocal features
};
