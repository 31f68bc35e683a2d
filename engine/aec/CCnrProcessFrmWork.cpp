/*
 * Cuts calls of any length into hops and runs a processing chain on each. Both Process forms give
 * FrameLoop a callback into the virtual FrameProcess; around it the loop runs DC removal and
 * analog gain before, digital gain and comfort noise after, all on the channel and output buffers.
 * The digital stage is steered by the far-end silence value and by ratios read from the post
 * filter. Settings for the post filter are passed on only if that filter exists.
 */
#include "CCnrProcessFrmWork.h"

#include <algorithm>
#include <cmath>
#include <new>

// Window and hop round to the nearest sample: 16 ms at 16000 Hz gives int(256.5) = 256. Channels
// are clamped to 1..3, because m_pFrames has room for three inputs and one output. A failure below
// clears m_bValid and leaves any pointer not yet created null, which the destructor can delete.
CCnrProcessFrmWork::CCnrProcessFrmWork(int fs, int channels, int postFilterMode, float windowMs, float hopMs,
                                       float fullScale)
    : m_bValid(1),
      m_fFarEndSilence(1.0f),
      m_fHopMs(hopMs),
      m_nRate(fs),
      m_nWindow(static_cast<int>(windowMs * fs / 1000.0f + 0.5f)),
      m_nHop(static_cast<int>(fs * hopMs / 1000.0f + 0.5f)),
      m_nPhase(0),
      m_nChannels(std::min(3, std::max(1, channels))),
      m_nFill(0),
      m_nShortRead(0),
      m_pIn{nullptr, nullptr, nullptr},
      m_fPowerFloor(fullScale * fullScale * 1e-5f),
      m_fFullScale(fullScale),
      m_bDCRemove(1),
      m_fDcA(fs == 16000 ? 0.9646f : 0.817f),
      m_fDcB(fs == 16000 ? 0.982f : 0.9f),
      m_fDcState{},
      m_bAnalogAgcOn(0),
      m_bDigitalAgcOn(0),
      m_fAnalogAgcGain(1.0f),
      m_pAgc(nullptr),
      m_bPostFilterOn(1),
      m_nPostFilterMode(postFilterMode),
      m_pTdiPostF(nullptr),
      m_bSpeakerGainOn(0),
      m_pCNG(nullptr),
      m_bCNGOn(0),
      m_fCNGCoef(2.0f * std::pow(10.0f, -55.0f / 20.0f)) {
    if (m_nHop < 1) {
        m_bValid = 0;
        return;
    }
    m_nShortRead = m_nHop;
    for (int c = 0; c <= m_nChannels; ++c) {
        m_pFrames[c] = AecAlloc<float>(m_nHop);
        if (!m_pFrames[c]) m_bValid = 0;
    }
    if (!m_bValid) return;
    if (postFilterMode != 0) {
        m_pTdiPostF = new (std::nothrow) CQuorvTdiPostF(postFilterMode, fs, hopMs, fullScale);
        if (m_pTdiPostF == nullptr || !m_pTdiPostF->IsValid()) {
            m_bValid = 0;
            return;
        }
        m_pTdiPostF->SetMaxNR(20.0f);
    }
    m_pAgc = new (std::nothrow) CAgcBase(fs, hopMs, fullScale);
    if (m_pAgc == nullptr || !m_pAgc->IsValid()) {
        m_bValid = 0;
        return;
    }
    m_pCNG = new (std::nothrow) CGenCNG(fs, fullScale);
    m_pNoise = AecAlloc<float>(m_nHop);
    if (m_pCNG == nullptr || !m_pNoise) {
        m_bValid = 0;
        return;
    }
    m_pAgc->Reset();
}

CCnrProcessFrmWork::~CCnrProcessFrmWork() {
    delete m_pTdiPostF;
    delete m_pAgc;
    delete m_pCNG;
}

void CCnrProcessFrmWork::FrameProcess(float*, float*, float*, float*) {}

void CCnrProcessFrmWork::CopyOutput(float*& out, int e, bool shortDelay) {
    if (out == nullptr) return;
    const float* frame = OutFrame();
    if (!shortDelay) {
        // FrameLoop calls this before advancing m_nFill, so these positions still hold the
        // previous frame's result: with a hop of 256, sample 10 of the output frame leaves as
        // input sample 10 of the next frame arrives. The inputs have been copied by then, so out
        // may be the same buffer as an input.
        std::copy_n(frame + m_nFill, e, out);
    } else {
        const int first = std::min(e, m_nHop - m_nShortRead);
        std::copy_n(frame + m_nShortRead, first, out);
        std::copy_n(frame, e - first, out + first);
        m_nShortRead = (m_nShortRead + e) % m_nHop;
    }
    out += e;
}

int CCnrProcessFrmWork::Process(int n, float* out, const float* in0, const float* in1, const float* in2) {
    return FrameLoop(n, out, in0, in1, in2, false,
                     [this](float* o) { FrameProcess(o, Channel(0), Channel(1), Channel(2)); });
}

int CCnrProcessFrmWork::ShortDelayProcess(int n, float* out, const float* in0, const float* in1, const float* in2) {
    return FrameLoop(n, out, in0, in1, in2, true,
                     [this](float* o) { FrameProcess(o, Channel(0), Channel(1), Channel(2)); });
}

namespace {

struct DcStep {
    float a, b;
    float operator()(float in, float& s1, float& s2) const {
        // Eliminating the states gives w(1 - 2b z^-1 + a z^-2) = in(1 - z^-1)^2. s1 must be
        // updated first, as it needs the old s2. Both coefficient pairs have b close to (1 + a) /
        // 2, which keeps the gain near 1 at high frequencies.
        const float w = s1 + in;
        s1 = 2.0f * (b * w - in) + s2;
        s2 = in - a * w;
        return b * w;
    }
};

}  // namespace

// Second-order high-pass b(1 - z^-1)^2 / (1 - 2b z^-1 + a z^-2): about 65 Hz at 16 kHz.
// Two channels (the canceller's microphone and reference) run in one loop, so their
// recurrences overlap.
void CCnrProcessFrmWork::DCRemove() {
    if (!m_bDCRemove) return;
    const DcStep step{m_fDcA, m_fDcB};
    int c = 0;
    for (; c + 1 < m_nChannels; c += 2) {
        float* x = m_pFrames[c].get();
        float* z = m_pFrames[c + 1].get();
        float s1 = m_fDcState[c][0], s2 = m_fDcState[c][1];
        float t1 = m_fDcState[c + 1][0], t2 = m_fDcState[c + 1][1];
        for (int i = 0; i < m_nHop; ++i) {
            x[i] = step(x[i], s1, s2);
            z[i] = step(z[i], t1, t2);
        }
        m_fDcState[c][0] = s1;
        m_fDcState[c][1] = s2;
        m_fDcState[c + 1][0] = t1;
        m_fDcState[c + 1][1] = t2;
    }
    // Picks up the odd channel: the only one of one, or the third of three.
    for (; c < m_nChannels; ++c) {
        float* x = m_pFrames[c].get();
        float s1 = m_fDcState[c][0], s2 = m_fDcState[c][1];
        for (int i = 0; i < m_nHop; ++i) x[i] = step(x[i], s1, s2);
        m_fDcState[c][0] = s1;
        m_fDcState[c][1] = s2;
    }
}

void CCnrProcessFrmWork::AnalogAgcProcess(float* frame) {
    // In the frame loop this precedes DigitalAgcProcess, so the stage adapts on a probability
    // stored during an earlier frame.
    if (m_bAnalogAgcOn && m_pAgc) m_fAnalogAgcGain = m_pAgc->FrameProcess_Analog(frame);
}

void CCnrProcessFrmWork::DigitalAgcProcess(float* frame) {
    if (!m_bDigitalAgcOn || m_pAgc == nullptr) return;
    // Both defaults lie above the tops of the ramps (9 and 10 dB), so without a frequency-domain
    // filter these factors are 1 and far-end silence alone decides.
    float snr = 20.0f, tbrr = 20.0f;
    CQuorvFdPostFBase* fd = m_pTdiPostF ? m_pTdiPostF->GetFdPostF() : nullptr;
    if (m_nPostFilterMode != 0 && fd != nullptr) {
        snr = fd->GetSubbandSNRdB(300.0f, 2000.0f);
        tbrr = fd->GetSubbandTbrrdB(300.0f, 2000.0f);
    }
    // The output gain adapts only while the far end is mostly silent and the near end clear.
    m_pAgc->CalTargetPresentProb(m_fFarEndSilence, snr, tbrr);
    m_pAgc->FrameProcess_Digital(frame);
}

void CCnrProcessFrmWork::AddCNG(float* frame) {
    if (!m_bCNGOn || m_pCNG == nullptr) return;
    m_pCNG->GenNoise(m_pNoise.get(), m_nHop);
    for (int i = 0; i < m_nHop; ++i) frame[i] += m_pNoise[i] * m_fCNGCoef;
}

void CCnrProcessFrmWork::Reset() {
    if (!m_bValid) return;
    m_nFill = 0;
    m_nPhase = 0;
    m_nShortRead = m_nHop;
    for (int c = 0; c <= m_nChannels; ++c) std::fill_n(m_pFrames[c].get(), m_nHop, 0.0f);
    for (auto& s : m_fDcState) s[0] = s[1] = 0.0f;
    m_fFarEndSilence = 1.0f;
    // Gain control is switched off, not merely cleared, so SetAGCOption must be called again after
    // a reset.
    m_bAnalogAgcOn = m_bDigitalAgcOn = 0;
    if (m_pAgc) m_pAgc->Reset();
    m_fAnalogAgcGain = 1.0f;
}

void CCnrProcessFrmWork::SetAGCOption(int analogOn, int digitalOn, float digitalMaxGainDb) {
    m_bAnalogAgcOn = analogOn;
    m_bDigitalAgcOn = digitalOn;
    if (m_pAgc) m_pAgc->SetAGCOption(analogOn, digitalOn, digitalMaxGainDb);
}

// -55 dB gives 2 * 10^(-2.75), about 0.0036; each 20 dB step changes the factor tenfold.
void CCnrProcessFrmWork::SetCNGCoef(float dB) { m_fCNGCoef = 2.0f * std::pow(10.0f, dB / 20.0f); }

void CCnrProcessFrmWork::SetMaxNR(float dB) {
    if (m_pTdiPostF) m_pTdiPostF->SetMaxNR(std::fabs(dB));
}

int CCnrProcessFrmWork::SetPostFilterMode(int mode) {
    m_nPostFilterMode = mode;
    // The mode goes to the filter and to its frequency-domain part alike. With no filter, as after
    // construction with mode 0, the call only records the mode.
    if (m_pTdiPostF) {
        m_pTdiPostF->SetPostFilterMode(mode);
        if (CQuorvFdPostFBase* fd = m_pTdiPostF->GetFdPostF()) fd->SetPostFilterMode(mode);
    }
    return mode;
}

void CCnrProcessFrmWork::EnableSpeakerGainControl(int on) {
    m_bSpeakerGainOn = on;
    CQuorvFdPostFBase* fd = m_pTdiPostF ? m_pTdiPostF->GetFdPostF() : nullptr;
    if (fd) fd->EnableSpeakerGainControl(on);
}

void CCnrProcessFrmWork::CalRxGain(float* frame, int n) {
    CQuorvFdPostFBase* fd = m_pTdiPostF ? m_pTdiPostF->GetFdPostF() : nullptr;
    if (m_bSpeakerGainOn && fd) fd->CalRxGain(frame, n);
}

float CCnrProcessFrmWork::GetRxGain(float* frame, int n) {
    CQuorvFdPostFBase* fd = m_pTdiPostF ? m_pTdiPostF->GetFdPostF() : nullptr;
    // 1.0 is the neutral gain, so callers can multiply without checking whether control is on.
    if (!m_bSpeakerGainOn || fd == nullptr) return 1.0f;
    return fd->GetRxGain(frame, n);
}

void CCnrProcessFrmWork::SetRxGainCoef(float loLevelDb, float hiLevelDb, float maxGainDb, float minGainDb,
                                       float riseDbPerS, float fallDbPerS) {
    // Not gated by m_bSpeakerGainOn, so the curve can be set before control is enabled.
    CQuorvFdPostFBase* fd = m_pTdiPostF ? m_pTdiPostF->GetFdPostF() : nullptr;
    if (fd) fd->SetRxGainCoef(loLevelDb, hiLevelDb, maxGainDb, minGainDb, riseDbPerS, fallDbPerS);
}
