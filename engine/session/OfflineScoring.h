// One pass of the offline scoring of a WAV file (SvGetPitchAndFeature runs one or two).
#pragma once

#include "SvRecords.h"

// Scores the file of the current offline call against `notes` through a one-singer session
// with the four text reports; leaves the results in the score globals and the pass's pitch
// offset (semitones) in *pitchOffset. 0, or -1 when the file cannot be opened or is not 16-bit
// PCM of one or two channels (nothing is then written).
int ProcessData(NoteInfo* notes, int count, char* report1, char* report2, char* report3, char* report4,
                int* pitchOffset);
// Frees the offline call's state; harmless when there is none.
void ReleaseOfflineState();
