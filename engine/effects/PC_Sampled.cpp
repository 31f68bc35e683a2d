// Regularly sampled float series of the offline PSOLA corrector.
#include "PC_Sampled.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

// Whole index from a fractional one without overflowing on far-off or undefined times.
int ToIndex(float x) {
    // Written as a negation so that NaN lands here too. Converting an out-of-range float to int is
    // undefined, and limits of a thousand million leave room for the k + 1 in getValueAtTime.
    if (!(x > -1.0e9f)) return -1000000000;
    if (x > 1.0e9f) return 1000000000;
    return static_cast<int>(x);
}

}  // namespace

// fs must not be zero, since dt is its reciprocal. The values start zeroed, and a failed
// allocation leaves capacity 0, so that Add refuses any sample.
PC_Sampled::PC_Sampled(float fs, int capacity, float x1)
    : m_fs(fs), m_nCapacity(capacity > 0 ? capacity : 0), m_x1(x1), m_nFirst(0), m_tmin(-1.0f), m_tmax(-1.0f),
      m_dt(1.0f / fs), m_pValues(nullptr), m_nCount(0) {
    m_pValues = new (std::nothrow) float[m_nCapacity > 0 ? m_nCapacity : 1];
    if (!m_pValues) m_nCapacity = 0;
    else memset(m_pValues, 0, sizeof(float) * static_cast<size_t>(m_nCapacity));
}

PC_Sampled::~PC_Sampled() { delete[] m_pValues; }

int PC_Sampled::Add(float v) { return Add(&v, 1); }

int PC_Sampled::Add(const float* v, int n) {
    // Comparing n with the free space avoids the overflow that count + n could have. A block that
    // does not fit is refused whole, unlike in PC_Point, which keeps what fitted.
    if (n < 0 || n > m_nCapacity - m_nCount) return -1;
    memcpy(m_pValues + m_nCount, v, sizeof(float) * static_cast<size_t>(n));
    m_nCount += n;
    return m_nCount;
}

float PC_Sampled::getValueAtIndex(int i) const {
    return (i < 0 || i >= m_nCount) ? kPcUndefined : m_pValues[i];
}

float PC_Sampled::getValueAtTime(float t, int interpolate) const {
    const float x = timeToIndex(t);
    if (!interpolate) return getValueAtIndex(ToIndex(floorf(x + 0.5f)));
    const int k = ToIndex(floorf(x));
    const float frac = x - static_cast<float>(k);
    const float v0 = getValueAtIndex(k), v1 = getValueAtIndex(k + 1);
    const bool upperNearer = frac >= 0.5f;
    // The nearer neighbour decides whether there is a result at all, and the undefined mark must
    // not enter the arithmetic. At x = 3.25 with values 100 and 200 the result is 125; with the
    // upper one undefined it is 100, with the lower one undefined it is undefined.
    const float nearer = upperNearer ? v1 : v0;
    const float other = upperNearer ? v0 : v1;
    if (nearer == kPcUndefined) return kPcUndefined;
    if (other == kPcUndefined) return nearer;
    return v0 + frac * (v1 - v0);
}

namespace {

// Clips the index range ceiling(a)..floor(b) to 0..count - 1; false when it is empty.
bool IndexRange(float a, float b, int count, int& i0, int& i1) {
    // The bounds are fractional indices, not times, and round inwards: 1.2 to 4.7 with four values
    // held covers indices 2 and 3.
    i0 = ToIndex(ceilf(a));
    i1 = ToIndex(floorf(b));
    if (i0 < 0) i0 = 0;
    if (i1 > count - 1) i1 = count - 1;
    return i0 <= i1;
}

}  // namespace

float PC_Sampled::getAbsoluteExtremum(float a, float b) const {
    int i0, i1;
    if (!IndexRange(a, b, m_nCount, i0, i1)) return kPcUndefined;
    // Starting from 0 is enough because magnitudes cannot be negative; the minimum and maximum
    // searches must start from a real sample instead.
    float best = 0.0f;
    for (int i = i0; i <= i1; ++i) {
        const float v = fabsf(m_pValues[i]);
        if (v > best) best = v;
    }
    return best;
}

float PC_Sampled::getMinimum(float a, float b) const {
    int i0, i1;
    if (!IndexRange(a, b, m_nCount, i0, i1)) return kPcUndefined;
    float best = m_pValues[i0];
    for (int i = i0 + 1; i <= i1; ++i)
        if (m_pValues[i] < best) best = m_pValues[i];
    return best;
}

float PC_Sampled::getMaximum(float a, float b) const {
    int i0, i1;
    if (!IndexRange(a, b, m_nCount, i0, i1)) return kPcUndefined;
    float best = m_pValues[i0];
    for (int i = i0 + 1; i <= i1; ++i)
        if (m_pValues[i] > best) best = m_pValues[i];
    return best;
}

int PC_Sampled::Copy(int to, int from, int n) {
    // The limit is capacity rather than count, so data can be placed past the current end;
    // SetCount must follow before the getters see it.
    if (n < 0 || to < 0 || from < 0 || to + n > m_nCapacity || from + n > m_nCapacity) return -1;
    memmove(m_pValues + to, m_pValues + from, sizeof(float) * static_cast<size_t>(n));
    return n;
}

int PC_Sampled::Copy(int to, const float* src, int n) {
    if (!src || n < 0 || to < 0 || to + n > m_nCapacity) return -1;
    memmove(m_pValues + to, src, sizeof(float) * static_cast<size_t>(n));
    return n;
}

int PC_Sampled::Copy(float* dst, int from, int n) const {
    if (!dst || n < 0 || from < 0 || from + n > m_nCapacity) return -1;
    memmove(dst, m_pValues + from, sizeof(float) * static_cast<size_t>(n));
    return n;
}

int PC_Sampled::Copy(PC_Sampled& dst, const PC_Sampled& src) {
    if (src.m_nCount > dst.m_nCapacity) return -1;
    memmove(dst.m_pValues, src.m_pValues, sizeof(float) * static_cast<size_t>(src.m_nCount));
    // dst keeps its own rate, dt and capacity. Index times therefore agree with those of src only
    // if both series have the same rate.
    dst.m_nCount = src.m_nCount;
    dst.m_x1 = src.m_x1;
    dst.m_nFirst = src.m_nFirst;
    dst.m_tmin = src.m_tmin;
    dst.m_tmax = src.m_tmax;
    return dst.m_nCount;
}

int PC_Sampled::SetCount(int n) {
    if (n < 0 || n > m_nCapacity) return -1;
    // No values are cleared or filled: raising the count exposes whatever the slots already hold,
    // which is zero if nothing was written since construction or Reset.
    m_nCount = n;
    return n;
}

void PC_Sampled::SetTMinTMax(float tmin, float tmax) {
    m_tmin = tmin;
    m_tmax = tmax;
}

void PC_Sampled::Reset() {
    m_nCount = 0;
    m_tmin = m_tmax = -1.0f;
    memset(m_pValues, 0, sizeof(float) * static_cast<size_t>(m_nCapacity));
}

int PC_Sampled::readFile(const char*) { return 1; }
int PC_Sampled::writeFile(const char*) const { return 1; }

// These three results are not clipped to the data, so they can be negative or past the last
// sample, and callers must limit them. In the nearest form halves round up: 2.5 becomes 3.
int PC_Sampled::timeToLowIndex(float t) const { return ToIndex(floorf(timeToIndex(t))); }
int PC_Sampled::timeToHighIndex(float t) const { return ToIndex(ceilf(timeToIndex(t))); }
int PC_Sampled::timeToNearestIndex(float t) const { return ToIndex(floorf(timeToIndex(t) + 0.5f)); }
