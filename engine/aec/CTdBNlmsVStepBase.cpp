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
    if (!m_bValid) return;
    UpdateStepCtrlFactor(m_pStepCtrl.get(), ref, mic, std::min(n, m_nBlock));
    const float a = m_fAlpha;
    for (int i = 0; i < n; ++i) {
        m_pFir->Write(ref[i]);
        float y = m_pFir->Filter();
        echo[i] = y;
        err[i] = mic[i] - y;
        m_fPx = a * m_fPx + (1.0f - a) * ref[i] * ref[i];
        m_fPe = a * m_fPe + (1.0f - a) * err[i] * err[i];
        const float g = i < m_nBlock ? m_pStepCtrl[i] : 0.0f;
        if (g > 1e-5f && (i % m_nInterval) == 0) {
            // Normalised by single-sample power estimates; a large residual (near-end speech)
            // grows the denominator and slows learning.
            m_fDenom = std::max(m_fPx + m_fWeight * m_fPe, m_fPowerFloor);
            m_pFir->UpdateCoef(g * m_fMu * err[i] / m_fDenom);
            ++m_nUpdateCount;
            if (m_bRefilter) {
                y = m_pFir->Filter();
                echo[i] = y;
                err[i] = mic[i] - y;
            }
        }
        ++m_nSampleCount;
        m_pFir->Read(nullptr);
    }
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
