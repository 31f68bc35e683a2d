/*
 * Feature frames collect in a fixed history while their spectral flux passes a smoothing window
 * that answers 8 frames late. After enough new input the flux peaks are found, bounded and
 * classified by envelope, reliability and spectral centre, and a pause is sought to cut at; a full
 * history is cut by force. The block's peaks are then grouped into zones and moved to absolute
 * frames in place. Used frames leave the history only at the next call, because the handed-out
 * block points into these same buffers.
 */
#include "CVocalBlkSplit.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {
const float kVoicedRel = 0.6f;      // a frame above this counts toward a voiced run
const float kBreakRel = 0.3f;       // a frame below this ends the voiced part of a peak
const float kHighCentreHz = 4500.0f;
const float kLowCentreHz = 2000.0f;
const int kMaxBlockMs = 100000;

int MinInt(int a, int b) { return a < b ? a : b; }
int MaxInt(int a, int b) { return a > b ? a : b; }
}  // namespace

CVocalBlkSplit::CVocalBlkSplit(int frameMs, int maxBlockMs, int minBlockMs, int minPauseMs, float fullScale)
    : m_nFrameMs(frameMs > 0 ? frameMs : 16),
      m_fFullScale(fullScale),
      m_fMinFluxRatio(0.72f),
      m_fReplaceRatio(8.0f),
      m_pFeat(nullptr),
      m_pFlux(nullptr),
      m_pPeak(nullptr),
      m_pZone(nullptr) {
    m_nCapacity = (MinInt(maxBlockMs, kMaxBlockMs) + 2000) / m_nFrameMs;
    m_nStartDelay = (minBlockMs + 2000) / m_nFrameMs;
    m_nMinBlock = minBlockMs / m_nFrameMs;
    m_nStep = 2000 / m_nFrameMs;
    m_nMinPause = minPauseMs / m_nFrameMs;
    // Gives 120 / 16 + 1 = 8 frames. Listed peaks lie at least this far apart, so 625 positions
    // need at most 625 / 8 + 1 = 79 entries; zones never outnumber peaks and share that limit.
    m_nPeakSpacing = 120 / m_nFrameMs + 1;
    // The history must hold the smoothing delay and room to search behind it.
    if (m_nCapacity < 4 * kTaps) m_nCapacity = 4 * kTaps;
    if (m_nStartDelay > m_nCapacity) m_nStartDelay = m_nCapacity;
    m_nPeakCap = m_nCapacity / m_nPeakSpacing + 1;
    m_fMinAmp = fullScale * 0.01f;
    // The smoothing window sums to kHalf, so a steady flux comes out 8 times larger: 0.0025 on the
    // raw flux becomes 0.02 here.
    m_fMinPeakFlux = kHalf * 0.01f / 4.0f;
    MemAllocate();
    Reset();
}

CVocalBlkSplit::~CVocalBlkSplit() {
    delete[] m_pFeat;
    delete[] m_pFlux;
    delete[] m_pPeak;
    delete[] m_pZone;
}

// A failed allocation leaves its pointer null, and VocalBlkProcess then returns 0 without storing
// anything.
bool CVocalBlkSplit::MemAllocate() {
    if (!m_pFeat) m_pFeat = new (std::nothrow) VocalFeature2[m_nCapacity]();
    if (!m_pFlux) m_pFlux = new (std::nothrow) float[m_nCapacity]();
    if (!m_pPeak) m_pPeak = new (std::nothrow) VocalPeakInfo[m_nPeakCap]();
    if (!m_pZone) m_pZone = new (std::nothrow) VocalZoneInfo[m_nPeakCap]();
    return m_pFeat && m_pFlux && m_pPeak && m_pZone;
}

void CVocalBlkSplit::Reset() {
    if (m_pFeat) memset(m_pFeat, 0, sizeof(VocalFeature2) * m_nCapacity);
    if (m_pFlux) memset(m_pFlux, 0, sizeof(float) * m_nCapacity);
    if (m_pPeak) memset(m_pPeak, 0, sizeof(VocalPeakInfo) * m_nPeakCap);
    if (m_pZone) memset(m_pZone, 0, sizeof(VocalZoneInfo) * m_nPeakCap);
    memset(m_fLine, 0, sizeof(m_fLine));
    // Raised cosine: 0 at both ends, 1 at the middle tap. The output at position i therefore
    // describes the frame fed 8 positions earlier, which is why Env, Rel and Centre subtract
    // kHalf.
    for (int i = 0; i < kTaps; ++i) m_fWin[i] = (1.0f - cosf(i * static_cast<float>(M_PI) / kHalf)) * 0.5f;
    m_nHistLen = 0;
    m_nHistOffset = 0;
    m_nDiscard = 0;
    m_bBlockOut = 0;
    m_nPeakNum = 0;
    m_nKeptPeaks = 0;
    m_nNewPeakStart = 0;
    m_nBlkEndPeak = 0;
    // Positions below kHalf have no history record behind them, so no search may start earlier.
    m_nSrchStart = kHalf;
    m_nLastPeakPos = 0;
    m_fLastPeakVal = 0.0f;
}

// Moves two thresholds together: a = 0.1 at full scale 32768 gives an envelope floor of 3276.8 and
// a smoothed-flux floor of 8 * 0.1 / 4 = 0.2.
void CVocalBlkSplit::SetMinAmp(float a) {
    if (a < 0.01f) a = 0.01f;
    if (a > 0.1f) a = 0.1f;
    m_fMinAmp = m_fFullScale * a;
    m_fMinPeakFlux = kHalf * a * 0.25f;
}

void CVocalBlkSplit::SetMinFluxRatio(float r) {
    if (r < 0.5f) r = 0.5f;
    if (r > 2.0f) r = 2.0f;
    m_fMinFluxRatio = r;
}

// The delay line is not touched when history is discarded, so the smoothing runs on across block
// boundaries.
float CVocalBlkSplit::FluxFilter(float flux) {
    m_fLine[kTaps - 1] = flux;
    float s = 0.0f;
    for (int i = 0; i < kTaps; ++i) s += m_fLine[i] * m_fWin[i];
    memmove(m_fLine, m_fLine + 1, sizeof(float) * (kTaps - 1));
    return s;
}

// Appends peaks to those already listed and leaves m_nNewPeakStart at the first entry the later
// steps must fill in. The loop ends at m_nHistLen - 2 because the test reads the next position.
void CVocalBlkSplit::FindFluxPeak() {
    int lastPos = m_nLastPeakPos;
    float lastVal = m_fLastPeakVal;
    m_nNewPeakStart = m_nPeakNum;
    const float* s = m_pFlux;
    for (int i = m_nSrchStart + 1; i <= m_nHistLen - 2; ++i) {
        // Strict on the left and loose on the right, so a plateau yields its first frame: 1, 3, 3,
        // 2 gives the first 3.
        if (!(s[i - 1] < s[i] && s[i] >= s[i + 1] && s[i] > m_fMinPeakFlux)) continue;
        if (m_nPeakNum > 0 && i - lastPos < m_nPeakSpacing) {
            // Two onsets this close are one: keep the later only when it is far stronger.
            if (s[i] > m_fReplaceRatio * lastVal) {
                VocalPeakInfo& p = m_pPeak[m_nPeakNum - 1];
                memset(&p, 0, sizeof(p));
                p.nPeakFrm = i;
                p.fPeakFlux = s[i];
                // The overwritten entry has lost its bounds and classes. If it came from an
                // earlier analysis, the new range must reach back to it.
                if (m_nPeakNum - 1 < m_nNewPeakStart) m_nNewPeakStart = m_nPeakNum - 1;
                lastPos = i;
                lastVal = s[i];
            }
            continue;
        }
        if (m_nPeakNum >= m_nPeakCap) break;  // list full: later peaks wait for the next block
        VocalPeakInfo& p = m_pPeak[m_nPeakNum++];
        memset(&p, 0, sizeof(p));
        p.nPeakFrm = i;
        p.fPeakFlux = s[i];
        lastPos = i;
        lastVal = s[i];
    }
}

// Valleys are measured from the last kept peak, not from the direct neighbour, so they fall or
// stay level along the new peaks. CalPeakUVType compares them with the peak flux.
void CVocalBlkSplit::SrchMinMaxEnvFlux() {
    const int b = m_nKeptPeaks > 0 ? m_pPeak[m_nKeptPeaks - 1].nPeakFrm : kHalf;
    for (int i = m_nNewPeakStart; i < m_nPeakNum; ++i) {
        VocalPeakInfo& p = m_pPeak[i];
        float v = p.fPeakFlux;
        for (int k = b + 1; k < p.nPeakFrm; ++k)
            if (m_pFlux[k] < v) v = m_pFlux[k];
        p.fValleyFlux = v;
    }
}

// Takes both bounds from the point where the envelope drops under a quarter of the peak's mean.
// The last peak has the end of the history as its neighbour, so its right bound is provisional
// until more input arrives.
void CVocalBlkSplit::SrchLRBound_Rough() {
    const int envSpan = 300 / m_nFrameMs;
    const int boundSpan = 200 / m_nFrameMs;
    for (int i = m_nNewPeakStart; i < m_nPeakNum; ++i) {
        VocalPeakInfo& pk = m_pPeak[i];
        const int p = pk.nPeakFrm;
        const int next = i + 1 < m_nPeakNum ? m_pPeak[i + 1].nPeakFrm : m_nHistLen;
        const int prev = i > 0 ? m_pPeak[i - 1].nPeakFrm : kHalf;
        const int L = MinInt(envSpan, next - p - 1);
        float sum = 0.0f;
        for (int k = 0; k < L; ++k) sum += Env(p + k);
        pk.fPeakEnv = L > 0 ? sum / L : 0.0f;  // no frame before the next peak: mean 0
        const float quarter = pk.fPeakEnv / 4.0f;

        pk.nLeftFrm = p - 1;
        // Looks back over fewer than 12 frames at 16 ms and stops short of the previous peak. If
        // the envelope stays up, the bound remains p - 1.
        const int leftSpan = MinInt(boundSpan, p - prev);
        for (int k = 0; k < leftSpan; ++k)
            if (Env(p - k) < quarter) {
                pk.nLeftFrm = p - k;
                break;
            }
        // Keeps neighbours from overlapping; for the first new peak this also trims a kept one.
        if (i > 0 && pk.nLeftFrm < m_pPeak[i - 1].nRightFrm) m_pPeak[i - 1].nRightFrm = pk.nLeftFrm;

        // The search for the drop starts 12 frames after the peak, or halfway to a closer
        // neighbour: peaks at 100 and 110 start it at 105, and without a drop the bound is 109.
        const int k0 = p + MinInt(boundSpan, (next - p) / 2);
        pk.nRightFrm = k0 >= next - 1 ? k0 : next - 1;
        for (int k = k0; k < next - 1; ++k)
            if (Env(k) < quarter) {
                pk.nRightFrm = k;
                break;
            }
    }
}

// Needs bounds and valleys. Voicing and unvoiced kind come first, then means over the whole list,
// kept peaks included, then the onset kind, which depends on those means. May shorten the list,
// even to nothing.
void CVocalBlkSplit::CalPeakUVType() {
    const int run = 50 / m_nFrameMs;
    const int centreSpan = 200 / m_nFrameMs;
    for (int i = m_nNewPeakStart; i < m_nPeakNum; ++i) {
        VocalPeakInfo& pk = m_pPeak[i];
        pk.nVoiced = 0;
        int count = 0;
        for (int k = pk.nLeftFrm; k < pk.nRightFrm; ++k) {
            // One frame at 0.6 or below restarts the count, so voicing takes 3 frames in a row at
            // 16 ms. Once found, it lasts until reliability falls below 0.3, so a dip to 0.4 does
            // not end it.
            count = Rel(k) > kVoicedRel ? count + 1 : 0;
            if (count >= run) {
                pk.nVoiced = 1;
                pk.nVoicedStart = k - run;
                pk.nVoicedEnd = pk.nRightFrm;
                for (int e = k; e < pk.nRightFrm; ++e)
                    if (Rel(e) < kBreakRel) {
                        pk.nVoicedEnd = e;
                        break;
                    }
                pk.nUVType = 9;
                break;
            }
        }
        if (pk.nVoiced) continue;
        if (pk.fPeakEnv <= m_fMinAmp / 2.0f) {
            pk.nUVType = 0;
            continue;
        }
        // Weighting by envelope lets the loud frames decide the centre. The sum also ends with the
        // first frame at or below a quarter of the mean envelope.
        const int end = MinInt(pk.nPeakFrm + centreSpan, pk.nRightFrm);
        float we = 0.0f, wc = 0.0f;
        for (int k = pk.nPeakFrm; k < end; ++k) {
            const float e = Env(k);
            we += e;
            wc += e * Centre(k);
            if (e <= pk.fPeakEnv / 4.0f) break;
        }
        // Without envelope to weight the centre there is nothing to classify: a quiet peak.
        if (we <= 0.0f) {
            pk.nUVType = 0;
            continue;
        }
        const float c = wc / we;
        pk.nUVType = c > kHighCentreHz ? 2 : (c < kLowCentreHz ? 3 : 1);
    }

    // Whole-list statistics.
    float envSum = 0.0f, fluxSum = 0.0f;
    int voiced = 0;
    for (int i = 0; i < m_nPeakNum; ++i) {
        VocalPeakInfo& pk = m_pPeak[i];
        // Demoted before the sums, or quiet peaks would pull both means down.
        if (pk.nVoiced && pk.fPeakEnv < m_fMinAmp) {
            pk.nVoiced = 0;
            pk.nUVType = 0;
        }
        if (pk.nVoiced) {
            envSum += pk.fPeakEnv;
            fluxSum += pk.fPeakFlux;
            ++voiced;
        }
    }
    // Without voiced peaks, full scale stands in, so only an envelope above a third of full scale
    // passes the em / 3 test.
    const float em = voiced ? envSum / voiced : m_fFullScale;
    const float fm = voiced ? fluxSum / voiced : 0.0f;
    // A loud mid-band peak running straight into the next becomes type 3. Counts then accepts it,
    // and RegulatePZVR can draw it into the zone of a voiced peak that follows.
    for (int i = m_nNewPeakStart; i + 1 < m_nPeakNum; ++i) {
        VocalPeakInfo& pk = m_pPeak[i];
        if (pk.nUVType == 1 && pk.nRightFrm == m_pPeak[i + 1].nLeftFrm && pk.fPeakEnv > em / 3.0f) pk.nUVType = 3;
    }

    for (int i = m_nNewPeakStart; i < m_nPeakNum; ++i) {
        VocalPeakInfo& pk = m_pPeak[i];
        if (Env(pk.nLeftFrm) <= pk.fPeakEnv / 4.0f) {
            pk.nOnsetType = 3;
        } else if (!pk.nVoiced) {
            pk.nOnsetType = 1;
        } else {
            // Frames before the history's first record have no features.
            int from = (i > 0 ? m_pPeak[i - 1].nRightFrm : kHalf) - 3;
            if (from < kHalf) from = kHalf;
            bool broken = false;
            for (int k = from; k <= pk.nPeakFrm; ++k)
                if (Rel(k) <= kBreakRel) {
                    broken = true;
                    break;
                }
            // A break in reliability needs only half the mean flux for type 2. Otherwise type 1
            // takes the full mean, or by default 0.72 of it together with more than 8 times the
            // valley. The rest are type 0, which RegulatePZVR joins to the preceding voiced peak's
            // zone.
            if (broken && pk.fPeakFlux >= fm / 2.0f)
                pk.nOnsetType = 2;
            else if (pk.fPeakFlux >= fm ||
                     (pk.fPeakFlux >= m_fMinFluxRatio * fm && pk.fPeakFlux > m_fReplaceRatio * pk.fValleyFlux))
                pk.nOnsetType = 1;
            else
                pk.nOnsetType = 0;
        }
    }

    while (m_nPeakNum > 0 && !m_pPeak[m_nPeakNum - 1].nVoiced) --m_nPeakNum;
    // The list now ends in a voiced peak or is empty, and neither index may point past it. When
    // FindCurrBlk0 finds no block it searches again from before that peak, so the dropped ones can
    // reappear.
    if (m_nKeptPeaks > m_nPeakNum) m_nKeptPeaks = m_nPeakNum;
    if (m_nNewPeakStart > m_nPeakNum) m_nNewPeakStart = m_nPeakNum;
}

void CVocalBlkSplit::AnaFluxPeakZone() {
    SrchMinMaxEnvFlux();
    SrchLRBound_Rough();
    CalPeakUVType();
}

void CVocalBlkSplit::Analyse() {
    FindFluxPeak();
    AnaFluxPeakZone();
}

void CVocalBlkSplit::SetLastPeakFromList() {
    if (m_nPeakNum > 0) {
        m_nLastPeakPos = m_pPeak[m_nPeakNum - 1].nPeakFrm;
        m_fLastPeakVal = m_pPeak[m_nPeakNum - 1].fPeakFlux;
    } else {
        m_nLastPeakPos = 0;
        m_fLastPeakVal = 0.0f;
    }
}

// Cuts at the first long enough pause that follows m_nMinBlock frames counted from the first
// voiced peak. The pause must be closed by a later peak, so silence at the end of the history does
// not cut.
int CVocalBlkSplit::FindCurrBlk0() {
    int i0 = -1;
    for (int i = 0; i < m_nPeakNum; ++i)
        if (m_pPeak[i].nVoiced) {
            i0 = i;
            break;
        }
    if (i0 >= 0 && i0 < m_nPeakNum - 1) {
        int prev = i0;
        for (int j = i0 + 1; j < m_nPeakNum; ++j) {
            // Quiet and mid-band unvoiced peaks do not close a pause; the gap is measured across
            // them.
            if (!Counts(j)) continue;
            const int gap = m_pPeak[j].nLeftFrm - m_pPeak[prev].nRightFrm;
            if (gap >= m_nMinPause && m_pPeak[i0].nLeftFrm + m_nMinBlock <= m_pPeak[j - 1].nRightFrm) {
                m_nBlkEndPeak = j;
                // Leaves the next peak's left bound at position 17, which is kHalf plus the 9
                // positions the new search starts ahead of it. A bound at 300 gives a discard of
                // 283.
                m_nDiscard = MaxInt(0, m_pPeak[j].nLeftFrm - m_nPeakSpacing - 1 - kHalf);
                return 1;
            }
            prev = j;
        }
    }
    // No block yet: the last peak may still grow; search again from just before it.
    if (m_nPeakNum > 0) {
        const int left = m_pPeak[m_nPeakNum - 1].nLeftFrm;
        --m_nPeakNum;
        m_nSrchStart = MaxInt(left - (m_nPeakSpacing + 1), kHalf);
        if (m_nKeptPeaks > m_nPeakNum) m_nKeptPeaks = m_nPeakNum;
    }
    // Spacing must be measured from the peak that is now last, not from the one just removed.
    SetLastPeakFromList();
    return 0;
}

// Always produces a cut, since the history has no room left: the widest gap that leaves a block of
// m_nMinBlock frames, or the last peak when no place qualifies.
int CVocalBlkSplit::FindCurrBlk1() {
    if (m_nPeakNum < 2) {
        m_nBlkEndPeak = m_nPeakNum;
        m_nDiscard = MaxInt(0, m_nHistLen - kHalf);
        return 1;
    }
    int best = -1, bestGap = 0, prev = 0;
    for (int j = 1; j < m_nPeakNum; ++j) {
        int gap = 0;
        if (Counts(j)) {
            gap = m_pPeak[j].nLeftFrm - m_pPeak[prev].nRightFrm;
            prev = j;
        }
        // A later gap wins a tie, which makes the block longer. Peaks that do not count carry gap
        // 0, so they lose to any real pause.
        if (m_pPeak[0].nLeftFrm + m_nMinBlock <= m_pPeak[j - 1].nRightFrm && (best < 0 || gap >= bestGap)) {
            best = j;
            bestGap = gap;
        }
    }
    if (best < 0) {
        best = m_nPeakNum - 1;
        bestGap = 0;
    }
    const VocalPeakInfo& last = m_pPeak[m_nPeakNum - 1];
    // The stretch after the last peak competes too. If it is wider than the best gap, this block
    // takes all the peaks and none is carried over.
    if (m_nHistLen - last.nRightFrm > bestGap && last.nVoiced) {
        m_nBlkEndPeak = m_nPeakNum;
        m_nDiscard = MaxInt(0, last.nRightFrm);
    } else {
        m_nBlkEndPeak = best;
        m_nDiscard = MaxInt(0, m_pPeak[best].nLeftFrm - m_nPeakSpacing - 1 - kHalf);
    }
    return 1;
}

void CVocalBlkSplit::WriteSmoothedFlux() {
    // Undoes the smoothing delay: record 100 gets the flux of position 108. The last 8 records
    // keep their old value because their centred flux has not arrived yet.
    for (int k = 0; k + kHalf < m_nHistLen; ++k) m_pFeat[k].fMaxSpecEneFlux = m_pFlux[k + kHalf];
}

// Carries out the discard chosen by the last analysis and moves the peaks after the cut to the
// front. Records and flux shift by the same d, which keeps the 8-frame offset between them. The
// pointers of the previous block are stale afterwards.
void CVocalBlkSplit::HistoryBuffProcess() {
    const int d = MinInt(MaxInt(m_nDiscard, 0), m_nHistLen);
    if (d > 0) {
        memmove(m_pFeat, m_pFeat + d, sizeof(VocalFeature2) * (m_nHistLen - d));
        memmove(m_pFlux, m_pFlux + d, sizeof(float) * (m_nHistLen - d));
        m_nHistLen -= d;
        m_nHistOffset += d;
    }
    m_nDiscard = 0;

    const int end = m_nBlkEndPeak;
    if (end < m_nPeakNum) {
        const VocalPeakInfo endPeak = m_pPeak[end];
        // Only the peak after the cut is left. Its right bound depended on where the history
        // ended, so it is forgotten and searched for again from before its left bound.
        if (end == m_nPeakNum - 1) {
            m_nPeakNum = 0;
            m_nSrchStart = MaxInt(endPeak.nLeftFrm - d - (m_nPeakSpacing + 1), kHalf);
            m_nLastPeakPos = endPeak.nPeakFrm - d - m_nPeakSpacing;
            if (m_nLastPeakPos < 0) {
                m_nLastPeakPos = 0;
                m_fLastPeakVal = 0.0f;
            } else {
                m_fLastPeakVal = m_pFlux[m_nLastPeakPos];
            }
        } else {
            // The peaks after the block stay, except the last one found, which is found again.
            const int keep = m_nPeakNum - 1 - end;
            memmove(m_pPeak, m_pPeak + end, sizeof(VocalPeakInfo) * keep);
            // RegulatePZVR made only the block's own peaks absolute; the ones moved here are still
            // history positions, so subtracting d is enough.
            for (int i = 0; i < keep; ++i) {
                VocalPeakInfo& p = m_pPeak[i];
                p.nPeakFrm -= d;
                p.nLeftFrm -= d;
                p.nRightFrm -= d;
                p.nVoicedStart -= d;
                p.nVoicedEnd -= d;
            }
            m_nPeakNum = keep;
            m_nLastPeakPos = m_pPeak[keep - 1].nPeakFrm;
            m_fLastPeakVal = m_pPeak[keep - 1].fPeakFlux;
            m_nSrchStart = MaxInt(m_pPeak[keep - 1].nRightFrm - 1, kHalf);
        }
    } else {
        m_nPeakNum = 0;
        m_nSrchStart = kHalf;
        m_nLastPeakPos = 0;
        m_fLastPeakVal = m_nHistLen > 0 ? m_pFlux[0] : 0.0f;
    }
    // The next valley search starts from the last of these.
    m_nKeptPeaks = m_nPeakNum;
    m_nBlkEndPeak = 0;
}

int CVocalBlkSplit::VocalBlkProcess(VocalFeature2 feat) {
    if (!m_pFeat || !m_pFlux || !m_pPeak || !m_pZone) return 0;
    // Must come before the new frame is stored, as it frees the room and shifts the positions.
    if (m_bBlockOut) {
        HistoryBuffProcess();
        m_bBlockOut = 0;
    }
    // A full history is always cut; should a cut leave it full, the oldest frame gives way.
    if (m_nHistLen >= m_nCapacity) {
        m_nDiscard = 1;
        m_nBlkEndPeak = 0;
        HistoryBuffProcess();
    }
    m_pFeat[m_nHistLen] = feat;
    m_pFlux[m_nHistLen] = FluxFilter(feat.fMaxSpecEneFlux);
    ++m_nHistLen;

    if (m_nHistLen < m_nStartDelay) return 0;
    // Waits for 125 positions beyond the search start unless the history is full. An undecided
    // analysis moves that start to just before the last peak, so a recent peak delays the next
    // run.
    if (m_nHistLen < m_nSrchStart + m_nStep && m_nHistLen < m_nCapacity) return 0;

    Analyse();
    int ret = 0;
    // This case and the next return 0 yet set m_bBlockOut: frames are dropped at the next call
    // without a block being reported. The 8 frames kept are those whose centred flux is still to
    // come.
    if (m_nPeakNum == 0) {
        m_nBlkEndPeak = 0;
        m_nDiscard = MaxInt(0, m_nHistLen - kHalf);
        m_bBlockOut = 1;
    } else if (m_pPeak[0].nPeakFrm > m_nStep) {
        // Nothing sung for a long stretch: drop it, keeping a little before the first peak.
        m_nBlkEndPeak = 0;
        // A first peak at 200 drops 200 - 31 = 169 frames and lands at position 31.
        m_nDiscard = m_pPeak[0].nPeakFrm - m_nStep / 4;
        m_bBlockOut = 1;
    } else if (m_nHistLen < m_nCapacity) {
        ret = FindCurrBlk0();
        m_bBlockOut = ret;
    } else {
        ret = FindCurrBlk1();
        m_bBlockOut = 1;
    }
    if (m_bBlockOut) WriteSmoothedFlux();
    return ret;
}

// Groups the block's peaks into zones, then makes those peaks absolute in place. The shift is
// added on every run, so a block can be fetched only once.
void CVocalBlkSplit::RegulatePZVR(Vocal_BlkInfo& blk) {
    const int shift = m_nHistOffset - kHalf;  // history position -> absolute frame
    const int n = MinInt(m_nBlkEndPeak, m_nPeakNum);
    int zones = 0, prevLast = -1;
    for (int v = 0; v < n;) {
        if (!m_pPeak[v].nVoiced) {
            ++v;
            continue;
        }
        // A zone takes in unvoiced peaks of type 2 or 3 directly before its first voiced one and
        // runs on through voiced continuations. Peaks of unvoiced type 2, then voiced with onset
        // types 3, 0 and 1, give zones 0..2 and 3..3.
        int first = v;
        while (first - 1 > prevLast && !m_pPeak[first - 1].nVoiced && m_pPeak[first - 1].nUVType > 1) --first;
        int last = v;
        while (last + 1 < n && m_pPeak[last + 1].nVoiced && m_pPeak[last + 1].nOnsetType == 0) ++last;
        VocalZoneInfo& z = m_pZone[zones++];
        z.nStartFrm = m_pPeak[first].nLeftFrm + shift;
        z.nEndFrm = m_pPeak[last].nRightFrm + shift;
        z.nType = 9;
        z.nOnsetType = m_pPeak[v].nOnsetType;
        z.nFirstPeak = static_cast<int16_t>(first);
        z.nLastPeak = static_cast<int16_t>(last);
        z.nVoicedPeak = static_cast<int16_t>(v);
        prevLast = last;
        v = last + 1;
    }
    // Peak n belongs to the next block and stays a history position, so the shift is added to this
    // copy alone.
    const int nextStart = n < m_nPeakNum ? m_pPeak[n].nLeftFrm + shift : m_nHistOffset + m_nCapacity;
    for (int i = 0; i < n; ++i) {
        VocalPeakInfo& p = m_pPeak[i];
        p.nPeakFrm += shift;
        p.nLeftFrm += shift;
        p.nRightFrm += shift;
        p.nVoicedStart += shift;
        p.nVoicedEnd += shift;
    }
    blk.nFrmOffset = m_nHistOffset;
    blk.pZone = m_pZone;
    blk.nZoneNum = zones;
    blk.nNextStart = nextStart;
    blk.pFeat = m_pFeat;
    // Counted from the history's first record, not from the first zone: offset 1000 and a last end
    // of 1300 give 301.
    blk.nBlkLen = zones > 0 ? m_pZone[zones - 1].nEndFrm - m_nHistOffset + 1 : 0;
    blk.pPeak = m_pPeak;
    blk.nPeakNum = n;
}

void CVocalBlkSplit::GetBlkRgInfo(Vocal_BlkInfo& blk) {
    memset(&blk, 0, sizeof(blk));
    if (!m_pFeat) return;
    RegulatePZVR(blk);
}

// Takes all remaining peaks without asking for a pause or a minimum length. A pending discard is
// done first, or frames of the block already handed out would come back.
void CVocalBlkSplit::GetLastBlkRgInfo(Vocal_BlkInfo& blk) {
    memset(&blk, 0, sizeof(blk));
    if (!m_pFeat) return;
    if (m_bBlockOut) {
        HistoryBuffProcess();
        m_bBlockOut = 0;
    }
    // With 8 frames or fewer, no position has a record behind it.
    if (m_nHistLen > kHalf) Analyse();
    m_nBlkEndPeak = m_nPeakNum;
    WriteSmoothedFlux();
    RegulatePZVR(blk);
    // Nothing follows: the next call, if any, starts from an empty history.
    m_nDiscard = m_nHistLen;
    m_bBlockOut = 1;
}
