/*
 * Applies per-bin gains from a frequency-domain filter to overlapping frames and rebuilds the
 * signal by overlap-add. One Process takes a hop of samples and does the windowing and transform
 * itself, the other takes ready spectra; both fill the same work buffers, end in Synthesise and
 * share one output tail, so a stream needs exactly one call per hop. Mode 1 creates its own
 * filter, other modes need one from SetFdPostF. Until then the sample version copies its input and
 * the spectrum version leaves the output unwritten.
 */
#include "CQuorvTdiPostF.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DspRoutines.h"

CQuorvTdiPostF::CQuorvTdiPostF(int mode, int fs, float hopMs, float fullScale)
    : m_bValid(1),
      m_nMode(mode),
      m_pFd(nullptr),
      m_bOwnsFd(0),
      m_fFullScale(fullScale),
      m_nRate(fs),
      m_nWindow(static_cast<int>(fs * 32 / 1000)),
      m_nHop(static_cast<int>(fs * hopMs / 1000.0f)),
      m_fFloorGain(0.1f),
      m_bOutputData(0) {
    m_nBins = m_nWindow / 2 + 1;
    // A hop longer than the window would make the overlap negative. At 16 kHz with a 10 ms hop, W
    // = 512, the hop is 160, the overlap 352 and there are 257 bins.
    if (m_nHop < 1 || m_nHop > m_nWindow) {
        m_bValid = 0;
        return;
    }
    m_nOverlap = m_nWindow - m_nHop;
    if (mode == 1) {
        m_pFd = new (std::nothrow) CQuorvFdPostFBase(1, m_nWindow, fs, hopMs, fullScale);
        // Set before the check, so the destructor also frees a filter that was created but is not
        // valid.
        m_bOwnsFd = 1;
        if (m_pFd == nullptr || !m_pFd->IsValid()) {
            m_bValid = 0;
            return;
        }
    }
    // A hop as long as the window has no overlap; the tails then still get one element, so the
    // null checks below hold.
    const int W = m_nWindow, O = std::max(1, m_nOverlap), B = m_nBins;
    m_pWin = AecAlloc<float>(W);
    m_pInTail = AecAlloc<float>(O);
    m_pRefTail = AecAlloc<float>(O);
    m_pOutTail = AecAlloc<float>(O);
    m_pRe = AecAlloc<float>(W);
    m_pIm = AecAlloc<float>(W);
    m_pRefRe = AecAlloc<float>(W);
    m_pRefIm = AecAlloc<float>(W);
    m_pInPow = AecAlloc<float>(B);
    m_pRefPow = AecAlloc<float>(B);
    if (!m_pWin || !m_pInTail || !m_pRefTail || !m_pOutTail || !m_pRe || !m_pIm || !m_pRefRe || !m_pRefIm ||
        !m_pInPow || !m_pRefPow) {
        m_bValid = 0;
        return;
    }
    Reset();
}

CQuorvTdiPostF::~CQuorvTdiPostF() {
    if (m_bOwnsFd) delete m_pFd;
}

// The filter passed in stays the caller's and must outlive its use here. A limit set earlier with
// SetMaxNR is not carried over to it, so call that afterwards. Null is accepted and ends the
// filtering.
void CQuorvTdiPostF::SetFdPostF(CQuorvFdPostFBase* filter) {
    if (m_bOwnsFd) delete m_pFd;
    m_pFd = filter;
    m_bOwnsFd = 0;
}

void CQuorvTdiPostF::Reset() {
    if (!m_bValid) return;
    const int W = m_nWindow, O = std::max(1, m_nOverlap), B = m_nBins;
    std::fill_n(m_pInTail.get(), O, 0.0f);
    std::fill_n(m_pRefTail.get(), O, 0.0f);
    std::fill_n(m_pOutTail.get(), O, 0.0f);
    std::fill_n(m_pRe.get(), W, 0.0f);
    std::fill_n(m_pIm.get(), W, 0.0f);
    std::fill_n(m_pRefRe.get(), W, 0.0f);
    std::fill_n(m_pRefIm.get(), W, 0.0f);
    std::fill_n(m_pInPow.get(), B, 0.0f);
    std::fill_n(m_pRefPow.get(), B, 0.0f);
    if (m_pOutRe) {
        std::fill_n(m_pOutRe.get(), B, 0.0f);
        std::fill_n(m_pOutIm.get(), B, 0.0f);
    }
    CreatOlaWin(m_pWin.get(), m_nOverlap, W);
    // A filter handed in from outside is not reset here; that is left to its owner.
    if (m_bOwnsFd && m_pFd) m_pFd->Reset();
}

// 12 dB gives a floor gain of about 0.251; 3 dB is raised to 6 and gives about 0.501.
void CQuorvTdiPostF::SetMaxNR(float dB) {
    // At least 6 dB of reduction is always allowed.
    m_fFloorGain = std::pow(10.0f, -std::max(6.0f, dB) / 20.0f);
    if (m_pFd) m_pFd->SetNrGmin(m_fFloorGain);
}

void CQuorvTdiPostF::EnableOutputData(int on) {
    m_bOutputData = on;
    if (on && !m_pOutRe) {
        m_pOutRe = AecAlloc<float>(m_nBins);
        m_pOutIm = AecAlloc<float>(m_nBins);
        if (!m_pOutRe || !m_pOutIm) {
            // Both buffers exist or neither does, because Reset and OutputData test only the first
            // one.
            m_pOutRe.reset();
            m_pOutIm.reset();
            m_bOutputData = 0;
        }
    }
}

void CQuorvTdiPostF::OutputData() {
    if (!m_pOutRe) return;
    std::copy_n(m_pRe.get(), m_nBins, m_pOutRe.get());
    std::copy_n(m_pIm.get(), m_nBins, m_pOutIm.get());
}

int CQuorvTdiPostF::Process(float* out, const float* in, const float* ref, float*) {
    if (!m_bValid || out == nullptr || in == nullptr) return 0;
    const int W = m_nWindow, H = m_nHop, O = m_nOverlap, B = m_nBins;
    // Passes the signal through in mode 0, and whenever there is no filter to ask for gains.
    if (m_nMode <= 0 || m_pFd == nullptr) {
        if (out != in) std::memmove(out, in, sizeof(float) * H);
        return 0;
    }
    float* re = m_pRe.get();
    float* im = m_pIm.get();
    // Frame = previous O samples + H new ones; its last O samples are the next tail.
    std::copy_n(m_pInTail.get(), O, re);
    std::copy_n(in, H, re + O);
    // Saved before the window is applied, since the next frame needs the raw samples.
    std::copy_n(re + H, O, m_pInTail.get());
    for (int i = 0; i < W; ++i) re[i] *= m_pWin[i];
    RealFFT(re, im, W);
    for (int k = 0; k < B; ++k) m_pInPow[k] = re[k] * re[k] + im[k] * im[k];
    if (m_nMode >= 2) {
        float* rr = m_pRefRe.get();
        float* ri = m_pRefIm.get();
        std::copy_n(m_pRefTail.get(), O, rr);
        // A null reference counts as silence, but its tail still advances, so later reference hops
        // stay aligned with the input.
        if (ref != nullptr)
            std::copy_n(ref, H, rr + O);
        else
            std::fill_n(rr + O, H, 0.0f);
        std::copy_n(rr + H, O, m_pRefTail.get());
        for (int i = 0; i < W; ++i) rr[i] *= m_pWin[i];
        RealFFT(rr, ri, W);
        for (int k = 0; k < B; ++k) m_pRefPow[k] = rr[k] * rr[k] + ri[k] * ri[k];
    }
    // Has to run before Synthesise, which overwrites the spectrum in place with the gained one and
    // then with samples.
    if (m_bOutputData) OutputData();
    Synthesise(out);
    return 0;
}

int CQuorvTdiPostF::Process(float* out, const float* re, const float* im, const float* refRe, const float* refIm) {
    if (!m_bValid || out == nullptr || re == nullptr || im == nullptr) return 0;
    const int B = m_nBins;
    if (m_nMode <= 0 || m_pFd == nullptr) return 0;
    std::copy_n(re, B, m_pRe.get());
    std::copy_n(im, B, m_pIm.get());
    for (int k = 0; k < B; ++k) m_pInPow[k] = re[k] * re[k] + im[k] * im[k];
    if (m_nMode >= 2) {
        for (int k = 0; k < B; ++k)
            m_pRefPow[k] = (refRe && refIm) ? refRe[k] * refRe[k] + refIm[k] * refIm[k] : 0.0f;
    }
    Synthesise(out);
    return 0;
}

void CQuorvTdiPostF::Synthesise(float* out) {
    const int W = m_nWindow, H = m_nHop, O = m_nOverlap, B = m_nBins;
    float* re = m_pRe.get();
    float* im = m_pIm.get();
    m_pFd->Process(m_pInPow.get(), m_nMode >= 2 ? m_pRefPow.get() : nullptr, nullptr);
    const float* g = m_pFd->GetGains();
    for (int k = 0; k < B; ++k) {
        re[k] *= g[k];
        im[k] *= g[k];
    }
    // Rebuilds the upper half as the conjugate mirror, so that the inverse transform is real. With
    // W = 512, bin 257 copies bin 255 and bin 511 copies bin 1.
    for (int k = B; k < W; ++k) {
        re[k] = re[W - k];
        im[k] = -im[W - k];
    }
    RealInvFFT(re, im, W);
    // The window acts a second time here, so unit gains restore the input, up to scale, only if
    // the squares of overlapping windows add up to a constant.
    for (int i = 0; i < W; ++i) re[i] *= m_pWin[i];
    // Overlap-add: the pending tail completes the first O samples of this hop.
    float* tail = m_pOutTail.get();
    for (int i = 0; i < H; ++i) out[i] = re[i] + (i < O ? tail[i] : 0.0f);
    // Runs after the output loop, which still needs the old tail, and in ascending order, because
    // it reads H entries ahead of where it writes. With H = 160 and O = 352, the first 192 entries
    // add what is left of the old tail and the last 160 hold only the new frame.
    for (int j = 0; j < O; ++j) tail[j] = re[H + j] + (H + j < O ? tail[H + j] : 0.0f);
}
