// The engine's process-wide acoustic echo canceller: removes the echo of a backing track from
// the microphone signal at the engine rate g_nEngineSampleRate, in frames of g_nBufLen samples.
// Samples are floats on the 16-bit scale (full scale 32768).
// One canceller per process, nothing locked: start, processing and stop must come from one
// thread and never overlap (the scoring session's thread).
#pragma once

#include "SvExport.h"

// Configures the canceller. The channel counts are not used (both converters work on one
// channel). dumpPath, when not null, is created (truncated) and receives, per processed frame,
// g_nBufLen interleaved 16-bit little-endian pairs: microphone sample, output sample.
// Returns 0 when configured; 2 when the dump file cannot be opened (then nothing is configured
// and a canceller from an earlier start stays as it was, without its dump file); -1 when the
// canceller cannot be allocated (then it is stopped).
SV_API int SvAECStart(int bgRate, int bgChannels, int recRate, int recChannels, const char* dumpPath);

// Frame form: mic and ref hold g_nBufLen engine-rate samples; out (may equal mic) receives the
// processed previous frame (one frame of latency; the first frame after a start is silence).
// n is not used. Returns 0, or -1 when the canceller is not started.
SV_API int SvAECProcess(float* mic, float* ref, float* out, int n);

// Block form with its own rate conversion: n microphone samples at the last start's microphone
// rate; bg points to two channel pointers of backing samples at its backing rate (the second
// null for mono; bg or bg[0] null for no backing track); out receives the engine-rate output,
// or, when null, the output is written over mic from its start (never past its n samples).
// *bgUsed receives the backing samples per channel taken.
// Returns 0; 1 when mic or bgUsed is null; -1 when not started.
SV_API int SvAECProcess(float* mic, float* const* bg, float* out, int n, int* bgUsed);

// Closes the dump file and releases the canceller; safe without a start. Returns 0.
SV_API int SvAECStop();
