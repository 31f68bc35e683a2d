/*
 * Tracks the noise in each band by smoothing its power, storing doubled minima in a ring of eight
 * sub-windows and taking the smallest. The first frame after a reset only seeds the state; each
 * later one runs the minimum step and then refreshes the power-to-noise ratio, which steers the
 * smoothing of the next frame. Bands below kFirstBand hold their seed until they are seeded again.
 */
#include "CQuorvFdStatNoiseEst.h"

#include <algorithm>

namespace {
constexpr float kNoMinimum = 1e32f;
}

CQuorvFdStatNoiseEst::CQuorvFdStatNoiseEst(int bands, float hopMs, float fullScale)
    : m_bValid(1),
      m_bFirstFrame(1),
      m_nBands(bands > 0 ? bands : 1),
      m_fHopMs(hopMs),
      m_fAlphaMax(0.98f),
      m_fAlphaC(0.98f),
      m_nSubWinLen(hopMs > 0.0f ? static_cast<int>(192.0f / hopMs) : 1),
      m_nCurSubWin(0),
      m_nFrameCounter(0),
      m_fPowerFloor(fullScale * fullScale * 1e-5f) {
    if (m_nSubWinLen < 1) m_nSubWinLen = 1;
    m_pP = AecAlloc<float>(m_nBands);
    m_pR = AecAlloc<float>(m_nBands);
    m_pN = AecAlloc<float>(m_nBands);
    m_pMin = AecAlloc<float>(static_cast<size_t>(kSubWindows) * m_nBands);
    m_pNewMin = AecAlloc<int>(m_nBands);
    m_pLocalMin = AecAlloc<int>(m_nBands);
    if (!m_pP || !m_pR || !m_pN || !m_pMin || !m_pNewMin || !m_pLocalMin) {
        m_bValid = 0;
        return;
    }
    Reset();
}

void CQuorvFdStatNoiseEst::Reset() {
    if (!m_bValid) return;
    m_bFirstFrame = 1;
    m_fAlphaC = 0.98f;
    // Starting with a full counter makes the first frame after the seed close a sub-window at
    // once, so a noise value is available immediately.
    m_nFrameCounter = m_nSubWinLen;
    m_nCurSubWin = 0;
    for (int k = 0; k < m_nBands; ++k) m_pNewMin[k] = m_pLocalMin[k] = 0;
    for (int w = 0; w < kSubWindows; ++w)
        for (int k = kFirstBand; k < m_nBands; ++k) m_pMin[w * m_nBands + k] = kNoMinimum;
}

void CQuorvFdStatNoiseEst::InitBuff(const float* Y) {
    if (!m_bValid) return;
    for (int k = 0; k < m_nBands; ++k) {
        m_pR[k] = 1.0f;
        m_pN[k] = m_pP[k] = Y[k];
    }
}

void CQuorvFdStatNoiseEst::Process(const float* Y) {
    if (!m_bValid) return;
    if (m_bFirstFrame) {
        InitBuff(Y);
        m_bFirstFrame = 0;
        return;
    }
    MSNoiseEst(Y);
    for (int k = kFirstBand; k < m_nBands; ++k)
        m_pR[k] = std::min(100.0f, std::max(0.01f, m_pP[k] / std::max(m_pN[k], m_fPowerFloor)));
}

void CQuorvFdStatNoiseEst::MSNoiseEst(const float* Y) {
    const int Q = m_nBands;
    float* P = m_pP.get();
    float* N = m_pN.get();
    const float* R = m_pR.get();
    float sumP = 0.0f, sumY = 0.0f;
    for (int k = kFirstBand; k < Q; ++k) {
        sumP += P[k];
        sumY += Y[k];
    }
    // Smoothing slows down when the smoothed power lags the input as a whole.
    const float dev = sumP / std::max(sumY, m_fPowerFloor) - 1.0f;
    // Equal sums give c = 1. A smoothed sum twice the input gives 0.5, raised to 0.7 in the next
    // step, so a correction of 0.98 drops to 0.896 and P follows the input faster.
    const float c = 1.0f / (dev * dev + 1.0f);
    m_fAlphaC = 0.7f * m_fAlphaC + 0.3f * std::max(c, 0.7f);
    for (int k = kFirstBand; k < Q; ++k) {
        const float r = R[k] - 1.0f;
        // Smoothing is heaviest at ratio 1. With the correction at 1, ratio 2 gives 0.49, and
        // ratio 3 gives 0.196, which is raised to 0.3.
        const float alpha = std::max(0.3f, m_fAlphaMax * m_fAlphaC / (r * r + 1.0f));
        P[k] = (1.0f - alpha) * Y[k] + alpha * P[k];
    }
    float* cur = m_pMin.get() + m_nCurSubWin * Q;
    for (int k = kFirstBand; k < Q; ++k) {
        if (2.0f * P[k] < cur[k]) {
            cur[k] = 2.0f * P[k];
            m_pNewMin[k] = 1;
        } else {
            m_pNewMin[k] = 0;
        }
    }
    if (m_nFrameCounter == m_nSubWinLen) {
        for (int k = kFirstBand; k < Q; ++k) {
            // A minimum set in this very frame may still be falling, so only one reached earlier
            // in the sub-window may raise N. With an overall minimum of 100, a settled current one
            // of 115 is taken, while 125 is not.
            if (m_pNewMin[k]) m_pLocalMin[k] = 0;
            float m = m_pMin[k];
            for (int w = 1; w < kSubWindows; ++w) m = std::min(m, m_pMin[w * Q + k]);
            N[k] = m;
            // A minimum that is still falling at the end of the sub-window and lies close above
            // the overall one is taken, so the estimate can follow rising noise.
            if (m_pLocalMin[k] && cur[k] > N[k] && cur[k] < 1.2f * N[k]) N[k] = cur[k];
            m_pLocalMin[k] = 0;
        }
        m_nFrameCounter = 1;
        // Moving on overwrites the oldest minimum, which is what lets N rise again, so N has to be
        // computed first.
        m_nCurSubWin = (m_nCurSubWin + 1) % kSubWindows;
        float* next = m_pMin.get() + m_nCurSubWin * Q;
        for (int k = kFirstBand; k < Q; ++k) next[k] = kNoMinimum;
    } else {
        // The first frame of a sub-window always beats the empty slot, so it proves no real
        // minimum and is left out.
        if (m_nFrameCounter > 1) {
            for (int k = kFirstBand; k < Q; ++k) {
                if (m_pNewMin[k]) m_pLocalMin[k] = 1;
                N[k] = std::min(N[k], cur[k]);
            }
        }
        ++m_nFrameCounter;
    }
    // The stored minima are doubled and can exceed P; this cap keeps the ratio at 1 or more unless
    // P is under the power floor.
    for (int k = kFirstBand; k < Q; ++k) N[k] = std::min(N[k], P[k]);
}
