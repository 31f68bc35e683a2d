// Finds vibratos in the sung pitch, one 16-ms frame at a time, from the regularity of the
// pitch peaks. Collects each run of reliable frames (up to two unreliable frames inside a run
// are kept; the third ends it) and analyses it once at its end; a found segment is appended to
// the owner's list.
// Pitch in eighth tones, reliability 0..1, segment times in ms from the detector's first frame.
// Not thread-safe: the analysis works in file-static tables shared by all instances, so two
// detectors never analyse at once. The segment list belongs to the skill object.
#pragma once

#include <stdint.h>

#include <vector>

#include "SkillSegments.h"

class CVibDetection {
public:
    explicit CVibDetection(std::vector<vib_seg_output>* list);
    ~CVibDetection();

    // Feeds one frame; returns 1 when a vibrato segment was appended in this call, else 0.
    int Process(int pitch, float reliability);

    // Analyses one run of n pitches that ends at the current frame; framesBefore counts the
    // frames before the current one. *found is 1 when a segment was appended. `unused` is
    // not read.
    void vib_eva_alg(float* pitch, float* unused, int n, int framesBefore, short* found);

    // Sample standard deviation (n - 1) of x[0..size[1]-1]; 0 for one element or none.
    static double b_std(double const* x, int const* size);

    // Search for the longest run of regularly spaced peaks of the earliest start. Windows of
    // l >= 2 intervals from interval k (k first, then l) cover the peaks k .. k + l; with
    // s = k + 1, a = k + l a window qualifies when its intervals D[k..k+l-1] deviate less than
    // maxIntervalStd, minInterval (a - s) < L[a] - L[s] < maxInterval (a - s) and its heights
    // h[k..k+l-1] deviate less than maxHeightStd. A qualifying window shorter than the choice
    // so far ends the scan. Only the first 998 windows are examined. L: peak positions,
    // D: intervals, h: heights, P: peak count (at most 50).
    // Returns true with the chosen s, a and its height deviation.
    static bool FindRegularWindow(const int* L, const double* D, const float* h, int P, double maxIntervalStd,
                                  double maxHeightStd, double minInterval, double maxInterval, int& s, int& a,
                                  double& heightStd);

    enum : int { kBufferFrames = 700, kAnalysedFrames = 690 };

private:
    std::vector<vib_seg_output>* m_pList;  // the owner's list; not owned
    float m_afPitch[kBufferFrames];        // eighth tones of the collected run
    double m_adSmoothed[kBufferFrames + 7];// eighth tones, the smoothing filter's full output
    int32_t m_bInRun;
    int32_t m_bEvaluateNow;
    int32_t m_nCollected;                  // frames in the buffer
    int32_t m_nFrames;                     // Process calls so far (frames of 16 ms)
    int16_t m_nUnreliable;                 // consecutive unreliable frames inside the run
};
