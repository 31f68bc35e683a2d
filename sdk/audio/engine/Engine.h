// The SDK's door into the scoring and voice engine: the song's note table (built from a Java
// integer array), the live result record of the running take, and the user's key, reverb level
// and equaliser level, each turned into the engine's Sv calls.
//
// One Engine per singing session, player or mixer, but the engine behind them is process-wide:
// one scoring session, one effects chain and one key shifter serve whichever object called last.
// Threads: no lock. Start runs on the Java thread that opens, GetScore and Stop on the session's
// work thread, VocalEffects and PitchShift on the audio thread, the setters on any Java thread;
// the engine's own start/stop protocol keeps its block calls and its stop apart. Key and levels
// are atomics, so the audio thread reads them without a lock.
// Ownership: the note table, the sentence entries and the live record are the Engine's; the
// engine reads the table and the record from Start until Stop.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "SvEffects.h"
#include "SvRecords.h"

namespace zqktv {

// Equaliser presets, gains in dB of the five bands, named after their level.
extern const int db_0[5];
extern const int db_20[5];
extern const int db_40[5];
extern const int db_50[5];
extern const int db_60[5];
extern const int db_80[5];
extern const int db_100[5];

// The five band-pass bands (100, 300, 600, 2000, 4000 Hz, Q 1.0) every Engine configures.
extern const EQConfig kEngineEQBands[5];

class Engine {
public:
    // Columns of a Java note row; a row has at least kNoteColumns ints, later ones are ignored.
    enum : int { kNoteColumns = 8 };

    // One sentence of the note table, ended by a note with the sentence-end column set.
    struct SentenceEntry {
        int32_t nLastStartMs;   // start of the sentence's last note (24-bit value)
        int32_t nValue;         // column 6 of that note
        int32_t nFirstNote;     // index of the sentence's first note
        int32_t nLastNote;      // index of its last note
    };

    // Sets the defaults (key 0, reverb 35, equaliser 50) and configures the engine: score
    // remapping on, weights 88/6/0/1/1/4 %, effects on at level 35, five flat bands, EQ on.
    Engine();
    // Stops a session this Engine started and did not stop (the engine would go on writing
    // into the freed live record), then frees the note table.
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts the engine's session for PCM of `rate` Hz and `channels` channels (pitch only
    // without notes) and sets the key shifter up with the stored key.
    void Start(int rate, int channels);
    // Stops the session; with total, the take's remapped total score is written there.
    void Stop(float* total);

    void SetKey(int key);             // semitones, clamped to -12..12
    int GetKey() const;
    void SetReverbGain(float gain);   // 0.0..1.0 (clamped; NaN counts as 0), effects level × 0.01
    float GetReverbGain() const;
    int SetEQ(float value);           // -1.0..1.0 (clamped; NaN counts as 0); returns the level 0..100
    float GetEQ() const;              // (level − 50) / 50

    // Interleaved 16-bit PCM of the started session's channels. Skipped (0, out untouched)
    // at reverb level 0 or key 0 respectively; else the engine's result.
    int VocalEffects(short* in, short* out, int frames) const;
    int PitchShift(short* pcm, int frames) const;

    // Rebuilds the note table from a Java array of `length` ints, `step` ints per note. An
    // array that is not whole rows of at least eight ints leaves the song without notes.
    // Ignored between Start and Stop, while the engine reads the table.
    void SetNote(int const* values, int length, int step);

    // Feeds one voice block to the engine and reports at most one sentence that has come due
    // by the song position nowMs. -1 when the song is over (the block is not fed) or the engine
    // refuses the block, else 0; sentenceScore and totalSoFar are written only for a sentence.
    int GetScore(short* pcm, int frames, int nowMs, int* pitch, int* event, int* level, float* sentenceScore,
                 float* totalSoFar);

    // Read access for the session and checks.
    const NoteInfo* Notes() const { return m_pNotes; }
    int NoteCount() const { return m_nNoteCount; }
    const std::vector<SentenceEntry>& Sentences() const { return m_sentences; }
    int NextSentence() const { return m_nNextSentence; }
    const InProgScoreDetail& LiveDetail() const { return m_liveDetail; }
    int ReverbLevel() const { return m_nReverbLevel.load(std::memory_order_relaxed); }
    int EQLevel() const { return m_nEQLevel.load(std::memory_order_relaxed); }
    bool IsStarted() const { return m_bStarted.load(std::memory_order_relaxed); }

private:
    void FreeNotes();

    std::atomic<int32_t> m_nKey;           // semitones, -12..12
    std::atomic<int32_t> m_nReverbLevel;   // 0..100
    std::atomic<int32_t> m_nEQLevel;       // 0..100, 50 flat
    NoteInfo* m_pNotes;                    // owned, null without notes
    int32_t m_nNoteCount;
    InProgScoreDetail m_liveDetail;        // the engine's, from Start until Stop
    std::vector<SentenceEntry> m_sentences;
    int32_t m_nNextSentence;               // first entry not reported yet
    std::atomic<bool> m_bStarted;          // between Start and Stop
};

}  // namespace zqktv
