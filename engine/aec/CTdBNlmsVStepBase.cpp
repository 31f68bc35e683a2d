#include "CTdBNlmsVStepBase.h"

#include <algorithm>
#include <cmath>

CTdBNlmsVStepBase::CTdBNlmsVStepBase(int fs, float filterMs, float blockMs, float fullScale)
    : m_bValid(1),
      m_nTaps(std::min(1024, static_cast<int>(filterMs * fs / 1000.0f + 0.5f))),
      m_nRate(fs),
      m_fFullScale(fullScale),
      m_pFir(nullptr),
      m_pCoef(nullptr),
      m_nBlock(static_cast<int>(blockMs * fs / 1000.0f + 0.5f)),
      m_fDenom(0.0f),
      m_fPowerFloor(fullScale * fullScale * 1e-5f),
      m_fMu(0.0f),
      m_fWeight(0.1f),
      m_nInterval(2),
      m_nUpdateCount(0),
      m_nSampleCount(0),
      m_bRefilter(0) {
    if (m_nTaps < 1) m_nTaps = 1;
    if (m_nBlock < 1) m_nBlock = 1;
    m_fPx = m_fPe = m_fPowerFloor;
    // Power smoothing over the filter's time span, kept within 20..64 ms.
    const float spanMs = std::min(64.0f, std::max(20.0f, m_nTaps * 1000.0f / fs));
    m_fAlpha = std::exp(-1000.0f / (spanMs * fs));
    m_fMu = std::min(0.01f, 0.58f / m_nTaps);
    m_pFir = new (std::nothrow) CAdaptFIRWithCB(m_nTaps);
    m_pStepCtrl = AecAlloc<float>(m_nBlock);
    if (m_pFir == nullptr || !m_pFir->IsValid() || !m_pStepCtrl) {
        m_bValid = 0;
        return;
    }
    m_pCoef = m_pFir->GetCoef();
    for (int i = 0; i < m_nBlock; ++i) m_pStepCtrl[i] = 1.0f;
}

CTdBNlmsVStepBase::~CTdBNlmsVStepBase() { delete m_pFir; }

void CTdBNlmsVStepBase::UpdateStepCtrlFactor(float*, const float*, const float*, int) {}

void CTdBNlmsVStepBase::Process(const float* ref, const float* mic, float* err, float* echo, int n) {
    if (!m_bValid || n <= 0) return;
    UpdateStepCtrlFactor(m_pStepCtrl.get(), ref, mic, std::min(n, m_nBlock));
    // The per-sample state lives in locals: stores to the output arrays could otherwise alias
    // the members and keep them in memory.
    const float a = m_fAlpha, mu = m_fMu, w = m_fWeight, floor = m_fPowerFloor;
    const float* gate = m_pStepCtrl.get();
    const int gated = std::min(n, m_nBlock);  // samples beyond the gates never update
    float px = m_fPx, pe = m_fPe, denom = m_fDenom;
    int updates = 0;
    CAdaptFIRWithCB& fir = *m_pFir;
    // The prediction of sample i + 1 is made in the same pass over the taps as the update
    // of sample i (the update comes first, as one sample after the other would have it).
    fir.Write(ref[0]);
    float y = fir.Filter();
    for (int i = 0, phase = 0; i < n; ++i) {
        echo[i] = y;
        const float e = mic[i] - y;
        err[i] = e;
        px = a * px + (1.0f - a) * ref[i] * ref[i];
        pe = a * pe + (1.0f - a) * e * e;
        const bool more = i + 1 < n;
        // phase == i % interval, counted rather than divided.
        const bool due = phase == 0 && i < gated && gate[i] > 1e-5f;
        if (++phase == m_nInterval) phase = 0;
        if (due) {
            // Normalised by single-sample power estimates; a large residual (near-end speech)
            // grows the denominator and slows learning.
            denom = std::max(px + w * pe, floor);
            const float step = gate[i] * mu * e / denom;
            ++updates;
            if (m_bRefilter) {
                fir.UpdateCoef(step);
                y = fir.Filter();
                echo[i] = y;
                err[i] = mic[i] - y;
                if (more) {
                    fir.Write(ref[i + 1]);
                    y = fir.Filter();
                }
            } else if (more) {
                y = fir.UpdateWriteFilter(step, ref[i + 1]);
            } else {
                fir.UpdateCoef(step);
            }
        } else if (more) {
            fir.Write(ref[i + 1]);
            y = fir.Filter();
        }
    }
    m_fPx = px;
    m_fPe = pe;
    m_fDenom = denom;
    m_nUpdateCount += updates;
    m_nSampleCount += n;
}

void CTdBNlmsVStepBase::SetSpeedPara(float mu, float weight, int interval) {
    m_fMu = std::min(0.01f, mu);
    m_fWeight = weight;
    m_nInterval = interval > 0 ? interval : 1;  // an interval of 0 would divide by zero
}

void CTdBNlmsVStepBase::Reset(int resetFir) {
    if (!m_bValid) return;
    if (resetFir) m_pFir->Reset();
    m_fPx = m_fPe = m_fPowerFloor;
    m_nUpdateCount = 0;
    m_nSampleCount = 0;
    for (int i = 0; i < m_nBlock; ++i) m_pStepCtrl[i] = 1.0f;
}

void CTdBNlmsVStepBase::SetFilterCoef(const float* c, int) {
    if (!m_bValid || c == nullptr) return;
    for (int k = 0; k < m_nTaps; ++k) m_pCoef[k] = c[k];
}

void CTdBNlmsVStepBase::SetStepCtrlFactor(const float* v, int n) {
    if (!m_bValid || v == nullptr) return;
    n = std::min(n, m_nBlock);
    for (int i = 0; i < n; ++i) m_pStepCtrl[i] = v[i];
}

void CTdBNlmsVStepBase::SetStepCtrlFactor(float v) {
    if (!m_bValid) return;
    for (int i = 0; i < m_nBlock; ++i) m_pStepCtrl[i] = v;
}
