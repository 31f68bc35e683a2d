// Point tier of the streaming PSOLA engine: a time-ordered list of (time, value) points with a
// fixed capacity that drops its oldest point when full. Times in s. Storage is fixed at creation;
// no call allocates afterwards. Not thread-safe: one owner drives a tier.
#pragma once

#include "pcrt_Sampled.h"

struct pcrt_Point {
    int lastIndex;   // -1 while empty
    int capacity;    // points
    float* times;    // s, ascending, owned
    float* values;   // owned
    float lower;     // s, first time - 0.005; U while empty
    float upper;     // s, last time + 0.005; U while empty
};

pcrt_Point* pcrt_Point_init(int capacity);  // null when capacity <= 0 or out of memory
void pcrt_Point_reset(pcrt_Point* p);       // null is ignored
void pcrt_Point_free(pcrt_Point* p);        // null is ignored

// Inserts in time order, before the first point that is not earlier. A full tier drops its
// oldest point, or refuses (-1) a point not later than that oldest one. Returns the point count.
int pcrt_Point_addPoint(pcrt_Point* p, float t, float v);
// Adds n points, stopping at the first refusal; returns the point count.
int pcrt_Point_addPoints(pcrt_Point* p, const float* t, const float* v, int n);

float pcrt_Point_indexToTime(const pcrt_Point* p, int k);      // U outside
float pcrt_Point_getValueAtIndex(const pcrt_Point* p, int k);  // U outside

int pcrt_Point_timeToLowIndex(const pcrt_Point* p, float t);   // last at or before t; -1 before, -2 empty
int pcrt_Point_timeToHighIndex(const pcrt_Point* p, float t);  // first at or after t; -1 after, -2 empty
int pcrt_Point_timeToNearestIndex(const pcrt_Point* p, float t);  // earlier one on a tie; -1 empty
// From the nearest point of t onward, the first point with a time >= tmin; -1 when none.
int pcrt_Point_timeToNearestIndexAfter(const pcrt_Point* p, float t, float tmin);
// Low or high index of t, then the first point at or after tmin from there on (After) or the
// last point at or before tmax from there back (Before); -1 when none.
int pcrt_Point_timeToLowIndexAfter(const pcrt_Point* p, float t, float tmin);
int pcrt_Point_timeToHighIndexAfter(const pcrt_Point* p, float t, float tmin);
int pcrt_Point_timeToLowIndexBefore(const pcrt_Point* p, float t, float tmax);
int pcrt_Point_timeToHighIndexBefore(const pcrt_Point* p, float t, float tmax);

// Linear interpolation between the neighbouring points (an undefined neighbour gives the nearer
// value, an undefined nearer one U), constant beyond the ends, U when empty.
float pcrt_Point_getValueAtTime(const pcrt_Point* p, float t);
// Integral of the interpolated values over [a, b] by trapezoids, constant beyond the ends.
float pcrt_Point_getArea(const pcrt_Point* p, float a, float b);
// Index of a point at exactly t, else -1.
int pcrt_Point_hasPoint(const pcrt_Point* p, float t);
