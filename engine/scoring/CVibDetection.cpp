/*
 * Detects vibrato by looking for evenly spaced peaks in a stretch of pitch values. Process gathers
 * frames into a buffer and hands it to vib_eva_alg when the run breaks off or the buffer is nearly
 * full. That method smooths the pitch, picks the peaks and accepts either two matching peaks or
 * the window chosen by FindRegularWindow, which uses b_std for its spread tests. An analysis
 * yields at most one segment, whose times are placed on the frame count kept by Process.
 */
#include "CVibDetection.h"

#include <math.h>
#include <string.h>

#include "PeakPicking.h"

namespace {

const int kMinRunFrames = 16;
const float kReliable = 0.7f;
const int kMaxWindows = 998;
const int kWindowTable = 1000;

// Peak, interval and window tables of the analysis, shared by all detectors.
int s_positions[kPeakMaxSamples + 1];
float s_heights[kPeakMaxSamples];
float s_widths[kPeakMaxSamples];
float s_proms[kPeakMaxSamples];
double s_intervals[kPeakMaxSamples];
double s_windowStd[kWindowTable];
int s_windowFirst[kWindowTable];
int s_windowLast[kWindowTable];

float FrameMs(int frame) { return 16.0f * static_cast<float>(frame); }

}  // namespace

CVibDetection::CVibDetection(std::vector<vib_seg_output>* list)
    : m_pList(list), m_bInRun(0), m_bEvaluateNow(0), m_nCollected(0), m_nFrames(0), m_nUnreliable(0) {
    memset(m_afPitch, 0, sizeof(m_afPitch));
    memset(m_adSmoothed, 0, sizeof(m_adSmoothed));
}

CVibDetection::~CVibDetection() { m_pList = nullptr; }

int CVibDetection::Process(int pitch, float reliability) {
    if (reliability >= kReliable) {
        m_bInRun = 1;
        if (m_nCollected < kBufferFrames) m_afPitch[m_nCollected++] = static_cast<float>(pitch);
        m_nUnreliable = 0;
    } else if (m_bInRun == 1) {
        // A short dropout inside a vibrato is kept; the third unreliable frame ends the run.
        if (m_nUnreliable <= 2) {
            // The third unreliable frame is stored as well, at count 2, before the check below
            // closes the run.
            if (m_nCollected < kBufferFrames) m_afPitch[m_nCollected++] = static_cast<float>(pitch);
            ++m_nUnreliable;
        }
        if (m_nUnreliable > 2) {
            m_bInRun = 0;
            m_bEvaluateNow = 1;
        }
    }
    // A run that fills the buffer is cut here with m_bInRun left set, so its next frames, even
    // unreliable ones, go on into the following buffer.
    if (m_nCollected >= kBufferFrames - 1) m_bEvaluateNow = 1;
    if (!m_bEvaluateNow) {
        ++m_nFrames;
        return 0;
    }
    short found = 0;
    // m_nFrames is raised only after the analysis, because the segment times need the number of
    // frames before this one.
    vib_eva_alg(m_afPitch, nullptr, m_nCollected, m_nFrames, &found);
    m_bEvaluateNow = 0;
    m_nCollected = 0;
    ++m_nFrames;
    return found;
}

double CVibDetection::b_std(double const* x, int const* size) {
    if (x == nullptr || size == nullptr) return 0.0;
    const int n = size[1];
    if (n <= 1) return 0.0;
    double mean = 0.0;
    for (int i = 0; i < n; ++i) mean += x[i];
    mean /= n;
    double acc = 0.0;
    for (int i = 0; i < n; ++i) acc += (x[i] - mean) * (x[i] - mean);
    return sqrt(acc / (n - 1));
}

bool CVibDetection::FindRegularWindow(const int* L, const double* D, const float* h, int P, double maxIntervalStd,
                                      double maxHeightStd, double minInterval, double maxInterval, int& chosenS,
                                      int& chosenA, double& chosenHeightStd) {
    if (L == nullptr || D == nullptr || h == nullptr || P > kPeakMaxPeaks) return false;
    int windows = 0;
    int best = 0;
    bool chosen = false;
    double heights[kPeakMaxPeaks];
    for (int k = 0; k < P; ++k) {
        for (int l = 2; k + l <= P - 1; ++l) {
            // 50 peaks would give 48 + 47 + ... + 1 = 1176 windows, so the cap can end the scan
            // before the late starts are tried; the choice made so far then stands.
            if (windows >= kMaxWindows) return chosen;
            const int s = k + 1;
            const int a = k + l;
            const int size[2] = {1, l};
            const double intervalStd = b_std(D + k, size);
            s_windowStd[windows] = intervalStd;
            s_windowFirst[windows] = k;
            s_windowLast[windows] = k + l - 1;
            ++windows;
            // The span covers l - 1 intervals, without the window's first one. Peaks at 10, 20 and
            // 31 with k = 0 and l = 2 give s = 1, a = 2 and a span of 11.
            const int span = L[a] - L[s];
            if (!(intervalStd < maxIntervalStd && span > minInterval * (a - s) && span < maxInterval * (a - s))) continue;
            for (int i = 0; i < l; ++i) heights[i] = h[s - 1 + i];
            const double heightStd = b_std(heights, size);
            if (!(heightStd < maxHeightStd)) continue;
            // l restarts at 2 for each k, so once a longer window is chosen, a later start that
            // qualifies with fewer intervals ends the scan. A window of equal length replaces the
            // choice.
            if (a - s < best) return chosen;
            best = a - s;
            chosenS = s;
            chosenA = a;
            chosenHeightStd = heightStd;
            chosen = true;
        }
    }
    return chosen;
}

void CVibDetection::vib_eva_alg(float* pitch, float* /*unused*/, int n, int framesBefore, short* found) {
    if (found != nullptr) *found = 0;
    const int u = n < kAnalysedFrames ? n : kAnalysedFrames;
    if (pitch == nullptr || u < kMinRunFrames) return;

    // The filter delays by 3.5 frames; output 4 on lines up with input 0.
    filter_double(pitch, m_adSmoothed, u);
    const double* z = m_adSmoothed + 4;
    int peaks = 0;
    findpeaks_c(z, static_cast<unsigned>(u), s_positions, s_heights, s_widths, s_proms, &peaks);
    const int* L = s_positions + 1;  // L[i]: position of peak i, counted from 1
    for (int k = 0; k + 1 < peaks; ++k) s_intervals[k] = L[k + 1] - L[k];
    // Moves positions inside the run onto the detector's frame count. A run of 20 frames with
    // framesBefore 119 gives origin 99, so a peak at position 5 is reported as frame 104, or 1664
    // ms.
    const int origin = framesBefore - u;

    vib_seg_output seg{};
    bool matched = false;
    if (peaks == 2) {
        const double ratio = static_cast<double>(s_widths[0]) / s_widths[1];
        const double d = s_intervals[0];
        // Two prominent peaks 9 frames apart with widths 5 and 4 (ratio 1.25) are accepted and
        // good; at 11 frames apart they are still accepted, but with bGood 0.
        if (s_proms[0] > 1.5f && s_proms[1] > 1.5f && ratio > 0.5 && ratio < 2.0 && d >= 6 && d <= 12) {
            seg.nKind = kVibByTwoPeaks;
            seg.bGood = (ratio > 0.67 && ratio < 1.5 && d >= 8 && d <= 10) ? 1 : 0;
            seg.bLong = 0;
            seg.fStart = FrameMs(origin + L[0]);
            seg.fEnd = FrameMs(origin + L[1]);
            matched = true;
        }
    } else if (peaks >= 3) {
        int s = 0, a = 0;
        double chosenHeightStd = 0.0;
        if (FindRegularWindow(L, s_intervals, s_heights, peaks, 2.5, 4.5, 6.0, 16.0, s, a, chosenHeightStd)) {
            const int count = a - s + 1;
            double startPos = L[s - 1] - s_widths[s] / 2.0 - 1.0;
            if (startPos < 0) startPos = 0;
            const int start = static_cast<int>(startPos);
            const int end = static_cast<int>(L[a] + s_widths[a - 1] / 2.0 - 1.0);
            double proms[kPeakMaxPeaks];
            double mean = 0.0;
            bool even = true;
            for (int i = 0; i < count; ++i) {
                proms[i] = s_proms[s + i];
                mean += proms[i];
                if (i > 0) {
                    const double hi = proms[i] > proms[i - 1] ? proms[i] : proms[i - 1];
                    const double lo = proms[i] > proms[i - 1] ? proms[i - 1] : proms[i];
                    // Neighbouring prominences may differ by a factor of 4 at most: 2 next to 9
                    // makes the window uneven, which costs bGood but not the segment.
                    if (hi > 4.0 * lo) even = false;
                }
            }
            mean /= count;
            const int size[2] = {1, count};
            seg.nKind = kVibByWindow;
            seg.nPeaks = count;
            seg.fHeightStd = static_cast<float>(chosenHeightStd);
            seg.fPromMean = static_cast<float>(mean);
            seg.fPromStd = static_cast<float>(b_std(proms, size));
            seg.bLong = 1;
            const int length = end - start;
            // With a count of 4 the length must lie above 30 and below 64 frames.
            seg.bGood = (chosenHeightStd < 1.5 && a > s && length > 7.5 * count && length < 16.0 * count && even) ? 1 : 0;
            seg.fStart = FrameMs(origin + start);
            seg.fEnd = FrameMs(origin + end);
            matched = true;
        }
    }
    if (!matched) return;
    if (m_pList != nullptr) m_pList->push_back(seg);
    if (found != nullptr) *found = 1;
}
