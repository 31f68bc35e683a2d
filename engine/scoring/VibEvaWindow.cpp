/*
 * Finds vibrato candidates in one window of pitch frames and appends them, with the long notes
 * met, to `result`. vib_eva_window smooths the pitch, cuts the window into note spans, and cuts
 * each span into stretches of reliable frames. AnalyseStretch then looks for peaks in a stretch
 * and fills a Candidate, whose positions count from the stretch's start and are turned into track
 * time by the caller. The work arrays are static and reused by the next call, so calls must not
 * overlap.
 */
#include "VibEvaWindow.h"

#include <math.h>

#include "CVibDetection.h"
#include "PeakPicking.h"

// Calls append to this record and do not clear it, so whoever starts an evaluation must zero it
// first.
VibEvaResult result;

const VibEvaParams input_parm = {{0.0f, 2.5f, 4.5f, 6.0f, 16.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.0f, 0.0f, 0.0f}};

namespace {

const int kMaxSpans = 100;
const int kMaxStretches = 100;
const int kMaxRetained = 20;
const float kReliable = 0.7f;

// Working storage of one call.
float s_pitch[kVibWindowMax];
double s_smoothed[2000];
int s_spanStart[kMaxSpans];
int s_spanEnd[kMaxSpans];
int s_stretchStart[kMaxStretches];
int s_stretchEnd[kMaxStretches];  // exclusive
int s_positions[kPeakMaxSamples + 1];
float s_heights[kPeakMaxSamples];
float s_widths[kPeakMaxSamples];
float s_proms[kPeakMaxSamples];
double s_intervals[kPeakMaxSamples];

int RoundHalfAway(double x) { return static_cast<int>(x < 0 ? -floor(-x + 0.5) : floor(x + 0.5)); }

struct Candidate {
    int peaks;
    double heightStd;
    double promMean;
    double promStd;
    double startPos;
    double endPos;
};

// A pair of peaks a, b taken as one vibrato cycle: positions half an interval beyond each peak.
Candidate PairCandidate(int peaks, int a, int b, const int* L) {
    const int size[2] = {1, 2};
    const double p[2] = {s_proms[a], s_proms[b]};
    // With peaks at 10 and 18, half is 4 and the candidate runs from 10 - 4 + 4 = 10 to 18 + 4 + 4
    // = 26.
    const int half = (L[b] - L[a]) / 2;
    return Candidate{peaks, -1.0, (p[0] + p[1]) / 2.0, CVibDetection::b_std(p, size),
                     static_cast<double>(L[a] - half + 4), static_cast<double>(L[b] + half + 4)};
}

// Peaks of one reliable stretch z[0..n-1]; true with the candidate found.
bool AnalyseStretch(const double* z, int n, const VibEvaParams& params, Candidate& c) {
    int P = 0;
    findpeaks_c(z, static_cast<unsigned>(n), s_positions, s_heights, s_widths, s_proms, &P);
    // Peak positions are read from element 1 on, while heights, widths and prominences start at
    // element 0.
    const int* L = s_positions + 1;
    for (int k = 0; k + 1 < P; ++k) s_intervals[k] = L[k + 1] - L[k];
    if (P < 2) return false;
    if (P == 2) {
        const float pa = s_proms[0], pb = s_proms[1];
        if (pa > 2 && pa < 16 && pb > 2 && pb < 16 && fabsf(pa - pb) < 4 && s_widths[0] / s_widths[1] > 0.5f &&
            s_intervals[0] >= 6 && s_intervals[0] <= 12) {
            c = PairCandidate(kVibPeaksTwoPeak, 0, 1, L);
            return true;
        }
        return false;
    }
    int s = 0, a = 0;
    double heightStd = 0.0;
    if (CVibDetection::FindRegularWindow(L, s_intervals, s_heights, P, params.w[kVibParmIntervalStd],
                                         params.w[kVibParmHeightStd], params.w[kVibParmMinInterval],
                                         params.w[kVibParmMaxInterval], s, a, heightStd)) {
        const int count = a - s + 1;
        double p[kPeakMaxPeaks];
        double mean = 0.0;
        for (int i = 0; i < count; ++i) {
            p[i] = s_proms[s + i];
            mean += p[i];
        }
        mean /= count;
        const int size[2] = {1, count};
        double start = L[s - 1] - s_widths[s] / 2.0 - 1.0;
        if (start < 0) start = 0;
        c = Candidate{count, heightStd, mean, CVibDetection::b_std(p, size), start,
                      L[a] + s_widths[a - 1] / 2.0 - 1.0};
        return true;
    }
    // Without a regular run the last two peaks may still pass as one cycle, under wider prominence
    // limits than the two-peak case: below 20 and less than 10 apart, instead of 16 and 4.
    const int pa = P - 2, pb = P - 1;
    if (s_proms[pa] > 2 && s_proms[pa] < 20 && s_proms[pb] > 2 && s_proms[pb] < 20 &&
        fabsf(s_proms[pa] - s_proms[pb]) < 10 && s_widths[pa] / s_widths[pb] > 0.5f && L[pb] - L[pa] >= 6 &&
        L[pb] - L[pa] <= 12) {
        c = PairCandidate(kVibPeaksLastTwo, pa, pb, L);
        return true;
    }
    return false;
}

}  // namespace

void vib_eva_window(int windowStart, const PitchData* track, VibEvaParams params, int count, int sentenceLength,
                    const float* reliability) {
    if (count < 1 || track == nullptr || reliability == nullptr || windowStart < 0) return;
    if (count > kVibWindowMax) count = kVibWindowMax;
    const PitchData* frames = track + windowStart;

    // The filter delays by 3.5 frames; output 3 on lines up with input 0.
    for (int i = 0; i < count; ++i) s_pitch[i] = frames[i].nRealPitch;
    filter_double(s_pitch, s_smoothed, count);
    double* z = s_smoothed + 3;
    if (count >= 11) {
        // The filter's ramps at the window's edges are no pitch movement.
        z[0] = z[1] = z[2];
        z[count - 1] = z[count - 2];
    }

    // Note spans from the exact note-start and note-end bytes.
    int closed = 0;
    for (int i = 0; i < kMaxSpans; ++i) s_spanStart[i] = -1;
    // A repeated note start replaces the earlier one while the span is open. Note ends at or after
    // the sentence's last frame do not close a span; the window's last position closes the open
    // span or extends the last closed one, but only if a note end has closed a span by then.
    for (int l = 0; l < count && closed < kMaxSpans; ++l) {
        const uint8_t state = frames[l].nsNoteState;
        if (state == kNoteStateNoteStart) {
            s_spanStart[closed] = l;
        } else if (state == kNoteStateNoteEnd && l < sentenceLength - 1) {
            s_spanEnd[closed] = l;
            ++closed;
        }
        if (l == count - 1 && closed > 0) {
            if (closed < kMaxSpans && s_spanStart[closed] >= 0) {
                s_spanEnd[closed] = count - 1;
                ++closed;
            } else {
                s_spanEnd[closed - 1] = count - 1;
            }
        }
    }
    if (closed == 0) return;
    // A span closed without a start begins at 0, and the next step then ends its predecessor at
    // -1, which drops it: one start at 5 with ends at 20 and 30 leaves only the second span,
    // beginning at 0.
    for (int i = 0; i < closed; ++i) {
        if (s_spanStart[i] < 0) s_spanStart[i] = 0;
    }
    // Makes the spans meet: 0..20 followed by a start at 25 becomes 0..24. Only the last span
    // keeps its own end.
    for (int i = 0; i + 1 < closed; ++i) s_spanEnd[i] = s_spanStart[i + 1] - 1;

    const int minStretch = static_cast<int>(params.w[kVibParmMinStretch]);
    for (int span = 0; span < closed; ++span) {
        const int S = s_spanStart[span];
        const int E = s_spanEnd[span];
        if (S > E) continue;
        const int N = E - S + 1;

        // Reliable stretches; single dips are bridged and stretches grow by one at each side.
        int stretches = 0, retained = 0;
        int open = -1;
        // Runs one position past E, where ok stays false, so that a stretch still open at the end
        // is closed.
        for (int x = S; x <= E + 1; ++x) {
            bool ok = false;
            if (x <= E) {
                ok = reliability[x] > kReliable;
                // Looking at both neighbours also bridges a dip of two frames; in a dip of three
                // the middle one ends the stretch. The bounds on x keep both neighbours inside the
                // span.
                if (!ok && x > S && x < E - 1) ok = reliability[x - 1] > kReliable || reliability[x + 1] > kReliable;
            }
            if (ok && open < 0) open = x;
            if (!ok && open >= 0) {
                if (stretches < kMaxStretches) {
                    ++stretches;
                    // x is exclusive, so with a minimum of 12 a stretch needs 13 frames (208 ms)
                    // to be kept.
                    if (x - open > minStretch && retained < kMaxRetained) {
                        s_stretchStart[retained] = open;
                        s_stretchEnd[retained] = x;
                        ++retained;
                    }
                }
                open = -1;
            }
        }
        if (retained == 0) continue;

        int longNote = -1;
        // Reached only when the span has a retained stretch. 95, 126 and 157 frames are 1.52,
        // 2.016 and 2.512 s.
        if (N >= 95 && result.nLongNoteNum < kVibMaxEntries) {
            longNote = result.nLongNoteNum++;
            result.sLongNoteClass[longNote] = static_cast<int16_t>(N >= 157 ? 3 : (N >= 126 ? 2 : 1));
            result.iLongNoteStart[longNote] = 16 * (windowStart + S);
            result.sLongNoteVib[longNote] = -1;
        }

        for (int t = 0; t < retained; ++t) {
            const int r = s_stretchStart[t];
            Candidate c;
            if (!AnalyseStretch(z + r, s_stretchEnd[t] - r, params, c)) continue;
            if (result.nVibNum >= kVibMaxEntries) continue;
            const int j = result.nVibNum;
            result.nVibPeaks[j] = c.peaks;
            result.fHeightStd[j] = static_cast<float>(c.heightStd);
            result.fPromMean[j] = static_cast<float>(c.promMean);
            result.fPromStd[j] = static_cast<float>(c.promStd);
            int end = r + RoundHalfAway(c.endPos);
            if (end > count) end = count;
            // With windowStart 200, r 10 and a start of 4.5, which rounds to 5, the time is 16 *
            // 215 = 3440 ms.
            result.iVibStart[j] = 16 * (windowStart + r + RoundHalfAway(c.startPos));
            result.iVibEnd[j] = 16 * (windowStart + end);
            result.iSpanStart[j] = 16 * (windowStart + S);
            result.iSpanEnd[j] = 16 * (windowStart + E);
            if (longNote >= 0) result.sLongNoteVib[longNote] = static_cast<int16_t>(j);
            result.nVibNum = j + 1;
        }
    }
}
