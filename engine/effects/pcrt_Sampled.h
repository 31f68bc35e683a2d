// Regularly sampled series of the streaming PSOLA engine: values on an absolute time axis.
// Index k has the time (first + k x step) / rate; dropping the oldest values advances the first
// position, so every value that stays keeps its time. Storage is fixed at creation; no call
// allocates afterwards. Not thread-safe: one owner drives a series.
#pragma once

#include <stdint.h>

// Marks an undefined value in series, tiers and results (the largest finite float).
constexpr float kPcrtUndefined = 3.4028235e38f;

struct pcrt_Sampled {
    int first;        // samples, position of index 0
    int last;         // samples, position of the last value; first - step while empty
    int step;         // samples between values
    float tFirst;     // s, first / rate
    float tLast;      // s, last / rate
    float lower;      // s, (first - step / 2) / rate
    float upper;      // s, (last + step / 2) / rate
    float rate;       // Hz
    int lastIndex;    // -1 while empty
    int capacity;     // values
    float* values;    // capacity values, owned, zero beyond what was written
};

// New empty series with zeroed values; null when capacity, step or rate is not positive or
// storage cannot be had.
pcrt_Sampled* pcrt_Sampled_init(int capacity, int first, int step, float rate);
// Empties the series with a new first position and zeroes its values; null is ignored.
void pcrt_Sampled_reset(pcrt_Sampled* s, int first);
void pcrt_Sampled_free(pcrt_Sampled* s);

float pcrt_Sampled_indexToTime(const pcrt_Sampled* s, int k);       // U outside 0..last index
float pcrt_Sampled_timeToIndex(const pcrt_Sampled* s, float t);     // fractional index
int pcrt_Sampled_timeToLowIndex(const pcrt_Sampled* s, float t);    // floor
int pcrt_Sampled_timeToHighIndex(const pcrt_Sampled* s, float t);   // ceiling
int pcrt_Sampled_timeToNearestIndex(const pcrt_Sampled* s, float t);// floor(x + 0.5)
float pcrt_Sampled_timeToRoundTime(const pcrt_Sampled* s, float t); // U outside the data

// Moves the end of the series to the position nearest t; returns that position. A position that
// is negative, before the first position or beyond the capacity is refused: it is returned and
// nothing changes (-1 for a time whose position is not representable).
int pcrt_Sampled_setTime(pcrt_Sampled* s, float t);

float pcrt_Sampled_getValueAtIndex(const pcrt_Sampled* s, int k);
// Linear interpolation between the neighbours when both are defined, the nearer one when only it
// is, U when the nearer one is undefined or missing or t lies outside the bounds.
float pcrt_Sampled_getValueAtTime(const pcrt_Sampled* s, float t);
// Largest absolute value over max(a, 0)..min(b, last index); U when that range is empty.
float pcrt_Sampled_getPeakBetweenIndices(const pcrt_Sampled* s, int a, int b);

// Appends values; 0 when done, -1 (nothing appended) when they would not fit.
int pcrt_Sampled_addSample(pcrt_Sampled* s, float v);
int pcrt_Sampled_addSamples(pcrt_Sampled* s, const float* v, int n);

// Drops indices 0..k; the rest moves down and keeps its times. k < 0 does nothing.
void pcrt_Sampled_remSamplesBeforeIndex(pcrt_Sampled* s, int k);
void pcrt_Sampled_remSamplesBeforeTime(pcrt_Sampled* s, float t);

// Extremum search over the indices from the low index of `from` to the low index of `to`,
// clipped to the data. Returns a fractional index, or U when the range is empty.
float pcrt_Sampled_findExtremumIndex(const pcrt_Sampled* s, int from, int to, bool maxima, bool minima);
// The same by time; returns the time of the extremum, or U when the range is empty.
float pcrt_Sampled_findExtremumTime(const pcrt_Sampled* s, float a, float b, bool maxima, bool minima);
