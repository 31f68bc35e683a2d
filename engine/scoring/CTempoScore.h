// Judges the timing of a lyric take sentence by sentence: keeps the mean voice level heard while
// each sentence was due, turns the onset errors of each finished sentence into a tempo score of
// 20 to 100 (0 for a sentence sung below level 200), and reports the take's mean system delay
// and tempo score at the end. Writes a trace to "TempoScore.txt" in the working directory.
// Units: times in ms; onsets in 16-ms frames from the start of the take (0 = none); levels on
// the 32768 full scale. Not thread-safe: owned by the frame scorer of one lyric take and driven
// from its thread; the trace file handle is shared by every instance.
#pragma once

#include <stdio.h>

#include "SvRecords.h"

class CTempoScore {
public:
    explicit CTempoScore(int frameMs);
    ~CTempoScore();
    CTempoScore(const CTempoScore&) = delete;
    CTempoScore& operator=(const CTempoScore&) = delete;

    // Borrows the lyric entries and sentences (each sentence's entries and its separator must
    // lie inside the entry list). Returns 1; 0 for an unusable list, which leaves no sentences.
    int Init(RefLyricInfo* entries, int entryCount, SentenceInfo* sentences, int sentenceCount);
    // The voice level of the next 16-ms frame.
    void SetVocalRMS(float level);
    // Scores every sentence whose separator lies at or before entry `last` (`first` is unused);
    // returns the last score written by this call, 0 when none.
    float CalculateTempoScore(int* onsets, int first, int last);
    // The take's totals; returns 1, or 0 when a pointer is null.
    int GetSysDelayAndTempoScore(int* onsets, int* delayMs, float* tempo);

    static FILE* fp;  // the trace file, process-wide; null when no trace is written

private:
    struct LevelWindow {
        int startMs;
        int endMs;
        float meanLevel;
    };
    static const int kMaxLevels = 700;  // 11.2 s of 16-ms frames

    int EntryTime(int k) const { return static_cast<int>(LyricTime(m_pEntries[k])); }
    bool IsWord(int k) const { return static_cast<int32_t>(m_pEntries[k]) >= 0; }

    RefLyricInfo* m_pEntries;    // borrowed
    SentenceInfo* m_pSentences;  // borrowed
    int m_nFrameMs;              // frame length, ms
    int m_nEntries;
    int m_nSentences;
    int m_nTimeMs;               // start of the frame SetVocalRMS receives next
    int m_nNextSentence;         // first sentence not scored yet
    int m_nLevelSentence;        // sentence whose level window is being filled
    int m_nLevelCount;           // levels stored for it, 0..700
    float m_fLevels[kMaxLevels];
    LevelWindow* m_pWindows;     // owned, one per sentence
};
