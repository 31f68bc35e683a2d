/*
 * Turns each hop of samples into one feature record. The samples are high-pass filtered, joined to
 * the tail of the previous frame, windowed and transformed; the spectrum and the unwindowed frame
 * then give pitch, reliability, envelope, flux and spectral centre. Pitch comes first because
 * reliability is a correlation at its period. Records collect in a macro block, and when it is
 * full their pitches are replaced by the tracker's path. Filter memory, envelope and band levels
 * carry over, so hops must arrive in order.
 */
#include "CVocalFeatureExtract.h"

#include <math.h>
#include <new>
#include <string.h>

#include "DspRoutines.h"
#include "SvParams.h"

int g_nMacroFrmNum = 30;

namespace {
const int kLowestSemitone = -29;   // relative to A4
const int kHighestSemitone = 12;
}  // namespace

CVocalFeatureExtract::CVocalFeatureExtract(int fs, float frameMs, float fullScale, int semitoneLow,
                                           int semitoneHigh, int macroFrames)
    : m_pMacroFeat(nullptr),
      m_nMacroFrmNum(macroFrames < 1 ? 1 : macroFrames),
      m_bValid(0),
      m_nFs(fs),
      m_fFullScale(fullScale),
      m_pTracker(nullptr),
      m_pBlock(nullptr),
      m_nFill(0),
      m_nCursor(0),
      m_fPrevIn(0.0f),
      m_fPrevOut(0.0f) {
    const int sLo = semitoneLow > kLowestSemitone ? semitoneLow : kLowestSemitone;
    const int sHi = semitoneHigh < kHighestSemitone ? semitoneHigh : kHighestSemitone;
    m_nFft = fs == 8000 ? 256 : 512;
    // Rounded to the nearest sample: 16 ms at 16000 Hz gives 256, half of the 512-sample frame.
    m_nHop = fs > 0 ? static_cast<int>(fs * frameMs / 1000.0f + 0.5f) : 0;
    m_nOverlap = m_nFft - m_nHop;
    m_fCorrFloor = fullScale * fullScale * 1e-6f;
    m_fSpecFloor = fullScale * 0.001f;
    m_fMin = g_fA4 * powf(2.0f, sLo / 12.0f);
    // Coefficients for PreFilter, a first-order high-pass with gain 0 at DC and 2 * 0.9714 / (1 +
    // 0.9428) = 1 at the Nyquist frequency.
    if (fs == 16000) {
        m_fC0 = -0.9428f;
        m_fC1 = 0.9714f;
    } else {
        m_fC0 = -0.9615f;
        m_fC1 = 0.9807f;
    }
    m_fHeldPitch = m_fRegPitch = m_fMin;
    m_fNoise = m_fVoiced = 0.0f;
    // Smoothing over about 2 s: 16 ms frames give a factor of 0.992.
    m_fNoiseSmooth = m_fVoicedSmooth = 1.0f - frameMs / 2000.0f;
    m_bFirstVoiced = 1;
    // Starts above the 3 that RegulatePitch asks for, so a half-reliable first frame can pass
    // before any run exists.
    m_nVoicedRun = 10;

    // An empty semitone range leaves no pitch candidates, and a hop outside the window leaves
    // no frame to build: such an extractor stays invalid and refuses every frame.
    if (sLo > sHi || fs <= 0 || m_nHop < 1 || m_nHop > m_nFft) return;
    m_pTracker = new (std::nothrow) CFdPitchTracker(fs, m_nFft, m_fMin, sHi - sLo + 1, m_nMacroFrmNum);
    if (!m_pTracker || !m_pTracker->IsValid() || !MemoryAlloc()) {
        MemoryDelete();
        return;
    }
    HammingWindow(m_pWindow, m_nFft);
    m_bValid = 1;
    Reset();
}

CVocalFeatureExtract::~CVocalFeatureExtract() { MemoryDelete(); }

// One allocation holds five arrays: 4 * 512 + 256 = 2304 floats at 16000 Hz and 16 ms. After a
// partial failure the constructor calls MemoryDelete to free the rest.
bool CVocalFeatureExtract::MemoryAlloc() {
    if (m_pBlock) return true;
    m_pBlock = new (std::nothrow) float[4 * m_nFft + m_nOverlap]();
    m_pMacroFeat = new (std::nothrow) VocalFeature2[m_nMacroFrmNum]();
    if (!m_pBlock || !m_pMacroFeat) return false;
    m_pWindow = m_pBlock;
    m_pSpec = m_pWindow + m_nFft;
    m_pImag = m_pSpec + m_nFft;  // right after the spectrum: the 2N floats handed out
    m_pRaw = m_pImag + m_nFft;
    m_pHistory = m_pRaw + m_nFft;
    return true;
}

void CVocalFeatureExtract::MemoryDelete() {
    delete[] m_pBlock;
    m_pBlock = nullptr;
    delete[] m_pMacroFeat;
    m_pMacroFeat = nullptr;
    delete m_pTracker;
    m_pTracker = nullptr;
    m_bValid = 0;
}

void CVocalFeatureExtract::Reset() {
    m_nCorrLen = m_nFs / 50;
    // Attack of 0.125 ms and release of 10 ms as per-sample factors: 0.5 and 0.99375 at 16000 Hz.
    // At 8000 Hz the attack factor is 0, so the envelope jumps straight to a louder sample.
    m_fAttack = 1000.0f / (-0.125f * m_nFs) + 1.0f;
    m_fRelease = 1000.0f / (-10.0f * m_nFs) + 1.0f;
    m_fEnvState = 0.0f;
    // Band edges as bins, upper ends exclusive: 3, 128 and 249 at 16000 Hz. At other rates the
    // upper two coincide and the high band is empty.
    m_nKLo = static_cast<int>(100.0f * m_nFft / m_nFs);
    m_nKMid = static_cast<int>(4000.0f * m_nFft / m_nFs);
    m_nKHi = m_nFs == 16000 ? static_cast<int>(m_nFft * 7800 / 16000) : m_nKMid;
    // At rates below 8 kHz the 4-kHz edge lies above Nyquist: the bands end at the last bin.
    const int lastBin = m_nFft / 2 + 1;
    if (m_nKMid > lastBin) m_nKMid = lastBin;
    if (m_nKHi > lastBin) m_nKHi = lastBin;
    m_dPrevLow = m_dPrevHigh = 0.0;
    m_nFill = 0;
    m_nCursor = 0;
}

int CVocalFeatureExtract::CentreFirstBin() const {
    return static_cast<int>(200.0f / (static_cast<float>(m_nFs) / m_nFft));
}

float CVocalFeatureExtract::PreFilter(float x) {
    const float y = m_fC1 * (x - m_fPrevIn) - m_fC0 * m_fPrevOut;
    m_fPrevIn = x;
    m_fPrevOut = y;
    return y;
}

// The frame is built inside m_pSpec, so the overlap and the raw copy must be saved before the
// window and the transform overwrite it. The input must hold m_nHop samples.
void CVocalFeatureExtract::PreProcessIndata(float* in, float* frameOut) {
    float* frame = m_pSpec;
    memcpy(frame, m_pHistory, sizeof(float) * m_nOverlap);
    for (int i = 0; i < m_nHop; ++i) frame[m_nOverlap + i] = PreFilter(in[i]);
    memcpy(m_pHistory, frame + m_nHop, sizeof(float) * m_nOverlap);
    memcpy(m_pRaw, frame, sizeof(float) * m_nFft);
    if (frameOut) memcpy(frameOut, frame, sizeof(float) * m_nFft);
    for (int i = 0; i < m_nFft; ++i) frame[i] *= m_pWindow[i];
    RealCFFT(frame, m_pImag, m_nFft);
    for (int k = 0; k <= m_nFft / 2; ++k) frame[k] = sqrtf(frame[k] * frame[k] + m_pImag[k] * m_pImag[k]);
}

// Normalised correlation of the raw frame with itself one period later, near 1 for a steady tone
// at the right pitch. Gives 0 for a pitch not above 0, a period too long for the frame, or too
// little energy.
float CVocalFeatureExtract::GetReliablity(float& f0) {
    if (!(f0 > 0.0f)) return 0.0f;
    const int T = static_cast<int>(m_nFs / f0);
    int start = m_nOverlap - T / 2;
    if (start < 0) start = 0;
    // Keeps the longer lag T + 1 inside the frame. For 200 Hz at 16000 Hz, T is 80, start is 256 -
    // 40 = 216 and L is 512 - 216 - 81 = 215.
    int L = m_nFft - start - T - 1;
    if (L > m_nCorrLen) L = m_nCorrLen;
    if (L <= 0) return 0.0f;
    const float* x = m_pRaw + start;
    float saa = 0.0f, s0 = 0.0f, s1 = 0.0f, stt = 0.0f, st1 = 0.0f;
    for (int i = 0; i < L; ++i) {
        const float a = x[i];
        saa += a * a;
        s0 += a * x[T + i];
        s1 += a * x[T + 1 + i];
        stt += x[T + i] * x[T + i];
        st1 += x[T + 1 + i] * x[T + 1 + i];
    }
    // The period rarely falls on a whole sample: the better of the two neighbouring lags.
    const float d0 = sqrtf(stt * saa), d1 = sqrtf(saa * st1);
    const float r0 = d0 > m_fCorrFloor ? s0 / d0 : 0.0f;
    const float r1 = d1 > m_fCorrFloor ? s1 / d1 : 0.0f;
    return r0 > r1 ? r0 : r1;
}

// Runs over the new hop only, so overlapping samples do not pass through the follower twice.
float CVocalFeatureExtract::GetFrmEnv() {
    float sum = 0.0f;
    for (int i = m_nOverlap; i < m_nFft; ++i) {
        const float e = fabsf(m_pRaw[i]);
        const float k = m_fEnvState < e ? m_fAttack : m_fRelease;
        m_fEnvState = m_fEnvState * k + (1.0f - k) * e;
        sum += m_fEnvState;
    }
    return m_nHop > 0 ? sum / m_nHop : 0.0f;
}

double CVocalFeatureExtract::MeanAsinh(const float* mag, int lo, int hi, float scale) {
    if (hi <= lo) return 0.0;  // an empty band has mean 0
    double s = 0.0;
    for (int k = lo; k < hi; ++k) {
        const double b = static_cast<double>(mag[k]) / scale;
        s += log(b + sqrt(b * b + 1.0));
    }
    return s / (hi - lo);
}

// Counts only rises of the band level; a fall gives 0. The result is the low band's flux, while
// maxFlux takes the larger of both bands. After Reset the stored levels are 0, so the first
// frame's whole level counts as a rise.
float CVocalFeatureExtract::GetSpecEneFlux(float& maxFlux) {
    // asinh compresses the magnitudes like a logarithm but stays finite at 0.
    const double m1 = MeanAsinh(m_pSpec, m_nKLo, m_nKMid, m_fFullScale);
    const float flux = static_cast<float>(m1 - m_dPrevLow > 0.0 ? m1 - m_dPrevLow : 0.0);
    m_dPrevLow = m1;
    maxFlux = flux;
    if (m_nKMid < m_nKHi) {
        const double m2 = MeanAsinh(m_pSpec, m_nKMid, m_nKHi, m_fFullScale);
        const float flux2 = static_cast<float>(m2 - m_dPrevHigh > 0.0 ? m2 - m_dPrevHigh : 0.0);
        m_dPrevHigh = m2;
        if (flux2 > maxFlux) maxFlux = flux2;
    }
    return flux;
}

float CVocalFeatureExtract::GetSpecCentre() {
    const float binHz = static_cast<float>(m_nFs) / m_nFft;
    float s = 0.0f, w = 0.0f;
    for (int k = CentreFirstBin(); k < m_nFft / 2; ++k) {
        s += m_pSpec[k];
        w += k * m_pSpec[k];
    }
    // Below the floor the ratio would be ruled by noise or divide by 0, so a near-silent frame
    // reports 0.
    return s >= m_fSpecFloor ? binHz * w / s : 0.0f;
}

// Tracks a noise level from frames under 0.5 reliability and a voiced level from those at 0.8 or
// more, then keeps the held pitch for doubtful frames. The result goes to m_fRegPitch; the record
// is a copy and stays unchanged.
void CVocalFeatureExtract::RegulatePitch(VocalFeature2 feat) {
    const float r = feat.fReliability, v = feat.fFrmEnv;
    m_fRegPitch = feat.fF0;
    if (r < 0.5f) m_fNoise = v * (1.0f - m_fNoiseSmooth) + m_fNoise * m_fNoiseSmooth;
    if (r >= 0.8f) {
        if (m_bFirstVoiced) {
            m_fVoiced = v;
            m_bFirstVoiced = 0;
        } else {
            m_fVoiced = v * (1.0f - m_fVoicedSmooth) + m_fVoiced * m_fVoicedSmooth;
        }
    } else if (m_fVoiced < m_fNoise) {
        m_fVoiced = m_fNoise;
    }
    // Ties the noise level to the singing: a voiced level of 8000 lifts it to at least 2000, so
    // the next test holds the pitch for envelopes under 2828.
    if (m_fNoise < 0.25f * m_fVoiced) m_fNoise = 0.25f * m_fVoiced;
    if (r < 0.5f || m_fNoise * 1.414f > v || (r < 0.8f && m_nVoicedRun < 3)) m_fRegPitch = m_fHeldPitch;
    // Updated after the test, so a frame between 0.5 and 0.8 passes only straight after 3 strong
    // ones; a second such frame finds the run at 0.
    m_nVoicedRun = r >= 0.8f ? m_nVoicedRun + 1 : 0;
    m_fHeldPitch = m_fRegPitch;
}

// Returns -1 when refused, 1 when this frame fills the macro block, else 0. specOut needs room for
// two frame lengths of floats, frameOut for one.
int CVocalFeatureExtract::GetVocFeat_RT(float* in, VocalFeature2& feat, float* specOut, float* frameOut) {
    if (!m_bValid || !in) return -1;
    PreProcessIndata(in, frameOut);
    if (specOut) {
        memcpy(specOut, m_pSpec, sizeof(float) * m_nFft);
        memcpy(specOut + m_nFft, m_pImag, sizeof(float) * m_nFft);
    }
    float f0 = m_fMin;
    m_pTracker->GetPitch(m_pSpec, f0);

    feat.fF0 = f0;
    feat.fReliability = GetReliablity(f0);
    feat.fFrmEnv = GetFrmEnv();
    float maxFlux = 0.0f;
    feat.fSpecEneFlux = GetSpecEneFlux(maxFlux);
    feat.fMaxSpecEneFlux = maxFlux;
    feat.fSpecCentre = GetSpecCentre();
    RegulatePitch(feat);

    m_pMacroFeat[m_nCursor++] = feat;
    if (++m_nFill < m_nMacroFrmNum) return 0;
    // The tracker completes its path on the same frame: both count frames from construction.
    for (int j = 0; j < m_nMacroFrmNum; ++j) m_pMacroFeat[j].fF0 = m_pTracker->m_pPathF0[j];
    // Only the stored records get the path pitch; feat keeps the single-frame estimate. The next
    // accepted frame overwrites the first record, so read the macro block before then.
    m_nFill = 0;
    m_nCursor = 0;
    return 1;
}
