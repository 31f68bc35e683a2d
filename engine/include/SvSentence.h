// Cutting a lyric take's reference entries into sentences at pauses.
#pragma once

#include "SvExport.h"
#include "SvRecords.h"

// Cuts `count` entries (the list's final copy entry included) into sentences, hands out a new
// array of them (the caller frees it with delete[]) and their count, and rewrites the kind of
// every separator entry to 0xFE in place. Returns 0; for a null pointer or a count outside
// 1..32767 returns 1 with *sentences = null and *sentenceCount = 0 where those can be written.
SV_API int SvGetSentenceInfo(RefLyricInfo* entries, int count, SentenceInfo** sentences, int* sentenceCount);
