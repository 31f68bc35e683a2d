/*
 * Splits a time-sorted lyric list into sentences at its longest suitable pauses. SvGetSentenceInfo
 * gets the separator indices from GetSentenceByPause, which estimates a typical sentence length,
 * lets FindOptSepNoteIdx divide the list recursively, sorts the picks and appends the final entry.
 * Each separator closes one sentence, and the next begins at the entry after it. The result is a
 * new array that the caller owns, and the separators are also marked in the caller's own list.
 */
#include "SentenceSegmentation.h"

#include <stdint.h>

#include "SvSentence.h"

namespace {

const int kDefaultSentenceMs = 3000;   // typical length when the list shows no natural sentence
const float kMinLengthRatio = 0.8f;    // a split leaves at least 0.8 typical sentences each side
const int kMinNaturalEntries = 3;      // a natural sentence has at least this many entries before its pause

inline int TimeOf(const RefLyricInfo* e, int i) { return static_cast<int>(LyricTime(e[i])); }
inline bool IsPause(const RefLyricInfo* e, int i) { return LyricKind(e[i]) == kLyricKindPause; }

}  // namespace

void SortIdx(short* values, int& count) {
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (values[j] < values[i]) {
                const short t = values[i];
                values[i] = values[j];
                values[j] = t;
            }
}

// Picks the longest pause that leaves minLength ms on both sides, the earliest on a tie, then
// recurses into the left part and loops on over the right. Entry last + 1 is read as the range's
// end, so it must exist. With minLength 2400, a pause starting 2000 ms into the range is passed
// over.
void FindOptSepNoteIdx(short* separators, int& separatorCount, int first, int last, RefLyricInfo* entries,
                       int minLength, int minSpan) {
    while (last >= first) {
        const int rangeStart = TimeOf(entries, first);
        const int rangeEnd = TimeOf(entries, last + 1);
        if (rangeEnd - rangeStart < minSpan) return;
        int best = -1, bestLen = 0;
        for (int i = first; i <= last; ++i) {
            if (!IsPause(entries, i)) continue;
            const int start = TimeOf(entries, i), end = TimeOf(entries, i + 1);
            if (rangeEnd - end < minLength || start - rangeStart < minLength) continue;
            if (best < 0 || end - start > bestLen) {
                best = i;
                bestLen = end - start;
            }
        }
        if (best < 0 || bestLen <= 0) return;
        separators[separatorCount++] = static_cast<short>(best);
        FindOptSepNoteIdx(separators, separatorCount, first, best - 1, entries, minLength, minSpan);
        first = best + 1;
    }
}

int GetSentenceByPause(short* separators, int& separatorCount, int& longest, RefLyricInfo* entries, int count,
                       float ratio) {
    // Typical length: the mean of the natural sentences, each closed by a pause after which
    // the next entry starts later.
    int64_t sum = 0;
    int counted = 0;
    int s = 0;
    for (int j = 1; j < count; ++j) {
        if (j - 1 >= s + kMinNaturalEntries && IsPause(entries, j - 1) &&
            LyricTime(entries[j]) > LyricTime(entries[j - 1])) {
            sum += TimeOf(entries, j - 1) - TimeOf(entries, s);
            ++counted;
            s = j;
        }
    }
    const int typical = (count < 2 || counted == 0) ? kDefaultSentenceMs : static_cast<int>(sum / counted);
    // With the default length of 3000 and a ratio of 0.8 this is 2400 ms, and a range shorter than
    // 4800 ms is not split.
    const int minLength = static_cast<int>(static_cast<float>(typical) * ratio);

    separatorCount = 0;
    FindOptSepNoteIdx(separators, separatorCount, 0, count - 2, entries, minLength, 2 * minLength);
    // The search stores a split before those to its left, so the indices arrive out of order.
    SortIdx(separators, separatorCount);
    separators[separatorCount++] = static_cast<short>(count - 1);

    longest = 0;
    for (int k = 0; k < separatorCount; ++k) {
        const int start = k == 0 ? 0 : separators[k - 1] + 1;
        const int len = TimeOf(entries, separators[k]) - TimeOf(entries, start);
        if (k == 0 || len > longest) longest = len;
    }
    return separatorCount;
}

int SvGetSentenceInfo(RefLyricInfo* entries, int count, SentenceInfo** sentences, int* sentenceCount) {
    if (sentences) *sentences = nullptr;
    if (sentenceCount) *sentenceCount = 0;
    // Sentence indices are 16-bit, and at least the final entry must be there.
    if (entries == nullptr || sentences == nullptr || sentenceCount == nullptr || count < 1 || count > 32767)
        return 1;

    // count slots are enough: the search picks each of the first count - 1 entries at most once,
    // and the final entry adds one.
    short* separators = new short[count];
    int n = 0, longest = 0;
    GetSentenceByPause(separators, n, longest, entries, count, kMinLengthRatio);

    SentenceInfo* out = new SentenceInfo[n];
    for (int k = 0; k < n; ++k) {
        const int first = k == 0 ? 0 : separators[k - 1] + 1;
        out[k].nFirstEntry = static_cast<int16_t>(first);
        // The separator itself is not counted: separators 4 and 9 give entries 0 to 3 and 5 to 8.
        out[k].nEntryCount = static_cast<int16_t>(separators[k] - first);
        out[k].fTempoScore = 0.0f;
        entries[separators[k]] = (entries[separators[k]] & 0x00FFFFFFu) | (kLyricKindSeparator << 24);
    }
    delete[] separators;
    *sentences = out;
    *sentenceCount = n;
    return 0;
}
