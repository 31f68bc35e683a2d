// Real-time singing-skill analyser of one singer in one take.
// Fed one 16-ms frame at a time (from the frame scorer's pitch track, or from the voice
// samples themselves), it detects portamentos, riffs and runs and vibratos, reports each as an
// event with a time in ms, confirms the skills of every finished stretch against the note
// scores, keeps the caller's InProgScoreDetail up to date and, at the stop, forms the
// loudness, forte-piano, vocal-percentage, vibrato, portamento and total scores.
//
// Units: sample rate in Hz; sample counts per channel; pitch in eighth tones; levels on the
// skill scale (the frame level 0..100 maps to 0..10^(85/20)); times in ms from the take's
// start; one slot = 64 ms (the hop), one analysis window = 128 ms.
// Threads: none. The session drives every call from its own thread. The slot trackers'
// harmonic buffer and the vibrato evaluation are process-wide, so two analysers must not run
// on different threads at once.
// Ownership: created per take by the scoring session, which deletes it after the stop. It owns
// its work buffer, the two detectors with their segment lists and the placeholder notes of a
// lyric take; the notes, score arrays, live record and frame scorer stay the caller's.
#pragma once

#include <stdint.h>

#include <vector>

#include "SkillSegments.h"
#include "SvRecords.h"
#include "SvScoreOutput.h"
#include "SvSkillRecords.h"

class CKaraScoreRT;
class CPortDetection;
class CVibDetection;

class CKaraFeatureRT {
public:
    // Skill event codes of both Process forms.
    enum : int {
        kEventNone = 0,
        kEventUpPortamento = 1,
        kEventDownPortamento = 2,
        kEventVibrato = 3,
        kEventRiffsAndRuns = 4,
    };

    CKaraFeatureRT();
    ~CKaraFeatureRT();
    CKaraFeatureRT(const CKaraFeatureRT&) = delete;
    CKaraFeatureRT& operator=(const CKaraFeatureRT&) = delete;

    // Note take. capacity: samples the take's frame track covers (frames x frame hop); notes,
    // scores (-1 while unscored) and accumNoteValues (may be null) have noteCount entries;
    // progress (may be null) is updated live; scorer (may be null) supplies the pitch track
    // and the sentence data; mode 1 notes, 0 lyric.
    // Returns 0; -1 when the rate gives no analysis window (rate below 16 Hz).
    int Start(int sampleRate, int channelStride, int capacity, NoteInfo* notes, float* scores, float* accumNoteValues,
              int noteCount, InProgScoreDetail* progress, CKaraScoreRT* scorer, int mode);
    // Lyric take: every word entry becomes a placeholder note, every other entry a rest.
    int Start(int sampleRate, int channelStride, int capacity, RefLyricInfo* entries, float* scores,
              float* accumNoteValues, int entryCount, InProgScoreDetail* progress);

    // Pitch path, one 16-ms frame: pitch as in PitchData::nRealPitch (-512 = frame not filled,
    // ignored), reliability 0..1, level 0..100. event / position (ms, -1 none) may be null.
    // Returns 0.
    int Process(int pitch, float reliability, float level, int* event, int* position);
    // PCM path, one block of sampleCount samples at 16-bit scale; the samples used are
    // pcm[channelOffset + k x stride]. Returns 0.
    int Process(float* pcm, int sampleCount, int* event, int* position, int channelOffset);

    // Confirms the skills whose notes have been scored; returns how many were confirmed or
    // re-evaluated in this call.
    int CheckEffectiveness();
    // The same from the first note on.
    int CheckAllEffectiveness();

    // The portamento detector (new skill engine only, else null), for the frame scorer.
    CPortDetection* GetPortamento();

    // End of the take: the scorer form reads the pitch track and sentence data from the frame
    // scorer and returns -1 without a pitch track; the data form returns 0.
    // delayMs: the delay the frame scorer measured; longGapCount: the session's count of
    // scored notes followed by a gap over 1499 ms.
    int Stop(CKaraScoreRT* scorer, ScoreDetail* detail, SkillDetail* skill, int delayMs, ScoreOutput* output,
             int longGapCount);
    int Stop(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount, ScoreDetail* detail,
             SkillDetail* skill, int delayMs, ScoreOutput* output, int longGapCount);

    // Skill lists of the two engines, built into output by the stop (new[], owned by output).
    void OutputNewSkillResults(ScoreOutput* output);
    void OutputOldSkillResults(ScoreOutput* output);

    // Read-only views for the session's diagnostics and tests.
    int GetSlotCount() const { return m_nSlots; }        // N, slots of 64 ms in the take
    int GetCurrentSlot() const { return m_nSlot; }       // slots closed so far
    const float* GetFundamentalTrack() const { return m_pFundamental; }  // per slot; Hz or bins
    const float* GetLevelTrack() const { return m_pLevel; }              // per slot, skill scale

private:
    void ReleaseDetectors();
    void ReleasePlaceholderNotes();
    void CloseSlot(int slot, int* event, int* position);
    void TrackOldSkills(int slot, int* event, int* position);
    int ConfirmOldPortamentos();
    int ConfirmOldVibratos();
    void UpdateProgress();
    void ScoreLoudness(int delayMs, ScoreOutput* output);

    // Frame geometry (samples per channel).
    int32_t m_nRate;           // Hz
    int32_t m_nStride;         // channel stride of the PCM path
    int32_t m_nWindow;         // analysis window, rate x 128 / 1000 (2048 at 16 kHz)
    int32_t m_nHop;            // slot hop, rate x 64 / 1000 (1024 at 16 kHz)
    int32_t m_nCapacity;       // samples the take covers
    int32_t m_nSlots;          // N = capacity / hop - 1 (0 when that is negative)
    int32_t m_nGroups;         // vibrato and portamento groups of 8 slots: N / 8
    int32_t m_nBlocks;         // loudness blocks of 32 slots: N / 32

    // Work buffer (one allocation per take) and its arrays.
    float* m_pWork;
    float* m_pPcm;             // capacity samples at full scale 1.0; null in the simplified feed
    float* m_pFundamental;     // N
    float* m_pSecondHarmonic;  // N
    float* m_pLevel;           // N, skill scale
    float* m_pVibFlag;         // groups: 1 vibrato found (old engine)
    float* m_pPortType;        // groups: 0 none, 1 up, -1 down, 2 riffs and runs
    float* m_pPortValue;       // groups: interval sum in semitones
    float* m_pPortPos;         // groups: position of the step in slots within its window
    float* m_pFpFlag;          // blocks: +1 forte, -1 piano, 0 none
    float* m_pBlockMean;       // blocks: mean level
    int32_t m_nPcmCursor;      // sample index of the next window start
    int32_t m_nVibCursor;      // slot index of the next vibrato group
    int32_t m_nPortCursor;     // slot index of the next portamento window

    // Running state.
    int32_t m_nConsumed;       // samples consumed
    int32_t m_nSlot;           // slot being filled
    float m_fRunFundamental;   // running fundamental of the slot, Hz
    float m_fRunLevel;         // running frame level 0..100
    int32_t m_nLastVib;        // result of the last vibrato group, 0/1
    int32_t m_nPortTypeLast;   // last portamento result: type
    int32_t m_nPortPosLast;    // slot index in the window
    float m_fPortValueLast;    // semitones
    int32_t m_nPrevPortType;   // type of the previous portamento window

    // Skill counters.
    int32_t m_nUp, m_nDown, m_nRiffs;           // counted
    int32_t m_nUpX, m_nDownX, m_nRiffsX;        // detected, not (yet) counted
    int32_t m_nVib, m_nVibX;                    // counted, not counted vibratos
    int32_t m_nTotalPort;                       // counted portamentos, set by the stop

    // Effectiveness state.
    int32_t m_nFrontier;       // first note whose score is still unknown
    int32_t m_nNextPortGroup;  // old engine
    int32_t m_nNextVibGroup;   // old engine
    float m_fAccumFeature;     // points: 10 per portamento, 30 per vibrato
    int32_t m_nNextSentence;   // new engine
    int32_t m_nVibTaken;       // vibrato segments taken from the detector
    int32_t m_nPortTaken;      // portamento segments taken from the detector

    // Loudness accumulators of the stop.
    float m_fBlockSum;
    int32_t m_nBlockCount;
    float m_fVoicedSum;
    int32_t m_nVoicedCount;
    float m_fFlaggedSum;
    int32_t m_nFlaggedCount;
    int32_t m_nForte, m_nPiano;
    float m_fFortePianoScore;  // 72..100 (60 when silent)
    float m_fVocalPercent;     // 0..100
    float m_fGain;             // loudness normalisation factor, >= 1
    float m_fFlaggedLevel;     // mean level of the slots of flagged notes, skill scale

    // Links, not owned.
    NoteInfo* m_pNotes;
    int32_t m_nNotes;
    float* m_pScores;
    float* m_pAccumNoteValues;
    InProgScoreDetail* m_pProgress;
    CKaraScoreRT* m_pScorer;
    SentenceData* m_pSentences;
    int32_t m_nSentences;

    // Owned.
    NoteInfo* m_pPlaceholderNotes;              // lyric take
    CVibDetection* m_pVibDetector;              // new engine
    CPortDetection* m_pPortDetector;            // new engine
    std::vector<vib_seg_output> m_vibSegments;
    std::vector<port_seg_output> m_portSegments;

    int32_t m_nMode;           // 1 note take, 0 lyric take
};
