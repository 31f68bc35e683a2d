// Sound of the offline PSOLA corrector.
#include "PC_Sound.h"

#include <math.h>

// Slides a window one period long over the candidate starts c0..c1 and compares each with the
// reference window centred on t1. A candidate's score can be judged as a local maximum only once
// its right neighbour is known, so q1, q2 and q3 hold three successive correlations and the choice
// lags one step behind j.
float PC_Sound::findMaximumCorrelation(float t1, float period, float tmin, float tmax, float& tout,
                                       float& peak) const {
    const float hp = period / 2.0f;
    const int r0 = timeToNearestIndex(t1 - hp);
    const int r1 = timeToNearestIndex(t1 + hp);
    const int nref = r1 - r0 + 1;
    const int c0 = timeToLowIndex(tmin - hp);
    int c1 = timeToHighIndex(tmax - hp);
    if (c1 > m_nCount - nref) c1 = m_nCount - nref;  // the candidate window stays inside the sound
    peak = 0.0f;
    if (nref <= 0 || c1 < c0) return -1.0f;

    const float* x = m_pValues;
    float q1 = 0.0f, q2 = 0.0f;
    float best = -1.0f, bestL = 0.0f, bestR = 0.0f, bestPeak = 0.0f;
    int bestPos = c0;
    float firstR = 0.0f, firstPeak = 0.0f, lastR = 0.0f, lastPeak = 0.0f;
    for (int j = c0; j <= c1; ++j) {
        int m0 = 0, m1 = nref - 1;
        // Trims the offsets so that both windows stay inside the sound; the same offsets apply to
        // both, which keeps the samples paired.
        if (r0 + m0 < 0) m0 = -r0;
        if (j + m0 < 0) m0 = -j;
        if (r0 + m1 > m_nCount - 1) m1 = m_nCount - 1 - r0;
        if (j + m1 > m_nCount - 1) m1 = m_nCount - 1 - j;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        float pk = 0.0f;
        for (int m = m0; m <= m1; ++m) {
            const float u = x[r0 + m], v = x[j + m];
            sxy += static_cast<double>(u) * v;
            sxx += static_cast<double>(u) * u;
            syy += static_cast<double>(v) * v;
            if (fabsf(v) > pk) pk = fabsf(v);
        }
        const double energy = sxx * syy;
        // A silent window has zero energy and counts as uncorrelated, which avoids dividing by
        // zero.
        const float q3 = energy == 0.0 ? 0.0f : static_cast<float>(sxy / sqrt(energy));
        if (j == c0) {
            firstR = q3;
            firstPeak = pk;
        }
        lastR = q3;
        lastPeak = pk;
        if (q2 >= q1 && q2 > best && q2 >= q3) {
            best = q2;
            bestPos = j - 1;
            bestL = q1;
            bestR = q3;
            bestPeak = pk;
        }
        q1 = q2;
        q2 = q3;
    }
    // An interior maximum is used unless an end candidate beats it, as an end has no neighbour on
    // one side to fit a parabola through.
    if (!(firstR > best) && !(lastR > best)) {
        float pos = static_cast<float>(bestPos);
        // Parabola through the best score and its neighbours. Scores 0.5, 0.9, 0.7 give d2 = 0.6
        // and dr = 0.1, so the position moves by about 0.17 sample and the peak rises to about
        // 0.908.
        const float d2 = 2.0f * best - bestL - bestR;
        if (d2 != 0.0f) {
            const float dr = (bestR - bestL) / 2.0f;
            best += dr * dr / (2.0f * d2);
            pos += dr / d2;
        }
        // The distance between the two window starts is the shift in time, so it is added to t1
        // itself.
        tout = t1 + (pos - static_cast<float>(r0)) * m_dt;
        peak = bestPeak;
        return best;
    }
    // The best lies at an end of the candidates: the better end (the last on a tie).
    const bool useLast = lastR >= firstR;
    tout = t1 + static_cast<float>((useLast ? c1 : c0) - r0) * m_dt;
    peak = useLast ? lastPeak : firstPeak;
    return useLast ? lastR : firstR;
}

float PC_Sound::findExtremum_3(const float* x, int n, bool maxima, bool minima) {
    if (n <= 0 || !x) return -1.0f;
    if (n == 1) return 0.0f;
    if (n == 2) {
        float a = x[0], b = x[1];
        if (maxima && minima) {
            a = fabsf(a);
            b = fabsf(b);
        } else if (minima) {
            a = -a;
            b = -b;
        }
        if (a == b) return 0.5f;
        return a > b ? 0.0f : 1.0f;
    }
    int iMax = 0, iMin = 0;
    for (int k = 1; k < n; ++k) {
        if (x[k] > x[iMax]) iMax = k;
        if (x[k] < x[iMin]) iMin = k;
    }
    // A flat range has no extremum to prefer, so its middle is returned: index 2 for five equal
    // values.
    if (x[iMax] == x[iMin]) return static_cast<float>(n - 1) / 2.0f;
    int i;
    if (maxima && minima) i = fabsf(x[iMax]) >= fabsf(x[iMin]) ? iMax : iMin;
    else i = minima ? iMin : iMax;
    if (i == 0 || i == n - 1) return static_cast<float>(i);
    // The same formula serves minima, as numerator and denominator both change sign. Values 1, 4,
    // 3 move the index by 2 / 2 / 4 = 0.25 towards the larger neighbour.
    const float den = 2.0f * x[i] - x[i - 1] - x[i + 1];
    if (den == 0.0f) return static_cast<float>(i);
    return static_cast<float>(i) + (x[i + 1] - x[i - 1]) / 2.0f / den;
}

float PC_Sound::findExtremumBetweenIndices(int i0, int i1, bool maxima, bool minima) const {
    // Taken before clipping, so the fallback is the middle of the range the caller asked for.
    const float mid = (indexToTime(static_cast<float>(i0)) + indexToTime(static_cast<float>(i1))) / 2.0f;
    if (i0 < 0) i0 = 0;
    if (i1 > m_nCount - 1) i1 = m_nCount - 1;
    const float r = i1 >= i0 ? findExtremum_3(m_pValues + i0, i1 - i0 + 1, maxima, minima) : -1.0f;
    if (r < 0.0f) return mid;
    // r counts from the clipped i0, so that start must be added back before converting to time.
    return indexToTime(static_cast<float>(i0) + r);
}

float PC_Sound::findExtremum(float tmin, float tmax, bool maxima, bool minima) const {
    const int i0 = timeToHighIndex(tmin), i1 = timeToLowIndex(tmax);
    if (i1 < i0 || i1 < 0 || i0 > m_nCount - 1) return (tmin + tmax) / 2.0f;
    return findExtremumBetweenIndices(i0, i1, maxima, minima);
}
