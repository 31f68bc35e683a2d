/*
 * Estimates how many samples the microphone lags the reference, searching in two passes. Input is
 * gathered into frames and stored decimated and, once band-passed, at the full rate. When a window
 * of frames is complete, a coarse search over the decimated signals finds a rough offset and a
 * fine search around it yields one candidate. The median of kEstimates candidates becomes the
 * delay, which reads -1 until then. The EstDelay path then latches and ignores further frames
 * until EnableEstDelay clears the latch.
 */
#include "CEstDelay.h"

#include <algorithm>
#include <cmath>

// Fourth-order band-passes of about 1.0-2.0 kHz: taking every D-th sample folds the band into
// the 0-1 kHz range of the 2 kHz analysis rate.
const float CEstDelay::IIR_Bp_16kTo4k_Bc[5] = {0.026543014f, 0.0f, -0.053086028f, 0.0f, 0.026543014f};
const float CEstDelay::IIR_Bp_16kTo4k_Ac[5] = {1.0f, -2.9579787f, 3.7060042f, -2.2718804f, 0.59534591f};
const float CEstDelay::IIR_Bp_8kTo4k_Bc[5] = {0.10628265f, 0.0f, -0.21256530f, 0.0f, 0.10628265f};
const float CEstDelay::IIR_Bp_8kTo4k_Ac[5] = {1.0f, -1.1971491f, 1.2685740f, -0.62992871f, 0.31530437f};

namespace {
// The rate of the coarse search, whatever the 4k in the table names suggests: at 16000 Hz every
// 8th sample is kept. Folding maps 1300 Hz to 2000 - 1300 = 700 Hz in both signals alike, so they
// still match.
constexpr int kAnalysisRate = 2000;
}

CEstDelay::CEstDelay(int fs, float maxDelayMs, float frameMs, float fullScale)
    : m_bValid(1),
      m_nFrameLen(static_cast<int>(fs * frameMs / 1000.0f + 0.5f)),
      m_nRate(fs),
      m_fFullScale(fullScale),
      m_fPowerFloor(0.0f),
      m_fQuietThr(0.0f),
      m_fMaxDelayMs(0.0f),
      m_fMinDelayMs(0.0f),
      m_nDecim(fs / kAnalysisRate),
      m_bFiltering(fs != kAnalysisRate),
      m_nCoarseFrame(static_cast<int>(frameMs * kAnalysisRate / 1000.0f + 0.5f)),
      m_nCoarseMax(-1),
      m_nCoarseMin(0),
      m_nPhase(0),
      m_fAcceptThr(0.5f),
      m_nDelay(-1),
      m_bEnabled(0),
      m_bLatched(0),
      m_nAccFill(0),
      m_pBpRef(nullptr),
      m_pBpMic(nullptr),
      m_nEstCount(0),
      m_nFillCount(0),
      m_nFrameCount(0),
      m_bWindowReady(0),
      m_nSlot(0),
      m_nHistPos(0),
      m_nHistPosF(0) {
    if (m_nFrameLen < 1) m_nFrameLen = 1;
    if (m_nDecim < 1) m_nDecim = 1;
    if (m_nCoarseFrame < 1) m_nCoarseFrame = 1;
    m_nFramesPerWin = kCoarseWindow / m_nCoarseFrame;
    if (m_nFramesPerWin < 1) m_nFramesPerWin = 1;
    // Same time span as the coarse window, at the full rate.
    m_nFineWin = m_nDecim * kCoarseWindow;
    m_nHalfWidth = 2 * m_nDecim;
    if (m_bFiltering) {
        const bool is16k = (fs == 16000);
        m_pBpRef = new (std::nothrow) CIIRFilter(is16k ? IIR_Bp_16kTo4k_Bc : IIR_Bp_8kTo4k_Bc, 5,
                                                 is16k ? IIR_Bp_16kTo4k_Ac : IIR_Bp_8kTo4k_Ac, 5);
        m_pBpMic = new (std::nothrow) CIIRFilter(is16k ? IIR_Bp_16kTo4k_Bc : IIR_Bp_8kTo4k_Bc, 5,
                                                 is16k ? IIR_Bp_16kTo4k_Ac : IIR_Bp_8kTo4k_Ac, 5);
        if (m_pBpRef == nullptr || m_pBpMic == nullptr || !m_pBpRef->IsValid() || !m_pBpMic->IsValid()) {
            m_bValid = 0;
            return;
        }
    }
    m_pFiltRef = AecAlloc<float>(m_nFrameLen);
    m_pFiltMic = AecAlloc<float>(m_nFrameLen);
    SetMaxDelayInMs(maxDelayMs);
    m_bEnabled = 0;
    m_bLatched = 0;
    m_pAccMic = AecAlloc<float>(m_nFrameLen);
    m_pAccRef = AecAlloc<float>(m_nFrameLen);
    if (!m_pFiltRef || !m_pFiltMic || !m_pAccMic || !m_pAccRef) m_bValid = 0;
    Reset();
}

CEstDelay::~CEstDelay() {
    delete m_pBpRef;
    delete m_pBpMic;
}

void CEstDelay::EnableEstDelay(int enable, float centreMs, float rangeMs) {
    m_bEnabled = enable;
    m_bLatched = 0;
    // A centre of 100 ms with a range of 50 ms searches 50..150 ms, or 100..300 coarse samples.
    // The minimum is stored first because AllocAreas, reached through the next call when the
    // coarse maximum changes, reads it.
    m_fMinDelayMs = std::max(0.0f, centreMs - std::fabs(rangeMs));
    SetMaxDelayInMs(centreMs + std::fabs(rangeMs));
    Reset();
}

void CEstDelay::SetMaxDelayInMs(float ms) {
    const int coarseMax = static_cast<int>(kAnalysisRate * ms / 1000.0f);
    // Coarse steps are half a millisecond. m_nCoarseMax starts at -1, so a maximum of 0 ms still
    // reaches the allocation the first time.
    if (coarseMax == m_nCoarseMax) return;
    m_fMaxDelayMs = ms;
    m_nCoarseMax = std::max(0, coarseMax);
    AllocAreas();
}

// Sizes both search areas for the current maximum and minimum.
void CEstDelay::AllocAreas() {
    const int M = m_nCoarseMax;
    m_nCoarseMin = std::min(M, static_cast<int>(kAnalysisRate * m_fMinDelayMs / 1000.0f));
    // Offsets the coarse fill so that whole frames end exactly at M: with M = 300 and 32-sample
    // frames, 300 % 32 = 12, and 12 + 9 * 32 = 300.
    m_nPhase = M % m_nCoarseFrame;
    m_nFineMax = M * m_nDecim;
    m_nFineMin = m_nCoarseMin * m_nDecim;
    m_pMicWin = AecAlloc<float>(kCoarseWindow);
    m_pRefWin = AecAlloc<float>(kCoarseWindow);
    // M samples of past reference followed by one window, so that offsets up to M still have a
    // full window to compare.
    m_pRefHist = AecAlloc<float>(kCoarseWindow + M);
    m_pSim = AecAlloc<float>(M - m_nCoarseMin);
    m_pMicWinF = AecAlloc<float>(m_nFineWin);
    m_pRefWinF = AecAlloc<float>(m_nFineWin);
    m_pRefHistF = AecAlloc<float>(m_nFineWin + m_nFineMax);
    m_pSimF = AecAlloc<float>(2 * m_nHalfWidth);
    m_pResults = AecAlloc<float>(kEstimates);
    if (!m_pMicWin || !m_pRefWin || !m_pRefHist || !m_pSim || !m_pMicWinF || !m_pRefWinF || !m_pRefHistF ||
        !m_pSimF || !m_pResults)
        m_bValid = 0;
    m_nHistPos = m_nPhase;
    m_nHistPosF = m_nPhase * 2 * m_nDecim;
}

void CEstDelay::Reset() {
    if (!m_bValid) return;
    const float F2 = m_fFullScale * m_fFullScale;
    // Both limits scale with full-scale power. For 32768 the quiet limit equals an RMS of about
    // 33, which is 60 dB down; the far smaller floor keeps Similarity from dividing by zero.
    m_fPowerFloor = F2 * 1e-10f;
    m_fQuietThr = F2 * 1e-6f;
    std::fill_n(m_pMicWin.get(), kCoarseWindow, 0.0f);
    std::fill_n(m_pRefWin.get(), kCoarseWindow, 0.0f);
    std::fill_n(m_pRefHist.get(), kCoarseWindow + m_nCoarseMax, 0.0f);
    std::fill_n(m_pSim.get(), m_nCoarseMax - m_nCoarseMin, 0.0f);
    std::fill_n(m_pMicWinF.get(), m_nFineWin, 0.0f);
    std::fill_n(m_pRefWinF.get(), m_nFineWin, 0.0f);
    std::fill_n(m_pRefHistF.get(), m_nFineWin + m_nFineMax, 0.0f);
    std::fill_n(m_pSimF.get(), 2 * m_nHalfWidth, 0.0f);
    std::fill_n(m_pResults.get(), kEstimates, 0.0f);
    m_nDelay = -1;
    m_nEstCount = 0;
    m_nFillCount = 0;
    m_nFrameCount = 0;
    m_bWindowReady = 0;
    m_nSlot = 0;
    m_nHistPos = m_nPhase;
    m_nHistPosF = m_nPhase * 2 * m_nDecim;
    m_fAcceptThr = 0.5f;
    m_nAccFill = 0;
}

float CEstDelay::Similarity(const float* x, const float* y, int len) const {
    // |sum x y| / sum |x y|: 1 when every product has one sign, near 0 for unrelated signals.
    float s = 0.0f, a = 0.0f;
    for (int i = 0; i < len; ++i) {
        const float p = x[i] * y[i];
        s += p;
        a += std::fabs(p);
    }
    // The absolute value lets a polarity-inverted echo match as well. Products 3, -1 and 2 give 4
    // / 6 = 0.67; silence gives 0 over the floor, hence 0.
    return std::fabs(s) / std::max(a, m_fPowerFloor);
}

int CEstDelay::IsQuiet(const float* x, int len) const {
    float e = 0.0f;
    for (int i = 0; i < len; ++i) e += x[i] * x[i];
    return (len > 0 && e / len < m_fQuietThr) ? 1 : 0;
}

float CEstDelay::ComCorr(const float* x, const float* y, int start, int end, int len, float* out,
                         int& peak) const {
    // Starting below zero makes the first offset win even with a similarity of 0. Later ties do
    // not replace it, so the earliest offset, meaning the longest delay, is kept. An empty range
    // returns 0 with peak at start.
    float best = -1.0f;
    peak = start;
    for (int i = start; i < end; ++i) {
        const float v = Similarity(x + i, y, len);
        out[i - start] = v;
        if (v > best) {
            best = v;
            peak = i;
        }
    }
    return best < 0.0f ? 0.0f : best;
}

int CEstDelay::Vad(const float* x, int len, int blockLen) const {
    if (blockLen <= 0) return 1;
    // A single quiet block means 0; a trailing part shorter than blockLen is not examined.
    for (int b = 0; b + blockLen <= len; b += blockLen)
        if (IsQuiet(x + b, blockLen)) return 0;
    return 1;
}

void CEstDelay::SrcAndPrepareBuf(const float* ref, const float* mic) {
    const int N = m_nFrameLen, n = m_nCoarseFrame, D = m_nDecim;
    const float* fr = ref;
    float* coarseRef = m_pRefWin.get() + m_nSlot * n;
    float* coarseMic = m_pMicWin.get() + m_nSlot * n;
    const bool slotFits = (m_nSlot + 1) * n <= kCoarseWindow;
    if (m_bFiltering) {
        m_pBpRef->Filter(m_pFiltRef.get(), ref, N);
        m_pBpMic->Filter(m_pFiltMic.get(), mic, N);
        fr = m_pFiltRef.get();
        if (slotFits) {
            for (int i = 0; i < n && i * D < N; ++i) {
                coarseRef[i] = m_pFiltRef[i * D];
                coarseMic[i] = m_pFiltMic[i * D];
            }
        }
        const int fineOff = m_nSlot * N;
        if (fineOff + N <= m_nFineWin) {
            std::copy_n(m_pFiltRef.get(), N, m_pRefWinF.get() + fineOff);
            std::copy_n(m_pFiltMic.get(), N, m_pMicWinF.get() + fineOff);
        }
    } else if (slotFits) {
        std::copy_n(ref, std::min(n, N), coarseRef);
        std::copy_n(mic, std::min(n, N), coarseMic);
    }

    if (m_nPhase + m_nFillCount < m_nCoarseMax) {
        // Filling the history that precedes the first window. A quiet frame breaks the run of
        // signal the search needs, so filling starts over.
        m_nFillCount += n;
        if (IsQuiet(fr, N)) {
            m_nFillCount = 0;
            m_nHistPos = m_nPhase;
            m_nHistPosF = m_nPhase * 2 * D;
        } else {
            const int coarseRoom = m_nCoarseMax - m_nHistPos;
            if (coarseRoom > 0) std::copy_n(coarseRef, std::min(n, coarseRoom), m_pRefHist.get() + m_nHistPos);
            m_nHistPos += n;
            if (m_bFiltering) {
                const int fineRoom = m_nFineMax - m_nHistPosF;
                if (fineRoom > 0)
                    std::copy_n(m_pFiltRef.get(), std::min(N, fineRoom), m_pRefHistF.get() + m_nHistPosF);
                m_nHistPosF += N;
            }
        }
        // Leaving before m_nSlot advances means filling frames keep reusing slot 0, and the first
        // window starts with the frame after the history is complete.
        return;
    }
    ++m_nSlot;
    if (++m_nFrameCount >= m_nFramesPerWin) {
        m_nSlot = 0;
        m_nFrameCount = 0;
        // CalDelay must run before the next frame arrives, since that frame overwrites slot 0.
        m_bWindowReady = 1;
    }
}

void CEstDelay::CalDelay() {
    const int M = m_nCoarseMax, W = kCoarseWindow, D = m_nDecim;
    const int quiet = IsQuiet(m_pRefWin.get(), kQuietBlock) || IsQuiet(m_pRefWin.get() + kQuietBlock, kQuietBlock);
    // Done even for a quiet window, since the copy at the end takes the next history from here.
    std::copy_n(m_pRefWin.get(), W, m_pRefHist.get() + M);
    std::copy_n(m_pRefWinF.get(), m_nFineWin, m_pRefHistF.get() + m_nFineMax);
    if (!quiet && M > m_nCoarseMin) {
        int c = 0;
        // History offset i stands for a delay of M - i coarse samples.
        const float peak = ComCorr(m_pRefHist.get(), m_pMicWin.get(), 0, M - m_nCoarseMin, W, m_pSim.get(), c);
        if (peak >= m_fAcceptThr) {
            // Two coarse samples either side of the peak, so at most 4 * D offsets, the size of
            // m_pSimF. With M = 300, D = 8 and a peak at c = 260 (40 coarse samples, 20 ms),
            // offsets 2064..2095 are tried; a fine peak at 2083 gives 2400 - 2083 = 317 samples.
            const int lo = std::max(0, c * D - 2 * D);
            const int hi = std::min(m_nFineMax, c * D + 2 * D);
            if (hi > lo) {
                int h = lo;
                ComCorr(m_pRefHistF.get(), m_pMicWinF.get(), lo, hi, m_nFineWin, m_pSimF.get(), h);
                const int l = m_nFineMax - h;
                if (l >= m_nFineMin && l <= m_nFineMax && m_nEstCount < kEstimates) {
                    m_pResults[m_nEstCount++] = static_cast<float>(l);
                    DelayConfirm();
                }
            }
        }
    }
    // Keep the newest M (and fine maximum) samples as the history of the next window.
    std::copy(m_pRefHist.get() + W, m_pRefHist.get() + W + M, m_pRefHist.get());
    // The source starts after the destination, so this front-to-back copy stays correct even when
    // the history is longer than the window and the two ranges overlap.
    std::copy(m_pRefHistF.get() + m_nFineWin, m_pRefHistF.get() + m_nFineWin + m_nFineMax, m_pRefHistF.get());
}

void CEstDelay::DelayConfirm() {
    if (m_nEstCount < kEstimates) return;
    std::sort(m_pResults.get(), m_pResults.get() + kEstimates);
    // Taking the middle of the sorted candidates discards outliers at both ends. A median of 317
    // is reported as 307 and one of 6 as 0, so the result cannot fall to the -1 that means no
    // estimate.
    const int median = static_cast<int>(m_pResults[kEstimates / 2]);
    // The fine peak sits a few samples late on the band-passed signals; 10 samples are taken off.
    m_nDelay = median < 10 ? 0 : median - 10;
    m_nEstCount = 0;
}

int CEstDelay::EstDelay(const float* mic, const float* ref, int n) {
    if (!m_bValid || mic == nullptr || ref == nullptr) return m_nDelay;
    int pos = 0;
    while (pos < n) {
        // n need not match the frame length: with 256-sample frames, a call of 600 runs two frames
        // and keeps 88 samples for the next call.
        const int take = std::min(n - pos, m_nFrameLen - m_nAccFill);
        std::copy_n(mic + pos, take, m_pAccMic.get() + m_nAccFill);
        std::copy_n(ref + pos, take, m_pAccRef.get() + m_nAccFill);
        m_nAccFill += take;
        pos += take;
        if (m_nAccFill == m_nFrameLen) {
            m_nAccFill = 0;
            EstDelay(m_pAccMic.get(), m_pAccRef.get());
        }
    }
    return m_nDelay;
}

void CEstDelay::EstDelay(const float* mic, const float* ref) {
    if (!m_bValid || !m_bEnabled || m_bLatched) return;
    SrcAndPrepareBuf(ref, mic);
    if (m_bWindowReady) {
        CalDelay();
        m_bWindowReady = 0;
    }
    // Stops the search at the first confirmed delay, so the alignment stays fixed from here on.
    if (m_nDelay >= 0) m_bLatched = 1;
}

int CEstDelay::CalDelay(const float* ref, const float* mic, int) {
    // Unlike EstDelay, this form ignores m_bEnabled and the latch, so later sets of candidates can
    // replace the delay. It takes the reference first and reads exactly one frame of m_nFrameLen
    // samples per call, with no accumulation.
    if (!m_bValid) return m_nDelay;
    SrcAndPrepareBuf(ref, mic);
    if (m_bWindowReady) {
        CalDelay();
        m_bWindowReady = 0;
    }
    return m_nDelay;
}
