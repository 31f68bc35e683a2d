// The engine's facade behind its own Java interface: the song data of one or two singers (song
// files or note rows handed in from Java), the song queries the Java side reads record by
// record, and the scoring and effects-only sessions it runs on the engine's one session through
// the Sv functions, with the settings passed through.
//
// One instance per process, `Player`, created and deleted by the Java binding. Singer 2 has the
// same song methods with the suffix 2 (SetLRC2, GetMusicalNoteInfo2Count, ...).
// Threads: the Java side starts and stops on one thread and feeds GetScore / VocalEffects on
// another; the session flags are atomic and the engine keeps a stop apart from a block call in
// flight. Song arrays that a running take still reads or writes (notes, note scores,
// sentences) are kept until that take stops when a new song replaces them. Loading a song and
// querying it from two threads at once is not guarded.
// Log lines go to the Android log under "SVPlayer".
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "SvNoteScore.h"
#include "SvParams.h"
#include "SvRecords.h"
#include "SvSkillRecords.h"
#include "SvSongFile.h"

// Result codes of the facade.
enum : int {
    kSVPlayerOk = 0,
    kSVPlayerMissingArgument = 2,    // a required pointer is missing, or a stop got no records or paths
    kSVPlayerNoSongData = 27,        // the file did not parse, or the data a request needs is not loaded
    kSVPlayerOutOfRange = 28,        // index out of range
    kSVPlayerBadCount = 29,          // count of 0 or less, a count that differs, a record without payload
    kSVPlayerBadSingerCount = 32,    // singer or channel count other than 1 or 2
    kSVPlayerEffectsRefused = 33,    // effects session refused: scoring runs
    kSVPlayerEffectsStopRefused = 34,  // effects stop refused: scoring runs
    kSVPlayerOctaveLockFailed = 35,    // default pitch parameters not readable
    kSVPlayerGradingFailed = 36,
};

// One listed lyric record (a line start or a word).
struct LyricInfos {
    int32_t nStartMs;
    int32_t nDurationMs;
    int32_t nPauseMs;     // after a line end: time to the next record's start past the duration
    int32_t nBytes;       // payload bytes in the lyric stream; nBytes / 4 - 1 characters
    uint8_t bLineEnd;     // 1 on the last record of a line
    uint8_t* pText;       // the record's characters in the stream: 16-bit little-endian after
                          // loading, at any alignment (read them with memcpy)
};

// One entry of the note list.
struct NoteInfos {
    int32_t nStartMs;
    int32_t nDistanceMs;  // to the next entry's start; 300 for the last
    int32_t nPitch;       // eighth tones; -128 for a rest or the end entry
    int32_t nLyricIndex;  // lyric record starting at the same time, -1 when none
    int32_t nFlag0;       // NoteInfo flag bit 0 (not pitch-scored)
    int32_t nFlag1;       // flag bit 1
    int32_t nPart;        // 1 M, 2 W, 3 C, 0 none
    int32_t nDurationMs;
};

struct GameObjectInfos {
    int32_t nTimeMs;
    int32_t nType;        // kGameObject*
};

// One note row handed in from Java.
struct NoteInfoByDll {
    int32_t nStartMs;
    int32_t nPitch;       // eighth tones
    int32_t nFlag0;
    int32_t nFlag1;
    int32_t nPart;
    int32_t nDurationMs;
};

class SVPlayer {
public:
    // Programs the effects chain's equaliser with the five bands (band-pass at 100, 300, 600,
    // 2000 and 4000 Hz, Q 1.0) at 0 dB.
    SVPlayer();
    // Stops a session it runs, then frees both singers' song data.
    ~SVPlayer();
    SVPlayer(const SVPlayer&) = delete;
    SVPlayer& operator=(const SVPlayer&) = delete;

    // ---- song data ------------------------------------------------------------------------------
    // Loads a song file (plain, or the enciphered container); skipHeader lists the lyric records
    // from the ninth on. The old song data is dropped first, so a failed load leaves none.
    // 0 loaded (an empty file loads as empty song data); 2 no path; 27 the file did not parse.
    int SetLRC(char* path, bool isEncrypted, bool skipHeader);
    int SetLRC2(char* path, bool isEncrypted, bool skipHeader);
    // Stores the ms added to the times of that singer's next song file; returns it.
    int SetLRCOffset(int ms);
    int SetLRC2Offset(int ms);
    // Replaces the notes by `count` rows (note scores -1.0); lyrics and lists stay. 2, 29, 0.
    int SetNoteInfo(NoteInfoByDll* rows, int count);
    int SetNoteInfo2(NoteInfoByDll* rows, int count);

    // ---- queries ----------------------------------------------------------------------------------
    int GetLRCInfoCount();
    int GetLRCInfoCount2();
    uint8_t* GetLRCDataByIndex(int i);      // the record's text (see LyricInfos::pText), null out of range
    uint8_t* GetLRCDataByIndex2(int i);
    int GetLRCDataLenByIndex(int i);        // characters of record i, 0 out of range
    int GetLRCDataLenByIndex2(int i);
    int GetLRCInfoByIndex(int i, LyricInfos* out);   // 0, 2, 27, 28, 29; the text pointer is not copied
    int GetLRCInfoByIndex2(int i, LyricInfos* out);
    int GetMusicalNoteInfoCount();          // a song file's count includes its end entry
    int GetMusicalNoteInfo2Count();
    // Without `out` stores the note count in *count; else copies *count entries of the note
    // list. 2 no count; 27 no notes; 29 *count not the note count, or more than the list holds.
    int GetMusicalNoteInfo(NoteInfos* out, int* count);
    int GetMusicalNoteInfo2(NoteInfos* out, int* count);
    int GetMusicNoteInfoByIndex(NoteInfos* out, int index);   // 0, 2, 27, 28
    int GetMusicNoteInfo2ByIndex(NoteInfos* out, int index);
    float GetMusicalNoteScore(int i);       // -1.0 out of range or before any score array
    float GetMusicalNoteScore2(int i);
    int GetGameObjectInfo(GameObjectInfos* out, int* count);  // as GetMusicalNoteInfo
    int GetGameObjectInfo2(GameObjectInfos* out, int* count);
    int GetPitchRange(int* highest, int* lowest);             // 0, 2, 27
    int GetPitchRange2(int* highest, int* lowest);
    int GetSentNum();
    int GetSentNum2();
    float GetSentScore(int i);              // tempo score of sentence i, -1.0 out of range
    float GetSentScore2(int i);
    float GetRemappedPitch();               // note-score sum / (count + 1); -1.0 without scores
    float GetRemappedPitch2();              // note-score sum / count
    // Adds `offset` ms to every note's start (modulo 2^24, pitch kept).
    static void SynLRCWithOffset(int offset, NoteInfo* notes, int count);

    // ---- sessions ---------------------------------------------------------------------------------
    // Scores one singer from mono input or two from stereo input, against notes or (noPitch)
    // against the lyric timing. 0 started (also when a take already runs, which is kept);
    // 32 singers not 1 or 2; 27 the song data it needs is missing; else the engine's refusal,
    // leaving the facade idle. Ends the facade's own effects-only session first.
    int KaraokeStart(int rate, int singers, bool noPitch);
    // A pitch-only engine session without notes; the facade's state does not change.
    int KaraokeStartNoLRC(int rate, int channels);

    // Stops: every form ends scoring and effects. One singer fills the second singer's records
    // it is given with zeros. A form without what it needs (records, paths) ends the session
    // on discarded records, blocks GetScore until the next successful start and returns 2.
    int KaraokeStop();
    int KaraokeStop(ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2);
    int KaraokeStop(ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2, TempoDetail* t1,
                    TempoDetail* t2);
    // Text reports: one singer to p1-p3, two singers also to p4-p6.
    int KaraokeStop(char* p1, char* p2, char* p3, char* p4, char* p5, char* p6, ScoreDetail* s1, ScoreDetail* s2,
                    SkillDetail* k1, SkillDetail* k2);
    int KaraokeStop(char* p1, char* p2, char* p3, char* p4, char* p5, char* p6, ScoreDetail* s1, ScoreDetail* s2,
                    SkillDetail* k1, SkillDetail* k2, TempoDetail* t1, TempoDetail* t2);
    int KaraokeStopJson1P(char* path, ScoreDetail* s, SkillDetail* k);
    int KaraokeStopJson2P(char* path1, char* path2, ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1,
                          SkillDetail* k2);
    int GetStopSysDelay();  // delay in ms reported by the last stop

    // One block of 16-bit PCM (mono for one singer, stereo for two). Every output is required;
    // 0 without them, without frames, outside a take or after a stop without results; else
    // the engine's result.
    int GetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                 int* level2, bool silent);
    void InvalidGetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                         int* level2);

    // Effects-only session: 33 / 34 while scoring runs, 32 for channels not 1 or 2; the start
    // returns the engine's refusal and stays idle.
    int VocalEffectStart(int rate, int channels);
    int VocalEffectStop();
    void VocalEffects(short* in, short* out, int frames);  // while effects are on
    void PitchShift(short* pcm, int frames);

    int GetInProgScoreDetail(InProgScoreDetail* out);   // 2 without out
    int GetInProgScoreDetail2(InProgScoreDetail* out);
    // part 0 singer 1, part 1 singer 2; -1 for other parts.
    int GetBlockInfoCount(int part);
    float GetBlockInfo(int part, int index);            // block score truncated, -1.0 out of range
    int GetPitchScoreByRangeIndex(int part, int first, int last, float* score);
    // Scores a WAV file offline against singer 1's notes (a copy: the song data stays) into the
    // four text reports; 2 without a WAV path, else the engine's result.
    int GetPitchAndFeature(char* wav, char* r1, char* r2, char* r3, char* r4);
    int GetLoudness(short* pcm, int channels, int frames, int* out1, int* out2);
    int GetLoudnessWith0dB(float* pcm, int channels, int frames, float fullScale, int* out1, int* out2);

    // ---- key shifter, effects and settings --------------------------------------------------------
    int SetPitchShifter(bool on);
    int SetPitchShifterLevel(int key);         // clamped to -12..12
    int InitializePitchShifter(int channels);  // channels brought into 1..2
    int SetVocalEffect(bool on);
    int SetVocalEffectLevel(int level);        // clamped to 0..100
    int EnableEQ(bool on);
    // Equaliser gains of the level's preset, interpolated between neighbouring presets
    // (level clamped to 0..100); returns the last band's result.
    int SetEQLevel(int level);
    int SetOctaveLock(bool on);                // the default pitch parameters with this lock
    int SetGradingStandard(unsigned standard); // the default pitch parameters
    unsigned GetGradingStandard() const { return m_nGradingStandard; }

    int SetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume);
    int SetScoreWeightWithLongNote(int pitch, int vibrato, int portamento, int tempo, int volume, int longNotes);
    int EnableScoreRemapping(bool on);
    int SetMaxVibrato(int n);
    int SetMaxPortamento(int n);
    int SetEngineSampleRate(int rate);
    int SelectScoringMethod(int method);
    int SetSystemDelayOffset(int ms);
    int SetSystemDelayTolerance(int ms);
    void AdjustLrcTimeDelay(int on);
    const char* GetEngineVersion();
    const char* GetScoreRemappingVersion();
    int WavConvert(char* in, char* out, int rate, int channels);
    float GetRemapPitchScore(float score);
    void GetAllParams(ScoringParams* params);
    int SetAllParams(ScoringParams* params);
    void EnableVibRescoring(int on);
    int EnableDcCanceller(int on);
    int EnableNoteSplitting(int on);
    int SetVibratoParam(VibratoParam* p);
    int SetPortamentoParam(PortamentoParam* p);
    int SetEffectiveThreshold(EffectiveThreshold* p);
    int SetLoudnessParam(LoudnessParam* p);
    int SetPitchParam(PitchParam* p);

    // ---- state, for the binding and tests -------------------------------------------------------
    int Key() const { return m_nKey; }
    bool PitchShifterOn() const { return m_bPitchShifterOn; }
    bool OctaveLock() const { return m_bOctaveLock; }
    int SingerCount() const { return m_nSingers.load(); }
    bool ScoringActive() const { return m_bScoring.load(); }
    bool EffectsActive() const { return m_bEffects.load(); }
    bool StoppedWithoutResults() const { return m_bStoppedWithoutResults.load(); }
    // Song data of singer 0 or 1 as the sessions get it.
    const NoteInfo* Notes(int singer) const { return m_singer[singer & 1].pNotes; }
    const RefLyricInfo* ReferenceLyrics(int singer, int* count) const {
        *count = m_singer[singer & 1].nRefCount;
        return m_singer[singer & 1].pRef;
    }

private:
    // The song data of one singer and its query lists. Every array is owned (new[]).
    struct Singer {
        NoteInfo* pNotes = nullptr;
        LyricInfo* pLyrics = nullptr;
        GameObjectInfo* pGames = nullptr;
        float* pNoteScores = nullptr;     // one per note, written by the take
        int32_t nNoteCount = 0;
        int32_t nLyricBytes = 0;
        int32_t nLyricCount = 0;          // size of the lyric list
        int32_t nGameCount = 0;
        InProgScoreDetail live{};         // updated by the take
        RefLyricInfo* pRef = nullptr;
        int32_t nRefCount = 0;
        SentenceInfo* pSentences = nullptr;  // tempo scores written by a lyric take
        int32_t nSentenceCount = 0;
        int32_t nHighest = -128;
        int32_t nLowest = 128;
        std::vector<LyricInfos> lyricList;
        std::vector<NoteInfos> noteList;
    };

    int LoadSong(Singer& s, int offset, char* path, bool isEncrypted, bool skipHeader);
    void BuildLyricList(Singer& s, int offset, bool skipHeader);
    void BuildNoteList(Singer& s);
    int SetRows(Singer& s, NoteInfoByDll* rows, int count);
    void FreeSongData(Singer& s);
    // Frees an array now, or keeps it until the running take stops.
    template <typename T>
    void Drop(T*& array, std::vector<T*>& retired);

    static int LyricInfoByIndex(const Singer& s, int i, LyricInfos* out);
    static uint8_t* LyricText(Singer& s, int i);
    static int LyricLength(const Singer& s, int i);
    static int NoteInfoList(const Singer& s, NoteInfos* out, int* count);
    static int NoteInfoByIndex(const Singer& s, NoteInfos* out, int index);
    static float NoteScore(const Singer& s, int i);
    static int GameObjects(const Singer& s, GameObjectInfos* out, int* count);
    static int PitchRange(const Singer& s, int* highest, int* lowest);
    static float SentScore(const Singer& s, int i);
    static float NoteScoreSum(const Singer& s);

    // Session steps.
    int StartTake(int rate, int singers, bool noPitch);
    void EndEffectsSession();
    void BeginStop();
    void FinishStop();
    // Ends the take on records of its own, which it drops.
    void StopDiscarding();
    int StopWithoutResults();
    int StopRecords(ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2, TempoDetail* t1,
                    TempoDetail* t2);
    // The end of a stop that ran: one singer zeroes the second singer's records.
    int EndStop(int rc, int delay, ScoreDetail* s2, SkillDetail* k2, TempoDetail* t2);
    int StopText(char* const* paths, ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2,
                 TempoDetail* t1, TempoDetail* t2);
    void HoldSongData(bool held);
    int BlockScores(int part, BlockInfo** blocks);

    uint32_t m_nGradingStandard = 0;
    bool m_bOctaveLock = false;
    int32_t m_nKey = 0;
    bool m_bPitchShifterOn = false;
    Singer m_singer[2];
    std::atomic<int32_t> m_nSingers{1};
    std::atomic<bool> m_bScoring{false};
    std::atomic<bool> m_bEffects{false};
    int32_t m_nLrcOffset[2] = {0, 0};
    std::atomic<bool> m_bStoppedWithoutResults{false};
    std::atomic<int32_t> m_nStopSysDelay{0};

    // Arrays replaced while a take held them, freed at its stop.
    std::mutex m_retiredLock;
    bool m_bTakeHoldsSongData = false;
    std::vector<NoteInfo*> m_retiredNotes;
    std::vector<float*> m_retiredScores;
    std::vector<SentenceInfo*> m_retiredSentences;
};

// The process-wide instance, null until the binding's init and after its uninit.
extern SVPlayer* Player;
