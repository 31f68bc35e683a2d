/*
 * Shifts a voice's pitch hop by hop by resampling recent input and joining the result to earlier
 * output. Start sizes and zeroes three buffers. Each Process call pushes one hop into m_pHistory,
 * resamples the newest part into m_pResampled, finds where it best continues m_pOutput, splices it
 * there, emits a hop and slides both windows. m_nWritePos carries the end of the written output to
 * the next call, so hops must arrive in stream order.
 */
#include "CPitchCorrection.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {
const float kLowestRatio = 0.8909f;   // two semitones down
const float kHighestRatio = 1.1225f;  // two semitones up
}  // namespace

CPitchCorrection::CPitchCorrection()
    : m_nRate(16000),
      m_nWindow(0),
      m_nHop(0),
      m_nMargin(0),
      m_nOffset(0),
      m_nMaxLag(0),
      m_nWritePos(0),
      m_pHistory(nullptr),
      m_pResampled(nullptr),
      m_pOutput(nullptr) {}

CPitchCorrection::~CPitchCorrection() { Release(); }

void CPitchCorrection::Release() {
    delete[] m_pHistory;
    delete[] m_pResampled;
    delete[] m_pOutput;
    m_pHistory = m_pResampled = m_pOutput = nullptr;
}

bool CPitchCorrection::Start(int rate) {
    Release();
    m_nRate = rate;
    // At 16000 Hz: window 576, hop 256, margin 80, offset 64, longest lag 160. The history of 656
    // then covers the largest span, 576 * 1.1225 rounded up to 647.
    m_nWindow = rate * 36 / 1000;
    m_nHop = rate * 16 / 1000;
    m_nMargin = rate / 200;
    m_nOffset = rate / 250;
    m_nMaxLag = rate / 100;
    // Counts the first 10 ms of zeroed output as written, so the first hop has an overlap to
    // splice into.
    m_nWritePos = rate / 100;
    if (m_nWindow > 0) {
        m_pHistory = new (std::nothrow) float[m_nWindow + m_nMargin]();
        m_pResampled = new (std::nothrow) float[m_nWindow]();
        m_pOutput = new (std::nothrow) float[m_nWindow]();
        // One failed allocation drops all three, so Process can test m_pHistory alone.
        if (!m_pHistory || !m_pResampled || !m_pOutput) Release();
    }
    return true;
}

void CPitchCorrection::Stop() {}

int CPitchCorrection::Interpolate(const float* src, int n, float* dst, float step) {
    int valid = 0;
    for (int k = 0; k < m_nWindow; ++k) {
        const double pos = static_cast<double>(k) * step;
        const int i = static_cast<int>(pos);
        if (i + 1 < n) {
            const float frac = static_cast<float>(pos - i);
            dst[k] = src[i] + frac * (src[i + 1] - src[i]);
            valid = k + 1;
        } else if (i + 1 == n && pos == i) {
            // The last source sample needs no right neighbour when the position hits it exactly,
            // as at step 1.0.
            dst[k] = src[i];
            valid = k + 1;
        } else {
            dst[k] = 0.0f;
        }
    }
    return valid;
}

float CPitchCorrection::CrossCorrelate(const float* a, const float* b, int n) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    if (aa <= 0.0 || bb <= 0.0) return 0.0f;
    return static_cast<float>(ab / sqrt(aa * bb));
}

int CPitchCorrection::Process(const float* in, float* out, float f0, float target) {
    if (!m_pHistory || !in || !out) return 0;
    const int H = m_nHop, W = m_nWindow, total = W + m_nMargin;

    float c = f0 > 0.0f && target > 0.0f ? target / f0 : 1.0f;
    if (c < kLowestRatio) c = kLowestRatio;
    if (c > kHighestRatio) c = kHighestRatio;

    // The hop joins the newest end of the history.
    memcpy(m_pHistory + total - H, in, sizeof(float) * H);
    // A ratio above 1 reads more input than it writes, which raises the pitch: 200 Hz towards 220
    // gives 1.1 and a span of 634 for a window of 576.
    int span = static_cast<int>(ceilf(W * c));
    if (span > total) span = total;
    const int valid = Interpolate(m_pHistory + total - span, span, m_pResampled, c);

    // Overlap: the output written so far in this window. The resampled signal, shifted by a lag
    // of at most one target period, is laid over it where it matches best.
    int overlap = m_nWritePos;
    int period = target > 0.0f ? static_cast<int>(lrintf(m_nRate / target)) : m_nMaxLag;
    int lags = period < m_nMaxLag ? period : m_nMaxLag;
    if (lags < 1) lags = 1;
    // Keeps the longest lag inside the valid values: with 576 valid and 80 lags, overlap may be at
    // most 497.
    if (overlap + lags - 1 > valid) overlap = valid - (lags - 1);
    if (overlap < 0) overlap = 0;
    const int base = m_nWritePos - overlap;  // output index of resampled[lag]

    int bestLag = 0;
    // Starts below any correlation, so lag 0 is taken even when silence makes every result 0; ties
    // keep the shortest lag.
    float best = -2.0f;
    for (int lag = 0; lag < lags; ++lag) {
        const float r = CrossCorrelate(m_pOutput + base, m_pResampled + lag, overlap);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    int splice = 0;
    float smallest = -1.0f;
    for (int j = 0; j < overlap; ++j) {
        const float diff = fabsf(m_pOutput[base + j] - m_pResampled[bestLag + j]);
        if (smallest < 0.0f || diff < smallest) {
            smallest = diff;
            splice = j;
        }
    }

    // From the splice on the output is the resampled signal, as far as it is valid.
    int dst = base + splice, src = bestLag + splice;
    while (dst < W && src < valid) m_pOutput[dst++] = m_pResampled[src++];
    if (dst > m_nWritePos) m_nWritePos = dst;

    memcpy(out, m_pOutput + m_nOffset, sizeof(float) * H);

    memmove(m_pHistory, m_pHistory + H, sizeof(float) * (total - H));
    memmove(m_pOutput, m_pOutput + H, sizeof(float) * (W - H));
    memset(m_pOutput + W - H, 0, sizeof(float) * H);
    m_nWritePos -= H;
    if (m_nWritePos < 0) m_nWritePos = 0;
    return H;
}
