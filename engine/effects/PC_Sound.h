// A sound for the offline PSOLA corrector: samples at fs on the series' time axis, with the
// correlation and extremum searches that mark glottal pulses. Units: s, Hz, samples in any scale.
// Not thread-safe; owned by one PC_PitchCorrection.
#pragma once

#include "PC_Sampled.h"

class PC_Sound : public PC_Sampled {
public:
    PC_Sound(float fs, int capacity, float x1) : PC_Sampled(fs, capacity, x1) {}

    // Best match of one period around t1 among candidate periods starting in [tmin, tmax] by
    // normalised cross-correlation. Sets tout to the matching time and peak to the candidate's
    // largest |sample|; returns the correlation, or -1 when there is no candidate.
    float findMaximumCorrelation(float t1, float period, float tmin, float tmax, float& tout, float& peak) const;
    // Extremum of n values from start as an index relative to start: -1 when n <= 0; parabolic
    // refinement inside the range; both senses: the larger magnitude, the maximum on a tie.
    static float findExtremum_3(const float* start, int n, bool maxima, bool minima);
    // The same between two sample indices (clipped to the sound); the time of the extremum, or
    // the middle of the range when there is none.
    float findExtremumBetweenIndices(int i0, int i1, bool maxima, bool minima) const;
    // The same between two times.
    float findExtremum(float tmin, float tmax, bool maxima, bool minima) const;
};
