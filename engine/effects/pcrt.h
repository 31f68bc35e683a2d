// Streaming PSOLA engine: re-pitches a mono voice block by block. Glottal pulses are marked in
// the input by cross-correlation, target pulses come from integrating the wanted frequency, and
// the output is rebuilt by copying a two-sided raised-cosine bell of input around each chosen
// source pulse to each target pulse (plain copies where the voice is unvoiced).
// Units: times in s (single precision) since the last reset, frequencies in Hz, samples at fs.
// Output lags input by pcrt_systemdelays() samples. Not thread-safe; one caller per state.
// All storage is allocated by pcrt_init; pcrt_process allocates nothing.
#pragma once

#include "pcrt_Point.h"
#include "pcrt_Sampled.h"

struct pcrt_State {
    int firstPos;          // first position of the input and output series (0)
    int firstBlockPos;     // first position of the per-block series, d / 2 - 1
    int step;              // step of the input and output series (1)
    int blockStep;         // step of the per-block series (d)
    int blockCount;        // blocks since the reset
    float phase;           // target phase in periods, 0.5 at reset
    float blockPeak;       // largest |sample| of the last block
    float globalPeak;      // largest |sample| since the reset
    float carryG;          // s, earliest usable source pulse time; < 0 none
    float carryEnd;        // s, end of the previous synthesis window; < 0 none
    float carryAnchor;     // 1 when the previous window ended on an anchor pulse
    float carryK;          // s, the anchor's neighbour spacing
    float carryM;          // s, tail width of an unanchored window end
    float fs;              // Hz
    float invFs;           // s
    float fmax;            // Hz
    float fmin;            // Hz
    int d;                 // samples per call
    int P;                 // pulses per block at fmax
    int B;                 // blocks per analysis
    int L;                 // analysis length, B x d samples
    float maxT;            // s, longest period 1 / fmin
    float minT;            // s, shortest period 1 / fmax
    int S;                 // samples, synthesis lag behind the newest input
    int pulseOffset;       // samples (1)
    int systemDelay;       // samples, 2 x L - d
    pcrt_Sampled* input;   // capacity 3 x L
    pcrt_Sampled* output;  // capacity 3 x L, same time axis as the input
    pcrt_Sampled* f0;      // one value per block, U when unvoiced
    pcrt_Sampled* target;  // one value per block, U when unvoiced
    pcrt_Point* f0Tier;    // (time, Hz) per voiced block
    pcrt_Point* targetTier;
    pcrt_Point* sourcePulses;  // capacity 64 x P
    pcrt_Point* targetPulses;  // capacity 64 x P
    float* outBlock;       // L samples ready to emit
    int outBlockLen;       // L
    int outReadPos;        // next sample of outBlock to emit; -1 before the first emission
    int emitOffset;        // index of the first output-series value to emit (L)
};

// Builds and resets an engine for sample rate fs, frequencies fmin..fmax and d samples per call.
// Null when the arguments are not usable (fs, d, fmin not positive, fmax not above fmin) or the
// per-block series and pulse tiers could not hold one analysis span.
pcrt_State* pcrt_init(float fs, float fmax, float fmin, int d);
void pcrt_reset(pcrt_State* st);  // null is ignored; times start again at 0
void pcrt_free(pcrt_State* st);   // null is ignored
// Processes one block of exactly d samples; in and out may be the same array. f0 is the measured
// fundamental of the block, target the wanted one (outside fmin..fmax: unvoiced).
// Returns 0, or 1 (nothing done) for a null argument or a length other than d.
int pcrt_process(pcrt_State* st, const float* in, float* out, int n, float f0, float target);
// Distance in samples from an input sample to its output sample: 2 x L - d.
int pcrt_systemdelays(const pcrt_State* st);
