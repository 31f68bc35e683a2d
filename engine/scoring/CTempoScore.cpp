/*
 * Scores how close the sung onsets lie to the lyric times. Init turns each sentence into a time
 * window; SetVocalRMS, called once per frame, averages the voice level over the current sentence's
 * window and moves on when it closes. CalculateTempoScore turns the onset errors of finished
 * sentences into scores kept in the caller's sentence records, and GetSysDelayAndTempoScore
 * averages those records. The levels of a sentence must be fed before it is scored, because a
 * window that is still open has mean level 0.
 */
#include "CTempoScore.h"

#include <math.h>
#include <new>

FILE* CTempoScore::fp = nullptr;

namespace {

// Onsets are frame numbers of the 16-ms scoring frames.
const float kOnsetFrameMs = 16.0f;

}  // namespace

CTempoScore::CTempoScore(int frameMs)
    : m_pEntries(nullptr),
      m_pSentences(nullptr),
      m_nFrameMs(frameMs),
      m_nEntries(0),
      m_nSentences(0),
      m_nTimeMs(0),
      m_nNextSentence(0),
      m_nLevelSentence(0),
      m_nLevelCount(0),
      m_fLevels{},
      m_pWindows(nullptr) {
    // A take that ended without any sung onset left the trace open: close it before reopening.
    if (fp) fclose(fp);
    fp = fopen("TempoScore.txt", "w");
}

CTempoScore::~CTempoScore() {
    delete[] m_pWindows;
    if (fp) {
        fclose(fp);
        fp = nullptr;
    }
}

int CTempoScore::Init(RefLyricInfo* entries, int entryCount, SentenceInfo* sentences, int sentenceCount) {
    m_nLevelCount = 0;
    delete[] m_pWindows;
    m_pWindows = nullptr;
    m_nSentences = 0;
    m_pEntries = entries;
    m_nEntries = entryCount;
    m_pSentences = sentences;
    // An empty sentence list is a success even with null pointers and gives 1; the other unusable
    // arguments give 0. Either way m_nSentences stays 0, which keeps the other methods away from
    // the windows.
    if (!entries || !sentences || entryCount <= 0 || sentenceCount <= 0) return sentenceCount == 0 ? 1 : 0;
    // Every window reads its sentence's first entry and its separator: both must exist.
    for (int i = 0; i < sentenceCount; ++i) {
        const int first = sentences[i].nFirstEntry, n = sentences[i].nEntryCount;
        if (first < 0 || n < 0 || first + n >= entryCount) return 0;
    }
    m_pWindows = new (std::nothrow) LevelWindow[sentenceCount]();
    if (!m_pWindows) return 0;
    // Set only once the windows exist: the other methods take a positive count as proof that
    // m_pWindows can be read.
    m_nSentences = sentenceCount;
    for (int i = 0; i < sentenceCount; ++i) {
        const int first = sentences[i].nFirstEntry, n = sentences[i].nEntryCount;
        m_pWindows[i].startMs = EntryTime(first);
        // The window ends at the sentence's last entry when that is a pause or separator, else
        // at the separator that follows it.
        const int lastEntry = first + n - 1;
        m_pWindows[i].endMs = (n > 0 && !IsWord(lastEntry)) ? EntryTime(lastEntry) : EntryTime(first + n);
    }
    return 1;
}

void CTempoScore::SetVocalRMS(float level) {
    if (m_nSentences <= 0) return;
    LevelWindow& w = m_pWindows[m_nLevelSentence];
    if (m_nTimeMs >= w.startMs && m_nLevelCount < kMaxLevels) m_fLevels[m_nLevelCount++] = level;
    // The frame that passes endMs is stored first and so counts in the mean. A full table closes
    // the window early. The last sentence has no successor, so its mean is recomputed on later
    // frames, with new levels added up to the limit.
    if (m_nTimeMs > w.endMs || m_nLevelCount == kMaxLevels) {
        double sum = 0.0;
        for (int i = 0; i < m_nLevelCount; ++i) sum += m_fLevels[i];
        w.meanLevel = m_nLevelCount > 0 ? static_cast<float>(sum / m_nLevelCount) : 0.0f;
        if (m_nLevelSentence < m_nSentences - 1) {
            ++m_nLevelSentence;
            m_nLevelCount = 0;
        }
    }
    m_nTimeMs += m_nFrameMs;
}

float CTempoScore::CalculateTempoScore(int* onsets, int /*first*/, int last) {
    float score = 0.0f;
    if (m_nSentences <= 0 || !onsets) return score;
    for (int i = m_nNextSentence; i < m_nSentences; ++i) {
        const int f = m_pSentences[i].nFirstEntry, n = m_pSentences[i].nEntryCount;
        if (f + n > last) break;  // its separator lies after `last`
        float sumSq = 0.0f;
        int m = 0;
        for (int k = f; k < f + n; ++k) {
            if (!IsWord(k) || onsets[k] == 0) continue;
            const float err = onsets[k] * kOnsetFrameMs - static_cast<float>(EntryTime(k));
            sumSq += err * err;
            ++m;
        }
        // Stays 20 when no word of the sentence has an onset. Otherwise an RMS error of 150 ms,
        // for example, gives (150 - 60) / -180 * 80 + 100 = 60.
        float d = 20.0f;
        if (m > 0 && n > 0) {
            const float e = sqrtf(sumSq / m);
            if (fp) fprintf(fp, "std %d: %d\n", i, static_cast<int>(e));
            // 100 up to 60 ms RMS, falling in a straight line to 20 at 240 ms.
            if (e <= 60.0f)
                d = 100.0f;
            else if (e < 240.0f)
                d = (e - 60.0f) / (-180.0f) * 80.0f + 100.0f;
            else
                d = 20.0f;
        }
        // A sentence that is too quiet gets 0 whatever its timing. So does one whose window has
        // not closed yet, and it is not scored again, since m_nNextSentence moves past it.
        score = m_pWindows[i].meanLevel < 200.0f ? 0.0f : d;
        m_pSentences[i].fTempoScore = score;
        m_nNextSentence = i + 1;
    }
    return score;
}

int CTempoScore::GetSysDelayAndTempoScore(int* onsets, int* delayMs, float* tempo) {
    if (!onsets || !delayMs || !tempo) return 0;
    if (fp)
        for (int i = 0; i < m_nSentences; ++i) fprintf(fp, "Sentence %d: %10.6f\n", i, m_pSentences[i].fTempoScore);
    double sum = 0.0;
    int m = 0;
    for (int k = 0; k < m_nEntries && m_pEntries; ++k) {
        if (!IsWord(k) || onsets[k] == 0) continue;
        sum += onsets[k] * kOnsetFrameMs - static_cast<float>(EntryTime(k));
        ++m;
    }
    if (m == 0) {
        *delayMs = 0;
        *tempo = 20.0f;
        return 1;
    }
    *delayMs = static_cast<int>(sum / m + 0.5);
    // Scores of 100, 60 and 0 give 160 / 3, about 53.3.
    float total = 0.0f;
    for (int i = 0; i < m_nSentences; ++i)
        if (m_pSentences[i].fTempoScore > 0.0f) total += m_pSentences[i].fTempoScore;
    // Every sentence counts in the divisor, scored or not.
    *tempo = m_nSentences > 0 ? total / m_nSentences : 0.0f;
    if (fp) {
        fprintf(fp, "System delay: %d\n", *delayMs);
        fprintf(fp, "Tempo score: %d\n", static_cast<int>(*tempo));
        fclose(fp);
        fp = nullptr;
    }
    return 1;
}
