// Time-ordered point list of the offline PSOLA corrector.
#include "PC_Point.h"

#include <new>
#include <string.h>

// Points live in two parallel arrays sorted by time; Add finds each slot through FirstNotEarlier,
// and the lookups and the interpolation rely on that order. Allocation does not throw: if either
// array is missing, capacity becomes 0, so Add refuses points and the time-to-index lookups return
// -2. One element is requested even for capacity 0, so a null pointer can only mean failure.
PC_Point::PC_Point(int capacity)
    : m_nCapacity(capacity > 0 ? capacity : 0), m_tmin(-1.0f), m_tmax(-1.0f), m_nCount(0),
      m_pTimes(new (std::nothrow) float[m_nCapacity > 0 ? m_nCapacity : 1]),
      m_pValues(new (std::nothrow) float[m_nCapacity > 0 ? m_nCapacity : 1]) {
    if (!m_pTimes || !m_pValues) m_nCapacity = 0;
}

PC_Point::~PC_Point() {
    delete[] m_pTimes;
    delete[] m_pValues;
}

int PC_Point::FirstNotEarlier(float t) const {
    int lo = 0, hi = m_nCount;
    // Entries below lo are earlier than t and entries from hi on are not, so equal times pull hi
    // down to the first of them: times 1, 2, 2, 3 with t = 2 give 1.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (m_pTimes[mid] < t) lo = mid + 1; else hi = mid;
    }
    return lo;
}

int PC_Point::Add(float t, float v) {
    if (m_nCount >= m_nCapacity) return -1;
    const int at = FirstNotEarlier(t);
    // The tail moves up one slot onto itself, hence memmove; both arrays must shift alike or
    // values would part from their times.
    memmove(m_pTimes + at + 1, m_pTimes + at, sizeof(float) * static_cast<size_t>(m_nCount - at));
    memmove(m_pValues + at + 1, m_pValues + at, sizeof(float) * static_cast<size_t>(m_nCount - at));
    m_pTimes[at] = t;
    m_pValues[at] = v;
    ++m_nCount;
    return at;
}

int PC_Point::Add(const float* t, const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (Add(t[i], v[i]) < 0) break;
    return m_nCount;
}

float PC_Point::indexToTime(int i) const { return (i < 0 || i >= m_nCount) ? kPcUndefined : m_pTimes[i]; }
float PC_Point::indexToValue(int i) const { return (i < 0 || i >= m_nCount) ? kPcUndefined : m_pValues[i]; }

float PC_Point::getValueAtTime(float t) const {
    if (m_nCount == 0) return kPcUndefined;
    if (t <= m_pTimes[0]) return m_pValues[0];
    if (t >= m_pTimes[m_nCount - 1]) return m_pValues[m_nCount - 1];
    // t lies strictly between the end times here, so both neighbours exist. Points (1, 100) and
    // (2, 200) give 125 at t = 1.25.
    const int hi = FirstNotEarlier(t), lo = hi - 1;
    const float t0 = m_pTimes[lo], t1 = m_pTimes[hi];
    if (t1 == t0) return m_pValues[lo];
    return m_pValues[lo] + (t - t0) / (t1 - t0) * (m_pValues[hi] - m_pValues[lo]);
}

int PC_Point::timeToLowIndex(float t) const {
    if (m_nCapacity == 0) return -2;
    if (m_nCount == 0 || t < m_pTimes[0]) return -1;
    int lo = 0, hi = m_nCount;  // first index later than t
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Equality moves lo on, unlike in FirstNotEarlier, so among equal times the last one wins.
        if (m_pTimes[mid] <= t) lo = mid + 1; else hi = mid;
    }
    return lo - 1;
}

int PC_Point::timeToHighIndex(float t) const {
    if (m_nCapacity == 0) return -2;
    const int k = FirstNotEarlier(t);
    return k >= m_nCount ? -1 : k;
}

int PC_Point::timeToNearestIndex(float t) const {
    if (m_nCapacity == 0) return -2;
    if (m_nCount == 0) return -1;
    const int hi = FirstNotEarlier(t);
    if (hi == 0) return 0;
    if (hi >= m_nCount) return m_nCount - 1;
    return (t - m_pTimes[hi - 1] <= m_pTimes[hi] - t) ? hi - 1 : hi;
}

int PC_Point::timeToIndex(float t) const {
    if (m_nCapacity == 0) return -2;
    const int k = FirstNotEarlier(t);
    return (k < m_nCount && m_pTimes[k] == t) ? k : -1;
}

float PC_Point::indexToTime(float i) const {
    // The negated test also turns away NaN; for an empty list the upper limit is -1, so index 0
    // fails too.
    if (!(i >= 0.0f) || i > static_cast<float>(m_nCount - 1)) return -1.0f;
    const int k = static_cast<int>(i);
    if (k >= m_nCount - 1) return m_pTimes[m_nCount - 1];
    return m_pTimes[k] + (i - static_cast<float>(k)) * (m_pTimes[k + 1] - m_pTimes[k]);
}

float PC_Point::GetArea(float a, float b) const {
    if (m_nCount == 0) return kPcUndefined;
    if (!(b > a)) return 0.0f;
    // Piecewise linear between points, so trapezoids over the breakpoints are exact.
    double area = 0.0;
    float tPrev = a, vPrev = getValueAtTime(a);
    // Steps through the points inside the range and ends with a piece cut at b. Points (1, 10) and
    // (3, 30) from 0 to 2 give 10 for the flat lead-in plus 15, so 25.
    for (int k = FirstNotEarlier(a); ; ++k) {
        const float t = (k < m_nCount && m_pTimes[k] < b) ? m_pTimes[k] : b;
        const float v = getValueAtTime(t);
        area += 0.5 * (static_cast<double>(v) + vPrev) * (t - tPrev);
        tPrev = t;
        vPrev = v;
        if (t >= b) break;
    }
    return static_cast<float>(area);
}

int PC_Point::Copy(int to, int from, int n) {
    // Checked against capacity, not count: slots past the count may be used, the count stays as it
    // is, and the caller must keep the times ascending.
    if (n < 0 || to < 0 || from < 0 || to + n > m_nCapacity || from + n > m_nCapacity) return -1;
    memmove(m_pTimes + to, m_pTimes + from, sizeof(float) * static_cast<size_t>(n));
    memmove(m_pValues + to, m_pValues + from, sizeof(float) * static_cast<size_t>(n));
    return n;
}

int PC_Point::SetCount(int n) {
    if (n < 0 || n > m_nCapacity) return -1;
    m_nCount = n;
    return n;
}

void PC_Point::SetTMinTMax(float tmin, float tmax) {
    m_tmin = tmin;
    m_tmax = tmax;
}

void PC_Point::ShiftOriginTo(float t) {
    for (int i = 0; i < m_nCount; ++i) m_pTimes[i] -= t;
}

void PC_Point::Reset() {
    m_nCount = 0;
    m_tmin = m_tmax = -1.0f;
}
