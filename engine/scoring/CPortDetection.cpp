/*
 * Finds pitch glides in a sung line and appends them, with times in ms and a good flag, to a list
 * the caller owns. Process collects consecutive reliable frames and evaluates them when the voice
 * breaks off, the buffer is nearly full or ForceDetection has asked for it. The evaluation smooths
 * the run, cuts it into flat, rising and falling segments and looks at neighbouring pairs. Times
 * come from a count of Process calls, so silent frames must be passed in as well.
 */
#include "CPortDetection.h"

#include <stdio.h>
#include <string.h>

#include "PeakPicking.h"

namespace {

const int kMinRunFrames = 21;
// Frames stored by Process passed the slightly stricter double-precision test, so they pass this
// one too.
const float kReliable = 0.7f;
const int kMinSegmentSteps = 4;    // both neighbours of a pair span at least this many steps
const int kLongHoldSteps = 6;

enum StepClass { kStepUnreliable = 0, kStepFlat = 1, kStepRising = 2, kStepFalling = 3 };

float FrameMs(int32_t frame) { return 16.0f * static_cast<float>(frame); }

}  // namespace

CPortDetection::CPortDetection(std::vector<port_seg_output>* list)
    : m_nFrames(0), m_pList(list), m_bInRun(0), m_bEvaluateNow(0), m_nCollected(0) {
    memset(m_afPitch, 0, sizeof(m_afPitch));
    memset(m_afReliability, 0, sizeof(m_afReliability));
    memset(m_adSmoothed, 0, sizeof(m_adSmoothed));
}

CPortDetection::~CPortDetection() { m_pList = nullptr; }

int CPortDetection::Process(int pitch, float reliability) {
    // In double precision: the single-precision value nearest 0.7 lies just below it.
    const bool reliable = static_cast<double>(reliability) >= 0.7;
    if (reliable && m_nCollected < kBufferFrames) {
        m_bInRun = 1;
        m_afPitch[m_nCollected] = static_cast<float>(pitch);
        m_afReliability[m_nCollected] = reliability;
        ++m_nCollected;
    }
    if (m_nCollected >= kBufferFrames - 1) m_bEvaluateNow = 1;
    // A break ends the run; the unreliable frame itself is not stored. Later unreliable frames
    // find m_bInRun at 0 and are merely counted, unless an evaluation was forced.
    if (!reliable && m_bInRun == 1) {
        m_bInRun = 0;
        m_bEvaluateNow = 1;
    } else if (!m_bEvaluateNow) {
        ++m_nFrames;
        return 0;
    }
    short found = 0;
    port_eva_alg(m_afPitch, m_afReliability, m_nCollected, &found);
    m_bEvaluateNow = 0;
    m_nCollected = 0;
    ++m_nFrames;
    return found;
}

CPortDetection* CPortDetection::ForceDetection() {
    // Only sets the flag: the evaluation happens in the next Process call, after that call's frame
    // has been stored if it is reliable.
    m_bEvaluateNow = 1;
    return this;
}

int CPortDetection::GetAllPortamentoList(std::vector<port_seg_output>** list) {
    if (list != nullptr) *list = m_pList;
    return 0;
}

void CPortDetection::port_eva_alg(float* pitch, float* reliability, int n, short* found) {
    short appended = 0;
    if (found != nullptr) *found = 0;
    if (pitch == nullptr || reliability == nullptr || n < kMinRunFrames || n > kBufferFrames) return;

    double* m = m_adSmoothed;
    for (int i = 0; i < n; ++i) m[i] = 0.0;
    filter_moveavg(pitch, m, n);

    // Segment starts: a new segment begins at every change of step class. The segment
    // table has room for a segment per step and the closing bound.
    int starts[kBufferFrames + 1];
    int cls[kBufferFrames];
    int segments = 0;
    int prev = -1;
    for (int s = 0; s + 1 < n; ++s) {
        int c;
        if (reliability[s] < kReliable || reliability[s + 1] < kReliable) {
            c = kStepUnreliable;
        } else {
            const double v = m[s + 1] - m[s];
            const bool falling = s == 0 ? v <= -0.5 : v < -0.5;
            c = v >= 0.5 ? kStepRising : (falling ? kStepFalling : kStepFlat);
        }
        if (c != prev) {
            starts[segments] = s;
            cls[segments] = c;
            ++segments;
            prev = c;
        }
    }
    if (segments < 2) return;
    // The closing bound lets the last pair read starts[i + 2] like the others.
    starts[segments] = n - 1;

    // Run index x lies at 16 (frames before the current one - n + x) ms.
    const int32_t first = m_nFrames - n;
    auto timeOf = [first](int x) { return FrameMs(first + x); };
    auto append = [&](int32_t type, float start, float end, int32_t good) {
        if (m_pList != nullptr) m_pList->push_back(port_seg_output{type, start, end, good});
        ++appended;
    };
    // The pointer refers into the list and may dangle once append grows it, so callers must finish
    // with it before appending.
    auto lastUpEndedWithin = [&](float t, float ms) -> port_seg_output* {
        if (m_pList == nullptr || m_pList->empty()) return nullptr;
        port_seg_output& last = m_pList->back();
        return (last.nType == kPortUp && t - last.fEnd <= ms) ? &last : nullptr;
    };

    // In flat, rising, flat the rise belongs to both pairs; once the first pair has reported it,
    // the second must not do so again.
    int used = -1;  // the segment already reported as the second of a pair
    for (int i = 0; i + 1 < segments; ++i) {
        const int spanA = starts[i + 1] - starts[i];
        const int spanB = starts[i + 2] - starts[i + 1];
        if (spanA < kMinSegmentSteps || spanB < kMinSegmentSteps) continue;
        const int a = cls[i];
        const int b = cls[i + 1];
        if (a == kStepFlat && (b == kStepRising || b == kStepFalling)) {
            // Pitch change over the slope alone. A flat of 8 steps followed by a rise from 40 to
            // 48 gives d = 8, inside 3..14, and the flat is long enough to make the glide good.
            const double d = m[starts[i + 2]] - m[starts[i + 1]];
            const float t0 = timeOf(starts[i + 1]);
            const float t1 = timeOf(starts[i + 2]);
            if (b == kStepRising && d >= 3.0 && d <= 14.0) {
                int32_t good = 0;
                if (port_seg_output* last = lastUpEndedWithin(t0, 300.0f)) {
                    // When rises follow each other within 300 ms, the earlier one loses its good
                    // flag to the later.
                    last->bGood = 0;
                    good = 1;
                }
                if (spanA >= kLongHoldSteps) good = 1;
                append(kPortUp, t0, t1, good);
                used = i + 1;
            } else if (b == kStepFalling && d >= -20.0 && d <= -4.0) {
                append(kPortDown, t0, t1, 0);
                used = i + 1;
            }
        } else if (b == kStepFlat && (a == kStepRising || a == kStepFalling) && i != used) {
            const double d = m[starts[i + 1]] - m[starts[i]];
            const float t0 = timeOf(starts[i]);
            const float t1 = timeOf(starts[i + 1]);
            if (a == kStepRising && d >= 3.0 && d <= 14.0) {
                int32_t good = 0;
                if (port_seg_output* last = lastUpEndedWithin(t0, 300.0f)) {
                    last->bGood = 0;
                    good = 1;
                }
                // A flat of six steps or more after the rise clears the flag, even if the chain
                // rule has just set it.
                if (spanB >= kLongHoldSteps) good = 0;
                append(kPortUp, t0, t1, good);
            } else if (a == kStepFalling && d >= -20.0 && d <= -4.0) {
                // Only a fall of 4 to 8 can join the rise before it. The rise's entry is then
                // changed in place and extended, so nothing is added to the count.
                port_seg_output* last = d >= -8.0 ? lastUpEndedWithin(t0, 100.0f) : nullptr;
                if (last != nullptr) {
                    // A quick fall right after a rise is one ornament.
                    last->nType = kPortRiffsAndRuns;
                    last->fEnd = t1;
                } else {
                    append(kPortDown, t0, t1, (d >= -8.0 && spanA >= kLongHoldSteps) ? 1 : 0);
                }
            }
        }
    }
    if (found != nullptr) *found = appended;
}

void CPortDetection::printPortData(char* path) {
    FILE* out = stdout;
    // A null path prints to stdout, which must stay open and is therefore not closed at the end.
    if (path != nullptr) {
        out = fopen(path, "w");
        if (out == nullptr) return;
    }
    if (m_pList != nullptr) {
        int number = 0;
        for (const port_seg_output& seg : *m_pList) {
            fprintf(out, "%d\t%f\t%f\t%d\n", number++, seg.fStart, seg.fEnd, seg.nType);
        }
    }
    if (out != stdout) fclose(out);
}
