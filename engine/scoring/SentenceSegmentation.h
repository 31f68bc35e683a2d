// The sentence cut behind SvGetSentenceInfo: a typical sentence length from the natural
// sentences (three or more entries closed by a pause), then a recursive split of the list at
// the longest pause that leaves enough time on both sides. Times are ms (entry bits 0-23).
#pragma once

#include "SvRecords.h"

// Fills `separators` (room for `count` indices) in ascending order, the last being count - 1;
// sets separatorCount and the longest sentence in ms; returns separatorCount.
int GetSentenceByPause(short* separators, int& separatorCount, int& longest, RefLyricInfo* entries, int count,
                       float ratio);

// Splits entries first..last (ranging to the start of entry last + 1) at pauses at least
// minLength ms from both range ends, appending the chosen pause indices to `separators`;
// ranges shorter than minSpan ms are left whole.
void FindOptSepNoteIdx(short* separators, int& separatorCount, int first, int last, RefLyricInfo* entries,
                       int minLength, int minSpan);

// Sorts count values ascending in place.
void SortIdx(short* values, int& count);
