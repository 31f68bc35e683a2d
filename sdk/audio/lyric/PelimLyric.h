// An LRC-style lyric text cut into lines, one LrcLine per text line in order, with a running
// word count. A line carries its text only so far: times and word counts are 0.
// Threads: parsing binds the app's Java text helper through the calling thread's environment
// (the lines are cut natively either way); use one object on one thread.
#pragma once

#include <list>
#include <string>

namespace zqktv {

class LrcLine {
public:
    explicit LrcLine(std::string text) : m_text(std::move(text)), m_nStartTime(0), m_nEndTime(0),
                                         m_pNext(nullptr), m_nWordCount(0) {}
    std::string GetLineStrWithoutWise() const { return m_text; }
    int GetStartTime() const { return 0; }
    int GetEndTime() const { return 0; }
    int GetWordCount() const { return 0; }
    LrcLine* GetNextLine() const { return m_pNext; }
    void SetNextLine(LrcLine* next) { m_pNext = next; }

private:
    std::string m_text;
    [[maybe_unused]] int m_nStartTime;  // ms, not parsed yet
    [[maybe_unused]] int m_nEndTime;
    LrcLine* m_pNext;  // not owned; null for the last line
    [[maybe_unused]] int m_nWordCount;
};

class PelimLyric {
public:
    PelimLyric() : m_nWordCount(0) {}
    ~PelimLyric();
    PelimLyric(const PelimLyric&) = delete;
    PelimLyric& operator=(const PelimLyric&) = delete;

    void InitLrcString(std::string text);  // replaces the text and every line
    std::string GetLrcString() const { return m_text; }
    void parserLrc();
    void clearLrc();

    const std::list<LrcLine*>& GetLines() const { return m_lines; }
    int GetTotalWordCount() const { return m_nWordCount; }

private:
    struct WordEntry {
        int value;
        std::string first;
        std::string second;
    };

    std::string m_text;
    std::list<LrcLine*> m_lines;        // owned
    std::list<WordEntry*> m_words;      // owned; nothing fills it yet
    int m_nWordCount;
};

}  // namespace zqktv
