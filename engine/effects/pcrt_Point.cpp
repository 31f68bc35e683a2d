// Point tier of the streaming PSOLA engine.
#include "pcrt_Point.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

// Keeps the bounds 5 ms outside the first and last points, or undefined when the tier is empty.
// Whatever changes the points has to call this afterwards, as reset and addPoint do.
void UpdateBounds(pcrt_Point* p) {
    if (p->lastIndex < 0) {
        p->lower = p->upper = kPcrtUndefined;
    } else {
        p->lower = p->times[0] - 0.005f;
        p->upper = p->times[p->lastIndex] + 0.005f;
    }
}

// First index whose time is >= t (count when none).
int FirstNotEarlier(const pcrt_Point* p, float t) {
    // Binary search over ascending times: everything before lo is earlier than t, everything from
    // hi on is not. For times 1, 2, 2, 3 and t = 2 this gives 1, while FirstLater gives 3.
    int lo = 0, hi = p->lastIndex + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (p->times[mid] < t) lo = mid + 1; else hi = mid;
    }
    return lo;
}

// First index whose time is > t (count when none).
int FirstLater(const pcrt_Point* p, float t) {
    int lo = 0, hi = p->lastIndex + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (p->times[mid] <= t) lo = mid + 1; else hi = mid;
    }
    return lo;
}

// A negative start is raised to 0, so a low index of -1 (t before the first point) can be passed
// straight in.
int ForwardFrom(const pcrt_Point* p, int k, float tmin) {
    if (k < 0) k = 0;
    for (; k <= p->lastIndex; ++k)
        if (p->times[k] >= tmin) return k;
    return -1;
}

int BackwardFrom(const pcrt_Point* p, int k, float tmax) {
    if (k > p->lastIndex) k = p->lastIndex;
    for (; k >= 0; --k)
        if (p->times[k] <= tmax) return k;
    return -1;
}

}  // namespace

pcrt_Point* pcrt_Point_init(int capacity) {
    if (capacity <= 0) return nullptr;
    pcrt_Point* p = new (std::nothrow) pcrt_Point;
    if (!p) return nullptr;
    p->times = new (std::nothrow) float[capacity];
    p->values = new (std::nothrow) float[capacity];
    // Either array may be the one that failed; delete[] accepts null, so one path releases both
    // cases.
    if (!p->times || !p->values) {
        delete[] p->times;
        delete[] p->values;
        delete p;
        return nullptr;
    }
    // Must be set before the reset, which takes the size of its clears from it.
    p->capacity = capacity;
    pcrt_Point_reset(p);
    return p;
}

void pcrt_Point_reset(pcrt_Point* p) {
    if (!p) return;
    p->lastIndex = -1;
    memset(p->times, 0, sizeof(float) * static_cast<size_t>(p->capacity));
    memset(p->values, 0, sizeof(float) * static_cast<size_t>(p->capacity));
    UpdateBounds(p);
}

void pcrt_Point_free(pcrt_Point* p) {
    if (!p) return;
    delete[] p->times;
    delete[] p->values;
    delete p;
}

// Inserts in time order, which the binary searches rely on. A point with an already present time
// goes in front of the existing one. Returns the new count, or -1 when the tier is full and t is
// not later than the oldest point; the tier is then unchanged.
int pcrt_Point_addPoint(pcrt_Point* p, float t, float v) {
    const int count = p->lastIndex + 1;
    const int at = FirstNotEarlier(p, t);
    if (count < p->capacity) {
        const size_t tail = static_cast<size_t>(count - at);
        memmove(p->times + at + 1, p->times + at, sizeof(float) * tail);
        memmove(p->values + at + 1, p->values + at, sizeof(float) * tail);
        p->times[at] = t;
        p->values[at] = v;
        p->lastIndex++;
    } else {
        if (!(t > p->times[0])) return -1;
        // The points before the insertion place move down by one; the oldest falls out.
        const size_t head = static_cast<size_t>(at - 1);
        // With a full tier 1, 2, 3 and t = 2.5, at is 2 and head is 1: 2 moves to the front and
        // 2.5 takes index 1, giving 2, 2.5, 3. The check above ensures at is at least 1.
        memmove(p->times, p->times + 1, sizeof(float) * head);
        memmove(p->values, p->values + 1, sizeof(float) * head);
        p->times[at - 1] = t;
        p->values[at - 1] = v;
    }
    UpdateBounds(p);
    return p->lastIndex + 1;
}

// Stops at the first refused point, keeping those already added. The result is the number of
// points held, not the number added by this call.
int pcrt_Point_addPoints(pcrt_Point* p, const float* t, const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (pcrt_Point_addPoint(p, t[i], v[i]) < 0) break;
    return p->lastIndex + 1;
}

float pcrt_Point_indexToTime(const pcrt_Point* p, int k) {
    return (k < 0 || k > p->lastIndex) ? kPcrtUndefined : p->times[k];
}

float pcrt_Point_getValueAtIndex(const pcrt_Point* p, int k) {
    return (k < 0 || k > p->lastIndex) ? kPcrtUndefined : p->values[k];
}

// Last point at or before t. An empty tier gives -2, distinct from the -1 for a t before every
// point, and the After and Before variants depend on that difference.
int pcrt_Point_timeToLowIndex(const pcrt_Point* p, float t) {
    if (p->lastIndex < 0) return -2;
    return FirstLater(p, t) - 1;  // -1 before the first point
}

// First point at or after t, -1 when t is past the last point, -2 when empty.
int pcrt_Point_timeToHighIndex(const pcrt_Point* p, float t) {
    if (p->lastIndex < 0) return -2;
    const int k = FirstNotEarlier(p, t);
    return k > p->lastIndex ? -1 : k;
}

int pcrt_Point_timeToNearestIndex(const pcrt_Point* p, float t) {
    if (p->lastIndex < 0) return -1;
    const int hi = FirstNotEarlier(p, t);
    if (hi == 0) return 0;
    if (hi > p->lastIndex) return p->lastIndex;
    const int lo = hi - 1;
    // A tie goes to the earlier point.
    return (t - p->times[lo] <= p->times[hi] - t) ? lo : hi;
}

int pcrt_Point_timeToNearestIndexAfter(const pcrt_Point* p, float t, float tmin) {
    const int k = pcrt_Point_timeToNearestIndex(p, t);
    return k < 0 ? -1 : ForwardFrom(p, k, tmin);
}

int pcrt_Point_timeToLowIndexAfter(const pcrt_Point* p, float t, float tmin) {
    const int k = pcrt_Point_timeToLowIndex(p, t);
    // Only -2 ends the search here; -1 still lets it start from the first point.
    return k == -2 ? -1 : ForwardFrom(p, k, tmin);
}

int pcrt_Point_timeToHighIndexAfter(const pcrt_Point* p, float t, float tmin) {
    const int k = pcrt_Point_timeToHighIndex(p, t);
    return k < 0 ? -1 : ForwardFrom(p, k, tmin);
}

int pcrt_Point_timeToLowIndexBefore(const pcrt_Point* p, float t, float tmax) {
    const int k = pcrt_Point_timeToLowIndex(p, t);
    // With no point at or before t, there is nothing further back to search, so -1 and -2 both end
    // here.
    return k < 0 ? -1 : BackwardFrom(p, k, tmax);
}

int pcrt_Point_timeToHighIndexBefore(const pcrt_Point* p, float t, float tmax) {
    int k = pcrt_Point_timeToHighIndex(p, t);
    if (k == -2) return -1;
    if (k == -1) k = p->lastIndex;  // t after the last point: start from the last one
    return BackwardFrom(p, k, tmax);
}

// Interpolates linearly between points and holds the end values outside them. For 100 at 0 s and
// 200 at 1 s, t = 0.25 gives 125.
float pcrt_Point_getValueAtTime(const pcrt_Point* p, float t) {
    if (p->lastIndex < 0) return kPcrtUndefined;
    if (t <= p->times[0]) return p->values[0];
    if (t >= p->times[p->lastIndex]) return p->values[p->lastIndex];
    // The two returns above leave t strictly between the first and last times, so lo and hi are
    // both valid indices.
    const int hi = FirstNotEarlier(p, t);
    const int lo = hi - 1;
    const float t0 = p->times[lo], t1 = p->times[hi];
    const float v0 = p->values[lo], v1 = p->values[hi];
    const bool upperNearer = (t - t0) >= (t1 - t);
    const float nearer = upperNearer ? v1 : v0;
    const float other = upperNearer ? v0 : v1;
    // The nearer point decides whether the result is defined; if only the farther one is
    // undefined, the nearer value is used without interpolation.
    if (nearer == kPcrtUndefined) return kPcrtUndefined;
    if (other == kPcrtUndefined) return nearer;
    if (t1 == t0) return v0;
    return v0 + (t - t0) / (t1 - t0) * (v1 - v0);
}

float pcrt_Point_getArea(const pcrt_Point* p, float a, float b) {
    if (p->lastIndex < 0) return kPcrtUndefined;
    if (!(b > a)) return 0.0f;
    // The interpolated curve is linear between points, so trapezoids over the points inside
    // [a, b] and the two ends give the integral exactly.
    double area = 0.0;
    float tPrev = a;
    float vPrev = pcrt_Point_getValueAtTime(p, a);
    if (vPrev == kPcrtUndefined) return kPcrtUndefined;
    // The extra pass at lastIndex + 1 closes the area at b when the points end before it. For 100
    // at 0 s and 200 at 1 s, the range 0 to 2 adds 150, then 200 for the held end value.
    for (int k = FirstLater(p, a); k <= p->lastIndex + 1; ++k) {
        const float t = (k <= p->lastIndex && p->times[k] < b) ? p->times[k] : b;
        const float v = pcrt_Point_getValueAtTime(p, t);
        if (v == kPcrtUndefined) return kPcrtUndefined;
        area += 0.5 * (static_cast<double>(v) + vPrev) * (t - tPrev);
        tPrev = t;
        vPrev = v;
        if (t >= b) break;
    }
    return static_cast<float>(area);
}

// Matches the time exactly, without tolerance, and gives the first index among equal times, or -1.
int pcrt_Point_hasPoint(const pcrt_Point* p, float t) {
    if (p->lastIndex < 0) return -1;
    const int k = FirstNotEarlier(p, t);
    return (k <= p->lastIndex && p->times[k] == t) ? k : -1;
}
