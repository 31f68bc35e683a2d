// The offline pitch run: the whole real-time frame scorer driven over one recording held in
// memory, its frame track handed back with a note-level pitch curve laid over it. The two
// exported forms (16-bit and float in -1..1) are declared in SvOffline.h; both call this worker.
// Runs on the caller's thread; the converter, DC canceller, buffers and the scorer are made and
// freed inside one call. Reads g_nEngineSampleRate, g_nBufLen and g_nSystemDelayTolerance.
#pragma once

#include "SvNoteScore.h"
#include "SvOffline.h"
#include "SvRecords.h"

// pcm holds `samples` samples of one channel: floats in -1..1 when isFloat, else 16-bit.
// Always returns -1; the outputs are written as far as the inputs allow (nothing for a null
// PCM pointer or a rate below 63 Hz, which leaves less than one sample per frame).
int GetVocalPitch(NoteInfo* notes, int noteCount, char* pcm, bool isFloat, int samples, int rate, float* pitchScore,
                  int* sysDelayMs, PitchData* track, int capacity, int tempoMatching);

// Lays the note-level pitch curve over `frames` frames of `track` from the scorer's per-note
// correction records: every evaluated note's frames get its target and held pitch, and a note
// of five frames or more blends its first two and last two frames with a sung neighbour.
void OverlayNotePitch(const NoteInfo* notes, const PitchCorrData* corr, int noteCount, PitchData* track, int frames);
