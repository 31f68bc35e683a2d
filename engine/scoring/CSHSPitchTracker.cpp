#include "CSHSPitchTracker.h"

#include <math.h>
#include <new>
#include <string.h>

#include "DspRoutines.h"
#include "SessionGlobals.h"
#include "SvParams.h"

WorkMode g_workMode = {1, 0, 1, 9, 9, 3, 5};

namespace {

const float kMaxHarmonicHz = 1800.0f;   // harmonics above this carry little voice energy
const float kHarmonicDecay = 0.88f;     // weight of harmonic h is 0.88^h
const float kUnreliable = 0.5f;         // below: noise frame, pitch held
const float kReliable = 0.8f;           // at or above: voiced frame
const float kOctaveShare = 0.95f;       // octave-below band must score this share of the best
const int kOctaveJumpBands = 6;         // ... and the best must have jumped this many bands

int ArgMax(const float* v, int n) {
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] > v[best]) best = i;
    return best;
}

}  // namespace

CSHSPitchTracker::CSHSPitchTracker(WorkMode mode, int fs, float frameMs, float fullScale)
    : m_mode(mode), m_pMem(nullptr) {
    // A negative reach would leave a band with no predecessor to choose from.
    if (m_mode.nPathReach < 0) m_mode.nPathReach = 0;
    // The engine runs at 16 kHz (8 kHz possible); a non-positive rate cannot be analysed and
    // is taken as the engine rate rather than dividing by it.
    m_nFs = fs > 0 ? fs : 16000;
    m_nFft = (m_nFs > 8000 ? 512 : 256) << (mode.nDoubleFft ? 1 : 0);
    m_nHop = static_cast<int>(m_nFs * frameMs / 1000.0f + 0.5f);
    // A hop longer than the frame would leave no overlap to keep and overrun the frame.
    if (m_nHop < 1) m_nHop = 1;
    if (m_nHop > m_nFft) m_nHop = m_nFft;
    m_nOverlap = m_nFft - m_nHop;
    m_fBinsPerHz = static_cast<float>(m_nFft) / static_cast<float>(m_nFs);

    const bool highRes = g_bHighResPitch != 0;
    m_nPointsPerOctave = highRes ? 48 : 24;
    m_fF0 = g_fA4 * 0.25f / powf(2.0f, mode.nStartBelowA2 / 12.0f);
    const float ratio = powf(2.0f, 1.0f / m_nPointsPerOctave);
    m_nGrid = (mode.nSpanExtra + 48) * (highRes ? 4 : 2);
    while (m_nGrid > 1 && m_fF0 * powf(ratio, static_cast<float>(m_nGrid - 1)) > kMaxHarmonicHz) --m_nGrid;
    if (m_nGrid < 1) m_nGrid = 1;
    m_nHarmonics = static_cast<int>(kMaxHarmonicHz / m_fF0);
    if (m_nHarmonics < 1) m_nHarmonics = 1;

    // Band 0 reaches up to the centre of the FFT bin after f0's bin, where the spectrum first
    // resolves a new harmonic position; above it bands are m_nBandStep points wide.
    m_nBandStep = highRes ? 6 : 3;
    const float u = (static_cast<int>(m_fF0 * m_fBinsPerHz + 0.5f) + 1) / m_fBinsPerHz;
    int m = 0;
    while (m < m_nGrid && m_fF0 * powf(ratio, static_cast<float>(m)) <= u) ++m;
    if (m < 1) m = 1;
    m_nBands = m < m_nGrid ? (m_nGrid - m - 1) / m_nBandStep + 2 : 1;
    m_nBandFirstUpper = m - 1;

    m_nRelWin = static_cast<int>(m_nFs * 20 / 1000.0f + 0.5f);
    m_nRelStart = (m_nFft - m_nHop < m_nHop) ? 0 : m_nFft - 2 * m_nHop;
    m_fEnergyFloor = fullScale * 1e-5f;
    m_fAttack = expf(-1000.0f / (1.0f * m_nFs));    // 1 ms
    m_fRelease = expf(-1000.0f / (10.0f * m_nFs));  // 10 ms
    m_fLevelSmooth = 1.0f - frameMs / 2000.0f;

    m_fEnv = m_fPeak = m_fNoise = m_fVoiced = 0.0f;
    m_fLastPitch = m_fF0;
    m_nReliableRun = 10;

    MemoryAlloc();
    Reset();
}

CSHSPitchTracker::~CSHSPitchTracker() { delete[] m_pMem; }

bool CSHSPitchTracker::MemoryAlloc() {
    if (m_pMem) return true;
    const int N = m_nFft, B = m_nBands, K = m_nGrid;
    const size_t floats = size_t(m_nHarmonics) + 2 * K + 2 * kBatch + m_nOverlap + 3 * N + kBatch * N + 4 * B;
    const size_t ints = size_t(B) + kBatch * B + (kBatch + 1) * B + kBatch + 3 * B + kBatch;
    // float and int32 are both four bytes, so one zeroed block holds both kinds of arrays.
    m_pMem = new (std::nothrow) unsigned char[(floats + ints) * 4]();
    if (!m_pMem) return false;
    float* f = reinterpret_cast<float*>(m_pMem);
    m_pWeights = f; f += m_nHarmonics;
    m_pGrid = f; f += K;
    m_pScore = f; f += K;
    m_pRel = f; f += kBatch;
    m_pRevRel = f; f += kBatch;
    m_pHistory = f; f += m_nOverlap;
    m_pFrame = f; f += N;
    m_pSpectrum = f; f += N;
    m_pWindow = f; f += N;
    m_pBatchFrames = f; f += kBatch * N;
    m_pPrevVal = f; f += B;
    m_pBandMax = f; f += B;
    m_pLongScore = f; f += B;
    m_pTmpScore = f; f += B;
    int* i = reinterpret_cast<int*>(f);
    m_pShortBack = i; i += B;
    m_pLongBack = i; i += kBatch * B;
    m_pBandIdx = i; i += (kBatch + 1) * B;
    m_pRevIdx = i; i += kBatch;
    m_pBandBest = i; i += B;
    m_pPrevBest = i; i += B;
    m_pBandUpper = i; i += B;
    m_pChosen = i;
    return true;
}

void CSHSPitchTracker::Reset() {
    if (!m_pMem) return;
    m_nPos = 0;
    for (int h = 0; h < m_nHarmonics; ++h) m_pWeights[h] = powf(kHarmonicDecay, static_cast<float>(h));
    const float ratio = powf(2.0f, 1.0f / m_nPointsPerOctave);
    for (int k = 0; k < m_nGrid; ++k) m_pGrid[k] = m_fF0 * powf(ratio, static_cast<float>(k));
    memset(m_pHistory, 0, sizeof(float) * m_nOverlap);
    HammingWindow(m_pWindow, m_nFft);
    memset(m_pPrevVal, 0, sizeof(float) * m_nBands);
    memset(m_pLongScore, 0, sizeof(float) * m_nBands);

    for (int j = 0; j < m_nBands; ++j) {
        int upper = m_nBandFirstUpper + j * m_nBandStep;
        if (j == m_nBands - 1 || upper > m_nGrid - 1) upper = m_nGrid - 1;
        m_pBandUpper[j] = upper;
    }
    for (int j = 0; j < m_nBands; ++j) {
        const int lowerBound = j == 0 ? 0 : m_pBandUpper[j - 1];
        const int centre = (lowerBound + m_pBandUpper[j] + 1) / 2;
        m_pPrevBest[j] = centre;
        m_pBandIdx[j] = centre;
        m_pShortBack[j] = j;
        for (int q = 0; q < kBatch; ++q) m_pLongBack[q * m_nBands + j] = j;
    }
    m_bFirstBatch = true;
    m_nPrevFinalBand = 0;
}

int CSHSPitchTracker::ArgMaxInReach(const float* v, int j) const {
    int lo = j - m_mode.nPathReach, hi = j + m_mode.nPathReach;
    if (lo < 0) lo = 0;
    if (hi > m_nBands - 1) hi = m_nBands - 1;
    int best = lo;
    for (int k = lo + 1; k <= hi; ++k)
        if (v[k] > v[best]) best = k;
    return best;
}

void CSHSPitchTracker::ScoreGrid() {
    const float* mag = m_pFrame;
    const int lastBin = m_nFft / 2 - 1;  // interpolation reads bins g and g + 1 below N/2
    for (int k = 0; k < m_nGrid; ++k) {
        const float f = m_pGrid[k];
        int H = static_cast<int>(kMaxHarmonicHz / f);
        if (H > m_nHarmonics) H = m_nHarmonics;
        const float step = f * m_fBinsPerHz;
        float sum = 0.0f;
        for (int h = 1; h <= H; ++h) {
            const float x = h * step;
            const int g = static_cast<int>(x);
            if (g >= lastBin) break;
            const float frac = x - g;
            sum += m_pWeights[h - 1] * ((1.0f - frac) * mag[g] + frac * mag[g + 1]);
        }
        m_pScore[k] = sum;
    }
}

void CSHSPitchTracker::BandMaxima() {
    int lo = 0;
    for (int j = 0; j < m_nBands; ++j) {
        const int hi = m_pBandUpper[j];
        int best = lo;
        for (int k = lo + 1; k <= hi; ++k)
            if (m_pScore[k] > m_pScore[best]) best = k;
        m_pBandBest[j] = best;
        m_pBandMax[j] = m_pScore[best];
        lo = hi + 1;
    }
}

void CSHSPitchTracker::TrackPath_find(float* scores, float* observation, int* back) {
    if (!scores || !observation || !back) return;
    for (int j = 0; j < m_nBands; ++j) {
        const int k = ArgMaxInReach(scores, j);
        back[j] = k;
        m_pTmpScore[j] = scores[k] + observation[j];
    }
    memcpy(scores, m_pTmpScore, sizeof(float) * m_nBands);
}

void CSHSPitchTracker::LD_DP_Process(float* bandMaxima) {
    const int B = m_nBands;
    const int q = m_nPos;
    TrackPath_find(m_pLongScore, bandMaxima, m_pLongBack + q * B);
    memcpy(m_pBandIdx + (q + 1) * B, m_pBandBest, sizeof(int) * B);
    if (q != kBatch - 1) return;

    int a = ArgMax(m_pLongScore, B);
    // Mean grid index along the best path, over the frames the back pointers reach.
    int sum = 0;
    for (int row = kBatch - 1, c = a; row >= 0; --row) {
        c = m_pLongBack[row * B + c];
        sum += m_pBandIdx[row * B + c];
    }
    const int b = sum / kBatch;
    // A path above 4 x f0 whose octave below scores nearly as well is taken an octave down
    // when it got there by a sudden jump: sub-harmonic summation favours octave errors upward.
    if (b > 2 * m_nPointsPerOctave) {
        const int t = b - m_nPointsPerOctave;
        int j = 0;
        while (j < B && m_pBandUpper[j] < t) ++j;
        if (!m_bFirstBatch && j < B && m_pLongScore[j] > kOctaveShare * m_pLongScore[a] &&
            a - m_nPrevFinalBand > kOctaveJumpBands)
            a = j;
    }
    m_bFirstBatch = false;
    m_nPrevFinalBand = a;

    for (int slot = kBatch - 1, c = a; slot >= 0; --slot) {
        c = m_pLongBack[slot * B + c];
        m_pRevIdx[slot] = m_pBandIdx[slot * B + c];
    }
    // This frame starts the next batch.
    memcpy(m_pBandIdx, m_pBandBest, sizeof(int) * B);
    memcpy(m_pLongScore, bandMaxima, sizeof(float) * B);
}

int CSHSPitchTracker::ChooseFrame() {
    if (!m_mode.nShortPath) return m_pBandBest[ArgMax(m_pBandMax, m_nBands)];
    int winner = 0;
    float best = 0.0f;
    for (int j = 0; j < m_nBands; ++j) {
        const int k = ArgMaxInReach(m_pPrevVal, j);
        m_pShortBack[j] = k;
        const float v = m_pPrevVal[k] + m_pBandMax[j];
        if (j == 0 || v > best) {
            best = v;
            winner = j;
        }
    }
    const int chosen = m_pPrevBest[m_pShortBack[winner]];
    memcpy(m_pPrevVal, m_pBandMax, sizeof(float) * m_nBands);
    memcpy(m_pPrevBest, m_pBandBest, sizeof(int) * m_nBands);
    return chosen;
}

float CSHSPitchTracker::CalculateCorrelation(float* x, float* y, int n) {
    if (!x || !y || n <= 0) return 0.0f;
    float e1 = 0.0f, e2 = 0.0f, c = 0.0f;
    for (int i = 0; i < n; ++i) {
        e1 += x[i] * x[i];
        e2 += y[i] * y[i];
        c += x[i] * y[i];
    }
    const float d = sqrtf(e1 * e2);
    if (d < m_fEnergyFloor) return 0.0f;
    return c / d;
}

void CSHSPitchTracker::CheckReliability(float pitchHz, float& reliability, int slot) {
    reliability = 0.0f;
    if (!(pitchHz > 0.0f) || slot < 0 || slot >= kBatch) return;
    const int lag = static_cast<int>(m_nFs / pitchHz + 0.5f);
    // Only as many products as the frame holds after the window start and the lag: a long
    // period (a low pitch in a doubled frame) would otherwise read past the frame.
    int n = m_nFft - m_nRelStart - lag;
    if (n > m_nRelWin) n = m_nRelWin;
    if (n <= 0) return;
    float* x = Slot(slot) + m_nRelStart;
    reliability = CalculateCorrelation(x, x + lag, n);
}

void CSHSPitchTracker::RegulatePitch(float& pitch, float reliability, int slot) {
    const float* x = Slot(slot) + m_nRelStart;
    float peak = 0.0f;
    for (int i = 0; i < m_nHop; ++i) {
        const float a = fabsf(x[i]);
        const float c = a > m_fEnv ? m_fAttack : m_fRelease;
        m_fEnv = (1.0f - c) * a + c * m_fEnv;
        if (m_fEnv > peak) peak = m_fEnv;
    }
    m_fPeak = peak;

    const float s = m_fLevelSmooth;
    if (reliability < kUnreliable) m_fNoise = (1.0f - s) * peak + s * m_fNoise;
    if (reliability >= kReliable)
        m_fVoiced = (1.0f - s) * peak + s * m_fVoiced;
    else if (m_fNoise > m_fVoiced)
        m_fVoiced = m_fNoise;
    if (0.25f * m_fVoiced > m_fNoise) m_fNoise = 0.25f * m_fVoiced;

    // Hold the last pitch through noise, through frames drowned in the noise floor, and through
    // half-reliable frames that do not follow a reliable run.
    if (reliability < kUnreliable || 1.414f * m_fNoise > peak || (reliability < kReliable && m_nReliableRun <= 1))
        pitch = m_fLastPitch;
    m_nReliableRun = reliability > kReliable ? m_nReliableRun + 1 : 0;
    m_fLastPitch = pitch;
}

void CSHSPitchTracker::Analyse(float& pitchHz, float& reliability, bool silent) {
    BandMaxima();
    LD_DP_Process(m_pBandMax);
    const int chosen = ChooseFrame();
    float pitch = m_pGrid[chosen];
    m_pChosen[m_nPos] = chosen;

    float rel = 0.0f;
    if (!silent) {
        CheckReliability(pitch, rel, m_nPos);
        RegulatePitch(pitch, rel, m_nPos);
    }
    m_pRel[m_nPos] = rel;

    if (m_nPos == kBatch - 1) {
        for (int q = 0; q < kBatch; ++q) {
            if (m_pRevIdx[q] == m_pChosen[q])
                m_pRevRel[q] = m_pRel[q];
            else
                CheckReliability(m_pGrid[m_pRevIdx[q]], m_pRevRel[q], q);
        }
    }
    m_nPos = (m_nPos + 1) % kBatch;
    pitchHz = pitch;
    reliability = rel;
}

int CSHSPitchTracker::GetPitch(float* hop, float& pitchHz, float& reliability) {
    if (!m_pMem || !hop) {
        pitchHz = m_fLastPitch;
        reliability = 0.0f;
        return -1;
    }
    const int N = m_nFft;
    memcpy(m_pFrame, m_pHistory, sizeof(float) * m_nOverlap);
    memcpy(m_pFrame + m_nOverlap, hop, sizeof(float) * m_nHop);
    memcpy(m_pHistory, m_pFrame + m_nHop, sizeof(float) * m_nOverlap);

    const bool silent = g_bSilentBuffer != 0;
    if (silent) {
        memset(m_pFrame, 0, sizeof(float) * N);
        memset(m_pSpectrum, 0, sizeof(float) * N);
        memset(Slot(m_nPos), 0, sizeof(float) * N);
        memset(m_pScore, 0, sizeof(float) * m_nGrid);
    } else {
        memcpy(Slot(m_nPos), m_pFrame, sizeof(float) * N);
        for (int i = 0; i < N; ++i) m_pFrame[i] *= m_pWindow[i];
        RealCFFT(m_pFrame, m_pSpectrum, N);
        for (int k = 0; k < N / 2; ++k) m_pFrame[k] = sqrtf(m_pFrame[k] * m_pFrame[k] + m_pSpectrum[k] * m_pSpectrum[k]);
        ScoreGrid();
    }
    Analyse(pitchHz, reliability, silent);
    return 0;
}

int CSHSPitchTracker::GetPitch(float* /*hop*/, float* spectrum, float* frame, float& pitchHz, float& reliability) {
    if (!m_pMem || !spectrum || !frame) {
        pitchHz = m_fLastPitch;
        reliability = 0.0f;
        return -1;
    }
    const int N = m_nFft;
    memcpy(m_pFrame, spectrum, sizeof(float) * N);
    memcpy(m_pSpectrum, spectrum + N, sizeof(float) * N);
    memcpy(Slot(m_nPos), frame, sizeof(float) * N);
    ScoreGrid();
    Analyse(pitchHz, reliability, false);
    return 0;
}

int CSHSPitchTracker::GetLongDelayPitch(float* pitches, float* reliabilities) {
    if (!m_pMem || !pitches || !reliabilities) return 0;
    for (int q = 0; q < kBatch; ++q) {
        pitches[q] = m_pGrid[m_pRevIdx[q]];
        reliabilities[q] = m_pRevRel[q];
    }
    return kBatch;
}

void CSHSPitchTracker::GetRMSEnv(float& envelope, float& noiseFloor, float& voicedLevel) {
    envelope = m_fPeak;
    noiseFloor = m_fNoise;
    voicedLevel = m_fVoiced;
}
