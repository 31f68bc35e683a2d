// Regularly sampled series of the streaming PSOLA engine.
#include "pcrt_Sampled.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

// Recomputes the times and bounds from the positions.
void UpdateTimes(pcrt_Sampled* s) {
    // For an empty series lastIndex is -1, so last becomes first - step and lower equals upper.
    // Every change to first or lastIndex must be followed by this call, or the times and bounds go
    // stale.
    s->last = s->first + s->lastIndex * s->step;
    s->tFirst = static_cast<float>(s->first) / s->rate;
    s->tLast = static_cast<float>(s->last) / s->rate;
    s->lower = (static_cast<float>(s->first) - 0.5f * static_cast<float>(s->step)) / s->rate;
    s->upper = (static_cast<float>(s->last) + 0.5f * static_cast<float>(s->step)) / s->rate;
}

// Whole index from a fractional one; undefined or far-off times land far outside every series
// instead of overflowing the conversion.
int ClampToIndex(float x) {
    // Written as a negated comparison so that NaN, which fails every comparison, also takes this
    // exit.
    if (!(x > -1.0e9f)) return -1000000000;
    if (x > 1.0e9f) return 1000000000;
    return static_cast<int>(x);
}

}  // namespace

pcrt_Sampled* pcrt_Sampled_init(int capacity, int first, int step, float rate) {
    // The negated test also rejects a NaN rate.
    if (capacity <= 0 || step <= 0 || !(rate > 0.0f)) return nullptr;
    pcrt_Sampled* s = new (std::nothrow) pcrt_Sampled;
    if (!s) return nullptr;
    s->values = new (std::nothrow) float[capacity];
    if (!s->values) {
        delete s;
        return nullptr;
    }
    s->capacity = capacity;
    s->step = step;
    s->rate = rate;
    // The reset reads capacity, step and rate, so they must be set first.
    pcrt_Sampled_reset(s, first);
    return s;
}

void pcrt_Sampled_reset(pcrt_Sampled* s, int first) {
    if (!s) return;
    s->first = first;
    s->lastIndex = -1;
    // Clears the whole capacity, not just the used part, because setTime can move the end over
    // slots that were never appended.
    memset(s->values, 0, sizeof(float) * static_cast<size_t>(s->capacity));
    UpdateTimes(s);
}

void pcrt_Sampled_free(pcrt_Sampled* s) {
    if (!s) return;
    delete[] s->values;
    delete s;
}

float pcrt_Sampled_indexToTime(const pcrt_Sampled* s, int k) {
    if (k < 0 || k > s->lastIndex) return kPcrtUndefined;
    return static_cast<float>(s->first + k * s->step) / s->rate;
}

float pcrt_Sampled_timeToIndex(const pcrt_Sampled* s, float t) {
    return (s->rate * t - static_cast<float>(s->first)) / static_cast<float>(s->step);
}

int pcrt_Sampled_timeToLowIndex(const pcrt_Sampled* s, float t) {
    return ClampToIndex(floorf(pcrt_Sampled_timeToIndex(s, t)));
}

int pcrt_Sampled_timeToHighIndex(const pcrt_Sampled* s, float t) {
    return ClampToIndex(ceilf(pcrt_Sampled_timeToIndex(s, t)));
}

int pcrt_Sampled_timeToNearestIndex(const pcrt_Sampled* s, float t) {
    return ClampToIndex(floorf(pcrt_Sampled_timeToIndex(s, t) + 0.5f));
}

float pcrt_Sampled_timeToRoundTime(const pcrt_Sampled* s, float t) {
    return pcrt_Sampled_indexToTime(s, pcrt_Sampled_timeToNearestIndex(s, t));
}

int pcrt_Sampled_setTime(pcrt_Sampled* s, float t) {
    // Only whole steps from position 0 are ends; the engine's step-1 series take any sample.
    const double p = floor(static_cast<double>(t) * s->rate / s->step + 0.5) * s->step;
    if (!(p >= -2147483648.0 && p <= 2147483647.0)) return -1;  // no position at all
    const int pos = static_cast<int>(p);
    if (pos < 0 || pos < s->first) return pos;
    // With first 100 and step 1, position 149 gives index 49, which is 50 values. Moving the end
    // back leaves the values behind it in storage, and moving it forward exposes whatever the
    // slots hold.
    const int lastIndex = (pos - s->first) / s->step;
    // An end beyond the storage would let later reads run past the values.
    if (lastIndex >= s->capacity) return pos;
    s->lastIndex = lastIndex;
    UpdateTimes(s);
    return pos;
}

float pcrt_Sampled_getValueAtIndex(const pcrt_Sampled* s, int k) {
    if (k < 0 || k > s->lastIndex) return kPcrtUndefined;
    return s->values[k];
}

float pcrt_Sampled_getValueAtTime(const pcrt_Sampled* s, float t) {
    // The emptiness test is needed because the bounds of an empty series coincide and would still
    // admit one time. A NaN time passes these comparisons, but ends up undefined through its
    // far-off index.
    if (s->lastIndex < 0 || t < s->lower || t > s->upper) return kPcrtUndefined;
    const float x = pcrt_Sampled_timeToIndex(s, t);
    const int k = ClampToIndex(floorf(x));
    const float frac = x - static_cast<float>(k);
    const float v0 = pcrt_Sampled_getValueAtIndex(s, k);
    const float v1 = pcrt_Sampled_getValueAtIndex(s, k + 1);
    // Exactly half-way, the upper neighbour is the nearer one.
    const bool upperNearer = frac >= 0.5f;
    // The bounds reach half a step past the data, where one neighbour is missing. With last index
    // 9, x = 9.4 has frac 0.4 and returns value 9; x = -0.3 has k = -1 and frac 0.7, so it returns
    // value 0.
    const float nearer = upperNearer ? v1 : v0;
    const float other = upperNearer ? v0 : v1;
    if (nearer == kPcrtUndefined) return kPcrtUndefined;
    if (other == kPcrtUndefined) return nearer;
    return v0 + frac * (v1 - v0);
}

float pcrt_Sampled_getPeakBetweenIndices(const pcrt_Sampled* s, int a, int b) {
    if (a < 0) a = 0;
    if (b > s->lastIndex) b = s->lastIndex;
    if (a > b) return kPcrtUndefined;
    float peak = 0.0f;
    for (int k = a; k <= b; ++k) {
        const float v = fabsf(s->values[k]);
        if (v > peak) peak = v;
    }
    return peak;
}

int pcrt_Sampled_addSample(pcrt_Sampled* s, float v) {
    return pcrt_Sampled_addSamples(s, &v, 1);
}

int pcrt_Sampled_addSamples(pcrt_Sampled* s, const float* v, int n) {
    // Comparing n with the free room avoids overflowing a sum. With capacity 10 and lastIndex 6,
    // three values still fit; n = 0 succeeds.
    if (n < 0 || n > s->capacity - (s->lastIndex + 1)) return -1;
    // Overwrites anything already written beyond the end; setTime is the call that takes such
    // values in unchanged.
    memcpy(s->values + s->lastIndex + 1, v, sizeof(float) * static_cast<size_t>(n));
    s->lastIndex += n;
    UpdateTimes(s);
    return 0;
}

void pcrt_Sampled_remSamplesBeforeIndex(pcrt_Sampled* s, int k) {
    if (k < 0) return;
    // The whole storage moves, values past the end included, so that work already added
    // beyond the end stays at its time.
    const int drop = k + 1 < s->capacity ? k + 1 : s->capacity;
    const int keep = s->capacity - drop;
    memmove(s->values, s->values + drop, sizeof(float) * static_cast<size_t>(keep));
    memset(s->values + keep, 0, sizeof(float) * static_cast<size_t>(drop));
    // The position advances by the full k + 1 steps even past the data. With first 100, step 1,
    // lastIndex 9 and k = 14, first becomes 115 and lastIndex -6 is raised to -1, leaving an empty
    // series that starts later.
    s->first += (k + 1) * s->step;
    s->lastIndex -= k + 1;
    if (s->lastIndex < -1) s->lastIndex = -1;
    UpdateTimes(s);
}

// The value at or just before t is dropped too; a t before the first value gives a negative index
// and changes nothing.
void pcrt_Sampled_remSamplesBeforeTime(pcrt_Sampled* s, float t) {
    pcrt_Sampled_remSamplesBeforeIndex(s, pcrt_Sampled_timeToLowIndex(s, t));
}

float pcrt_Sampled_findExtremumIndex(const pcrt_Sampled* s, int from, int to, bool maxima, bool minima) {
    if (from < 0) from = 0;
    if (to > s->lastIndex) to = s->lastIndex;
    if (from > to || (!maxima && !minima)) return kPcrtUndefined;
    const float* x = s->values;
    const int n = to - from + 1;
    if (n == 1) return static_cast<float>(from);
    if (n == 2) {
        float a = x[from], b = x[to];
        if (maxima && minima) {
            // With both flags set the larger magnitude wins; for minima alone, negating lets the
            // same greater-than test pick the smaller value.
            a = fabsf(a);
            b = fabsf(b);
        } else if (minima) {
            a = -a;
            b = -b;
        }
        if (a == b) return static_cast<float>(from) + 0.5f;
        return static_cast<float>(a > b ? from : to);
    }
    int iMax = from, iMin = from;
    for (int k = from + 1; k <= to; ++k) {
        // Strict comparisons keep the earliest of equal extremes.
        if (x[k] > x[iMax]) iMax = k;
        if (x[k] < x[iMin]) iMin = k;
    }
    // A flat range has no extremum, so its middle index is returned, rounded down: 2..5 gives 3.
    if (x[iMax] == x[iMin]) return static_cast<float>((from + to) / 2);
    int i;
    if (maxima && minima) {
        i = fabsf(x[iMax]) >= fabsf(x[iMin]) ? iMax : iMin;
    } else {
        i = maxima ? iMax : iMin;
    }
    // An extremum at the edge of the range lacks a neighbour inside it, so it isn't refined.
    if (i == from || i == to) return static_cast<float>(i);
    // Vertex of the parabola through the extremum and its two neighbours. Values 1, 4, 3 give den
    // 4 and a shift of 2 / 2 / 4 = 0.25 toward the larger neighbour. For a minimum both signs
    // flip, so the same formula holds.
    const float den = 2.0f * x[i] - x[i - 1] - x[i + 1];
    if (den == 0.0f) return static_cast<float>(i);
    return static_cast<float>(i) + (x[i + 1] - x[i - 1]) / 2.0f / den;
}

float pcrt_Sampled_findExtremumTime(const pcrt_Sampled* s, float a, float b, bool maxima, bool minima) {
    // Rounding down means the value just before a can take part in the search.
    int from = pcrt_Sampled_timeToLowIndex(s, a);
    int to = pcrt_Sampled_timeToLowIndex(s, b);
    if (b > s->tLast) to = s->lastIndex;
    const float idx = pcrt_Sampled_findExtremumIndex(s, from, to, maxima, minima);
    if (idx == kPcrtUndefined) return kPcrtUndefined;
    // The index may be fractional, so it is converted here rather than through indexToTime, which
    // takes whole indices.
    return s->tFirst + idx * static_cast<float>(s->step) / s->rate;
}
