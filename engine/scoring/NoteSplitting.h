// Offline note splitting: reference notes re-timed to the onsets sung in a recording held in
// memory, through one CNoteInfoTimeAdjust per call. Runs on the caller's thread; the notes,
// the info array and the PCM stay the caller's. Reads g_nSysDelayOffset.
#pragma once

#include "SvRecords.h"

// pcm is 16-bit when is16 is non-zero, else float on the 16-bit scale. Results as for
// SvSplitNotes (SvOffline.h); on any result but 0 the notes are restored unchanged.
int SplitNotes(NoteInfo* notes, int noteCount, short* info, void* pcm, int samples, int rate, int is16);
