#include "CAdaptFIRWithCB.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kLanes = CAdaptFIRWithCB::kLanes;

// Four lanes in the compiler's vector type: SIMD registers where the target has them (SSE2,
// NEON), lane-by-lane code where it has none, with the same sums either way.
typedef float Vec4 __attribute__((vector_size(16)));
constexpr int kVecs = kLanes / 4;

inline Vec4 Load(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void Store(float* p, Vec4 v) { std::memcpy(p, &v, sizeof(v)); }
inline Vec4 Splat(float s) { return Vec4{s, s, s, s}; }

// The partial sums of a dot product: tap k < kLanes * floor(L / kLanes) goes to lane
// k % kLanes, the few taps after those to one sum of their own, in order.
struct LaneSums {
    Vec4 v[kVecs] = {};
    float tail = 0.0f;
    float Total() const {
        static_assert(kVecs == 4, "the pairwise combination below is written for four vectors");
        const Vec4 a = (v[0] + v[2]) + (v[1] + v[3]);
        return ((a[0] + a[2]) + (a[1] + a[3])) + tail;
    }
};

}  // namespace

CAdaptFIRWithCB::CAdaptFIRWithCB(int taps)
    : m_bValid(1), m_nTaps(taps > 0 ? taps : 1), m_nRing(m_nTaps + 1), m_nNewest(0) {
    m_pLine = AecAlloc<float>(2 * static_cast<size_t>(m_nRing));
    m_pCoef = AecAlloc<float>(m_nTaps);
    if (!m_pLine || !m_pCoef) m_bValid = 0;
    Reset();
}

void CAdaptFIRWithCB::Write(float x) {
    m_nNewest = (m_nNewest == 0 ? m_nRing : m_nNewest) - 1;
    m_pLine[m_nNewest] = x;
    m_pLine[m_nNewest + m_nRing] = x;
}

float CAdaptFIRWithCB::Read(float* x) {
    const float v = Window()[m_nTaps - 1];
    if (x != nullptr) *x = v;
    return v;
}

float CAdaptFIRWithCB::Filter() const {
    const int L = m_nTaps;
    const float* x = Window();
    const float* c = m_pCoef.get();
    LaneSums sum;
    int k = 0;
    for (; k + kLanes <= L; k += kLanes)
        for (int q = 0; q < kVecs; ++q) sum.v[q] += Load(c + k + 4 * q) * Load(x + k + 4 * q);
    for (; k < L; ++k) sum.tail += c[k] * x[k];
    return sum.Total();
}

void CAdaptFIRWithCB::UpdateCoef(float s) {
    const int L = m_nTaps;
    const float* __restrict x = Window();
    float* __restrict c = m_pCoef.get();
    for (int k = 0; k < L; ++k) c[k] += s * x[k];
}

float CAdaptFIRWithCB::UpdateWriteFilter(float s, float x) {
    Write(x);
    const int L = m_nTaps;
    const float* now = Window();
    const float* before = now + 1;  // the window the update belongs to
    float* c = m_pCoef.get();
    const Vec4 sv = Splat(s);
    LaneSums sum;
    int k = 0;
    for (; k + kLanes <= L; k += kLanes)
        for (int q = 0; q < kVecs; ++q) {
            const int at = k + 4 * q;
            const Vec4 ck = Load(c + at) + sv * Load(before + at);
            Store(c + at, ck);
            sum.v[q] += ck * Load(now + at);
        }
    for (; k < L; ++k) {
        c[k] += s * before[k];
        sum.tail += c[k] * now[k];
    }
    return sum.Total();
}

void CAdaptFIRWithCB::Reset() {
    if (!m_bValid) return;
    for (int i = 0; i < 2 * m_nRing; ++i) m_pLine[i] = 0.0f;
    for (int i = 0; i < m_nTaps; ++i) m_pCoef[i] = 0.0f;
    m_nNewest = 0;
}

int CAdaptFIRWithCB::DivergeCheck() const {
    const int h = m_nTaps / 2;
    float head = 0.0f, tail = 0.0f;
    for (int k = 0; k < h; ++k) head += std::fabs(m_pCoef[k]);
    for (int k = h; k < m_nTaps; ++k) tail += std::fabs(m_pCoef[k]);
    return tail > 0.5f * head ? 1 : 0;
}
