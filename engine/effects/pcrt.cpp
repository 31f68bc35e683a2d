// Streaming PSOLA engine.
#include "pcrt.h"

#include <math.h>
#include <new>
#include <stdio.h>
#include <string.h>

namespace {

constexpr int kBlockSeriesCapacity = 64;  // values of the per-block series and tiers
constexpr float kPi = 3.14159265358979f;
// Analysis length and synthesis lag in periods of the lowest frequency; the values are those the
// engine has always sized with, a hair above 1.6 and 1.55, so that 16-ms blocks at 80 Hz give
// exact block counts and a lag of 312 samples at 16 kHz.
constexpr double kAnalysisPeriods = 1.600000047683716;
constexpr double kSynthesisPeriods = 1.550000047683716;

// Pulse gates: a pulse at the edge of an interval must correlate well and be loud against the
// take's peak; inside an interval a looser gate follows the voice through soft passages.
constexpr float kEdgeCorrelation = 0.7f;
constexpr float kEdgePeak = 0.023333f;
constexpr float kChainCorrelation = 0.3f;
constexpr float kChainPeak = 0.01f;

float Time(const pcrt_State* st, int position) {
    const float t = static_cast<float>(position) / st->fs;
    return t > 0.0f ? t : 0.0f;
}

// Best match of the period around t1 among candidate periods starting in [a, b], by normalised
// cross-correlation with parabolic refinement. Moves *tOut to the match and sets *peak to the
// candidate's largest |sample|; returns the correlation, or -1 when there is no candidate or no
// best (then *tOut is left as it is).
float Correlate(const pcrt_State* st, float t1, float period, float a, float b, float* tOut, float* peak) {
    const pcrt_Sampled* in = st->input;
    const float hp = period / 2.0f;
    const int r0 = pcrt_Sampled_timeToNearestIndex(in, t1 - hp);
    const int r1 = pcrt_Sampled_timeToNearestIndex(in, t1 + hp);
    const int c0 = pcrt_Sampled_timeToLowIndex(in, a - hp);
    const int c1 = pcrt_Sampled_timeToHighIndex(in, b - hp);
    *peak = 0.0f;
    const int nref = r1 - r0 + 1;
    if (c1 < c0 || nref <= 0) return -1.0f;
    const float* x = in->values;
    const int lastIndex = in->lastIndex;

    bool found = false;
    float best = -1.0f, bestCl = 0.0f, bestCr = 0.0f, bestPeak = 0.0f;
    int bestPos = 0;
    float q1 = 0.0f, q2 = 0.0f;  // the two previous correlations
    for (int j = c0; j <= c1; ++j) {
        // Only pairs inside the series count.
        int m0 = 0, m1 = nref - 1;
        if (r0 + m0 < 0) m0 = -r0;
        if (j + m0 < 0) m0 = -j;
        if (r0 + m1 > lastIndex) m1 = lastIndex - r0;
        if (j + m1 > lastIndex) m1 = lastIndex - j;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        float pk = 0.0f;
        for (int m = m0; m <= m1; ++m) {
            const float u = x[r0 + m], v = x[j + m];
            sxy += static_cast<double>(u) * v;
            sxx += static_cast<double>(u) * u;
            syy += static_cast<double>(v) * v;
            const float av = fabsf(v);
            if (av > pk) pk = av;
        }
        const double energy = sxx * syy;
        const float q3 = energy == 0.0 ? 0.0f : static_cast<float>(sxy / sqrt(energy));
        if (q2 >= q1 && q2 > best && q2 >= q3) {
            found = true;
            best = q2;
            bestPos = j - 1;
            bestCl = q1;
            bestCr = q3;
            bestPeak = pk;
        } else if ((j == c1 || j + nref - 1 == lastIndex - 1) && q3 > best) {
            found = true;
            best = q3;
            bestPos = j;
            bestCl = q2;
            bestCr = q3;
            bestPeak = pk;
        }
        q1 = q2;
        q2 = q3;
    }
    if (!found) return -1.0f;
    float c = best;
    float pos = static_cast<float>(bestPos);
    const float d2 = 2.0f * c - bestCl - bestCr;
    if (d2 != 0.0f) {
        const float dr = (bestCr - bestCl) / 2.0f;
        c += dr * dr / (2.0f * d2);
        pos += dr / d2;
    }
    *tOut = t1 + (pos - static_cast<float>(r0)) / st->fs;
    *peak = bestPeak;
    return c;
}

void AddSourcePulse(pcrt_State* st, float t) { pcrt_Point_addPoint(st->sourcePulses, t, 1.0f); }

// Marks source pulses forward from the pulse at t while the f0 track is defined and the input
// reaches one period and a correlation margin beyond. With `bounded`, a pulse past tRight needs
// the edge gate and ends the chain. Returns the last pulse added, or t when none was.
float ForwardChain(pcrt_State* st, float t, float tEnd, bool bounded, float tRight) {
    const float gp = st->globalPeak;
    float lastAdded = t;
    // Each step moves at least half a period forward; the guard only bounds a degenerate track.
    for (int guard = 0; guard < 64 * st->P + 64; ++guard) {
        const float f0 = pcrt_Sampled_getValueAtTime(st->f0, t);
        if (f0 == kPcrtUndefined) break;
        if (t + 1.2f / f0 + 0.35f / f0 + 2.0f / st->fs > tEnd) break;
        float p = 0.0f;
        const float c = Correlate(st, t, 1.0f / f0, t + 0.6f / f0, t + 1.2f / f0, &t, &p);
        if (c == -1.0f) t += 1.0f / f0;
        if (bounded && t > tRight) {
            if (c > kEdgeCorrelation && p > kEdgePeak * gp) {
                AddSourcePulse(st, t);
                lastAdded = t;
            }
            break;
        }
        if (c != -1.0f && c > kChainCorrelation && (p == 0.0f || p > kChainPeak * gp)) {
            AddSourcePulse(st, t);
            lastAdded = t;
        }
    }
    return lastAdded;
}

// Marks source pulses backward from t0 down to the interval's left edge.
void BackwardChain(pcrt_State* st, float t0, float tLeft, float r) {
    const float gp = st->globalPeak;
    float t = t0;
    for (int guard = 0; guard < 64 * st->P + 64; ++guard) {
        const float f0 = pcrt_Sampled_getValueAtTime(st->f0, t);
        if (f0 == kPcrtUndefined) break;
        float p = 0.0f;
        const float c = Correlate(st, t, 1.0f / f0, t - 1.25f / f0, t - 0.6f / f0, &t, &p);
        if (c == -1.0f) t -= 1.0f / f0;
        if (t < tLeft) {
            if (c > kEdgeCorrelation && p > kEdgePeak * gp && t - r > 0.8f / f0) AddSourcePulse(st, t);
            break;
        }
        if (c != -1.0f && c > kChainCorrelation && (p == 0.0f || p > kChainPeak * gp) && t - r > 0.8f / f0)
            AddSourcePulse(st, t);
    }
}

// Steps A to C: source pulses up to where the input is complete.
void MarkSourcePulses(pcrt_State* st) {
    const pcrt_Sampled* in = st->input;
    const int last = in->last;
    const float tEnd = Time(st, last);
    const float tChunk = Time(st, last - st->L);
    const float gp = st->globalPeak, bp = st->blockPeak;

    // A. The latest zero crossing bounds the intervals that are complete.
    float tZero = kPcrtUndefined;
    int kLow = in->lastIndex - st->d;
    if (kLow < 0) kLow = 0;
    for (int k = in->lastIndex; k >= kLow + 1; --k) {
        const float a = in->values[k - 1], b = in->values[k];
        if ((a <= 0.0f && b > 0.0f) || (a >= 0.0f && b < 0.0f)) {
            tZero = pcrt_Sampled_indexToTime(in, k - 1);
            break;
        }
    }

    // B. Continue the chain of the previous analysis when it is recent enough.
    float h = tChunk;
    float r = -kPcrtUndefined;
    const pcrt_Point* sp = st->sourcePulses;
    if (sp->lastIndex >= 0 && sp->times[sp->lastIndex] >= Time(st, last - st->S - st->L)) {
        h = r = ForwardChain(st, sp->times[sp->lastIndex], tEnd, false, 0.0f);
    }

    // C. Each voiced interval from h on.
    const pcrt_Sampled* f0s = st->f0;
    const float halfBlock = static_cast<float>(st->d) / 2.0f / st->fs;
    for (int guard = 0; guard <= kBlockSeriesCapacity; ++guard) {
        int k = pcrt_Sampled_timeToHighIndex(f0s, h);
        if (k < 0) k = 0;
        while (k <= f0s->lastIndex && f0s->values[k] == kPcrtUndefined) ++k;
        if (k > f0s->lastIndex) break;
        int kEnd = k;
        while (kEnd + 1 <= f0s->lastIndex && f0s->values[kEnd + 1] != kPcrtUndefined) ++kEnd;

        const float tLeft = pcrt_Sampled_indexToTime(f0s, k) - halfBlock;
        float tRight = pcrt_Sampled_indexToTime(f0s, kEnd) + halfBlock;
        if (tRight > f0s->upper) tRight = f0s->upper;
        if (tLeft >= f0s->tLast || h >= tRight) break;
        const float tLeft2 = tLeft > f0s->lower ? tLeft : f0s->lower;
        const float tMid = (tLeft2 + tRight) / 2.0f;
        const float f0m = pcrt_Sampled_getValueAtTime(f0s, tMid);
        if (tMid > tZero) break;  // the interval is not complete yet
        h = tRight;
        if (f0m == kPcrtUndefined) continue;

        // First pulse: the strongest extremum of the interval. An empty range holds no pulse.
        const float t0 = pcrt_Sampled_findExtremumTime(in, tLeft2, tZero - 0.5f / f0m, true, true);
        if (t0 == kPcrtUndefined) continue;
        const float v0 = pcrt_Sampled_getValueAtIndex(in, pcrt_Sampled_timeToNearestIndex(in, t0));
        const float p0 = v0 == kPcrtUndefined ? 0.0f : fabsf(v0);
        if (t0 - r < 0.8f / f0m || p0 < kEdgePeak * gp || p0 < 0.2f * bp) continue;

        // It must resemble the period before it, or the one after it when that is in.
        float tDummy = t0, p = 0.0f;
        const float c1 = Correlate(st, t0, 1.0f / f0m, t0 - 1.25f / f0m, t0 - 0.6f / f0m, &tDummy, &p);
        bool accept = c1 > 0.8f;
        if (t0 + 1.2f / f0m + 0.35f / f0m + 2.0f / st->fs < tEnd) {
            tDummy = t0;
            const float c2 = Correlate(st, t0, 1.0f / f0m, t0 + 0.6f / f0m, t0 + 1.2f / f0m, &tDummy, &p);
            accept = accept || c2 > 0.8f;
        }
        if (!accept) continue;
        AddSourcePulse(st, t0);
        BackwardChain(st, t0, tLeft2, r);
        r = ForwardChain(st, t0, tEnd, true, tRight);
    }
}

// Adds a target pulse where the target track is voiced.
void AddTargetPulse(pcrt_State* st, float t) {
    if (pcrt_Sampled_getValueAtTime(st->target, t) != kPcrtUndefined)
        pcrt_Point_addPoint(st->targetPulses, t, 1.0f);
}

// Integrates the frequency from fe at e to fw at w (linear in between) and places a pulse at
// each whole period.
void IntegrateSegment(pcrt_State* st, float e, float w, float fe, float fw, float v) {
    if (!(w > e)) return;
    st->phase += (w - e) * (fe + fw) / 2.0f;
    while (st->phase >= 1.0f) {
        st->phase -= 1.0f;
        const double ph = st->phase;
        const double slope = static_cast<double>(fw - fe) / static_cast<double>(w - e);
        double root = static_cast<double>(fw) * fw - 2.0 * ph * slope;
        if (root < 0.0) root = 0.0;
        const double tp = w - 2.0 * ph / (fw + sqrt(root));
        if (tp > v) break;
        AddTargetPulse(st, static_cast<float>(tp));
    }
}

// Step D: target pulses over the newest analysis length.
void MakeTargetPulses(pcrt_State* st) {
    const int last = st->input->last;
    const float u = Time(st, last - st->L - 1);
    const float v = Time(st, last - 1);
    const pcrt_Point* tier = st->targetTier;
    const int i0 = pcrt_Point_timeToHighIndex(tier, u);
    if (i0 < 0) return;
    const int i1 = pcrt_Point_timeToLowIndex(tier, v);
    if (i1 < i0) return;
    if (pcrt_Sampled_getValueAtTime(st->target, u) == kPcrtUndefined) {
        // A voiced stretch starts: a fresh phase, half a block ahead of its first point.
        st->phase = 0.5f;
        const float f = tier->values[i0];
        IntegrateSegment(st, tier->times[i0] - static_cast<float>(st->d) / 2.0f / st->fs, tier->times[i0], f, f, v);
    }
    for (int k = i0; k < i1; ++k)
        IntegrateSegment(st, tier->times[k], tier->times[k + 1], tier->values[k], tier->values[k + 1], v);
    IntegrateSegment(st, tier->times[i1], v, tier->values[i1], tier->values[i1], v);
}

// A target pulse is anchored when a source pulse from the one nearest to it on, not before g,
// lies within the longest period of it.
bool IsAnchored(const pcrt_State* st, float t, float g) {
    const pcrt_Point* sp = st->sourcePulses;
    const int j = pcrt_Point_timeToNearestIndex(sp, t);
    if (j < 0) return false;
    for (int k = j; k <= sp->lastIndex; ++k) {
        const float tk = sp->times[k];
        if (tk > t + st->maxT) break;
        if (tk >= g && tk >= t - st->maxT) return true;
    }
    return false;
}

// Copies input [a, b) to the output. The source indices run from the high index of a to one
// before the high index of b; flat copies overwrite, falling and rising copies add under a
// raised-cosine half. Destinations outside the storage are skipped.
enum CopyKind { kFlat, kFalling, kRising };

void CopyRange(pcrt_State* st, CopyKind kind, float a, float b, float dest) {
    const pcrt_Sampled* in = st->input;
    pcrt_Sampled* out = st->output;
    int s0 = pcrt_Sampled_timeToHighIndex(in, a);
    int s1 = pcrt_Sampled_timeToHighIndex(in, b) - 1;
    if (s0 < 0) s0 = 0;
    if (s1 > in->lastIndex) s1 = in->lastIndex;
    const int n = s1 - s0 + 1;
    if (n <= 0) return;
    // A rising copy ends one index before the destination's high index.
    const int d0 = kind == kRising ? pcrt_Sampled_timeToHighIndex(out, dest) - n
                                   : pcrt_Sampled_timeToHighIndex(out, dest);
    const float* x = in->values + s0;
    float* y = out->values;
    const float w = kPi / static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
        const int di = d0 + k;
        if (di < 0 || di >= out->capacity) continue;
        if (kind == kFlat) {
            y[di] = x[k];
        } else {
            const float c = cosf(w * (static_cast<float>(k) + 0.5f));
            y[di] += x[k] * 0.5f * (kind == kFalling ? 1.0f + c : 1.0f - c);
        }
    }
}

void CopyFlat(pcrt_State* st, float a, float b) { CopyRange(st, kFlat, a, b, a); }

// Steps E and F: chooses the synthesis window and overlap-adds into it.
void Synthesise(pcrt_State* st) {
    const int last = st->input->last;
    const float maxT = st->maxT;
    const float tS = Time(st, last - st->S);
    const float tS0 = Time(st, last - st->S - st->L);
    const pcrt_Point* tp = st->targetPulses;
    const pcrt_Point* sp = st->sourcePulses;

    float G, H, Kprev;
    bool prevAnchor;
    if (st->carryG < 0.0f || st->carryEnd < 0.0f) {
        G = H = tS0;
        prevAnchor = false;
        Kprev = 0.0f;
    } else {
        G = st->carryG;
        H = st->carryEnd;
        prevAnchor = st->carryAnchor != 0.0f;
        Kprev = st->carryK;
    }

    // E. The window ends on an anchored target pulse just after tS when there is one.
    float E, K, M, newG;
    bool anchor = false;
    int J = -1;
    for (int k = pcrt_Point_timeToHighIndex(tp, tS); k >= 0 && k <= tp->lastIndex && tp->times[k] <= tS + maxT; ++k) {
        if (IsAnchored(st, tp->times[k], G)) {
            J = k;
            break;
        }
    }
    if (J >= 0) {
        E = tp->times[J];
        if (J > 0 && E - tp->times[J - 1] <= maxT) K = E - tp->times[J - 1];
        else if (J < tp->lastIndex && tp->times[J + 1] - E <= maxT) K = tp->times[J + 1] - E;
        else K = st->minT;
        newG = sp->times[pcrt_Point_timeToNearestIndex(sp, E)];
        anchor = true;
        M = 0.0f;
    } else {
        int found = -1;
        for (int i = pcrt_Point_timeToLowIndex(tp, tS); i >= 0 && tp->times[i] >= tS - maxT; --i) {
            if (IsAnchored(st, tp->times[i], G)) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            const float ti = tp->times[found];
            E = (tS + ti + maxT) / 2.0f;
            K = (found > 0 && ti - tp->times[found - 1] <= maxT) ? ti - tp->times[found - 1] : maxT;
            M = K < E - ti ? K : E - ti;
        } else {
            E = tS;
            K = M = maxT;
        }
        newG = E;
    }
    st->carryG = newG;
    st->carryEnd = E;
    st->carryAnchor = anchor ? 1.0f : 0.0f;
    st->carryK = K;
    st->carryM = M;

    // F. Overlap-add over [H, E], anchored pulses judged by the window's starting G.
    int first = -1, lastP = -1;
    for (int k = pcrt_Point_timeToHighIndex(tp, H); k >= 0 && k <= tp->lastIndex && tp->times[k] <= E; ++k) {
        if (IsAnchored(st, tp->times[k], G)) {
            first = k;
            break;
        }
    }
    for (int k = pcrt_Point_timeToLowIndex(tp, E); first >= 0 && k >= 0 && tp->times[k] >= H; --k) {
        if (IsAnchored(st, tp->times[k], G)) {
            lastP = k;
            break;
        }
    }
    if (first < 0 || lastP < first) {
        CopyFlat(st, H, E);
    } else {
        for (int i = first; i <= lastP; ++i) {
            const float N = tp->times[i];
            const float O = i == first ? H : tp->times[i - 1];
            const float Pn = i == lastP ? E : tp->times[i + 1];
            float lw = N - O, rw = Pn - N;
            bool leftV = lw < maxT, rightV = rw < maxT;
            if (!leftV) lw = rw;
            float rwUsed = rightV ? rw : lw;
            if (i == first) {
                if (prevAnchor && N == H) {
                    // The previous window ended on this pulse and already laid its left half.
                    lw = 0.0f;
                    leftV = true;
                    rwUsed = rightV ? rw : Kprev;
                } else {
                    leftV = false;
                    if (rightV && rwUsed < lw) lw = rwUsed;
                }
            }
            if (i == lastP) {
                if (anchor) {
                    // The right half belongs to the next window.
                    rwUsed = 0.0f;
                    rightV = true;
                    if (!leftV) lw = K;
                } else {
                    rightV = false;
                    rwUsed = M;
                }
            }
            const float from = i == first ? O : (O + N) / 2.0f;
            const float to = i == lastP ? Pn : (N + Pn) / 2.0f;
            if (!leftV && !rightV) {
                CopyFlat(st, from, to);
                continue;
            }
            int s0 = pcrt_Point_timeToNearestIndex(sp, N);
            if (s0 >= 0 && sp->times[s0] < G) s0 = pcrt_Point_timeToHighIndex(sp, G);
            if (s0 < 0) {
                CopyFlat(st, from, to);
                continue;
            }
            if (!leftV) {
                CopyFlat(st, from, N - lw);
                CopyRange(st, kFalling, N - lw, N, N - lw);
            }
            const float S0 = sp->times[s0];
            float lb = lw, rb = rwUsed;
            if (s0 > 0) {
                const float sl = S0 - sp->times[s0 - 1];
                if (sl <= maxT && sl < lb) lb = sl;
            }
            if (s0 < sp->lastIndex) {
                const float sr = sp->times[s0 + 1] - S0;
                if (sr <= maxT && sr < rb) rb = sr;
            }
            CopyRange(st, kRising, S0 - lb, S0, N);
            CopyRange(st, kFalling, S0, S0 + rb, N);
            if (!rightV) {
                CopyRange(st, kRising, N, N + rwUsed, N + rwUsed);
                CopyFlat(st, N + rwUsed, to);
            }
        }
    }

    // G. The output is complete up to E.
    pcrt_Sampled_setTime(st->output, E);
    const float tNeed = st->input->tLast - static_cast<float>(st->L) / st->fs;
    if (E < tNeed) fprintf(stderr, "WARNING: output buffer underrun (%.3f < %.3f)!\n", E, tNeed);
}

void Analyse(pcrt_State* st) {
    MarkSourcePulses(st);
    MakeTargetPulses(st);
    Synthesise(st);

    // H. Emission once the input holds three analysis lengths; then drop the oldest one.
    if (st->input->lastIndex + 1 >= 3 * st->L) {
        memcpy(st->outBlock, st->output->values + st->emitOffset, sizeof(float) * static_cast<size_t>(st->L));
        st->outReadPos = 0;
        pcrt_Sampled_remSamplesBeforeIndex(st->input, st->L - 1);
        pcrt_Sampled_remSamplesBeforeIndex(st->output, st->L - 1);
        pcrt_Sampled_remSamplesBeforeIndex(st->f0, st->B - 1);
        pcrt_Sampled_remSamplesBeforeIndex(st->target, st->B - 1);
    }
}

}  // namespace

pcrt_State* pcrt_init(float fs, float fmax, float fmin, int d) {
    if (!(fs > 0.0f) || !(fmin > 0.0f) || !(fmax > fmin) || d <= 0) return nullptr;
    const int P = static_cast<int>(ceilf(static_cast<float>(d) / fs * fmax));
    const double B = ceil(kAnalysisPeriods * fs / fmin / d);
    // The per-block series and tiers hold 64 blocks; one analysis span covers 3 x B of them.
    if (B < 1.0 || 3.0 * B > kBlockSeriesCapacity) return nullptr;
    const int iB = static_cast<int>(B);
    const int L = iB * d;
    // Source pulses can follow each other at 0.6 of the shortest period; those of one span must
    // fit in the pulse tiers, or the chains would lose the pulses they are built on.
    const double spanPulses = ceil(3.0 * L * fmax / (0.6 * fs)) + 1.0;
    if (spanPulses > 64.0 * P) return nullptr;

    pcrt_State* st = new (std::nothrow) pcrt_State;
    if (!st) return nullptr;
    memset(st, 0, sizeof(*st));
    st->fs = fs;
    st->invFs = 1.0f / fs;
    st->fmax = fmax;
    st->fmin = fmin;
    st->d = d;
    st->P = P;
    st->B = iB;
    st->L = L;
    st->maxT = 1.0f / fmin;
    st->minT = 1.0f / fmax;
    st->S = static_cast<int>(ceil(kSynthesisPeriods / fmin * fs)) + 1;
    st->pulseOffset = 1;
    st->systemDelay = 2 * L - d;
    st->firstPos = 0;
    st->firstBlockPos = d / 2 - 1;
    st->step = 1;
    st->blockStep = d;
    st->input = pcrt_Sampled_init(3 * L, 0, 1, fs);
    st->output = pcrt_Sampled_init(3 * L, 0, 1, fs);
    st->f0 = pcrt_Sampled_init(kBlockSeriesCapacity, st->firstBlockPos, d, fs);
    st->target = pcrt_Sampled_init(kBlockSeriesCapacity, st->firstBlockPos, d, fs);
    st->f0Tier = pcrt_Point_init(kBlockSeriesCapacity);
    st->targetTier = pcrt_Point_init(kBlockSeriesCapacity);
    st->sourcePulses = pcrt_Point_init(kBlockSeriesCapacity * P);
    st->targetPulses = pcrt_Point_init(kBlockSeriesCapacity * P);
    st->outBlock = new (std::nothrow) float[L];
    st->outBlockLen = L;
    if (!st->input || !st->output || !st->f0 || !st->target || !st->f0Tier || !st->targetTier ||
        !st->sourcePulses || !st->targetPulses || !st->outBlock) {
        pcrt_free(st);
        return nullptr;
    }
    pcrt_reset(st);
    return st;
}

void pcrt_reset(pcrt_State* st) {
    if (!st) return;
    st->blockCount = 0;
    st->phase = 0.5f;
    st->blockPeak = st->globalPeak = 0.0f;
    pcrt_Sampled_reset(st->input, st->firstPos);
    pcrt_Sampled_reset(st->output, st->firstPos);
    pcrt_Sampled_reset(st->f0, st->firstBlockPos);
    pcrt_Sampled_reset(st->target, st->firstBlockPos);
    pcrt_Point_reset(st->f0Tier);
    pcrt_Point_reset(st->targetTier);
    pcrt_Point_reset(st->sourcePulses);
    pcrt_Point_reset(st->targetPulses);
    memset(st->outBlock, 0, sizeof(float) * static_cast<size_t>(st->outBlockLen));
    st->outReadPos = -1;
    st->emitOffset = st->L;
    st->carryG = st->carryEnd = -1.0f;
    st->carryAnchor = 0.0f;
    st->carryK = st->carryM = -1.0f;
}

void pcrt_free(pcrt_State* st) {
    if (!st) return;
    pcrt_Sampled_free(st->input);
    pcrt_Sampled_free(st->output);
    pcrt_Sampled_free(st->f0);
    pcrt_Sampled_free(st->target);
    pcrt_Point_free(st->f0Tier);
    pcrt_Point_free(st->targetTier);
    pcrt_Point_free(st->sourcePulses);
    pcrt_Point_free(st->targetPulses);
    delete[] st->outBlock;
    delete st;
}

int pcrt_process(pcrt_State* st, const float* in, float* out, int n, float f0, float target) {
    // The ring sizes and the emission rhythm hold only for the block length built for.
    if (!st || !in || !out || n != st->d) return 1;

    // 1. Append the block; its peak and the running peak gate the pulses.
    float bp = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float a = fabsf(in[k]);
        if (a > bp) bp = a;
    }
    pcrt_Sampled_addSamples(st->input, in, n);
    st->blockPeak = bp;
    if (bp > st->globalPeak) st->globalPeak = bp;

    // 2-3. One frequency pair per block; outside fmin..fmax the block is unvoiced.
    if (!(f0 >= st->fmin && f0 <= st->fmax && target >= st->fmin && target <= st->fmax)) {
        f0 = target = kPcrtUndefined;
    } else {
        const float t = Time(st, st->input->last - 1);
        pcrt_Point_addPoint(st->f0Tier, t, f0);
        pcrt_Point_addPoint(st->targetTier, t, target);
    }
    pcrt_Sampled_addSample(st->f0, f0);
    pcrt_Sampled_addSample(st->target, target);

    // 4. Analysis every B blocks.
    st->blockCount++;
    if (st->blockCount % st->B == 0) Analyse(st);

    // 5. Emit.
    if (st->outReadPos < 0 || st->outReadPos + n > st->outBlockLen) {
        memset(out, 0, sizeof(float) * static_cast<size_t>(n));
    } else {
        memcpy(out, st->outBlock + st->outReadPos, sizeof(float) * static_cast<size_t>(n));
        st->outReadPos += n;
    }
    return 0;
}

int pcrt_systemdelays(const pcrt_State* st) { return st ? st->systemDelay : 0; }
