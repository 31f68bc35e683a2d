/*
 * Finds the sung onset frame of each note in a block of singing. EvaluateBlk first refines the
 * running delay between score and voice, then uses it to decide which notes belong to the block,
 * and finally aligns the note frames with the sung frames by dynamic programming over a narrow
 * band of lags. The path through that band gives the onsets. The delay, its weight and the note
 * cursor carry over from block to block, so blocks must come in time order until Reset starts a
 * new take.
 */
#include "CVocalBlkEvaluate.h"
#include "LagPathDp.h"

#include <math.h>
#include <new>
#include <string.h>

#include "SvParams.h"

namespace {
const int kMaxDelayMs = 500;
const int kMaxBlockMs = 100000;
const int kMaxWeight = 20;            // zones; older blocks keep a share of the estimate
const int kMinNotesForDelay = 5;
const int kMinZonesForDelay = 4;
const float kSemitonesPerNeper = 17.312339782714844f;  // 12 / ln 2
const float kReliable = 0.6f;
const float kUnreliableCost = 12.0f;
const float kMissingLeft = 32767.0f;     // stand-ins for neighbours outside the matrix
const float kMissingUpRight = 32768.0f;

int MinInt(int a, int b) { return a < b ? a : b; }
int MaxInt(int a, int b) { return a > b ? a : b; }
}  // namespace

CVocalBlkEvaluate::CVocalBlkEvaluate(NoteInfo* notes, int noteCount, int maxDelayMs, int frameMs, int maxBlockMs)
    : m_pNotes(notes),
      m_nNotes(notes && noteCount > 0 ? noteCount : 0),
      m_nFrameMs(frameMs > 0 ? frameMs : 16),
      m_pOnset(nullptr),
      m_pStart(nullptr),
      m_pType(nullptr),
      m_pOnsetList(nullptr),
      m_pRef(nullptr),
      m_pFlux(nullptr),
      m_pSemi(nullptr),
      m_pRel(nullptr),
      m_pCost(nullptr),
      m_pChoice(nullptr),
      m_pPathRow(nullptr),
      m_pPathCol(nullptr) {
    m_nMaxDelay = MinInt(MaxInt(maxDelayMs, 0), kMaxDelayMs) / m_nFrameMs + 1;
    m_nCapacity = (MinInt(maxBlockMs, kMaxBlockMs) + 2000) / m_nFrameMs;
    if (m_nCapacity < 2 * kCols) m_nCapacity = 2 * kCols;
    m_nSegLen = 160 / m_nFrameMs;
    if (m_nSegLen < 1) m_nSegLen = 1;
    m_nSegCount = m_nCapacity / m_nSegLen + (m_nCapacity % m_nSegLen ? 1 : 0);
    for (int i = 0; i < 15; ++i) m_fTaper[i] = (1.0f + cosf(i * static_cast<float>(M_PI) / 15.0f)) * 0.5f;

    const int notesAlloc = m_nNotes > 0 ? m_nNotes : 1;
    // A block's zones and sung frames lie within the splitter's history, which holds at most
    // capacity frames; the delay curves reach D frames further.
    const int span = m_nCapacity + m_nMaxDelay + 2;
    // A path step to the previous row may also move one column right, which a later step left can
    // undo. That allows about two points per row plus the width of the band, which this size
    // covers.
    m_nPathCap = 2 * m_nCapacity + 2 * kCols;
    m_pOnset = new (std::nothrow) int32_t[notesAlloc]();
    m_pStart = new (std::nothrow) int32_t[notesAlloc]();
    m_pType = new (std::nothrow) int8_t[notesAlloc]();
    m_pOnsetList = new (std::nothrow) int32_t[m_nCapacity]();
    m_pRef = new (std::nothrow) float[span]();
    m_pFlux = new (std::nothrow) float[span]();
    m_pSemi = new (std::nothrow) float[m_nCapacity + 2]();
    m_pRel = new (std::nothrow) float[m_nCapacity + 2]();
    m_pCost = new (std::nothrow) float[m_nCapacity * kCols]();
    m_pChoice = new (std::nothrow) int16_t[m_nCapacity * kCols]();
    m_pPathRow = new (std::nothrow) int16_t[m_nPathCap]();
    m_pPathCol = new (std::nothrow) int16_t[m_nPathCap]();
    for (int k = 0; k < m_nNotes; ++k) {
        m_pStart[k] = static_cast<int32_t>((NoteStart(notes[k]) + m_nFrameMs / 2) / m_nFrameMs);
        m_pType[k] = static_cast<int8_t>(NoteType(notes[k]));
    }
    Reset();
}

CVocalBlkEvaluate::~CVocalBlkEvaluate() {
    delete[] m_pOnset;
    delete[] m_pStart;
    delete[] m_pType;
    delete[] m_pOnsetList;
    delete[] m_pRef;
    delete[] m_pFlux;
    delete[] m_pSemi;
    delete[] m_pRel;
    delete[] m_pCost;
    delete[] m_pChoice;
    delete[] m_pPathRow;
    delete[] m_pPathCol;
}

void CVocalBlkEvaluate::Reset() {
    if (m_pOnset) memset(m_pOnset, 0, sizeof(int32_t) * (m_nNotes > 0 ? m_nNotes : 1));
    // Half the largest delay is only a starting guess. With weight 0 it drops out of the first
    // successful estimate, which becomes (d * zones + 0) / zones = d.
    m_nDelay = m_nMaxDelay / 2;
    m_nDelayWeight = 0;
    m_nCursor = 0;
    m_nFirst = m_nLast = -1;
    m_fPenalty = 1.0f;
    m_fPitchOffset = 0.0f;
    m_nOnsetNum = 0;
    m_nPathLen = 0;
    m_nSearchLen = 0;
    m_nRows = m_nSung = 0;
}

int CVocalBlkEvaluate::Delay_Srch_Max(float* ref, float* flux, int n) {
    if (!ref || !flux || n <= 0) return 0;
    int best = 0;
    float bestC = 0.0f;
    for (int d = 0; d < n; ++d) {
        float c = 0.0f;
        // ref starts n frames before flux, so ref[n - d + m] is the score frame d frames earlier
        // than sung frame m. The strict comparison below keeps the smallest delay on a tie, and 0
        // when no product sum is positive. m_nSearchLen must be set beforehand.
        for (int m = 0; m < m_nSearchLen; ++m) c += flux[m] * ref[n - d + m];
        if (c > bestC) {
            bestC = c;
            best = d;
        }
    }
    return best;
}

int CVocalBlkEvaluate::EstimateDelay(Vocal_BlkInfo& blk) {
    const int zones = blk.nZoneNum;
    // Too few zones say too little about the timing, so the previous delay stays in force; the
    // later early returns do the same.
    if (zones < kMinZonesForDelay || !blk.pZone || !blk.pFeat || m_nNotes == 0) return m_nDelay;
    const int D = m_nMaxDelay;
    const int a = blk.pZone[0].nStartFrm;
    const int lo = a - D;
    const int hi = blk.pZone[zones - 1].nEndFrm;
    const int W = hi - lo;
    if (W < D || W + 1 > m_nCapacity + D + 2) return m_nDelay;

    int i0 = -1, i1 = -1;
    for (int k = 0; k < m_nNotes; ++k)
        if (StartOf(k) >= lo && TypeOf(k) > 0) {
            i0 = k;
            break;
        }
    if (i0 >= 0)
        for (int k = i0; k < m_nNotes; ++k)
            if (StartOf(k) >= hi && TypeOf(k) > 0) {
                i1 = k;
                break;
            }
    if (i0 < 0 || i1 <= 0 || i1 - i0 < kMinNotesForDelay) return m_nDelay;

    // Reference onset curve: a ramp up to each note's start and a slow fall over the note.
    memset(m_pRef, 0, sizeof(float) * (W + 1));
    for (int k = i0; k < i1; ++k) {
        if (TypeOf(k) <= 0) continue;
        const int len = StartOf(k + 1) - StartOf(k);
        if (len <= 3) continue;
        // A note of 20 frames gets r = 6: the curve climbs from 0 to 1 in 6 frames and is back at
        // 0 on the last one. Starting r frames early puts the peak exactly on the note's start
        // frame.
        int r = static_cast<int>(0.3f * len + 0.5f);
        r = r < 3 ? 3 : (r > 7 ? 7 : r);
        const int base = StartOf(k) - r - lo;
        for (int kk = 0; kk < len; ++kk) {
            const int idx = base + kk;
            if (idx < 0 || idx > W) continue;
            m_pRef[idx] = kk <= r ? static_cast<float>(kk) / r
                                  : 1.0f - static_cast<float>(kk - r) / static_cast<float>(len - 1 - r);
        }
    }
    // Sung onset curve: the smoothed flux inside the zones.
    m_nSearchLen = hi - a + 1;
    for (int m = 0; m < m_nSearchLen; ++m) {
        const int rec = a + m - blk.nFrmOffset;
        m_pFlux[m] = rec >= 0 ? blk.pFeat[rec].fMaxSpecEneFlux : 0.0f;
    }
    for (int z = 0; z + 1 < zones; ++z)
        for (int f = blk.pZone[z].nEndFrm + 1; f < blk.pZone[z + 1].nStartFrm; ++f)
            if (f - a >= 0 && f - a < m_nSearchLen) m_pFlux[f - a] = 0.0f;

    const int dBest = Delay_Srch_Max(m_pRef, m_pFlux, D);
    const int w = m_nDelayWeight;
    // The average is weighted by zones. A delay of 16 with weight 20 and a new best of 10 from 5
    // zones give (50 + 320) / 25 = 14.8, rounded to 15.
    m_nDelay = static_cast<int>(static_cast<float>(dBest * zones + m_nDelay * w) / (w + zones) + 0.5f);
    m_nDelayWeight = MinInt(w + zones, kMaxWeight);
    return m_nDelay;
}

void CVocalBlkEvaluate::Blk_AllocateNote(Vocal_BlkInfo& blk) {
    const int n = m_nNotes;
    m_nFirst = m_nLast = -1;
    if (n == 0 || blk.nZoneNum <= 0) return;
    const int firstZone = blk.pZone[0].nStartFrm;
    const int lastEnd = blk.pZone[blk.nZoneNum - 1].nEndFrm;
    // Subtracting the delay moves the end of the block onto the score's time line, where it can be
    // compared with note starts.
    const int e = lastEnd - m_nDelay;

    while (m_nCursor < n && StartOf(m_nCursor) < e - m_nCapacity) ++m_nCursor;
    int i = m_nCursor;
    while (i < n && StartOf(i) < e) ++i;
    // No note starts before the block ends. The first index of -1 makes Blk_MatchNote skip the
    // block, and the cursor stays at the first note.
    if (i == 0) {
        m_nFirst = -1;
        m_nLast = 0;
        return;
    }
    if (i == n) {
        if (m_nCursor >= n) {
            m_nCursor = n;
            return;
        }
        m_nFirst = m_nCursor;
        m_nLast = n - 1;
        m_pOnset[m_nCursor] = firstZone;
        m_pOnset[n - 1] = lastEnd + 1;
        m_nCursor = n;
        return;
    }

    int L = i - 1;
    if (StartOf(i) - e < e - StartOf(i - 1) && TypeOf(i - 1) >= 0) L = i;
    const int b = blk.nNextStart - m_nDelay;
    int j = L + 1;
    while (j < n && StartOf(j) < b) ++j;
    // No note starts at or after the next block's start, so this block takes all the notes that
    // remain.
    if (j >= n) {
        m_nFirst = m_nCursor;
        m_nLast = n - 1;
        m_pOnset[m_nCursor] = firstZone;
        m_pOnset[n - 1] = lastEnd + 1;
        m_nCursor = n;
        return;
    }

    int K = (StartOf(j) - b < b - StartOf(j - 1)) ? j : j - 1;
    // Every index below stays inside the list: a note past the end does not exist.
    if (TypeOf(K) < 0 && K + 1 < n) ++K;
    // Both blocks claim the same note, and exactly one index moves. With e = 100, b = 110 and
    // notes starting at 104 (L) and 130, p = 30 and q = 6, so L steps back and the next block gets
    // the note. If p were smaller, K would step forward instead.
    if (K == L) {
        const bool hasNext = L + 1 < n;
        const int p = hasNext ? abs(StartOf(L + 1) - e) : 0;
        const int q = abs(StartOf(L) - b);
        if (hasNext) {
            K = L + (p < q ? 1 : 0);
            L = L - (q <= p ? 1 : 0);
        } else {
            L = L - 1;
        }
    }
    int M = K;
    if (K - L > 1)
        while (M > L + 1 && TypeOf(M - 1) < 1) --M;
    // A note of negative type lasting 500 ms or more (31 frames of 16 ms) overrides the choice
    // above and becomes the border: the block ends with it and the next one starts at i.
    if (TypeOf(i - 1) < 0 && StartOf(i) - StartOf(i - 1) >= static_cast<int>(500.0f / m_nFrameMs + 0.5f)) {
        M = i;
        L = i - 1;
    }
    const int x = TypeOf(M) < 0 ? 1 : 0;
    L += x;
    // The block gets no notes. The cursor is left alone, so the same notes are offered to the next
    // block.
    if (L < m_nCursor || L >= n) {
        m_nFirst = m_nLast = -1;
        return;
    }
    m_nFirst = m_nCursor;
    m_nLast = L;
    m_nCursor = MinInt(M + x, n);
    m_pOnset[m_nFirst] = firstZone;
    if (TypeOf(L) < 0) m_pOnset[L] = lastEnd + 1;
}

void CVocalBlkEvaluate::Blk_RegulateFlux(Vocal_BlkInfo& blk) {
    m_nOnsetNum = MinInt(MaxInt(blk.nZoneNum, 0), m_nCapacity);
    if (!blk.pZone) m_nOnsetNum = 0;
    for (int z = 0; z < m_nOnsetNum; ++z) m_pOnsetList[z] = blk.pZone[z].nStartFrm - blk.nFrmOffset;
    // Runs downwards so that the first element, which is subtracted from the others, becomes 0
    // last. Starts of 40, 65 and 90 become 0, 25 and 50.
    for (int z = m_nOnsetNum - 1; z >= 0; --z) m_pOnsetList[z] -= m_pOnsetList[0];
}

int CVocalBlkEvaluate::MinOf3Path(float* three) {
    return LagPathMinOf3(three);
}

void CVocalBlkEvaluate::DP_Reg() {
    for (int r = 1; r < m_nRows; ++r)
        for (int l = 0; l < kCols; ++l) {
            // The column is the lag between row and sung frame, so the three predecessors mean:
            // both advance by one frame, only the sung frame advances, or only the note row
            // advances. Going left to right matters, as Cost(r, l - 1) must already hold its
            // accumulated sum.
            float three[3] = {Cost(r - 1, l), l > 0 ? Cost(r, l - 1) : kMissingLeft,
                              l + 1 < kCols ? Cost(r - 1, l + 1) : kMissingUpRight};
            const int k = MinOf3Path(three);
            Choice(r, l) = static_cast<int16_t>(k);
            Cost(r, l) += three[k];
        }
}

void CVocalBlkEvaluate::Blk_MatchNote(Vocal_BlkInfo& blk) {
    const int n = m_nNotes;
    if (blk.nZoneNum <= 0 || !blk.pZone || !blk.pFeat || m_nFirst < 0 || n == 0) return;
    const int first = m_nFirst;
    int last = m_nLast;
    if (last >= n) last = n - 1;
    if (TypeOf(last) < 0) --last;
    if (first > last) return;

    const int firstZone = blk.pZone[0].nStartFrm;
    const int lastEnd = blk.pZone[blk.nZoneNum - 1].nEndFrm;
    const int s0 = StartOf(first);
    const int R = MinInt(m_nCapacity, StartOf(MinInt(last + 1, n - 1)) - s0);
    const int s5 = MaxInt(firstZone, s0 - kLagHalf + m_nDelay);
    const int G = MinInt(lastEnd - s5 + 1, m_nCapacity + 2);
    m_nRows = R;
    m_nSung = G;
    m_pOnset[first] = s5;
    if (last + 1 < n && TypeOf(last + 1) < 0) m_pOnset[last + 1] = lastEnd + 1;
    if (R < 1 || G < 1) return;

    // Sung pitch in semitones from g_fA4; a frame without a pitch matches no note.
    for (int j = 0; j < G; ++j) {
        const VocalFeature2& f = blk.pFeat[s5 + j - blk.nFrmOffset];
        m_pSemi[j] = f.fF0 > 0.0f ? logf(f.fF0 / g_fA4) * kSemitonesPerNeper : -1000.0f;
        m_pRel[j] = f.fReliability;
    }
    // High enough to keep the path off a cell when an alternative exists, since an ordinary pitch
    // error costs only a few semitones.
    const float B = static_cast<float>(MaxInt(1000, 2 * G));

    // Cell costs, note by note over the rows each note owns.
    const bool finalBlock = last >= n - 1;
    int rowStart = 0;
    for (int k = first; k <= last && rowStart < m_nCapacity; ++k) {
        const int E = finalBlock ? R : MinInt(m_nCapacity, MinInt(StartOf(k + 1) - s0, R));
        const bool rest = NoteIsRest(m_pNotes[k]);
        const float notePitch = NotePitch(m_pNotes[k]) * 0.25f + m_fPitchOffset;
        for (int r = rowStart; r < E; ++r)
            for (int c = 0; c < kCols; ++c) {
                const int j = r + c - kLagHalf;
                float cost;
                if (j < 0 || j >= G) {
                    cost = B;
                } else if (rest) {
                    cost = 2.0f * m_fPenalty + 12.0f;
                } else {
                    int dist = 0;
                    if (j < rowStart) dist = rowStart - j;
                    else if (j >= E) dist = j - E + 1;
                    // A sung frame 5 frames outside the note's rows costs 0.5 extra at penalty 1,
                    // so an error of 1.5 semitones there adds up to 2.
                    const float timeTerm = dist / 10.0f * m_fPenalty;
                    cost = (m_pRel[j] > kReliable ? fabsf(m_pSemi[j] - notePitch) : kUnreliableCost) + timeTerm;
                }
                Cost(r, c) = cost;
            }
        rowStart = E;
    }
    // Rows no note owns (the filling stopped) cost as much as a frame outside the block.
    for (int r = rowStart; r < R; ++r)
        for (int c = 0; c < kCols; ++c) Cost(r, c) = B;

    // Onsets: no path may pass a later zone onset in mid-note; note boundaries must meet one.
    for (int z = 1; z < m_nOnsetNum; ++z) {
        const int o = m_pOnsetList[z];
        // Row r meets sung frame o in column o - r + kLagHalf, the inverse of j = r + c - kLagHalf
        // used for the costs.
        for (int r = MaxInt(o - kLagHalf, 0); r <= MinInt(o + kLagHalf, R - 1); ++r) Cost(r, o - r + kLagHalf) = B;
    }
    for (int k = first; k < last; ++k) {
        const int S = StartOf(k + 1) - s0;
        if (S >= m_nCapacity || S < 0 || S >= R || NoteIsRest(m_pNotes[k + 1])) continue;
        // The whole start row is blocked, then reopened only where a sung onset crosses it: free
        // for a note of type 1 or more, at a quarter of B otherwise. This must follow the loop
        // above, which has just blocked those crossings.
        for (int c = 0; c < kCols; ++c) Cost(S, c) = B;
        for (int z = 1; z < m_nOnsetNum; ++z) {
            const int c = m_pOnsetList[z] - S + kLagHalf;
            if (c >= 0 && c < kCols) Cost(S, c) = TypeOf(k + 1) < 1 ? B / 4.0f : 0.0f;
        }
    }
    // Comes after the onset edits because these may have opened a cell in an edge column.
    for (int r = 0; r < R; ++r) {
        Cost(r, 0) = B;
        Cost(r, kCols - 1) = B;
    }

    int endRow, endCol;
    // Both branches aim at the last sung frame: row G + kLagHalf - 2 with column 1 gives j = G -
    // 1, and so does row R - 1 with column G - R + kLagHalf. If the singing runs on beyond the
    // band, the last inner column is used.
    if (G - 1 < R - kLagHalf) {
        endRow = G + kLagHalf - 2;
        endCol = 1;
    } else {
        endRow = R - 1;
        endCol = G < R + kLagHalf ? G - R + kLagHalf : kCols - 2;
    }

    // Sums the costs in place, so all changes to single cells have to be finished by now.
    DP_Reg();

    m_nPathLen = TraceLagPath(m_pChoice, kCols, endRow, endCol, m_pPathRow, m_pPathCol, m_nPathCap);

    // Each later note's onset is where the path reaches its start row.
    int p = 0;
    // The path is stored from its end backwards, so its rows fall as p grows. Taking the notes
    // from last to first lets p move on without restarting.
    for (int k = last; k > first; --k) {
        if (TypeOf(k) < 0) continue;
        const int S = StartOf(k) - s0;
        while (p < m_nPathLen - 1 && m_pPathRow[p] > S) ++p;
        // When the path ends above the note's start row, its last point is the nearest.
        m_pOnset[k] = s5 - kLagHalf + m_pPathRow[p] + m_pPathCol[p];
    }
}

int32_t* CVocalBlkEvaluate::EvaluateBlk(Vocal_BlkInfo& blk, short& firstNote, short& lastNote) {
    firstNote = lastNote = -1;
    if (!m_pOnset || !m_pCost || !m_pChoice || blk.nZoneNum <= 0 || !blk.pZone) return m_pOnset;
    EstimateDelay(blk);
    Blk_AllocateNote(blk);
    Blk_RegulateFlux(blk);
    Blk_MatchNote(blk);
    firstNote = static_cast<short>(m_nFirst);
    lastNote = static_cast<short>(m_nLast);
    // The array belongs to this object, is indexed by note and is updated by later blocks. A
    // firstNote of -1 means that no notes were matched, even if lastNote is 0.
    return m_pOnset;
}
