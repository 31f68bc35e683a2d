/*
 * Removes the echo of a reference signal from a microphone signal, one hop at a time. The base
 * class's loop cuts the input into frames, which reach FrameProcess2 either through FrameProcess,
 * with a fixed alignment, or through FrameProcessWithAligment, with a delay given per call. Both
 * routes use the same delay line but lay it out differently: shifted in the first, circular in the
 * second. FrameProcess2 then runs activity detection, pre-emphasis, the adaptive filter,
 * de-emphasis and the optional post filter and gain control. A failed construction clears
 * m_bValid, and both Process overloads then return 0.
 */
#include "CAecApp.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
// Used for both pre-emphasis and de-emphasis; the two must match for the second to undo the first.
constexpr float kEmphasis = 0.95f;
constexpr int kSummedFrames = 60;   // active frames summed before smoothing starts
// About 1 - 1/60, so the decaying sums weigh roughly as many frames as the plain sums they
// continue.
constexpr float kEnergyDecay = 0.9833f;
}  // namespace

CAecApp::CAecApp(int fs, float filterMs, float windowMs, float hopMs, float fullScale)
    : CCnrProcessFrmWork(fs, 2, 2, windowMs, hopMs, fullScale),
      m_pVad(nullptr),
      m_pNlms(nullptr),
      m_pCoef(nullptr),
      m_nDivergePeriod(2 * fs),
      m_nDivergeRearm(fs),
      m_fRefEnergySum(0.0f),
      m_fMicEnergySum(0.0f),
      m_nActiveFrames(0),
      m_fEnergyRatio(0.4f),
      m_fWeightCeiling(5.0f),
      m_fPreRef(0.0f),
      m_fPreMic(0.0f),
      m_fDeOut(0.0f),
      m_fDeEcho(0.0f),
      m_nFixedAlign(0),
      m_nLineLen(0),
      m_nWritePos(0),
      m_nFrameStart(0),
      m_nReadPos(0),
      m_nMaxDelay(0),
      m_pFdPostF(nullptr),
      m_bTxGainOn(0),
      m_fLoudRef(0.2f * fullScale),
      m_fGainFloorMin(0.1f),
      m_fGainFloorMax(0.3f),
      m_fErleLo(6.0f),
      m_fErleHi(10.0f),
      m_fMicEnergy(0.0f),
      m_fOutEnergy(0.0f),
      m_fErle(1.0f),
      m_fTxGain(1.0f),
      m_bGateOn(0),
      m_fGateLevel(0.03f * fullScale),
      m_fGateGain(0.1f),
      m_fSmoothedPeak(0.0f) {
    // The owned pointers start null, so the destructor can run after any early return below.
    if (!m_bValid) return;
    const int H = m_nHop;
    // Gain rises of 6 and 20 dB per second, turned into a factor per hop. With a 10 ms hop they
    // are about 1.0069 and 1.0233.
    m_fRiseSlow = std::pow(10.0f, 6.0f * H / fs / 20.0f);
    m_fRiseFast = std::pow(10.0f, 20.0f * H / fs / 20.0f);
    m_pVad = new (std::nothrow) QuorvaneTdVAD(fs, fullScale);
    if (m_pVad == nullptr || !m_pVad->IsValid()) m_bValid = 0;
    m_pNlms = new (std::nothrow) CTdBNlmsVStepBase(fs, filterMs, hopMs, fullScale);
    // FrameProcess2 hands the filter exactly one hop per call, so another block length is refused.
    if (m_pNlms == nullptr || !m_pNlms->IsValid() || m_pNlms->GetBlockLen() != H) {
        m_bValid = 0;
        return;
    }
    m_pCoef = m_pNlms->GetCoef();
    m_pNlms->SetSpeedPara(0.001f, 5.0f, 1);
    m_fWeightCeiling = 5.0f;
    m_pFdPostF = new (std::nothrow) CAecFdPostF(2, m_nWindow, fs, hopMs, fullScale);
    if (m_pFdPostF == nullptr || !m_pFdPostF->IsValid() || m_pTdiPostF == nullptr) {
        m_bValid = 0;
        return;
    }
    m_pTdiPostF->SetFdPostF(m_pFdPostF);
    // Two halves: the first hop holds the echo estimate, the second the aligned reference.
    m_pEchoBuf = AecAlloc<float>(2 * H);
    m_pDelayLine = AecAlloc<float>(H);
    if (!m_pEchoBuf || !m_pDelayLine) {
        m_bValid = 0;
        return;
    }
    m_nLineLen = H;
    Reset();
}

CAecApp::~CAecApp() {
    delete m_pVad;
    delete m_pNlms;
    // The post filter is detached before its helper is deleted, so it never holds a dangling
    // pointer.
    if (m_pTdiPostF) m_pTdiPostF->SetFdPostF(nullptr);
    delete m_pFdPostF;
}

void CAecApp::Reset() {
    CCnrProcessFrmWork::Reset();
    m_fRefEnergySum = m_fMicEnergySum = 0.0f;
    m_nActiveFrames = 0;
    m_fEnergyRatio = 0.4f;
    if (m_pNlms) m_pNlms->Reset(1);
    m_fPreRef = m_fPreMic = m_fDeOut = m_fDeEcho = 0.0f;
    if (m_pFdPostF) m_pFdPostF->Reset();
}

int CAecApp::Process(int n, float* out, const float* mic, const float* ref, float*, int delay) {
    if (!m_bValid) return 0;
    return FrameLoop(n, out, mic, ref, nullptr, false,
                     [this, delay](float* o) { FrameProcessWithAligment(o, Channel(0), Channel(1), delay); });
}

int CAecApp::Process(int n, float* out, const float* mic, const float* ref, const float* third) {
    if (!m_bValid) return 0;
    return CCnrProcessFrmWork::Process(n, out, mic, ref, third);
}

void CAecApp::FrameProcess(float* out, float* mic, float* ref, float*) {
    const int H = m_nHop;
    float* reference = ref;
    if (m_pDelayLine) {
        // Shift out the oldest frame and append the new one after the fixed-alignment samples,
        // so the buffer start is the reference of m_nFixedAlign samples ago.
        float* line = m_pDelayLine.get();
        // With an alignment of 100 and a hop of 480, samples 480 to 579 move to 0 to 99 and the
        // new frame fills 100 to 579. Pre-emphasis later edits the first hop in place, which is
        // harmless because the next call shifts exactly those samples out.
        std::copy(line + H, line + m_nLineLen, line);
        // SetMaxDelay can change the line's length without touching m_nFixedAlign; the limit keeps
        // the copy inside the line.
        const int at = std::min(m_nFixedAlign, m_nLineLen - H);
        std::copy_n(ref, H, line + at);
        reference = line;
    }
    FrameProcess2(out, mic, reference, 1);
}

// Writes the new frame into the ring, then copies out the hop that starts `delay` samples before
// it.
void CAecApp::SetAligmentOptional(int delay, const float* ref) {
    const int H = m_nHop, L = m_nLineLen;
    float* line = m_pDelayLine.get();
    // The other overload can install a shorter line while the write position stays.
    if (m_nWritePos >= L) m_nWritePos %= L;
    m_nFrameStart = m_nWritePos;
    for (int i = 0; i < H; ++i) {
        line[m_nWritePos] = ref[i];
        if (++m_nWritePos == L) m_nWritePos = 0;
    }
    // The line holds L - H samples of history before the newest frame.
    const int d = std::max(0, std::min(delay, std::min(m_nMaxDelay, L - H)));
    // L is added because % keeps the sign: with L = 580, a frame start of 0 and d = 100, the read
    // starts at 480.
    m_nReadPos = ((m_nFrameStart - d) % L + L) % L;
    // A copy, so the in-place pre-emphasis leaves the ring's history raw.
    float* aligned = m_pEchoBuf.get() + H;
    int p = m_nReadPos;
    for (int i = 0; i < H; ++i) {
        aligned[i] = line[p];
        if (++p == L) p = 0;
    }
}

void CAecApp::FrameProcessWithAligment(float* out, float* mic, const float* ref, int delay) {
    SetAligmentOptional(delay, ref);
    FrameProcess2(out, mic, m_pEchoBuf.get() + m_nHop, 1);
}

void CAecApp::FrameProcess2(float* out, float* mic, float* ref, int flag) {
    const int H = m_nHop;
    // Taken before pre-emphasis, as the output energy is taken after de-emphasis, so the two are
    // comparable.
    if (m_bTxGainOn) {
        m_fMicEnergy = 0.0f;
        for (int i = 0; i < H; ++i) m_fMicEnergy += mic[i] * mic[i];
    }
    // Fills the filter's step control array, so it must precede m_pNlms->Process, and it sees the
    // signals before pre-emphasis.
    Vad(m_pNlms->GetStepCtrlFactor(), ref, mic, H);
    // The filters' states stay in locals inside the loops (stores to the frames could alias
    // members); the two de-emphasis recurrences share one loop and run side by side.
    float preRef = m_fPreRef, preMic = m_fPreMic;
    for (int i = 0; i < H; ++i) {
        const float r = ref[i], m = mic[i];
        ref[i] = r - kEmphasis * preRef;
        mic[i] = m - kEmphasis * preMic;
        preRef = r;
        preMic = m;
    }
    m_fPreRef = preRef;
    m_fPreMic = preMic;
    float* echo = m_pEchoBuf.get();
    m_pNlms->Process(ref, mic, out, echo, H);
    AEC_CheckValid();
    const bool postFilter = flag && m_bPostFilterOn && m_pTdiPostF;
    float deOut = m_fDeOut, deEcho = m_fDeEcho;
    if (postFilter) {
        for (int i = 0; i < H; ++i) {
            out[i] = deOut = out[i] + kEmphasis * deOut;
            echo[i] = deEcho = echo[i] + kEmphasis * deEcho;
        }
    } else {
        for (int i = 0; i < H; ++i) out[i] = deOut = out[i] + kEmphasis * deOut;
    }
    m_fDeOut = deOut;
    m_fDeEcho = deEcho;
    if (m_bTxGainOn) {
        // Measured before the post filter, so the ratio reflects the adaptive filter alone.
        m_fOutEnergy = 0.0f;
        for (int i = 0; i < H; ++i) m_fOutEnergy += out[i] * out[i];
    }
    if (postFilter) m_pTdiPostF->Process(out, out, echo, nullptr);
    if (m_bTxGainOn) AEC_TxGainCtrl(out, H);
}

// At fs = 16000 nothing is checked below a count of 32000. A sound filter restarts from 16000, so
// its next check comes sooner than that of a filter set back to 0.
void CAecApp::AEC_CheckValid() {
    if (m_pNlms == nullptr || m_pNlms->GetUpdateCount() < m_nDivergePeriod) return;
    CAdaptFIRWithCB* fir = m_pNlms->GetFIR();
    if (fir->DivergeCheck()) {
        // A tail heavier than half the head is not an echo path: drop the tail and relearn.
        const int L = fir->GetTaps();
        // m_pCoef is the filter's own array, and the split at L / 2 is the one DivergeCheck uses.
        for (int k = L / 2; k < L; ++k) m_pCoef[k] = 0.0f;
        m_pNlms->SetUpdateCount(0);
    } else {
        m_pNlms->SetUpdateCount(m_nDivergeRearm);
    }
}

void CAecApp::Vad(float* flags, const float* ref, const float* mic, int n) {
    m_pVad->Process(ref, flags, n);
    float a = 0.0f;
    for (int i = 0; i < n; ++i) a += flags[i];
    // For 480 samples, a flag sum above 96 ends far-end silence, but only one above 240 updates
    // the energies.
    m_fFarEndSilence = (a > 0.2f * n) ? 0.0f : 1.0f;
    if (a > n / 2.0f) {
        float er = 0.0f, em = 0.0f;
        for (int i = 0; i < n; ++i) {
            er += ref[i] * ref[i];
            em += mic[i] * mic[i];
        }
        // Until the plain sums are full, m_fEnergyRatio keeps its starting value of 0.4.
        if (m_nActiveFrames <= kSummedFrames) {
            m_fRefEnergySum += er;
            m_fMicEnergySum += em;
            ++m_nActiveFrames;
        } else {
            m_fRefEnergySum = kEnergyDecay * m_fRefEnergySum + er;
            m_fMicEnergySum = kEnergyDecay * m_fMicEnergySum + em;
            m_fEnergyRatio = m_fRefEnergySum / std::max(m_fMicEnergySum, m_fPowerFloor);
        }
    }
    // A loud reference against a quiet microphone (little echo) allows faster learning.
    const float w = std::max(0.02f, std::min(m_fWeightCeiling, m_fEnergyRatio * m_fWeightCeiling));
    m_pNlms->SetSpeedPara(0.001f, w, 1);
}

void CAecApp::AEC_TxGainCtrl(float* out, int n) {
    // Energies are floored so silent frames give a finite enhancement.
    float e = 10.0f * std::log10(std::max(m_fMicEnergy, m_fPowerFloor) / std::max(m_fOutEnergy, m_fPowerFloor));
    e = std::max(0.0f, e);
    // A rise takes effect at once, a fall is smoothed: from 10 dB, a new value of 2 gives 0.3 +
    // 8.5 = 8.8.
    if (m_fErle > e) e = 0.15f * e + 0.85f * m_fErle;
    m_fErle = e;
    // Maps the enhancement to a gain floor: 0.3 up to 6 dB, 0.2 at 8 dB, 0.1 from 10 dB on.
    const float f = std::min(1.0f, std::max(0.0f, (m_fErleHi - e) / (m_fErleHi - m_fErleLo)));
    const float gMin = m_fGainFloorMin + (m_fGainFloorMax - m_fGainFloorMin) * f;
    float candidate;
    if (m_fFarEndSilence != 0.0f)
        candidate = m_fTxGain * m_fRiseFast;
    else if (m_pVad->GetBlockMax() > m_fLoudRef)
        candidate = gMin;
    else
        candidate = m_fTxGain * m_fRiseSlow;
    // A loud reference drops the gain straight to the floor, while recovery is gradual: from 0.1
    // to 1 takes about a second at the fast rate.
    m_fTxGain = std::max(gMin, std::min(1.0f, candidate));
    for (int i = 0; i < n; ++i) out[i] *= m_fTxGain;
    if (m_bGateOn) {
        float p = out[0];
        for (int i = 1; i < n; ++i) p = std::max(p, out[i]);
        if (p < m_fSmoothedPeak) p = 0.05f * p + 0.95f * m_fSmoothedPeak;
        m_fSmoothedPeak = p;
        if (p < m_fGateLevel)
            for (int i = 0; i < n; ++i) out[i] *= m_fGateGain;
    }
}

// The new line is allocated before the old one is released, and all positions restart because they
// index the old length.
void CAecApp::SetMaxDelay(int samples) {
    samples = std::max(0, samples);
    AecArray<float> line = AecAlloc<float>(static_cast<size_t>(samples) + m_nHop);
    if (!line) return;  // keeps the previous line
    m_pDelayLine = std::move(line);
    m_nMaxDelay = samples;
    m_nLineLen = samples + m_nHop;
    m_nWritePos = m_nReadPos = m_nFrameStart = 0;
}

void CAecApp::SetAligmentOptional(int samples) {
    if (samples < 0 || samples == m_nFixedAlign) return;
    AecArray<float> line = AecAlloc<float>(static_cast<size_t>(samples) + m_nHop);
    if (!line) return;
    m_nFixedAlign = samples;
    m_pDelayLine = std::move(line);
    m_nLineLen = samples + m_nHop;
}

int CAecApp::SetPostFilterMode(int mode) {
    if (mode >= 3) mode = 2;
    return CCnrProcessFrmWork::SetPostFilterMode(mode);
}

void CAecApp::Aec_SetMode(ENlmsMode mode) {
    if (m_pNlms == nullptr) return;
    if (mode == NLMS_MODE_SMALL_WEIGHT) {
        m_pNlms->SetSpeedPara(0.002f, 0.75f, 1);
        // Vad sets the speed again on every frame, so this ceiling is what carries the chosen mode
        // forward.
        m_fWeightCeiling = 0.75f;
    } else {
        m_pNlms->SetSpeedPara(0.001f, 5.0f, 1);
        m_fWeightCeiling = 5.0f;
    }
}
