/*
 * Steers a gain so that the peak of a signal envelope settles between two levels. Kind 1 first
 * scales the frame with the gain left by the previous one, then measures the result and steps the
 * gain for the next frame. Kind 0 leaves the samples alone and only offers its gain through
 * GetAGCGain.
 */
#include "CQuorvFrmAGC.h"

#include <algorithm>
#include <cmath>

namespace {
inline float DbToLin(float db) { return std::pow(10.0f, db / 20.0f); }
}

CQuorvFrmAGC::CQuorvFrmAGC(int fs, int kind, float hopMs, float fullScale)
    : m_bValid(1),
      m_nKind(kind),
      m_nFrameLen(static_cast<int>(fs * hopMs / 1000.0f + 0.5f)),
      m_bEnabled(0),
      m_fTargetDb(-12.0f),
      m_fRangeDb(3.0f),
      m_fUpper(fullScale * DbToLin(-12.0f) * DbToLin(3.0f)),
      m_fLower(fullScale * DbToLin(-12.0f) / DbToLin(3.0f)),
      m_fMinGain(DbToLin(-6.0f)),
      m_fMaxGain(DbToLin(30.0f)),
      m_fFullScale(fullScale),
      m_fHopMs(hopMs),
      m_fGain(1.0f),
      m_fProb(0.0f),
      m_fEnv(0.0f),
      m_fPeakEnv(0.0f),
      m_fRelease(std::exp(-100.0f / fs)),
      m_fAttack(std::exp(-1000.0f / fs)) {
    if (m_nFrameLen < 1) m_nFrameLen = 1;
    m_pMag = AecAlloc<float>(m_nFrameLen);
    if (!m_pMag) m_bValid = 0;
    Reset();
}

void CQuorvFrmAGC::Reset() {
    m_fGain = 1.0f;
    m_fProb = 0.0f;
    m_fEnv = m_fPeakEnv = 0.0f;
    // Puts the default rates back, so custom rates must be set again after a reset; the levels and
    // gain limits are kept.
    SetAGCRate(10.0f, 12.0f);
}

void CQuorvFrmAGC::SetAGCOption(int enabled, float targetDb, float rangeDb, float minGainDb, float maxGainDb,
                                float fullScale) {
    m_bEnabled = enabled;
    m_fTargetDb = targetDb;
    m_fRangeDb = rangeDb;
    m_fFullScale = fullScale;
    // A target of -12 dB with a range of 3 dB gives levels at -9 and -15 dB, about 0.355 and 0.178
    // of full scale.
    m_fUpper = fullScale * DbToLin(targetDb) * DbToLin(rangeDb);
    m_fLower = fullScale * DbToLin(targetDb) / DbToLin(rangeDb);
    m_fMinGain = DbToLin(minGainDb);
    m_fMaxGain = DbToLin(maxGainDb);
}

void CQuorvFrmAGC::SetAGCRate(float riseDbPerS, float fallDbPerS) {
    // Converts dB per second into a factor per frame: 10 dB/s at a 10 ms hop is 0.1 dB, a factor
    // of about 1.0116.
    m_fRise = std::pow(10.0f, riseDbPerS / 20.0f * m_fHopMs / 1000.0f);
    m_fFall = std::pow(10.0f, -fallDbPerS / 20.0f * m_fHopMs / 1000.0f);
}

void CQuorvFrmAGC::SetFrmSignalExistProb(float p) { m_fProb = std::min(1.0f, std::max(0.0f, p)); }

void CQuorvFrmAGC::FrmAGCProcess(float* frame) {
    if (!m_bValid || frame == nullptr) return;
    const int N = m_nFrameLen;
    if (m_nKind == 1) {
        if (m_bEnabled) {
            float m = 0.0f;
            for (int i = 0; i < N; ++i) m = std::max(m, std::fabs(frame[i]));
            // Never let the frame's peak overshoot the upper level.
            if (m * m_fGain > m_fUpper) m_fGain = std::min(m_fGain, m_fUpper / m);
            for (int i = 0; i < N; ++i) frame[i] *= m_fGain;
        } else {
            // Switched off: a gain above unity fades out rather than jumping.
            m_fGain *= m_fFall;
            // At or below unity the gain is pinned to 1; otherwise the decay would go on and
            // attenuate the signal.
            if (m_fGain > 1.0f)
                for (int i = 0; i < N; ++i) frame[i] *= m_fGain;
            else
                m_fGain = 1.0f;
        }
    }
    float peak = 0.0f;
    for (int i = 0; i < N; ++i) {
        const float r = std::fabs(frame[i]);
        m_pMag[i] = r;
        // The envelope rises with a time constant of 1 ms and falls with one of 10 ms.
        const float f = r > m_fEnv ? m_fAttack : m_fRelease;
        m_fEnv = (1.0f - f) * r + f * m_fEnv;
        peak = std::max(peak, m_fEnv);
    }
    m_fPeakEnv = peak;
    if (m_bEnabled) {
        // Between the levels the gain holds. The probability scales only the rise: a rise factor
        // of 1.0116 at probability 0.5 becomes 1.0058, and at 0 the gain stays put, so pauses are
        // not pumped up.
        float step = 1.0f;
        if (peak > m_fUpper)
            step = m_fFall;
        else if (peak < m_fLower)
            step = m_fRise * m_fProb + 1.0f - m_fProb;
        m_fGain = std::min(m_fMaxGain, std::max(m_fMinGain, m_fGain * step));
    }
}
