/*
 * Turns one magnitude spectrum per call into a pitch. GetPitch scores the candidates, DP_Forward
 * reduces them to one value per group and adds it to the best neighbouring path cost, and
 * DP_BackTrack files the step or, on a batch's last frame, walks the back pointers to fill
 * m_pPathF0. That order is fixed, because the score buffer is reused for the previous costs during
 * the step. The grid is set at construction, where the groups are counted before allocation since
 * the table sizes depend on them.
 */
#include "CFdPitchTracker.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {
const float kMaxHarmonicHz = 1500.0f;
const float kQuarterTone = 1.0293022f;  // 2^(1/24)
// The decay keeps a candidate an octave too low from tying with the true one: a lone 400 Hz
// partial of magnitude 1 gives 1.0 to candidate 400 (first harmonic) but 0.88 to candidate 200
// (second).
const float kHarmonicDecay = 0.88f;
const int kMinHalvePeriod = 100;        // frames; keeps the accumulated costs bounded
}  // namespace

CFdPitchTracker::CFdPitchTracker(int fs, int N, float fmin, int semitones, int batchFrames)
    : m_pPathF0(nullptr),
      m_bValid(1),
      m_nFs(fs),
      m_nFft(N),
      m_fMaxHarmHz(kMaxHarmonicHz),
      m_fMin(fmin),
      m_fRatio(kQuarterTone),
      m_nHalfWidth(1),
      m_pFloatBlock(nullptr),
      m_pShortBlock(nullptr),
      m_nFrameCount(0),
      m_nWriteIdx(0),
      m_bPathReady(0) {
    // A tracker needs a rate, a transform and a positive lowest frequency to build its grid.
    if (fs <= 0 || N < 4 || !(fmin > 0.0f) || semitones < 1) {
        // The negated test on fmin also rejects NaN. Nothing is allocated on this path, so the
        // pointers in the destructor are still null.
        m_bValid = 0;
        m_nCand = m_nHarm = m_nGroups = m_nBatch = m_nRows = m_nHalvePeriod = 0;
        m_fBinsPerHz = 0.0f;
        return;
    }
    m_fBinsPerHz = static_cast<float>(N) / static_cast<float>(fs);
    // Two quarter tones per semitone; the loop below then drops candidates above 1500 Hz, which
    // would have no harmonic left to sum.
    m_nCand = 2 * semitones;
    while (m_nCand > 1 && m_fMin * powf(m_fRatio, static_cast<float>(m_nCand - 1)) > m_fMaxHarmHz) --m_nCand;
    m_nHarm = static_cast<int>(m_fMaxHarmHz / m_fMin);
    if (m_nHarm < 1) m_nHarm = 1;
    m_nBatch = batchFrames < 1 ? 1 : batchFrames;
    m_nRows = m_nBatch > 1 ? m_nBatch - 1 : 1;
    m_nHalvePeriod = m_nBatch > kMinHalvePeriod ? m_nBatch : kMinHalvePeriod;
    m_nGroups = CountGroups(nullptr);
    if (!MemoryAlloc()) {
        m_bValid = 0;
        return;
    }
    Reset();
}

CFdPitchTracker::~CFdPitchTracker() {
    delete[] m_pFloatBlock;
    delete[] m_pShortBlock;
    delete[] m_pPathF0;
}

// Groups end wherever a candidate passes the next bin frequency above the current one; when
// `bound` is given the boundaries are stored. Returns the group count.
int CFdPitchTracker::CountGroups(short* bound) const {
    // With N / fs = 0.064 and fmin 80 Hz, c starts at 6 and d at 93.75 Hz. Candidate 6 (95.1 Hz)
    // is the first above d, so group 0 ends at candidate 5 and d moves on to 109.4 Hz. Where a
    // quarter tone spans several bins, c skips them all, so no group is ever empty.
    int c = static_cast<int>(m_fMin * m_fBinsPerHz + 0.5f) + 1;
    float d = c / m_fBinsPerHz;
    int groups = 0;
    if (bound) bound[0] = 0;
    for (int j = 1; j < m_nCand; ++j) {
        const float fj = m_fMin * powf(m_fRatio, static_cast<float>(j));
        if (d < fj) {
            if (bound) bound[groups + 1] = static_cast<short>(j - 1);
            ++groups;
            while (c / m_fBinsPerHz < fj) ++c;
            d = c / m_fBinsPerHz;
        }
    }
    if (bound) bound[groups + 1] = static_cast<short>(m_nCand - 1);
    return groups + 1;
}

bool CFdPitchTracker::MemoryAlloc() {
    if (m_pFloatBlock) return true;
    const int G = m_nGroups;
    m_pFloatBlock = new (std::nothrow) float[m_nHarm + 2 * m_nCand + 2 * G]();
    // Holds G + 1 boundaries, two history tables of rows x G and the G current back pointers,
    // carved up below in that order; a new table must be added to both the size and the carving.
    m_pShortBlock = new (std::nothrow) short[(G + 1) + 2 * m_nRows * G + G]();
    m_pPathF0 = new (std::nothrow) float[m_nBatch]();
    if (!m_pFloatBlock || !m_pShortBlock || !m_pPathF0) return false;
    m_pWeights = m_pFloatBlock;
    m_pFreq = m_pWeights + m_nHarm;
    m_pScore = m_pFreq + m_nCand;
    m_pGroupBest = m_pScore + m_nCand;
    m_pCost = m_pGroupBest + G;
    m_pBound = m_pShortBlock;
    m_pBestCand = m_pBound + G + 1;
    m_pBackPtr = m_pBestCand + m_nRows * G;
    m_pCurBack = m_pBackPtr + m_nRows * G;
    return true;
}

void CFdPitchTracker::Reset() {
    if (!m_bValid) return;
    for (int h = 0; h < m_nHarm; ++h) m_pWeights[h] = powf(kHarmonicDecay, static_cast<float>(h));
    for (int j = 0; j < m_nCand; ++j) m_pFreq[j] = m_fMin * powf(m_fRatio, static_cast<float>(j));
    // The boundaries must be in place before ResetDP, which copies them into the history rows.
    CountGroups(m_pBound);
    ResetDP();
}

int CFdPitchTracker::ResetDP() {
    if (!m_bValid) return -1;
    m_nFrameCount = 0;
    m_nWriteIdx = 0;
    m_bPathReady = 0;
    for (int g = 0; g < m_nGroups; ++g) {
        m_pCost[g] = 0.0f;
        m_pCurBack[g] = static_cast<short>(g);
        for (int r = 0; r < m_nRows; ++r) {
            m_pBestCand[r * m_nGroups + g] = m_pBound[g + 1];
            m_pBackPtr[r * m_nGroups + g] = static_cast<short>(g);
        }
    }
    return 0;
}

void CFdPitchTracker::TrackPath_find(float* cost, float* add, short* backPtr) {
    if (!m_bValid || !cost || !add || !backPtr) return;
    // Updating in place would let a group see its neighbour's new cost and move twice in one
    // frame. Costs {1, 5, 2} with add {1, 0, 3} become {6, 5, 8}, all three pointing back to group
    // 1. Neither cost nor add may be the score buffer, which is overwritten here.
    float* prev = m_pScore;  // G <= C, so the score buffer holds the previous costs
    memcpy(prev, cost, sizeof(float) * m_nGroups);
    for (int g = 0; g < m_nGroups; ++g) {
        const int lo = g - m_nHalfWidth < 0 ? 0 : g - m_nHalfWidth;
        const int hi = g + m_nHalfWidth > m_nGroups - 1 ? m_nGroups - 1 : g + m_nHalfWidth;
        int best = lo;
        for (int k = lo + 1; k <= hi; ++k)
            if (prev[k] > prev[best]) best = k;
        backPtr[g] = static_cast<short>(best);
        cost[g] = prev[best] + add[g];
    }
}

int CFdPitchTracker::DP_Forward() {
    // Best candidate per group into row 0; an all-zero group keeps its first candidate.
    for (int g = 0; g < m_nGroups; ++g) {
        // b[0] is 0 rather than an end, so the general formula would skip candidate 0.
        const int first = g == 0 ? 0 : m_pBound[g] + 1;
        int bestIdx = first;
        float best = 0.0f;
        for (int j = first; j <= m_pBound[g + 1]; ++j)
            if (m_pScore[j] > best) {
                best = m_pScore[j];
                bestIdx = j;
            }
        m_pBestCand[g] = static_cast<short>(bestIdx);
        m_pGroupBest[g] = best;
    }
    TrackPath_find(m_pCost, m_pGroupBest, m_pCurBack);
    int gBest = 0;
    for (int g = 1; g < m_nGroups; ++g)
        if (m_pCost[g] > m_pCost[gBest]) gBest = g;
    return gBest;
}

int CFdPitchTracker::DP_BackTrack(int group) {
    if (!m_bValid || group < 0 || group >= m_nGroups) return 0;
    // The write index stays 0, so the pitch GetPitch has just stored is already the whole path.
    if (m_nBatch == 1) return 1;  // every frame is a batch of its own
    const int G = m_nGroups;
    if (m_nWriteIdx < m_nBatch - 1) {
        memcpy(m_pBestCand + m_nWriteIdx * G, m_pBestCand, sizeof(short) * G);
        memcpy(m_pBackPtr + m_nWriteIdx * G, m_pCurBack, sizeof(short) * G);
        ++m_nWriteIdx;
        return 0;
    }
    // The last frame's pitch was stored by GetPitch, so the walk starts one frame earlier, in the
    // group this pointer names. Accumulated costs are not cleared afterwards, so the next batch
    // continues from them.
    int p = m_pCurBack[group];
    for (int t = m_nBatch - 2; t >= 0; --t) {
        m_pPathF0[t] = m_pFreq[m_pBestCand[t * G + p]];
        p = m_pBackPtr[t * G + p];
    }
    m_nWriteIdx = 0;
    return 1;
}

int CFdPitchTracker::GetPitch(float* mag, float& f0) {
    if (!m_bValid || !mag) {
        f0 = m_fMin;
        return 0;
    }
    const int lastBin = m_nFft / 2;
    int best = 0;
    for (int j = 0; j < m_nCand; ++j) {
        // Harmonics stop at 1500 Hz: 15 of them for a 100 Hz candidate, 3 for 400 Hz.
        int n = static_cast<int>(m_fMaxHarmHz / m_pFreq[j]);
        if (n > m_nHarm) n = m_nHarm;
        const float step = m_pFreq[j] * m_fBinsPerHz;
        float s = 0.0f;
        for (int h = 1; h <= n; ++h) {
            const int bin = static_cast<int>(h * step + 0.5f);
            if (bin > lastBin) break;
            s += m_pWeights[h - 1] * mag[bin];
        }
        m_pScore[j] = s;
        if (s > m_pScore[best]) best = j;
    }
    f0 = m_pFreq[best];

    const int g = DP_Forward();
    f0 = m_pFreq[m_pBestCand[g]];
    // Must precede DP_BackTrack, which moves or resets the write index. It also overwrites the
    // previous batch's path from its first entry, so m_pPathF0 has to be read before the next
    // call.
    m_pPathF0[m_nWriteIdx] = f0;
    m_bPathReady = DP_BackTrack(g);

    if (++m_nFrameCount >= m_nHalvePeriod) {
        // Scaling all costs alike keeps their ranking while halving the weight of the past against
        // new frames.
        for (int k = 0; k < m_nGroups; ++k) m_pCost[k] *= 0.5f;
        m_nFrameCount = 0;
    }
    return m_bPathReady;
}
