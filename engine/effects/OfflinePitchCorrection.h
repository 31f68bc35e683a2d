// Offline pitch correction of a whole recorded vocal toward its reference notes: the offline
// pitch run gives every 16-ms frame its sung pitch, reliability and note pitches; each reliable
// frame of a note (and of the hold after it) gets a target frequency, optionally with a vibrato
// on long notes, and PC_PitchCorrection re-pitches the buffer in place.
// Units: samples mono at `rate` Hz (16-bit, or float at the given scale), pitches in eighth
// tones, frequencies in Hz. Runs on the caller's thread; every working object belongs to one
// call. Reads g_fA4 and g_nPitchBase (and what the pitch run reads).
#pragma once

#include "SvRecords.h"

// pcm is 16-bit when is16 is non-zero, else float: scale exactly 1.0 means -1..1, any other
// value the 16-bit scale. Returns 1 for a null pointer, a sample or note count that is not
// positive, or a rate too low for one sample per frame; else 0 (also when no note starts at or
// after startMs, in which case the buffer is not touched).
int PitchCorrectionProcess(const NoteInfo* notes, int noteCount, void* pcm, int samples, int rate, int startMs,
                           int is16, int followNote, int tempoMatching, float scale, int vibrato);

// Sorts the n values in place, ascending, and returns the middle one (index n / 2); 0 for n <= 0.
float Median5(float* values, int n);
