/*
 * Turns tracks of pitch, level and note labels into skill measures, and part scores into one
 * weighted total. Track2ndHmn reduces one frame of samples to harmonic bins and a level, the kinds
 * of value the other trackers take as arrays from their caller. Only the harmonic buffer and the
 * score globals used by SvUpdateScore outlive a call. Levels go through Db before they meet a
 * threshold, so a silent slot becomes minus infinity and simply counts as not loud.
 */
#include "SkillTrackers.h"

#include <math.h>

#include <vector>

#include "DspRoutines.h"
#include "SvParams.h"
#include "SvSkill.h"

namespace {

// One buffer for the harmonic tracker: Hann window (n), windowed frame / magnitude spectrum
// (n), imaginary FFT output (n), three-harmonic product (n / 2), two-harmonic product (n / 2).
float* s_vft = nullptr;
int s_vftLength = 0;

const double kLog2 = 0.3010299956639812;
const double kSemitone = 0.0833;

// Zero gives minus infinity, which fails every "louder than" test but would spoil a sum, so
// averaging code has to drop it or average before converting.
double Db(double level) { return 20.0 * log10(level); }

// Small call-local scratch without allocation for the slot counts the skill object uses.
class Scratch {
public:
    // The inline slots start uninitialised, so a caller must write each one before reading it. m_p
    // may point into the object itself, which is why this serves as a plain local and is not to be
    // copied.
    explicit Scratch(int n) : m_p(n <= kInline ? m_inline : nullptr) {
        if (m_p == nullptr) {
            m_heap.resize(static_cast<size_t>(n));
            m_p = m_heap.data();
        }
    }
    double& operator[](int i) { return m_p[i]; }

private:
    // PortamentoTrack needs count - 2 slots, so tracks of up to 66 pitches stay off the heap.
    enum { kInline = 64 };
    double m_inline[kInline];
    std::vector<double> m_heap;
    double* m_p;
};

}  // namespace

int AllocateVFTResource(int n) {
    ReleaseVFTResource();
    if (n <= 0) return 0;
    // For n = 1024 this is 3072 + 1024 = 4096 floats.
    const int total = 3 * n + 2 * (n / 2);
    // The zero fill matters: Track2ndHmn writes only the first n / 6 entries of the three-harmonic
    // product and the odd entries of the two-harmonic one, yet its peak search can cross the rest,
    // which must stay 0 so that they cannot win.
    s_vft = new float[total]();
    s_vftLength = n;
    HanningWindow(s_vft, n);
    return 1;
}

// Harmless without a buffer. Resetting the length and pointer makes Track2ndHmn refuse to run
// until the next allocation.
int ReleaseVFTResource() {
    delete[] s_vft;
    s_vft = nullptr;
    s_vftLength = 0;
    return 1;
}

int Track2ndHmn(float* x, float& fundamental, float& secondHarmonic, float& level, float gainDb, int fs, int n) {
    // The buffer's layout is fixed by the length it was allocated for.
    if (s_vft == nullptr || x == nullptr || n != s_vftLength || fs <= 0) return 0;
    float* window = s_vft;
    float* spec = s_vft + n;
    float* imag = s_vft + 2 * n;
    float* p3 = s_vft + 3 * n;
    float* p2 = p3 + n / 2;
    const int half = n / 2;
    // Search range of 220 to 1200 Hz as bin indices: n = 1024 at 16000 Hz gives 14 to 76, upper
    // end excluded. The product is formed in 64 bits so that it cannot overflow int.
    int lo = static_cast<int>(static_cast<long long>(n) * 220 / fs);
    int hi = static_cast<int>(static_cast<long long>(n) * 1200 / fs);
    if (hi > half) hi = half;

    double energy = 0.0;
    // The level is the RMS of the first half of the frame, taken from the raw samples before
    // windowing. A gainDb of 20 multiplies it by 10.
    for (int i = 0; i < half; ++i) energy += static_cast<double>(x[i]) * x[i];
    level = static_cast<float>(sqrt(half > 0 ? energy / half : 0.0) * pow(10.0, gainDb / 20.0));

    for (int i = 0; i < n; ++i) spec[i] = x[i] * window[i];
    RealFFT(spec, imag, n);
    for (int i = 0; i < half; ++i) spec[i] = sqrtf(spec[i] * spec[i] + imag[i] * imag[i]);
    // Bin j + 1 with its second and third harmonics (bins counted from 1).
    for (int j = 0; j < n / 6; ++j) p3[j] = spec[j] * spec[2 * j + 1] * spec[3 * j + 2];
    // The product is stored at the index of the second harmonic, not of the fundamental, so the
    // winning index + 1 is already the second harmonic's bin. The 220 to 1200 Hz search therefore
    // covers fundamentals of about 110 to 600 Hz here.
    for (int j = 0; j < n / 4; ++j) p2[2 * j + 1] = spec[j] * spec[2 * j + 1];

    int best3 = -1, best2 = -1;
    // Strict comparisons keep the lowest bin on a tie. An empty range leaves both at -1, which is
    // reported as 0.
    for (int i = lo; i < hi; ++i) {
        if (best3 < 0 || p3[i] > p3[best3]) best3 = i;
        if (best2 < 0 || p2[i] > p2[best2]) best2 = i;
    }
    // The fundamental needs a product above about 0.25 (-12 dB) and a level above 400 (52 dB); the
    // second harmonic needs only a product above 1.
    fundamental = (best3 >= 0 && Db(p3[best3]) > -12.0 && level > 400.0f) ? static_cast<float>(best3 + 1) : 0.0f;
    secondHarmonic = (best2 >= 0 && Db(p2[best2]) > 0.0) ? static_cast<float>(best2 + 1) : 0.0f;
    return 1;
}

int VibratoTrack(float* pitch, int count, int& flag, int rateUpper, int rateLower, float extentUpper,
                 float extentLower) {
    flag = 0;
    if (pitch == nullptr) return 1;
    // v and d hold 8 values, so later slots are ignored.
    if (count > 8) count = 8;
    float v[8];
    int c = 0;
    for (int i = 0; i < count; ++i) {
        // Voiced slots are packed together, so a crossing can be counted across an unvoiced gap.
        if (pitch[i] > 0.0f) v[c++] = pitch[i];
    }
    if (c == 0) return 1;
    float mean = 0.0f;
    for (int i = 0; i < c; ++i) mean += v[i];
    mean /= c;
    float d[8];
    float sq = 0.0f;
    int crossings = 0;
    for (int i = 0; i < c; ++i) {
        // Relative deviation makes the extent limits independent of pitch: 102, 98, 102, 98 has
        // mean 100, three crossings and a depth of 0.02. A slot exactly on the mean gives a zero
        // product and so no crossing.
        d[i] = v[i] / mean - 1.0f;
        sq += d[i] * d[i];
        if (i > 0 && d[i - 1] * d[i] < 0.0f) ++crossings;
    }
    const float depth = sqrtf(sq / c);
    flag = (crossings < rateUpper && crossings >= rateLower && depth > extentLower && depth < extentUpper) ? 1 : 0;
    return 1;
}

// Works on the steps between neighbouring slots. The riff search runs first, but the portamento
// search follows regardless and overwrites its outputs, so type 2 survives only when no portamento
// matches.
float PortamentoTrack(float* pitch, int count, int& type, int& position, float pitchUpper, float pitchLower,
                      float riffUpper, float riffLower) {
    type = 0;
    position = 0;
    if (pitch == nullptr || count < 8) return 0.0f;
    const int steps = count - 2;
    Scratch D(steps);
    for (int k = 0; k < steps; ++k) {
        if (pitch[k] > 0.0f && pitch[k + 1] > 0.0f) {
            D[k] = log10(static_cast<double>(pitch[k + 1]) / pitch[k]) / kLog2 / kSemitone;
        } else {
            // The value fails every fabs test below. Where a step is only summed it lifts the sum
            // to around 111, so the upper limits must stay well under that.
            D[k] = 111.0;  // no interval across an unvoiced slot
        }
    }
    float result = 0.0f;
    if (count >= 10) {
        // A riff is a calm step, three steps up, three down and another calm step. The bound keeps
        // i + 5 at or below count - 3, the last index of D; with count = 10 only i = 2 is tried.
        for (int i = 2; i <= count - 8; ++i) {
            const double up = D[i - 1] + D[i] + D[i + 1];
            const double down = D[i + 2] + D[i + 3] + D[i + 4];
            if (fabs(D[i - 2]) < 0.5 && up > riffLower && up < riffUpper && down > -riffUpper && down < -riffLower &&
                fabs(D[i + 5]) < 0.5) {
                type = 2;
                position = i;
                result = static_cast<float>(up);
                break;
            }
        }
    }
    for (int i = 2; i <= count - 5; ++i) {
        // Only the middle step may be large. Steps 0.2, 0.8, 2.0, 0.6, 0.1 give s = 3.4, a rise if
        // that lies between pitchLower and pitchUpper; a sum outside both ranges lets the search
        // go on.
        if (!(fabs(D[i - 2]) < 0.5 && fabs(D[i - 1]) < 1.0 && fabs(D[i + 1]) < 1.0 && fabs(D[i + 2]) < 0.5)) continue;
        const double s = D[i - 1] + D[i] + D[i + 1];
        if (s > pitchLower && s < pitchUpper) type = 1;
        else if (s > -pitchUpper && s < -pitchLower) type = -1;
        else continue;
        position = i;
        result = static_cast<float>(s);
        break;
    }
    return result;
}

// Reads two blocks before current, so the caller must have at least two earlier means in the
// array.
int FortePianoTrack(float* current, float ratioUpper, float ratioLower, float loudDb, float quietDb, float tolerance) {
    if (current == nullptr) return 0;
    const double m0 = current[-2], m1 = current[-1], m2 = current[0];
    // The middle block must lie near the midpoint of its neighbours: 100, 150, 200 gives exactly
    // 0. The negated test also rejects the NaN that three silent blocks produce.
    if (!(fabs(1.0 - 2.0 * m1 / (m0 + m2)) < tolerance)) return 0;
    if (m2 < m0) {
        // The change is measured against the quieter block in both directions, so 200 to 100 and
        // 100 to 200 both give 1.0. A fall to silence gives infinity and fails the upper limit.
        const double r = (m0 - m2) / m2;
        return (r > ratioLower && r < ratioUpper && Db(m2) > quietDb && Db(m0) < loudDb) ? -1 : 0;
    }
    const double r = (m2 - m0) / m0;
    return (r > ratioLower && r < ratioUpper && Db(m0) > quietDb && Db(m2) < loudDb) ? 1 : 0;
}

float OnBeatTrack(float* level, int* label, int count, float thresholdDb, float /*unused*/, float& outsideShare) {
    int inNote = 0, inLoud = 0, outside = 0, outLoud = 0;
    if (level != nullptr && label != nullptr) {
        for (int i = 0; i < count; ++i) {
            const bool loud = Db(level[i]) > thresholdDb;
            if (label[i] >= 1) {
                ++inNote;
                if (loud) ++inLoud;
            } else {
                ++outside;
                if (loud) ++outLoud;
            }
        }
    }
    // A take without in-note (or outside) slots has nothing loud there: 0, not 0 / 0.
    outsideShare = outside > 0 ? static_cast<float>(outLoud) / outside : 0.0f;
    return inNote > 0 ? static_cast<float>(inLoud) / inNote : 0.0f;
}

float GetFortePianoScore(float* blockMean, int count, int events, float eventTarget, float eventWeight,
                         float spreadWeight, float gainWeight, float gain, float flaggedLevel, float flagWeight) {
    if (blockMean == nullptr || count <= 0) return 60.0f;
    std::vector<double> kept;
    kept.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double db = Db(blockMean[i]);
        // Dropping blocks at or below 1 dB also drops silent ones, whose minus infinity would ruin
        // the mean.
        if (db > 1.0) kept.push_back(db);
    }
    if (kept.empty()) return 60.0f;
    const int k = static_cast<int>(kept.size());

    // A gain of 4 or more is a forced level: half marks.
    double gainPart = 100.0;
    if (gain >= 4.0f) gainPart = 50.0;
    else if (gain > 1.5f) gainPart *= 1.3 - 0.2 * gain;

    double mean = 0.0;
    for (double v : kept) mean += v;
    mean /= k;
    int hi = 0, lo = 0;
    for (double v : kept) {
        if (v > mean + 3.0) ++hi;
        if (v < mean - 3.0) ++lo;
    }
    // Share of blocks more than 3 dB from the mean. It earns up to 85 at a quarter, stays flat to
    // 0.4, then rises to the cap of 100.
    const double s = static_cast<double>(hi + lo) / k;
    double t = s < 0.25 ? 340.0 * s : 85.0;
    if (s > 0.4) t = t * s / 0.4;
    if (t > 100.0) t = 100.0;
    const int most = hi > lo ? hi : lo;
    const int least = hi > lo ? lo : hi;
    if (most > 0) {
        // Spread must go both ways. With 3 blocks above and 1 below out of 16, t = 85 is halved to
        // 42.5 because the ratio 3 is twice the allowed 1.5, and the floor then makes it 60.
        if (least == 0) t = 0.0;
        else if (static_cast<double>(most) / least > 1.5) t = t * 1.5 / (static_cast<double>(most) / least);
    }
    const double spreadPart = t > 60.0 ? t : 60.0;

    double eventPart = static_cast<double>(events) / eventTarget * 100.0;
    if (eventPart > 100.0) eventPart = 100.0;

    const double flagDb = Db(flaggedLevel);
    double flagPart = 0.0;
    // Starts at about 73 for 2 dB above the mean and reaches 100 at 6 dB; 3 dB gives 80. A flagged
    // level of 0 earns nothing.
    if (!(flagDb < mean + 2.0)) {
        flagPart = (flagDb - mean) / 6.0 * 40.0 + 60.0;
        if (flagPart > 100.0) flagPart = 100.0;
    }

    // The event, spread and gain weights are fractions, and whatever they leave of 1 is credited
    // at full marks. flagWeight is in points and comes on top: 10 with a flagPart of 80 adds 8.
    double score = flagPart * flagWeight / 100.0 + eventPart * eventWeight + spreadPart * spreadWeight +
                   gainPart * gainWeight + (1.0 - eventWeight - spreadWeight - gainWeight) * 100.0;
    if (score < 72.0) score = 72.0;
    if (score > 100.0) score = 100.0;
    return static_cast<float>(score);
}

int LoudnessTrack(float* level, int* label, int count, int step, float a, float b, float& mean, float& variation,
                  float thresholdDb, float& agreement, float d, float e) {
    mean = 0.0f;
    variation = 0.0f;
    if (level == nullptr || label == nullptr || count <= 0 || step <= 0) {
        agreement = 0.0f;
        return 0;
    }
    std::vector<double> notes;
    int agree = 0, quiet = 0;
    for (int i = 0; i < count; ++i) {
        const double db = Db(level[i]);
        const bool inNote = label[i] >= 1;
        if ((inNote && db > thresholdDb) || (!inNote && !(db > thresholdDb))) ++agree;
        if (inNote) {
            notes.push_back(level[i]);
            if (!(db > 72.0)) ++quiet;
        }
    }
    // Set before the window check, so it is valid even when the function returns 0.
    agreement = static_cast<float>(agree) / count;
    const int k = static_cast<int>(notes.size());
    // q is the share of in-note slots at or below 72 dB, rounded up to 1 above 0.85. It later
    // scales both the mean and the variation.
    double q = k > 0 ? static_cast<double>(quiet) / k : 0.0;
    if (q > 0.85) q = 1.0;

    const int windows = k / step;
    if (windows < 3) return 0;
    // Windows are 2 * step long and advance by step over the in-note slots joined end to end. With
    // 50 slots and step 10, three windows cover slots 0 to 39, so the reads stay inside notes.
    const int used = windows - 2;
    std::vector<double> w(static_cast<size_t>(used));
    double mu = 0.0;
    int u = 0;
    for (int i = 0; i < used; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 2 * step; ++j) sum += notes[static_cast<size_t>(i * step + j)];
        double db = Db(sum / (2 * step));
        if (db > 80.0) db = 80.0;
        w[static_cast<size_t>(i)] = db;
        mu += db;
        if (db > thresholdDb) ++u;
    }
    mu /= used;
    double var = 0.0;
    for (double v : w) var += (v - mu) * (v - mu);
    double v = sqrt(var / used);
    int signChanges = 0;
    for (int i = 1; i < u; ++i) {
        if ((w[static_cast<size_t>(i - 1)] / mu - 1.0) * (w[static_cast<size_t>(i)] / mu - 1.0) < 0.0) ++signChanges;
    }
    if (u < 2 || signChanges <= 9) v *= 0.25;
    const double share = static_cast<double>(u) / used;
    double m = mu * q * share;
    if (!(b > a)) m *= 0.8;
    // The bracket is 1 when m is 12 dB above the threshold and 1 + d / 4 when m is 80. Variation
    // counts only if over 70 % of the windows are loud, and it is also added to the reported mean.
    if (share > 0.7) v = q * e * v * (d * 0.25 * (m - thresholdDb - 12.0) / (80.0 - thresholdDb - 12.0) + 1.0);
    else v = 0.0;
    mean = static_cast<float>(m + v);
    variation = static_cast<float>(v);
    return 1;
}

int SegLdnVarTrack(float* level, int* label, int count, float thresholdDb, float lower, float upper, float& share) {
    int starts = 0, outside = 0;
    int segStart = -1;
    if (level != nullptr && label != nullptr) {
        for (int i = 1; i < count; ++i) {
            // A segment opens only on a 0 to 1 step, so a run of 1s already under way at slot 0 is
            // not counted.
            if (label[i] == 1 && label[i - 1] == 0) {
                ++starts;
                segStart = i;
            }
            // Tested after the opening, so a one-slot note opens and closes in the same pass with
            // a deviation of 0.
            if (segStart >= 0 && label[i] == 1 && i + 1 < count && label[i + 1] == 0) {
                double sum = 0.0, sq = 0.0;
                int n = 0;
                for (int j = segStart; j <= i; ++j) {
                    const double db = Db(level[j]);
                    if (db > thresholdDb) {
                        sum += db;
                        sq += db * db;
                        ++n;
                    }
                }
                const double m = n > 0 ? sum / n : 0.0;
                // fmax absorbs rounding that could push the variance just below zero. A note with
                // no slot above the threshold gets 0 and counts as outside whenever lower is
                // positive.
                const double dev = n > 0 ? sqrt(fmax(0.0, sq / n - m * m)) : 0.0;
                if (dev > upper || dev < lower) ++outside;
                segStart = -1;
            }
        }
    }
    share = static_cast<float>(outside) / static_cast<float>(starts);  // 0 / 0 for a take without notes
    return 1;
}

int CalcTotalScore(float wPitch, float wVibrato, float wPortamento, float wVolume, float wTempo, float wLongNotes,
                   float sPitch, float sVibrato, float sPortamento, float sVolume, float sTempo, float sLongNotes,
                   float& total, float& remapped) {
    // The caps apply to both totals. total must be formed before the weights are changed below.
    if (sVibrato > 100.0f) sVibrato = 100.0f;
    if (sPortamento > 100.0f) sPortamento = 100.0f;
    total = (wPitch * sPitch + wVibrato * sVibrato + wPortamento * sPortamento + wVolume * sVolume + wTempo * sTempo +
             wLongNotes * sLongNotes) / 100.0f;
    // A weak pitch score takes weight from the skill parts: below 40 only pitch counts.
    if (sPitch < 40.0f) {
        wPitch = 100.0f;
        wVibrato = wPortamento = wVolume = wTempo = wLongNotes = 0.0f;
    } else if (sPitch < 85.0f) {
        // Weight taken from the other parts goes to pitch, so weights that sum to 100 still do.
        // With wPitch = 60 and sPitch = 62.5, k is 0.5: the other 40 shrink to 20 and wPitch
        // becomes 60 + 22.5 * 40 / 45 = 80.
        const float k = (sPitch - 40.0f) / 45.0f;
        wVibrato *= k;
        wPortamento *= k;
        wVolume *= k;
        wTempo *= k;
        wLongNotes *= k;
        wPitch = wPitch + (85.0f - sPitch) * (100.0f - wPitch) / 45.0f;
    }
    remapped = (wPitch * RemapScore(sPitch) + wVibrato * sVibrato + wPortamento * sPortamento + wVolume * sVolume +
                wTempo * sTempo + wLongNotes * sLongNotes) / 100.0f;
    return 1;
}

// Splits the shared weight evenly, so 20 becomes 10 for vibrato and 10 for portamento, and gives
// long notes no weight.
int CalcTotalScore(float wPitch, float wVibratoPortamento, float wVolume, float wTempo, float sPitch, float sVibrato,
                   float sPortamento, float sVolume, float sTempo, float& total, float& remapped) {
    return CalcTotalScore(wPitch, wVibratoPortamento / 2.0f, wVibratoPortamento / 2.0f, wVolume, wTempo, 0.0f, sPitch,
                          sVibrato, sPortamento, sVolume, sTempo, 0.0f, total, remapped);
}

// A negative g_fTotalScore means there is no score to update. A total outside 0 to 106, or NaN,
// sets it to -1, and later calls then return -1 until a non-negative value is stored again.
float SvUpdateScore() {
    if (g_fTotalScore >= 0.0f) {
        float total = 0.0f, remapped = 0.0f;
        // Four weights means vibrato and portamento share one and long notes are left out; any
        // other count uses all six.
        if (g_iNumOfWeights == 4) {
            CalcTotalScore(g_fPitchWeight, g_fVibratoPortamentoWeight, g_fVolumeVarWeight, g_fTempoWeight, g_fPitchScore,
                           g_fVibratoScore, g_fPortamentoScore, g_fLdnVar, g_fOnBeatRate, total, remapped);
        } else {
            CalcTotalScore(g_fPitchWeight, g_fVibratoWeight, g_fPortamentoWeight, g_fVolumeVarWeight, g_fTempoWeight,
                           g_fLongNotesWeight, g_fPitchScore, g_fVibratoScore, g_fPortamentoScore, g_fLdnVar,
                           g_fOnBeatRate, g_fLongNotesScore, total, remapped);
        }
        g_fTotalScore = total;
        g_fRemappedScore = remapped;
        if (total > 0.0f && total < 106.0f) return total;
    }
    g_fTotalScore = -1.0f;
    return -1.0f;
}
