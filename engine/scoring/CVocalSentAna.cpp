#include "CVocalSentAna.h"

#include <math.h>
#include <string.h>

#include <new>

namespace {
const float kMissing = 32767.0f;     // cost of a neighbour outside the matrix
const float kWordAmp = 0.5f;         // half height of a word's reference bump
const float kOutsideCost = 2.0f;     // a lag that reaches past the sung curve
const float kLagWeight = 0.6f;       // cost of the full +-30 frame lag
const float kQuietRel = 0.6f;        // below: the frame is not sung
const int kMaxWeight = 20;           // the delay estimate remembers at most this many words

inline int MinInt(int a, int b) { return a < b ? a : b; }
inline int MaxInt(int a, int b) { return a > b ? a : b; }
}  // namespace

CVocalSentAna::CVocalSentAna(RefLyricInfo* lyr, int count, int frameMs, int maxDelayMs,
                             float fullScale, int useKind0)
    : m_pLyr(lyr),
      m_nCount(lyr && count > 0 ? count : 0),
      m_nFrameMs(frameMs > 0 ? frameMs : 16),
      m_fFullScale(fullScale),
      m_fW0(useKind0 ? 0.25f : 0.0f),
      m_nLongest(1),
      m_nSentCount(0),
      m_nMaxEntries(1),
      m_pZoneAna(nullptr),
      m_pFeat(nullptr),
      m_pFlux(nullptr),
      m_pRefCurve(nullptr),
      m_pSungCurve(nullptr),
      m_pZone(nullptr),
      m_pCost(nullptr),
      m_pChoice(nullptr),
      m_pPathRow(nullptr),
      m_pPathCol(nullptr),
      m_nPathCap(0),
      m_pOnset(nullptr) {
    m_nMaxDelay = maxDelayMs / m_nFrameMs + 1;
    m_nMinDelay = -160 / m_nFrameMs;
    m_nPreRoll = 300 / m_nFrameMs;
    m_nMargin = (maxDelayMs + 500) / m_nFrameMs;

    // Walk the sentences once, as VocalSentProcess will, to size the buffers.
    if (m_nCount > 0) {
        int first = 0, sep = FindSeparator(1);
        for (;;) {
            ++m_nSentCount;
            const int frames = static_cast<int>(Time(sep)) / m_nFrameMs - static_cast<int>(Time(first)) / m_nFrameMs;
            m_nLongest = MaxInt(m_nLongest, frames + 1);
            m_nMaxEntries = MaxInt(m_nMaxEntries, sep - first + 1);
            if (sep >= m_nCount - 1) break;
            const int next = FindSeparator(sep + 2);
            first = sep + 1;
            sep = next;
        }
    }
    m_nBufLen = m_nLongest + m_nMargin + m_nPreRoll;
    m_nZoneCap = m_nBufLen / 6 + 1;

    for (int i = 0; i < kTaps; ++i)
        m_fWin[i] = static_cast<float>((1.0 - cos(i * M_PI / kHalfSmooth)) * 0.5);

    m_pZoneAna = new (std::nothrow) CFluxPeakZoneAna(6, 0.01f, fullScale * 0.01f, m_nFrameMs);
    if (!m_pZoneAna || !MemAllocate()) {
        MemFree();
        m_nCount = 0;
    }
    Reset();
}

CVocalSentAna::~CVocalSentAna() { MemFree(); }

bool CVocalSentAna::MemAllocate() {
    const size_t n = static_cast<size_t>(m_nBufLen);
    m_nPathCap = m_nBufLen + kCols + 1;
    m_pFeat = new (std::nothrow) VocalFeature2[n];
    m_pFlux = new (std::nothrow) float[n];
    m_pRefCurve = new (std::nothrow) float[n];
    m_pSungCurve = new (std::nothrow) float[n];
    m_pZone = new (std::nothrow) FluxPeakZoneInfo[m_nZoneCap];
    m_pCost = new (std::nothrow) float[n * kCols];
    m_pChoice = new (std::nothrow) int16_t[n * kCols];
    m_pPathRow = new (std::nothrow) int16_t[m_nPathCap];
    m_pPathCol = new (std::nothrow) int16_t[m_nPathCap];
    m_pOnset = new (std::nothrow) int32_t[2 * m_nMaxEntries];
    return m_pFeat && m_pFlux && m_pRefCurve && m_pSungCurve && m_pZone && m_pCost && m_pChoice &&
           m_pPathRow && m_pPathCol && m_pOnset;
}

void CVocalSentAna::MemFree() {
    delete m_pZoneAna;
    delete[] m_pFeat;
    delete[] m_pFlux;
    delete[] m_pRefCurve;
    delete[] m_pSungCurve;
    delete[] m_pZone;
    delete[] m_pCost;
    delete[] m_pChoice;
    delete[] m_pPathRow;
    delete[] m_pPathCol;
    delete[] m_pOnset;
    m_pZoneAna = nullptr;
    m_pFeat = nullptr;
    m_pFlux = m_pRefCurve = m_pSungCurve = m_pCost = nullptr;
    m_pZone = nullptr;
    m_pChoice = m_pPathRow = m_pPathCol = nullptr;
    m_pOnset = nullptr;
}

int CVocalSentAna::FindSeparator(int from) const {
    for (int k = from; k < m_nCount - 1; ++k)
        if (Kind(k) == kLyricKindSeparator) return k;
    return m_nCount - 1;
}

void CVocalSentAna::SetSentence(int first, int sep) {
    m_nFirst = first;
    m_nSep = sep;
    m_nStartFrm = static_cast<int>(Time(first)) / m_nFrameMs;
    m_nEndFrm = static_cast<int>(Time(sep)) / m_nFrameMs;
    if (sep >= m_nCount - 1) {
        m_nTailEnd = m_nEndFrm + 1000 / m_nFrameMs;
    } else {
        const int gap = static_cast<int>(Time(sep + 1)) - static_cast<int>(Time(sep));
        m_nTailEnd = m_nEndFrm + MinInt(gap, 2000) / m_nFrameMs;
    }
    m_nWinStart = m_nStartFrm - m_nPreRoll;
}

void CVocalSentAna::Reset() {
    m_nFrameCnt = 0;
    m_nSentIdx = 0;
    m_nBuffered = 0;
    m_nBufFirst = 0;
    m_fDelay = static_cast<float>(m_nMaxDelay / 2);
    m_nDelayWeight = 0;
    m_nGroupDelay = static_cast<int>(m_fDelay);
    m_nZoneNum = 0;
    m_nSungLen = 0;
    m_nRows = 0;
    m_nPathLen = 0;
    m_fZoneFlux = 0.0f;
    m_fZoneEnv = 0.0f;
    for (int i = 0; i < kTaps; ++i) m_fLine[i] = 0.0f;
    if (m_nCount <= 0) {
        // Nothing to align: the aligner is finished from the start.
        m_nFirst = m_nSep = m_nStartFrm = m_nEndFrm = m_nTailEnd = m_nWinStart = 0;
        m_nState = 2;
        return;
    }
    memset(m_pFlux, 0, sizeof(float) * m_nBufLen);
    memset(m_pRefCurve, 0, sizeof(float) * m_nBufLen);
    memset(m_pSungCurve, 0, sizeof(float) * m_nBufLen);
    memset(m_pOnset, 0, sizeof(int32_t) * 2 * m_nMaxEntries);
    SetSentence(0, FindSeparator(1));
    m_nState = 0;
}

float CVocalSentAna::FluxFilter(float flux) {
    for (int i = 0; i + 1 < kTaps; ++i) m_fLine[i] = m_fLine[i + 1];
    m_fLine[kTaps - 1] = flux;
    float sum = 0.0f;
    for (int i = 0; i < kTaps; ++i) sum += m_fWin[i] * m_fLine[i];
    return sum;
}

int CVocalSentAna::VocalSentProcess(VocalFeature2 feat) {
    if (m_nState == 2) return -1;
    const float smoothed = FluxFilter(feat.fMaxSpecEneFlux);
    ++m_nFrameCnt;

    if (m_nState == 1) {
        // The next sentence; the frames of its window that are already buffered move to the front.
        const int first = m_nSep + 1;
        SetSentence(first, FindSeparator(m_nSep + 2));
        ++m_nSentIdx;
        const int drop = m_nWinStart - m_nBufFirst;
        if (drop >= m_nBuffered) {
            m_nBuffered = 0;
        } else if (drop > 0) {
            memmove(m_pFeat, m_pFeat + drop, sizeof(VocalFeature2) * (m_nBuffered - drop));
            memmove(m_pFlux, m_pFlux + drop, sizeof(float) * (m_nBuffered - drop));
            m_nBuffered -= drop;
            m_nBufFirst += drop;
        }
        m_nState = 0;
    }

    // A sentence whose analysis frame has already passed never fills past the buffer.
    if (m_nFrameCnt >= m_nWinStart && m_nBuffered < m_nBufLen) {
        if (m_nBuffered == 0) m_nBufFirst = m_nFrameCnt;
        m_pFeat[m_nBuffered] = feat;
        m_pFlux[m_nBuffered] = smoothed;
        ++m_nBuffered;
    }

    if (m_nFrameCnt == m_nEndFrm - 1 + m_nMargin) {
        SentenceAna();
        m_nState = m_nSep >= m_nCount - 1 ? 2 : 1;
        return m_nSentIdx;
    }
    return -1;
}

void CVocalSentAna::CalSentStdRegFluxVector() {
    const int len = MinInt(MaxInt(m_nEndFrm - m_nStartFrm + m_nMargin, 0), m_nBufLen);
    for (int k = 0; k < len; ++k) m_pRefCurve[k] = 0.0f;
    const int M = kBump;
    for (int j = m_nFirst; j <= m_nSep; ++j) {
        float a;
        if (Kind(j) == kLyricKindWord)
            a = kWordAmp;
        else if (Kind(j) == 0)
            a = kWordAmp * m_fW0;
        else
            continue;
        if (a == 0.0f) continue;
        const int f = static_cast<int>(Time(j)) / m_nFrameMs - m_nStartFrm;
        // Raised-cosine rise over M frames to 2a, then a slower fall over 2M frames.
        for (int k = 0; k <= M; ++k) {
            const int p = f + k;
            if (p >= 0 && p < len) m_pRefCurve[p] += static_cast<float>((1.0 - cos(k * M_PI / M)) * a);
        }
        for (int p = f + M + 1; p <= f + 3 * M - 1; ++p)
            if (p >= 0 && p < len)
                m_pRefCurve[p] += static_cast<float>((cos((p - f - M) * M_PI / (2 * M)) + 1.0) * a);
    }
}

void CVocalSentAna::EstimateGroupDelay() {
    int words = 0;
    for (int j = m_nFirst; j <= m_nSep; ++j)
        if (Kind(j) == kLyricKindWord) ++words;
    if (words > 4) {
        const int len = MinInt(MaxInt(m_nEndFrm - m_nStartFrm + m_nMargin, 0), m_nBufLen);
        int best = m_nMinDelay;
        float bestC = 0.0f;
        for (int d = m_nMinDelay; d < m_nMaxDelay; ++d) {
            // The lags reach past the frames buffered so far; those read as silence.
            float c = 0.0f;
            for (int k = 0; k < len; ++k) c += m_pRefCurve[k] * Sung(k + m_nPreRoll + d);
            if (c > bestC) {
                bestC = c;
                best = d;
            }
        }
        m_fDelay = (best * words + m_fDelay * m_nDelayWeight) / static_cast<float>(m_nDelayWeight + words);
        m_nDelayWeight = MinInt(m_nDelayWeight + words, kMaxWeight);
    }
    m_nGroupDelay = static_cast<int>(m_fDelay);
}

void CVocalSentAna::DP_SentenceMatch() {
    const int rows = m_nRows;
    const int G = m_nGroupDelay;
    for (int t = 0; t < rows; ++t)
        for (int c = 0; c < kCols; ++c) {
            const int k = t + G + m_nPreRoll + (c - kLagHalf);
            float cost;
            if (k < 0 || k >= m_nSungLen)
                cost = kOutsideCost;
            else
                cost = fabsf(static_cast<float>(c - kLagHalf)) * kLagWeight / kLagHalf +
                       fabsf(m_pRefCurve[t] - m_pSungCurve[k]);
            Cost(t, c) = cost;
            Choice(t, c) = 0;
        }
    // The path must start at row 0 with no lag; the lag can open by one column per row.
    const float blocked = static_cast<float>(rows);
    for (int t = 0; t < MinInt(rows, kLagHalf); ++t)
        for (int c = 0; c <= kLagHalf - 1 - t; ++c) Cost(t, c) = blocked;
    for (int c = kLagHalf + 1; c < kCols; ++c) Cost(0, c) = blocked;
}

int CVocalSentAna::MinOf3Path(float* three) {
    if (three[0] <= three[1]) return three[2] < three[0] ? 2 : 0;
    return three[2] < three[1] ? 2 : 1;
}

void CVocalSentAna::DP_Reg() {
    const int rows = m_nRows;
    for (int t = 1; t < rows; ++t) {
        const int lo = t < kLagHalf ? kLagHalf - t : 0;
        for (int l = lo; l < kCols; ++l) {
            float three[3] = {Cost(t - 1, l), l > 0 ? Cost(t, l - 1) : kMissing,
                              l + 1 < kCols ? Cost(t - 1, l + 1) : kMissing};
            const int k = MinOf3Path(three);
            Choice(t, l) = static_cast<int16_t>(k);
            Cost(t, l) += three[k];
        }
    }
    // Trace back from the last row at zero lag.
    m_nPathLen = 0;
    if (rows <= 0) return;
    int r = rows - 1, c = kLagHalf;
    m_pPathRow[m_nPathLen] = static_cast<int16_t>(r);
    m_pPathCol[m_nPathLen++] = static_cast<int16_t>(c);
    while (r > 0 && c > 0 && m_nPathLen < m_nPathCap) {
        const int k = Choice(r, c);
        if (k == 1) {
            --c;
        } else if (k == 0) {
            --r;
        } else {
            if (c + 1 >= kCols) break;
            --r;
            ++c;
        }
        m_pPathRow[m_nPathLen] = static_cast<int16_t>(r);
        m_pPathCol[m_nPathLen++] = static_cast<int16_t>(c);
    }
}

void CVocalSentAna::SentenceAna() {
    const int P = m_nPreRoll;
    m_nRows = MinInt(m_nEndFrm - m_nStartFrm, m_nBufLen);

    // 1. Zones over the buffered frames, the smoothed flux moved back by the filter delay.
    m_nZoneNum = 0;
    const int n = m_nBuffered - 5;
    if (n > 0) m_pZoneAna->GetFluxPeakZone(m_pZone, m_nZoneNum, m_pFlux + kHalfSmooth, m_pFeat, n);
    m_fZoneFlux = m_pZoneAna->MeanPeakFlux();
    m_fZoneEnv = m_pZoneAna->MeanVoicedEnv();

    // 2. Reference onset curve of the sentence's words.
    CalSentStdRegFluxVector();

    // 3. Sung curve: the flux weighted per zone, so that weak or unvoiced zones count less.
    m_nSungLen = MaxInt(m_nBuffered - kHalfSmooth, 0);
    float largest = 0.0f;
    for (int z = 0; z < m_nZoneNum; ++z) largest = fmaxf(largest, m_pZone[z].fPeakFlux);
    const float g = 1.0f / fmaxf(0.1f, largest);
    int x0 = 0;
    float y0 = g;
    for (int z = 0; z <= m_nZoneNum; ++z) {
        int x1;
        float y1;
        if (z < m_nZoneNum) {
            x1 = m_pZone[z].nPeakFrm;
            y1 = m_pZone[z].fVoicing / fmaxf(m_pZone[z].fPeakFlux, m_fZoneFlux);
        } else {
            x1 = m_nSungLen;
            y1 = g;
        }
        for (int k = MaxInt(x0, 0); k < MinInt(x1, m_nSungLen); ++k) {
            const float w = y0 + (y1 - y0) * static_cast<float>(k - x0) / static_cast<float>(x1 - x0);
            m_pSungCurve[k] = m_pFlux[k + kHalfSmooth] * w;
        }
        if (x1 > x0) {
            x0 = x1;
            y0 = y1;
        }
    }

    // 4. Group delay.
    EstimateGroupDelay();
    const int G = m_nGroupDelay;

    // 5, 6. Alignment path.
    m_nPathLen = 0;
    if (m_nRows > 0) {
        DP_SentenceMatch();
        DP_Reg();
    }

    // 7. Each entry's onset is where the path first comes below its reference frame.
    const int nEntries = m_nSep - m_nFirst;
    int p = 0;
    for (int j = m_nSep; j > m_nFirst; --j) {
        const int ref = static_cast<int>(Time(j)) / m_nFrameMs - m_nStartFrm;
        const int limit = ref + kBump;
        while (p < m_nPathLen && m_pPathRow[p] >= limit) ++p;
        int onset;
        if (p < m_nPathLen)
            onset = m_pPathRow[p] + m_pPathCol[p] + P + G - kLagHalf;
        else if (m_nPathLen > 0)
            // The path ended at the lag edge above this entry: its last point is the nearest.
            onset = m_pPathRow[m_nPathLen - 1] + m_pPathCol[m_nPathLen - 1] + P + G - kLagHalf;
        else
            // No path (an empty sentence): the reference time moved by the group delay.
            onset = ref + P + G;
        OnsetRef(j - m_nFirst) = onset;
    }
    OnsetRef(0) = P + G;
    OnsetRef(nEntries) = P + G + (m_nEndFrm - m_nStartFrm);
}

void CVocalSentAna::GetSentencInfo(Stru_SentenceInfo& info) {
    const int GP = m_nGroupDelay + m_nPreRoll;
    int i0 = 0;
    for (int k = 0; k + 1 < m_nZoneNum; ++k)
        if (m_pZone[k].nStartFrm < GP && GP <= m_pZone[k + 1].nStartFrm) {
            i0 = k;
            break;
        }
    int e = m_nPreRoll + (m_nTailEnd - m_nStartFrm) + m_nGroupDelay;
    int zones = m_nZoneNum - i0;
    for (int k = m_nZoneNum - 1; k >= 1; --k)
        if (m_pZone[k - 1].nEndFrm < e && e <= m_pZone[k].nEndFrm) {
            e = m_pZone[k].nEndFrm;
            zones = k - i0;
            break;
        }

    info.nFirstEntry = m_nFirst;
    info.nSepEntry = m_nSep;
    info.pLyric = m_pLyr;
    info.pOnset = m_pOnset;
    info.nWinStart = m_nWinStart;
    info.nMatchEnd = e;
    info.pFeat = m_pFeat;
    info.pFlux = m_pFlux ? m_pFlux + kHalfSmooth : nullptr;
    info.pZone = m_pZone ? m_pZone + i0 : nullptr;
    info.nZoneNum = MaxInt(zones, 0);
    if (m_nCount > 0) MatchLrcPZInfo(info);
}

bool CVocalSentAna::Quiet(int frame, float envLimit) const {
    if (frame < 0 || frame >= m_nBuffered) return false;
    return m_pFeat[frame].fReliability < kQuietRel || m_pFeat[frame].fFrmEnv <= envLimit;
}

void CVocalSentAna::MatchLrcPZInfo(Stru_SentenceInfo& info) {
    int32_t* on = info.pOnset;
    const int last = info.nSepEntry - info.nFirstEntry;
    const FluxPeakZoneInfo* z = info.pZone;
    const int nz = info.nZoneNum;
    if (!on || last < 1) return;

    // (a) The first word starts at the first zone, or at the next one when the first is
    // hardly voiced and the path put the word past the middle of the two.
    if (z && nz >= 2) {
        int c = z[0].nStartFrm;
        if (on[0] > (z[0].nStartFrm + z[1].nStartFrm) / 2 && z[0].fVoicing < 0.2f) c = z[1].nStartFrm;
        if (c < on[2]) on[0] = c;
    }
    // (b) The separator moves back to the end of the last zone when that lies between the
    // last word's onset and the separator's.
    if (z && nz >= 1) {
        const int eLast = z[nz - 1].nEndFrm;
        if (on[2 * (last - 1)] < eLast && eLast < on[2 * last]) on[2 * last] = eLast;
    }
    // (c) A pause starts where the voice stops, and the word after it where it resumes.
    const float envLimit = 0.1f * m_fZoneEnv;
    for (int j = info.nFirstEntry + 1; j < info.nSepEntry; ++j) {
        if (LyricKind(info.pLyric[j]) != kLyricKindPause) continue;
        const int i = j - info.nFirstEntry;
        int a = on[2 * i];
        int b = on[2 * (i + 1)];
        for (int f = a; f < b; ++f)
            if (Quiet(f, envLimit)) {
                a = f;
                on[2 * i] = a;
                break;
            }
        bool found = false;
        if (b != a)
            for (int f = b; f >= a + 1; --f)
                if (Quiet(f, envLimit)) {
                    b = f;
                    found = true;
                    break;
                }
        on[2 * (i + 1)] = found ? b : a + 1;
    }
}
