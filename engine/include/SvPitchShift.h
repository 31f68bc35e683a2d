// The engine's key shifter of the accompaniment: one process-wide shifter, reached through
// these functions from one thread at a time (nothing here is locked).
#pragma once

#include <stdint.h>

#include "SvExport.h"

// Key in semitones, always -12..+12 (0 at load); the scoring session reads it to move the
// reference pitches by four eighth tones per semitone.
extern SV_API int32_t g_nKey;

// Sets the shifter up for 1..3 interleaved channels and resets its stream (the next 2,000
// frames returned are silence). Returns 1 for a bad channel count (nothing changes), else 0.
SV_API int SvInitializePitchShifter(int channels);
// Switches the shifter on (non-zero) or off; off freezes its state. Returns 0.
SV_API int SvEnablePitchShifter(int on);
// Clamps the key to -12..+12 and stores it in g_nKey; it applies from the next block. Returns 0.
SV_API int SvSetPitchShifterLevel(int key);
// Key-shifts `frames` interleaved frames in place while the shifter is on and set up; the
// buffer holds frames x the channel count given at set-up. A null buffer or a non-positive
// count touches nothing. Returns 0.
SV_API int SvPitchShift(short* pcm, int frames);
// The channel count given at the last set-up; 0 before one.
int SvPitchShifterChannels();
