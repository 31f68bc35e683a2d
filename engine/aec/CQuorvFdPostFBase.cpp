/*
 * Turns an input power spectrum, and in mode 2 and above a reference spectrum, into a suppression
 * gain per linear bin; a separate gain control with limiter works on speaker samples. Process runs
 * a fixed chain: bands, noise estimate, target-absence probability, total noise, signal-to-noise
 * ratios, gain. The steps talk through per-band arrays, and m_pP, m_pGPrev, m_pGammaPrev and
 * m_pDirect carry values into the next hop, so their order matters. CalRxGain and the level
 * getters read what the last Process left behind. A failed construction clears m_bValid, and
 * Process then returns at once.
 */
#include "CQuorvFdPostFBase.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFirstBand = 3;  // bands below carry DC and hum and get a fixed gain

// 1 below lo, 0 above hi, linear in between.
inline float Ramp(float x, float lo, float hi) {
    if (x < lo) return 1.0f;
    if (x >= hi) return 0.0f;
    // Equal limits never get here, so the divisor is not zero. Ramp(1.6, 0.8, 2.4) is 0.8 / 1.6 =
    // 0.5.
    return (hi - x) / (hi - lo);
}

inline float Clamp(float x, float lo, float hi) { return std::min(hi, std::max(lo, x)); }
}  // namespace

CQuorvFdPostFBase::CQuorvFdPostFBase(int mode, int window, int fs, float hopMs, float fullScale)
    : m_bValid(1),
      m_nMode(mode),
      m_nRate(fs),
      m_nWindow(window),
      m_nBins(window / 2 + 1),
      m_nBands(0),
      m_fHopMs(hopMs),
      m_fFullScale(fullScale),
      m_fP0(fullScale * fullScale * 1e-5f),
      m_nSubbands(fs == 16000 ? 5 : 4),
      m_fDD(0.92f),
      m_fNoiseBase(0.85f),
      m_fAbsSmooth(0.95f),
      m_fStatLo(0.8f),
      m_fStatHi(2.4f),
      m_bNpLimit(0),
      // Only the echo variant and modes 2 and above use these; the echo variant's values are
      // given here too so a base filter in mode 2 starts from defined thresholds.
      m_fSbLo(0.1f),
      m_fSbHi(1.41f),
      m_fSbRatio(0.1f),
      m_pNoiseX(nullptr),
      m_pNoiseY(nullptr),
      m_pBQT(nullptr),
      m_bRxOn(0),
      m_bDeRevOn(0) {
    m_pBQT = new (std::nothrow) CQuorvBQT(fs, window);
    if (m_pBQT == nullptr || !m_pBQT->IsValid()) {
        m_bValid = 0;
        return;
    }
    m_nBands = m_pBQT->GetBandCount();
    const int Q = m_nBands, B = m_nBins;
    m_pNoiseX = new (std::nothrow) CQuorvFdStatNoiseEst(Q, hopMs, fullScale);
    // The reference estimator is made in every mode, so a later switch to mode 2 has one.
    m_pNoiseY = new (std::nothrow) CQuorvFdStatNoiseEst(Q, hopMs, fullScale);
    if (m_pNoiseX == nullptr || m_pNoiseY == nullptr || !m_pNoiseX->IsValid() || !m_pNoiseY->IsValid()) {
        m_bValid = 0;
        return;
    }
    const float edgesHz[5] = {500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f};
    // At 16 kHz with a window of 512 the edges are bands 16, 32, 48, 64 and 80. At 8 kHz the fifth
    // is cut to the last band, 64, and m_nSubbands = 4 keeps it out of use.
    for (int i = 0; i < 5; ++i) m_pSubbandEdge[i] = std::min(Q - 1, m_pBQT->GetBQBin(edgesHz[i]));
    m_nBand100 = m_pBQT->GetBQBin(100.0f);
    m_nBand300 = m_pBQT->GetBQBin(300.0f);
    m_nBand2k = m_pBQT->GetBQBin(2000.0f);
    m_nBand4k = m_pBQT->GetBQBin(4000.0f);
    // A linear bin index, unlike the band indices above; CalRxGain needs it to walk m_pRefLin.
    m_nBin4k = std::min(B, static_cast<int>(window * 4000.0f / fs + 0.5f));

    AecArray<float>* bandArrays[] = {&m_pMinGain, &m_pTbrrLo, &m_pTbrrHi, &m_pNpLo, &m_pNpHi, &m_pN,
                                     &m_pGammaPrev, &m_pXi, &m_pP, &m_pQ, &m_pGPrev, &m_pX, &m_pY,
                                     &m_pEx, &m_pEy, &m_pQs, &m_pQe, &m_pWork, &m_pGainBand};
    for (AecArray<float>* a : bandArrays) {
        *a = AecAlloc<float>(Q);
        if (!*a) m_bValid = 0;
    }
    m_pMinGainLin = AecAlloc<float>(B);
    m_pGainLin = AecAlloc<float>(B);
    m_pRefLin = AecAlloc<float>(B);
    if (!m_pMinGainLin || !m_pGainLin || !m_pRefLin) m_bValid = 0;
    // The threshold loop below writes to the arrays, so a failed allocation must stop here.
    if (!m_bValid) return;

    SetNrGmin(0.1f);
    for (int k = 0; k < Q; ++k) {
        m_pTbrrLo[k] = 2.0f;
        m_pTbrrHi[k] = 4.0f;
        m_pNpLo[k] = 1.0f;
        m_pNpHi[k] = 1.0f;
    }

    // Speaker gain control, off until enabled.
    const float T = hopMs;
    m_fRxMaxGain = std::pow(10.0f, 12.0f / 20.0f);
    m_fRxMinGain = std::pow(10.0f, -6.0f / 20.0f);
    m_fRxGain = 1.0f;
    // Factors per hop: 0.6 * 20 = 12 dB per second up, 2 dB per second down.
    m_fRxRise = std::pow(10.0f, 0.6f * T / 1000.0f);
    m_fRxFall = std::pow(10.0f, -0.1f * T / 1000.0f);
    m_fRxLoLevel = fullScale * fullScale * 1e-4f;
    m_fRxHiLevel = fullScale * fullScale * 1e-2f;
    // Serves as a band index in one branch of CalRxGain and as a bin index in the other; below 1
    // kHz the two scales agree.
    m_nRxFirstBin = 5;
    m_fRxFallSmooth = 1.0f - 5000.0f / fs;
    m_fRxRiseSmooth = 1.0f - 1000.0f / fs;
    m_fRxLevel = m_fP0;
    m_fLimEnv = 0.0f;
    m_fLimGain = 1.0f;
    m_fLimit = fullScale * std::pow(10.0f, -3.0f / 20.0f);
    m_fLimRelease = 1.0f - 100.0f / fs;
    // Factors per sample: the limiter gain can fall by 2000 dB per second and recovers by 10 dB
    // per second.
    m_fLimAttack = std::pow(10.0f, -100.0f / fs);
    m_fLimRecover = std::pow(10.0f, 0.5f / fs);

    InitDeR();
    Reset();
}

CQuorvFdPostFBase::~CQuorvFdPostFBase() {
    delete m_pBQT;
    delete m_pNoiseX;
    delete m_pNoiseY;
}

// These bodies are empty, but two of them have a place in the chain: TargetAbsentHarmEst is called
// while m_pQe can still be changed, before it is merged with m_pQs, and GainShaping once
// m_pGainLin is filled.
void CQuorvFdPostFBase::TargetAbsentHarmEst() {}
void CQuorvFdPostFBase::GainShapingBinS() {}
void CQuorvFdPostFBase::GainShapingTimeS() {}
void CQuorvFdPostFBase::GainShapingHarmS() {}
void CQuorvFdPostFBase::GainShaping() {}

// Puts the carried-over state back to "target present at unity gain" with no noise. Gain floors
// and ramp thresholds are tuning and stay as set.
void CQuorvFdPostFBase::Reset() {
    if (!m_bValid) return;
    for (int k = 0; k < m_nBands; ++k) {
        m_pP[k] = m_pGammaPrev[k] = m_pQ[k] = m_pGPrev[k] = 1.0f;
        m_pN[k] = 0.0f;
    }
    m_pNoiseX->Reset();
    m_pNoiseY->Reset();
    CalRxGainReset();
    ResetDeR();
}

void CQuorvFdPostFBase::Set0dBLevel(float level) {
    m_fP0 = 1e-5f * level * level;
    if (m_pNoiseX) m_pNoiseX->SetPowerFloor(m_fP0);
    if (m_pNoiseY) m_pNoiseY->SetPowerFloor(m_fP0);
}

void CQuorvFdPostFBase::SetNrGmin(float g) {
    if (!m_bValid) return;
    // Gains are amplitude factors, so 0.01 is a floor of -40 dB. The band and linear copies must
    // be updated together.
    g = std::max(g, 0.01f);
    for (int k = 0; k < m_nBands; ++k) m_pMinGain[k] = g;
    m_pBQT->BQToLineFD(m_pMinGainLin.get(), m_pMinGain.get());
}

void CQuorvFdPostFBase::SetNrGmin(float low, float mid, float high) {
    if (!m_bValid) return;
    low = std::max(low, 0.01f);
    for (int k = 0; k < m_nBands; ++k) {
        if (m_nRate == 8000 || k < m_nBand2k)
            m_pMinGain[k] = low;
        else if (k < m_nBand4k)
            m_pMinGain[k] = mid;
        else
            m_pMinGain[k] = high;
    }
    m_pBQT->BQToLineFD(m_pMinGainLin.get(), m_pMinGain.get());
}

// Sub-band i's value sits at its edge band; bands up to the first edge take sub-band 0's value,
// bands between edges are interpolated, bands past the last edge used take the last value.
void CQuorvFdPostFBase::FillBySubband(float* dst, const float* v, int n) const {
    // With edges at bands 16 and 32 and values 2.0 and 4.0, band 24 gets 2.0 + 2.0 * 8 / 16 = 3.0.
    // Two equal edges give an empty loop, so e1 - e0 is never a zero divisor.
    const int Q = m_nBands;
    for (int k = 0; k <= m_pSubbandEdge[0] && k < Q; ++k) dst[k] = v[0];
    for (int i = 1; i < n; ++i) {
        const int e0 = m_pSubbandEdge[i - 1], e1 = m_pSubbandEdge[i];
        for (int k = e0 + 1; k <= e1 && k < Q; ++k)
            dst[k] = v[i - 1] + (v[i] - v[i - 1]) * static_cast<float>(k - e0) / static_cast<float>(e1 - e0);
    }
    for (int k = m_pSubbandEdge[n - 1] + 1; k < Q; ++k) dst[k] = v[n - 1];
}

// Sets the ratio limits between which TargetAbsentBinEst_Dyn fades from "absent" to "present". The
// corrected values are written back into the caller's arrays; upper is kept at least 0.1 above
// lower so that the ramp has a width. Ignored below mode 2.
void CQuorvFdPostFBase::SetAcorTbrrRange(float* lower, float* upper, int n) {
    if (!m_bValid || m_nMode < 2 || lower == nullptr || upper == nullptr) return;
    n = std::min(n, m_nSubbands);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
        lower[i] = std::max(lower[i], 0.1f);
        upper[i] = std::max(upper[i], lower[i] + 0.1f);
    }
    FillBySubband(m_pTbrrLo.get(), lower, n);
    FillBySubband(m_pTbrrHi.get(), upper, n);
}

// Sets factors on the reference excess that bound the residual echo in TotalNoiseEst. They have an
// effect just while m_bNpLimit is set. The caller's arrays are corrected in place here too.
void CQuorvFdPostFBase::SetAcorNpCoef(float* lower, float* upper, int n) {
    if (!m_bValid || m_nMode < 2 || lower == nullptr || upper == nullptr) return;
    n = std::min(n, m_nSubbands);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
        lower[i] = std::max(lower[i], 0.1f);
        upper[i] = std::max(upper[i], lower[i] + 0.1f);
    }
    FillBySubband(m_pNpLo.get(), lower, n);
    FillBySubband(m_pNpHi.get(), upper, n);
}

// Handles one hop of power values. The five calls at the end depend on their order: absence feeds
// the noise, the noise feeds the ratios, and the ratios feed the gain.
void CQuorvFdPostFBase::Process(const float* inputPower, const float* referencePower, float*) {
    if (!m_bValid || inputPower == nullptr) return;
    const int Q = m_nBands;
    m_pBQT->LineFdToBQ(m_pX.get(), inputPower);
    m_pNoiseX->Process(m_pX.get());
    if (m_nMode >= 2) {
        const float* Sx = m_pNoiseX->GetSmoothedPower();
        const float* Nx = m_pNoiseX->GetNoise();
        for (int k = kFirstBand; k < Q; ++k) m_pEx[k] = std::max(Sx[k] - Nx[k], 0.0f);
        if (referencePower != nullptr) {
            std::copy_n(referencePower, m_nBins, m_pRefLin.get());
            m_pBQT->LineFdToBQ(m_pY.get(), referencePower);
        } else {
            // A missing reference is treated as silence, so the reference noise estimator still
            // advances on this hop and CalRxGain does not see an old spectrum.
            std::fill_n(m_pRefLin.get(), m_nBins, 0.0f);
            std::fill_n(m_pY.get(), Q, 0.0f);
        }
        m_pNoiseY->Process(m_pY.get());
        const float* Sy = m_pNoiseY->GetSmoothedPower();
        const float* Ny = m_pNoiseY->GetNoise();
        // The floor is m_fP0 here and 0 for m_pEx, because m_pEy is used as a divisor.
        for (int k = kFirstBand; k < Q; ++k) m_pEy[k] = std::max(Sy[k] - Ny[k], m_fP0);
    }
    TargetAbsentProbEst();
    TotalNoiseEst();
    PriorPostSNREstimation();
    UpdateGainFunc();
    GainShaping();
}

// Judges absence from the ratio supplied by the noise estimator: with limits 0.8 and 2.4, a ratio
// of 1.6 gives 0.5, and anything from 2.4 up gives 0.
void CQuorvFdPostFBase::TargetAbsentBinEst_Stat() {
    const float* R = m_pNoiseX->GetRatio();
    for (int k = kFirstBand; k < m_nBands; ++k) m_pQs[k] = Ramp(R[k], m_fStatLo, m_fStatHi);
}

// Compares the input's excess over its noise with the reference's excess. A small quotient means
// the input is explained by echo, so absence goes to 1; with the default limits 2 and 4, a
// quotient of 3 gives 0.5.
void CQuorvFdPostFBase::TargetAbsentBinEst_Dyn() {
    for (int k = kFirstBand; k < m_nBands; ++k) m_pQe[k] = Ramp(m_pEx[k] / m_pEy[k], m_pTbrrLo[k], m_pTbrrHi[k]);
}

// Raises the per-band absence to at least one broadband value taken from band 6 up to 2 kHz. It
// takes the maximum with m_pQs, so TargetAbsentBinEst_Stat must have filled that first.
void CQuorvFdPostFBase::TargetAbsentSbEst_Stat() {
    const float* Sx = m_pNoiseX->GetSmoothedPower();
    const float* Nx = m_pNoiseX->GetNoise();
    float s = 0.0f, n = 0.0f;
    for (int k = 6; k < m_nBand2k && k < m_nBands; ++k) {
        s += Sx[k];
        n += Nx[k];
    }
    const float q = Ramp(s / std::max(n, m_fP0), m_fStatLo, m_fStatHi);
    for (int k = kFirstBand; k < m_nBands; ++k) m_pQs[k] = std::max(m_pQs[k], q);
}

// Blends a wide-band echo judgement into the per-band m_pQe, so it has to follow
// TargetAbsentBinEst_Dyn. Mode 2 uses one ratio from 300 Hz up; higher modes start at 100 Hz and,
// at 16 kHz, treat the part above 4 kHz apart.
void CQuorvFdPostFBase::TargetAbsentSbEst_Dyn() {
    const int Q = m_nBands;
    const bool wide = m_nMode > 2;
    const int from = std::max(kFirstBand, wide ? m_nBand100 : m_nBand300);
    const int to = (wide && m_nRate == 16000) ? std::min(Q, m_nBand4k) : Q;
    float ex = 0.0f, ey = 0.0f;
    for (int k = from; k < to; ++k) {
        ex += m_pEx[k];
        ey += m_pEy[k];
    }
    float r = Clamp(ex / std::max(ey, m_fP0), 0.01f, 100.0f);
    // Falls slowly, rises at once: a burst of echo is caught without delay.
    if (r <= m_fSbRatio) r = 0.1f * r + 0.9f * m_fSbRatio;
    m_fSbRatio = r;
    // If the stored ratio was 1.0 and the new one is 0.05, r is 0.005 + 0.9 = 0.905 and m is (1.41
    // - 0.905) / 1.31 = 0.39.
    const float m = Ramp(r, m_fSbLo, m_fSbHi);
    if (!wide) {
        // Combines the two as independent chances, so the result is at least as large as either:
        // 0.5 and 0.5 give 0.75.
        for (int k = kFirstBand; k < Q; ++k) m_pQe[k] = 1.0f - (1.0f - m) * (1.0f - m_pQe[k]);
        return;
    }
    // A plain average, so in these modes the wide-band value can also lower a band's absence.
    for (int k = from; k < to; ++k) m_pQe[k] = 0.5f * (m + m_pQe[k]);
    if (m_nRate == 16000) {
        // The high band follows its own echo ratio.
        float hx = 0.0f, hy = 0.0f;
        for (int k = std::max(kFirstBand, m_nBand4k); k < Q; ++k) {
            hx += m_pEx[k];
            hy += m_pEy[k];
        }
        const float mh = Ramp(Clamp(hx / std::max(hy, m_fP0), 0.01f, 100.0f), m_fSbLo, m_fSbHi);
        for (int k = std::max(kFirstBand, m_nBand4k); k < Q; ++k) m_pQe[k] = 0.5f * (mh + m_pQe[k]);
    }
}

// Merges the absence estimates and smooths them into m_pQ. The unsmoothed m_pQe also stays in use:
// TotalNoiseEst and UpdateGainFunc react to it within the same hop.
void CQuorvFdPostFBase::TargetAbsentProbEst() {
    TargetAbsentBinEst_Stat();
    const float keep = m_fAbsSmooth, take = 1.0f - m_fAbsSmooth;
    if (m_nMode >= 2) {
        TargetAbsentBinEst_Dyn();
        TargetAbsentSbEst_Dyn();
        TargetAbsentHarmEst();
        for (int k = kFirstBand; k < m_nBands; ++k) {
            m_pQe[k] = std::max(m_pQe[k], m_pQs[k]);
            // With smoothing 0.95, a drop to 0 takes 0.99 to 0.94 in one hop. The cap of 0.99
            // leaves some chance of presence, so m_pP in UpdateGainFunc cannot get stuck at 0.
            m_pQ[k] = std::min(0.99f, take * m_pQe[k] + keep * m_pQ[k]);
        }
    } else {
        for (int k = kFirstBand; k < m_nBands; ++k) m_pQ[k] = std::min(0.99f, take * m_pQs[k] + keep * m_pQ[k]);
    }
}

// Builds the noise power that the gain must remove: stationary noise, plus residual echo in mode 2
// and above, plus late reverberation when enabled. Each sum is capped at the smoothed input power.
void CQuorvFdPostFBase::TotalNoiseEst() {
    const float* Sx = m_pNoiseX->GetSmoothedPower();
    const float* Nx = m_pNoiseX->GetNoise();
    const int Q = m_nBands;
    if (m_nMode >= 2) {
        for (int k = kFirstBand; k < Q; ++k) {
            // Residual echo above the stationary noise counts as noise where echo is likely.
            const float a = m_fNoiseBase + (1.0f - m_fNoiseBase) * m_pP[k];
            const float smoothed = a * m_pN[k] + (1.0f - a) * Sx[k];
            float e = std::max(smoothed - Nx[k], 0.0f) * m_pQe[k];
            if (m_bNpLimit) e = std::max(m_pNpLo[k] * m_pEy[k], std::min(m_pNpHi[k] * m_pEy[k], e));
            m_pN[k] = std::min(Nx[k] + e, Sx[k]);
        }
    } else {
        for (int k = kFirstBand; k < Q; ++k) m_pN[k] = Nx[k];
    }
    if (m_bDeRevOn && m_pLate) {
        // In mode 2 and above the input is first reduced by last hop's gain, squared because it
        // acts on power, so that echo already suppressed does not feed the reverberation model.
        for (int k = kFirstBand; k < Q; ++k)
            m_pZ[k] = (m_nMode >= 2) ? m_pX[k] * m_pGPrev[k] * m_pGPrev[k] : m_pX[k];
        LateReverbStep(m_pZ.get());
        for (int k = kFirstBand; k < Q; ++k) m_pN[k] = std::min(m_pN[k] + m_pRevNoise[k], Sx[k]);
    }
}

// Predicts this hop's reverberant tail from earlier hops: a tail power per band decays by
// m_fDecayHop and is refilled with a share m_fRho of the direct power. Z is stored last, because
// the ratio above needs the previous hop's spectrum.
void CQuorvFdPostFBase::LateReverbStep(const float* Z) {
    const int Q = m_nBands;
    ++m_nDeRevFrames;
    // The first hop after a reset has no previous spectrum and just stores one.
    if (m_nDeRevFrames >= 2) {
        float excess = 0.0f, total = 0.0f;
        for (int k = kFirstBand; k < Q; ++k) {
            excess += std::max(m_pPrevZ[k] - m_pLate[k], m_fP0);
            total += m_pPrevZ[k];
        }
        m_fRho = Clamp(m_fDeRevSmooth * excess / total + (1.0f - m_fDeRevSmooth) * m_fRho, 0.0f, 1.0f);
        for (int k = kFirstBand; k < Q; ++k) {
            // Must come before the next line, which overwrites the tail it reads.
            m_pRevNoise[k] = m_fDecayHop * m_pLate[k];
            m_pLate[k] = m_fDecayHop * (m_fRho * m_pDirect[k] + m_pLate[k]);
        }
    }
    for (int k = kFirstBand; k < Q; ++k) m_pPrevZ[k] = Z[k];
}

// Decision-directed estimate: the prior ratio mixes the present excess with what the last hop's
// gain let through. With input 400, noise 100, previous gain 0.5 and previous gamma 4: 0.08 * 3 +
// 0.92 * 0.25 * 4 = 1.16.
void CQuorvFdPostFBase::PriorPostSNREstimation() {
    const float* Sx = m_pNoiseX->GetSmoothedPower();
    for (int k = kFirstBand; k < m_nBands; ++k) {
        const float gamma = Clamp(Sx[k] / std::max(m_pN[k], m_fP0), 0.01f, 100.0f);
        const float xi = (1.0f - m_fDD) * std::max(gamma - 1.0f, 0.0f) +
                         m_fDD * m_pGPrev[k] * m_pGPrev[k] * m_pGammaPrev[k];
        m_pXi[k] = Clamp(xi, 0.01f, 100.0f);
        // Replaced after xi has used the old value; UpdateGainFunc then reads it as the current
        // ratio.
        m_pGammaPrev[k] = gamma;
    }
}

// Multiplies a Wiener gain by the probability that the target is present and expands the result to
// linear bins. Its floored gain and smoothed probability are also the history for the next hop.
void CQuorvFdPostFBase::UpdateGainFunc() {
    const int Q = m_nBands;
    for (int k = kFirstBand; k < Q; ++k) {
        const float xi = m_pXi[k];
        float w = xi / (1.0f + xi);
        if (m_nMode >= 2) w *= 1.0f - m_pQe[k];
        m_pGPrev[k] = std::max(w, m_pMinGain[k]);
        // Uses w before the floor, so the minimum gain does not inflate the presence probability.
        const float nu = m_pGammaPrev[k] * w;
        const float q = m_pQ[k];
        // Below mode 2, xi = 1, gamma = 4 and q = 0.5 give w = 0.5, nu = 2 and 0.5 / (0.5 + 0.135)
        // = 0.79.
        m_pP[k] = (1.0f - q) / std::max(0.01f, (1.0f - q) + (1.0f + xi) * q * std::exp(-nu));
    }
    // Smoothing reads a copy, or the left neighbour would already be smoothed. The first and last
    // bands lack a neighbour and keep their own value.
    for (int k = kFirstBand; k < Q; ++k) m_pWork[k] = m_pP[k];
    for (int k = kFirstBand + 1; k < Q - 1; ++k)
        m_pP[k] = 0.2f * m_pWork[k - 1] + 0.6f * m_pWork[k] + 0.2f * m_pWork[k + 1];
    for (int k = 0; k < kFirstBand && k < Q; ++k) m_pGainBand[k] = 0.1f;
    for (int k = kFirstBand; k < Q; ++k) m_pGainBand[k] = std::max(m_pGPrev[k] * m_pP[k], m_pMinGain[k]);
    m_pBQT->BQToLineFD(m_pGainLin.get(), m_pGainBand.get());
    // Kept for the next LateReverbStep, which takes it as the direct power of the previous hop.
    if (m_bDeRevOn && m_pDirect)
        for (int k = kFirstBand; k < Q; ++k) m_pDirect[k] = m_pGPrev[k] * m_pX[k];
}

// Sums smoothed power and noise over the bands from loHz up to, but not including, the band of
// hiHz, after limiting the range to 100 Hz .. fs / 2. Without a usable estimate it reports 20 dB.
float CQuorvFdPostFBase::GetSubbandSNRdB(float loHz, float hiHz) const {
    if (m_nMode <= 0 || !m_bValid) return 20.0f;
    const int from = std::max(0, m_pBQT->GetBQBin(std::max(100.0f, loHz)));
    const int to = std::min(m_nBands, m_pBQT->GetBQBin(std::min(m_nRate / 2.0f, hiHz)));
    const float* Sx = m_pNoiseX->GetSmoothedPower();
    const float* Nx = m_pNoiseX->GetNoise();
    float s = 0.0f, n = 0.0f;
    for (int k = from; k < to; ++k) {
        s += Sx[k];
        n += Nx[k];
    }
    return 10.0f * std::log10(s / std::max(n, 100.0f * m_fP0));
}

// The same band sum for input excess against reference excess. Starting at 100 Hz, band 3, keeps
// it off the low bands that Process does not fill.
float CQuorvFdPostFBase::GetSubbandTbrrdB(float loHz, float hiHz) const {
    if (m_nMode < 2 || !m_bValid) return 20.0f;
    const int from = std::max(0, m_pBQT->GetBQBin(std::max(100.0f, loHz)));
    const int to = std::min(m_nBands, m_pBQT->GetBQBin(std::min(m_nRate / 2.0f, hiHz)));
    float x = 0.0f, y = 0.0f;
    for (int k = from; k < to; ++k) {
        x += m_pEx[k];
        y += m_pEy[k];
    }
    return 10.0f * std::log10(x / std::max(y, 100.0f * m_fP0));
}

// Averages the noise left after the gain, which is squared because it acts on power, from 100 Hz
// to 4 kHz.
float CQuorvFdPostFBase::GetNoiseFloor() const {
    if (!m_bValid) return 0.0f;
    float s = 0.0f;
    int count = 0;
    for (int k = m_nBand100; k < m_nBand4k && k < m_nBands; ++k, ++count) s += m_pN[k] * m_pGPrev[k] * m_pGPrev[k];
    float m = count > 0 ? s / count : 0.0f;
    // Written as a negated comparison so that a NaN mean also falls back to the floor.
    if (!(m > m_fP0 / 100.0f)) m = m_fP0 / 100.0f;
    return 2.0f * m / m_nWindow;
}

void CQuorvFdPostFBase::CalRxGainReset() {
    m_fRxLevel = m_fP0;
    m_fRxGain = 1.0f;
    m_fLimGain = 1.0f;
    m_fLimEnv = 0.0f;
}

// Switching off clears the state, so the next start begins at unity gain with the limiter open.
void CQuorvFdPostFBase::EnableSpeakerGainControl(int on) {
    m_bRxOn = on;
    if (!on) CalRxGainReset();
}

// Levels are powers relative to full scale, hence the division by 10; gains are amplitudes, hence
// 20. Rates become factors per hop: 12 dB per second at a 10 ms hop is 0.12 dB, or 1.014.
// fallDbPerS is given as a positive number.
void CQuorvFdPostFBase::SetRxGainCoef(float loLevelDb, float hiLevelDb, float maxGainDb, float minGainDb,
                                      float riseDbPerS, float fallDbPerS) {
    const float F2 = m_fFullScale * m_fFullScale;
    m_fRxLoLevel = std::pow(10.0f, loLevelDb / 10.0f) * F2;
    m_fRxHiLevel = std::pow(10.0f, hiLevelDb / 10.0f) * F2;
    m_fRxMaxGain = std::pow(10.0f, maxGainDb / 20.0f);
    m_fRxMinGain = std::pow(10.0f, minGainDb / 20.0f);
    m_fRxRise = std::pow(10.0f, riseDbPerS / 20.0f * m_fHopMs / 1000.0f);
    m_fRxFall = std::pow(10.0f, -fallDbPerS / 20.0f * m_fHopMs / 1000.0f);
}

// Scales x in place by a gain that grows with a background level: the noise estimate below mode 2,
// the reference spectrum otherwise. Both come from the last Process. Call it once per hop, because
// the rise and fall factors are per hop.
void CQuorvFdPostFBase::CalRxGain(float* x, int n) {
    if (!m_bRxOn || !m_bValid || x == nullptr) return;
    float m = 0.0f;
    int count = 0;
    if (m_nMode < 2) {
        for (int k = m_nRxFirstBin; k < m_nBand4k && k < m_nBands; ++k, ++count) m += m_pN[k];
    } else {
        for (int k = m_nRxFirstBin; k < m_nBin4k; ++k, ++count) m += m_pRefLin[k];
    }
    m = count > 0 ? m / count : 0.0f;
    if (!(m > m_fP0 / 100.0f)) m = m_fP0 / 100.0f;
    const float l = 2.0f * m / m_nWindow;
    // The smaller factor applies when the level drops, so falls are followed faster than rises: at
    // 16 kHz 0.6875 against 0.9375.
    m_fRxLevel = l + (m_fRxLevel - l) * (m_fRxLevel > l ? m_fRxFallSmooth : m_fRxRiseSmooth);
    const float s = m_fRxLevel;
    float target;
    if (s >= m_fRxHiLevel)
        target = m_fRxMaxGain;
    else if (s <= m_fRxLoLevel)
        target = m_fRxMinGain;
    else
        target = m_fRxMinGain + (m_fRxMaxGain - m_fRxMinGain) * (s - m_fRxLoLevel) / (m_fRxHiLevel - m_fRxLoLevel);
    // The target decides just the direction; the gain moves one step per call and is bounded by
    // the maximum or minimum gain.
    if (target > m_fRxGain)
        m_fRxGain = std::min(m_fRxGain * m_fRxRise, m_fRxMaxGain);
    else
        m_fRxGain = std::max(m_fRxGain * m_fRxFall, m_fRxMinGain);
    // Sample limiter after the gain: quick to pull down, slow to recover.
    for (int i = 0; i < n; ++i) {
        const float y = m_fRxGain * x[i];
        // The envelope is taken after the present limiter gain; peaks enter at once and then decay
        // by m_fLimRelease.
        float v = std::fabs(y) * m_fLimGain;
        if (m_fLimEnv > v) v += (m_fLimEnv - v) * m_fLimRelease;
        m_fLimEnv = v;
        // Aims at the gain that brings the envelope to the limit, but not below 0.1 and by no more
        // than one attack step per sample.
        if (v > m_fLimit)
            m_fLimGain = std::max(m_fLimGain * m_fLimAttack, std::max(0.1f, m_fLimGain * m_fLimit / v));
        else
            m_fLimGain = std::min(1.0f, m_fLimGain * m_fLimRecover);
        x[i] = m_fLimGain * y;
    }
}

// Not a plain getter: it runs CalRxGain, so x is scaled and the gain moves on by a step.
float CQuorvFdPostFBase::GetRxGain(float* x, int n) {
    CalRxGain(x, n);
    return m_fRxGain;
}

void CQuorvFdPostFBase::InitDeR() {
    m_fT60 = 0.25f;
    m_nHopSamples = static_cast<int>(m_fHopMs * m_nRate / 1000.0f + 0.5f);
    // 27.631021 = 3 ln 10 / 0.25 s: energy decay of 60 dB over T60.
    const float v = std::exp(-2.0f * 27.631021f / m_nRate);
    // Power left after one hop: at 16 ms and a T60 of 0.25 s it is 10^(-6 * 0.016 / 0.25) = 0.41.
    m_fDecayHop = std::pow(v, static_cast<float>(m_nHopSamples));
    m_fDeRevSmooth = 0.1f;
    m_fRho = 1.0f;
    m_nDeRevFrames = 0;
    DeleteDeR();
}

// Testing m_pLate is enough, because EnableDeReverb keeps either all five arrays or none.
void CQuorvFdPostFBase::ResetDeR() {
    if (m_pLate) {
        AecArray<float>* arrays[] = {&m_pLate, &m_pRevNoise, &m_pDirect, &m_pPrevZ, &m_pZ};
        for (AecArray<float>* a : arrays) std::fill_n(a->get(), m_nBands, 0.0f);
    }
    m_fRho = 1.0f;
    m_nDeRevFrames = 0;
}

void CQuorvFdPostFBase::DeleteDeR() {
    m_pLate.reset();
    m_pRevNoise.reset();
    m_pDirect.reset();
    m_pPrevZ.reset();
    m_pZ.reset();
}

// Allocates on first use; switching off keeps the arrays and their contents for a later start.
void CQuorvFdPostFBase::EnableDeReverb(int on) {
    m_bDeRevOn = on;
    if (on && !m_pLate && m_nBands > 0) {
        m_pLate = AecAlloc<float>(m_nBands);
        m_pRevNoise = AecAlloc<float>(m_nBands);
        m_pDirect = AecAlloc<float>(m_nBands);
        m_pPrevZ = AecAlloc<float>(m_nBands);
        m_pZ = AecAlloc<float>(m_nBands);
        // One failure drops the whole set. The flag stays on, which is why TotalNoiseEst and
        // UpdateGainFunc test the arrays as well.
        if (!m_pLate || !m_pRevNoise || !m_pDirect || !m_pPrevZ || !m_pZ) DeleteDeR();
    }
}

// Recomputes the per-hop decay by the formula of InitDeR; the stored tail is kept and decays at
// the new rate from the next hop.
void CQuorvFdPostFBase::SetT60InSec(float t60) {
    m_fT60 = t60;
    const float v = std::exp(-2.0f * 3.0f * std::log(10.0f) / t60 / m_nRate);
    m_fDecayHop = std::pow(v, static_cast<float>(m_nHopSamples));
}
