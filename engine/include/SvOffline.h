// The engine's offline tools over a recording held in memory: the pitch run of the whole
// frame scorer, note splitting (reference notes re-timed to the sung onsets) and pitch
// correction of a recorded vocal toward its notes.
// Every call runs on the caller's thread, allocates its working objects and frees them before
// it returns; the arrays passed in stay the caller's. The calls share no state with a live
// scoring session except the parameter globals they read, so they do not run during a take.
#pragma once

#include "SvExport.h"
#include "SvRecords.h"

// Runs the real-time frame scorer over `samples` samples of one channel at `rate` Hz (16-bit,
// or float in -1..1) as if they were sung live, and fills up to `capacity` frames of `track`
// with the frame track, overlaid with the note-level pitch curve: for each sung note, the
// target pitch (reference plus the singer's key offset) and the pitch held, blended over the
// first and last two frames with the neighbouring notes. `pitchScore` receives the take's
// pitch score, `sysDelayMs` the measured system delay. tempoMatching non-zero searches block
// delays up to g_nSystemDelayTolerance, 0 none. Always returns -1.
SV_API int GetVocalPitch(NoteInfo* notes, int noteCount, short* pcm, int samples, int rate, float* pitchScore,
                         int* sysDelayMs, PitchData* track, int capacity, int tempoMatching);
SV_API int GetVocalPitch(NoteInfo* notes, int noteCount, float* pcm, int samples, int rate, float* pitchScore,
                         int* sysDelayMs, PitchData* track, int capacity, int tempoMatching);

// Re-times `notes` in place to the onsets sung in one channel of PCM at `rate` Hz (16-bit, or
// float on the 16-bit scale), after adding g_nSysDelayOffset ms to every start (never below
// 0). `info` must be non-null; nothing is written to it. Returns 0 done; 1 rate outside 8000
// to 48000 Hz, a null pointer, no samples, no phrase-opening note or no complete phrase inside
// the recording; 2 the re-timed order could not be repaired; 3 fewer than 2 notes. On every
// result other than 0 the notes are left byte for byte as they were.
SV_API int SvSplitNotes(NoteInfo* notes, int noteCount, short* info, short* pcm, int samples, int rate);
SV_API int SvSplitNotes(NoteInfo* notes, int noteCount, short* info, float* pcm, int samples, int rate);

// Pulls a recorded vocal (mono, corrected in place) toward its reference notes. startMs is the
// song time of the first sample; followNote non-zero aims every reliable frame of a note at the
// note itself, 0 keeps the sung melody shifted by the note's offset from the steady sung pitch
// (at most a semitone); tempoMatching as for GetVocalPitch; vibrato non-zero adds a 6 Hz
// vibrato from the middle of notes of at least 1.488 s. The float form takes a scale: exactly
// 1.0 means samples in -1..1, anything else samples on the 16-bit scale. Returns 0 corrected
// (also when no note starts at or after startMs: the buffer is then left untouched), 1 a null
// pointer or a count that is not positive.
SV_API int SvPitchCorrectionProcess(const NoteInfo* notes, int noteCount, short* pcm, int samples, int rate,
                                    int startMs, int followNote, int tempoMatching, int vibrato);
SV_API int SvPitchCorrectionProcess(const NoteInfo* notes, int noteCount, float* pcm, int samples, int rate,
                                    int startMs, int followNote, int tempoMatching, float scale, int vibrato);
