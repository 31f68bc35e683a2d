// Offline PSOLA pitch correction.
#include "PC_PitchCorrection.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

constexpr float kFloorHz = 85.0f;     // voicing range of the frequency tracks
constexpr float kCeilingHz = 1000.0f;
constexpr float kMaxBellHalfWidth = 0.011764706f;  // s, the longest period, 1 / 85 Hz
constexpr double kPi = 3.14159265358979323846;
constexpr int kCarryFrames = 4;       // frames of a continued stretch held back for the next part

// Pulse gates: an edge pulse must correlate well and be loud against the stretch's peak; inside a
// voiced interval a looser gate follows the voice through soft passages.
constexpr float kEdgeCorrelation = 0.7f;
constexpr float kEdgePeak = 0.023333f;
constexpr float kChainCorrelation = 0.3f;
constexpr float kChainPeak = 0.01f;

// Flat copies overwrite the output, while rising and falling ones add to it, so that overlapping
// halves sum.
enum { kCopyFlat, kCopyRise, kCopyFall };

// Nulling the pointer lets Free run again on members that are already released, as happens when
// Init is followed by the destructor.
template <typename T>
void DeleteArray(T*& p) {
    delete[] p;
    p = nullptr;
}

template <typename T>
void DeleteObject(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

// The pointers must be null before Init runs, because it opens with Free, which deletes whatever
// they hold.
PC_PitchCorrection::PC_PitchCorrection(float fs, float frameMs)
    : m_fs(0), m_nFrame(0), m_nFrames(0), m_nBuffer(0), m_nPulsesPerFrame(0), m_fFrameMs(0), m_pSlots(nullptr),
      m_pSlotF0(nullptr), m_pSlotTarget(nullptr), m_nSlots(0), m_nWriteSlot(0), m_nReadSlot(-1), m_pCarry(nullptr),
      m_nCarryFill(0), m_nCarryLen(0), m_nStretch(-1), m_bBufferFull(0), m_nHandledPoints(-1), m_nLastPoint(-1),
      m_fLastPulse(-1.0f), m_fPhase(0.5f), m_pOut(nullptr), m_nOutCount(0), m_nOutCapacity(0), m_pRise(nullptr),
      m_pFall(nullptr), m_pInput(nullptr), m_pOutput(nullptr), m_pF0(nullptr), m_pTarget(nullptr), m_pTier(nullptr),
      m_pSource(nullptr), m_pTargetPulses(nullptr), m_pScratch(nullptr) {
    Init(fs, frameMs);
}

PC_PitchCorrection::~PC_PitchCorrection() { Free(); }

// Returns 1 whether or not the build succeeds; success shows in m_pInput, which stays null after a
// failure and makes Process return null.
int PC_PitchCorrection::Init(float fs, float frameMs) {
    Free();
    m_fs = fs;
    m_fFrameMs = frameMs;
    if (!(fs > 0.0f) || !(frameMs > 0.0f)) return 1;  // nothing to build: Process returns null
    // At 48000 Hz and 16 ms this gives 768 samples per frame, 625 frames per buffer and 17 pulses
    // per frame: one per millisecond at the 1000 Hz ceiling, plus one.
    m_nFrame = static_cast<int>(fs * frameMs / 1000.0f + 0.5f);
    m_nFrames = static_cast<int>(10.0f / (frameMs / 1000.0f) + 0.5f);
    m_nPulsesPerFrame = static_cast<int>(frameMs + 0.5f) + 1;
    // The buffer must be longer than the carry, or a full part would have no finished samples to
    // hand out and no room for the next frame.
    if (m_nFrame <= 0 || m_nFrames <= kCarryFrames) return 1;
    m_nBuffer = m_nFrames * m_nFrame;
    const int d = m_nFrame;

    // The slots are sized by m_nFrame, so this has to come after the frame length is set. A
    // failure shows as a null m_pSlots in the check below.
    cb_Init(2);
    m_nCarryLen = kCarryFrames * d;
    m_pCarry = new (std::nothrow) float[static_cast<size_t>(m_nCarryLen)];
    m_nOutCapacity = m_nBuffer;
    m_pOut = new (std::nothrow) float[static_cast<size_t>(m_nBuffer)];
    m_pRise = new (std::nothrow) float[static_cast<size_t>(d)];
    m_pFall = new (std::nothrow) float[static_cast<size_t>(d)];
    if (m_pRise && m_pFall) {
        for (int k = 0; k < d; ++k) {
            // Two raised-cosine halves sampled at the middle of each step. They add up to 1 at
            // every k, so cross-fading two equal signals leaves the level unchanged.
            const double c = cos(kPi * (k + 0.5) / d);
            m_pRise[k] = static_cast<float>(0.5 * (1.0 - c));
            m_pFall[k] = static_cast<float>(0.5 * (1.0 + c));
        }
    }
    // The first sample sits half a sample after 0 and the first track value half a frame after 0,
    // so sound and tracks both start at time 0 and can be looked up with the same times.
    m_pInput = new (std::nothrow) PC_Sound(fs, m_nBuffer, 0.5f / fs);
    m_pOutput = new (std::nothrow) PC_Sound(fs, m_nBuffer, 0.5f / fs);
    const float framesPerSecond = 1000.0f / frameMs;
    m_pF0 = new (std::nothrow) PC_Pitch(framesPerSecond, m_nFrames, frameMs / 2000.0f, kFloorHz, kCeilingHz);
    m_pTarget = new (std::nothrow) PC_Pitch(framesPerSecond, m_nFrames, frameMs / 2000.0f, kFloorHz, kCeilingHz);
    m_pTier = new (std::nothrow) PC_PitchPoint(m_nFrames);
    const int pulses = m_nPulsesPerFrame * m_nFrames;
    m_pSource = new (std::nothrow) PC_Pulse(pulses);
    m_pTargetPulses = new (std::nothrow) PC_Pulse(pulses);
    m_pScratch = new (std::nothrow) PC_Pulse(pulses);
    const bool ok = m_pSlots && m_pCarry && m_pOut && m_pRise && m_pFall && m_pInput && m_pOutput && m_pF0 &&
                    m_pTarget && m_pTier && m_pSource && m_pTargetPulses && m_pScratch &&
                    m_pInput->Capacity() == m_nBuffer && m_pOutput->Capacity() == m_nBuffer;
    // It is all or nothing: the other methods test m_pInput alone and then use the remaining
    // objects without a check.
    if (!ok) {
        Free();
        return 1;
    }
    Reset();
    return 1;
}

int PC_PitchCorrection::Free() {
    cb_Free();
    DeleteArray(m_pCarry);
    DeleteArray(m_pOut);
    DeleteArray(m_pRise);
    DeleteArray(m_pFall);
    DeleteObject(m_pInput);
    DeleteObject(m_pOutput);
    DeleteObject(m_pF0);
    DeleteObject(m_pTarget);
    DeleteObject(m_pTier);
    DeleteObject(m_pSource);
    DeleteObject(m_pTargetPulses);
    DeleteObject(m_pScratch);
    m_nOutCapacity = m_nOutCount = 0;
    m_nCarryLen = m_nCarryFill = 0;
    return 1;
}

// Forgets the stretch and the delay line but leaves m_pOut and m_nOutCount alone, because
// ProcessStretch calls this just before it returns them to the caller.
void PC_PitchCorrection::ResetStretch() {
    cb_Reset();
    m_nCarryFill = 0;
    if (m_pInput) {
        m_pInput->Reset();
        m_pOutput->Reset();
        m_pF0->Reset();
        m_pTarget->Reset();
        m_pTier->Reset();
        m_pSource->Reset();
        m_pTargetPulses->Reset();
        m_pScratch->Reset();
    }
    m_nStretch = -1;
    m_bBufferFull = 0;
    m_fLastPulse = -1.0f;
    // Half a period is already counted, so the first target pulse falls half a period into the
    // stretch: 2.5 ms at 200 Hz.
    m_fPhase = 0.5f;
    m_nHandledPoints = -1;
    m_nLastPoint = -1;
}

int PC_PitchCorrection::Reset() {
    ResetStretch();
    m_nOutCount = 0;
    if (m_pOut) memset(m_pOut, 0, sizeof(float) * static_cast<size_t>(m_nOutCapacity));
    return 1;
}

// Needs m_nFrame to be set. Any earlier line is released first, and on failure nothing stays
// allocated, so m_pSlots being null means there is no delay line.
int PC_PitchCorrection::cb_Init(int slots) {
    cb_Free();
    if (slots <= 0 || m_nFrame <= 0) return -1;
    m_pSlots = new (std::nothrow) float[static_cast<size_t>(slots) * static_cast<size_t>(m_nFrame)];
    m_pSlotF0 = new (std::nothrow) float[static_cast<size_t>(slots)];
    m_pSlotTarget = new (std::nothrow) float[static_cast<size_t>(slots)];
    if (!m_pSlots || !m_pSlotF0 || !m_pSlotTarget) {
        cb_Free();
        return -1;
    }
    m_nSlots = slots;
    cb_Reset();
    return 0;
}

void PC_PitchCorrection::cb_Free() {
    DeleteArray(m_pSlots);
    DeleteArray(m_pSlotF0);
    DeleteArray(m_pSlotTarget);
    m_nSlots = 0;
    m_nWriteSlot = 0;
    m_nReadSlot = -1;
}

void PC_PitchCorrection::cb_Reset() {
    m_nWriteSlot = 0;
    m_nReadSlot = -1;
    if (!m_pSlots) return;
    memset(m_pSlots, 0, sizeof(float) * static_cast<size_t>(m_nSlots) * static_cast<size_t>(m_nFrame));
    memset(m_pSlotF0, 0, sizeof(float) * static_cast<size_t>(m_nSlots));
    memset(m_pSlotTarget, 0, sizeof(float) * static_cast<size_t>(m_nSlots));
}

namespace {

// Equal indices mean a full line, because an empty one is marked by a read slot of -1. With 2
// slots, read 1 and write 0 give (0 - 1 + 2) % 2 = 1 held; read 0 and write 0 give 2.
int HeldSlots(int readSlot, int writeSlot, int slots) {
    if (readSlot < 0) return 0;
    const int n = (writeSlot - readSlot + slots) % slots;
    return n == 0 ? slots : n;
}

}  // namespace

int PC_PitchCorrection::cb_Push(const float* frame, float f0, float target) {
    if (!m_pSlots || !frame) return -1;
    const int held = HeldSlots(m_nReadSlot, m_nWriteSlot, m_nSlots);
    if (held >= m_nSlots) return -1;
    memcpy(m_pSlots + static_cast<size_t>(m_nWriteSlot) * static_cast<size_t>(m_nFrame), frame,
           sizeof(float) * static_cast<size_t>(m_nFrame));
    m_pSlotF0[m_nWriteSlot] = f0;
    m_pSlotTarget[m_nWriteSlot] = target;
    // The first frame pushed into an empty line is also the oldest, so reading starts at its slot.
    if (m_nReadSlot < 0) m_nReadSlot = m_nWriteSlot;
    m_nWriteSlot = (m_nWriteSlot + 1) % m_nSlots;
    return held + 1;
}

// The frame pointer leads into the slot itself, not to a copy, and holds good until a later push
// reuses that slot. Callers copy the samples before they push again.
int PC_PitchCorrection::cb_Pop(float** frame, float* f0, float* target) {
    const int held = HeldSlots(m_nReadSlot, m_nWriteSlot, m_nSlots);
    if (held == 0) return -1;
    if (frame) *frame = m_pSlots + static_cast<size_t>(m_nReadSlot) * static_cast<size_t>(m_nFrame);
    if (f0) *f0 = m_pSlotF0[m_nReadSlot];
    if (target) *target = m_pSlotTarget[m_nReadSlot];
    m_nReadSlot = (m_nReadSlot + 1) % m_nSlots;
    // Without this mark the two indices would be equal after the last pop and the empty line would
    // count as full.
    if (held == 1) m_nReadSlot = -1;
    return held - 1;
}

int PC_PitchCorrection::isBufferFull(int frames) const {
    if (!m_pInput) return 0;
    const int freeIn = m_pInput->Capacity() - m_pInput->Count();
    const int freeF0 = m_pF0->Capacity() - m_pF0->Count();
    const int freeTarget = m_pTarget->Capacity() - m_pTarget->Count();
    return (freeIn < frames * m_nFrame && freeF0 < frames && freeTarget < frames) ? 1 : 0;
}

void PC_PitchCorrection::AppendFrame(const float* frame, float f0, float target) {
    // A frame that does not fit is refused whole, so the sound and the tracks stay in step.
    if (m_pInput->Count() + m_nFrame > m_pInput->Capacity() || m_pF0->Count() >= m_pF0->Capacity() ||
        m_pTarget->Count() >= m_pTarget->Capacity())
        return;
    m_pInput->Add(frame, m_nFrame);
    m_pF0->Add(f0);
    m_pTarget->Add(target);
}

// A frame takes one of three ways: through the delay line when no stretch is open, into the
// stretch buffer while it is to be corrected, or into the buffer as the closing frame that
// triggers the processing. A call can therefore return nothing, one frame or many. The samples lie
// in m_pOut and are overwritten by later calls.
float* PC_PitchCorrection::Process(const float* frame, float f0, float target, float /*reliability*/, int correct,
                                   int* outCount) {
    if (outCount) *outCount = 0;
    if (!frame || !outCount || !m_pInput) return nullptr;
    const int d = m_nFrame;

    if (!correct && m_nStretch == -1) {
        // Outside a stretch: one frame of delay, the oldest frame comes back.
        if (cb_Push(frame, f0, target) < m_nSlots) return nullptr;
        float* old = nullptr;
        cb_Pop(&old, nullptr, nullptr);
        // The copy frees the slot for the next push. One frame stays in the line: the first push
        // returns 1 and gives no output, the second returns 2 and releases the first frame.
        memcpy(m_pOut, old, sizeof(float) * static_cast<size_t>(d));
        m_nOutCount = d;
        *outCount = d;
        return m_pOut;
    }

    if (correct) {
        if (m_nStretch == -1) {
            // The frame waiting in the delay line opens the stretch, uncorrected.
            float* waiting = nullptr;
            // Popping until the line is empty keeps the order of the samples. This leading frame
            // also gives the opening cross-fade something uncorrected to start from.
            float wf0 = 0.0f, wTarget = 0.0f;
            while (cb_Pop(&waiting, &wf0, &wTarget) >= 0) AppendFrame(waiting, wf0, wTarget);
        }
        AppendFrame(frame, f0, target);
        m_nStretch = 0;
        const int freeIn = m_pInput->Capacity() - m_pInput->Count();
        const int freeF0 = m_pF0->Capacity() - m_pF0->Count();
        const int freeTarget = m_pTarget->Capacity() - m_pTarget->Count();
        const bool voiced = m_pF0->isVoicedValue(f0) && m_pTarget->isVoicedValue(target);
        // With 625 frames, an unvoiced frame ends the stretch once 622 or more are stored, which
        // avoids a cut inside a voice. Voiced frames go on to the very last slot, and then the
        // stretch is cut into parts.
        if (freeIn >= kCarryFrames * d || freeF0 > 3 || freeTarget > 3 || voiced) {
            if (freeIn > 0 || freeF0 > 0 || freeTarget > 0) return nullptr;
            m_bBufferFull = 1;  // full in the middle of a voiced stretch: process a part
        } else {
            m_bBufferFull = 0;  // nearly full at an unvoiced frame: a natural end
        }
        return ProcessStretch(outCount);
    }

    // The first frame after a stretch ends it.
    AppendFrame(frame, f0, target);
    // There is room for this frame, since a buffer that fills up is processed in the same call and
    // keeps at most the carried frames.
    m_bBufferFull = 0;
    return ProcessStretch(outCount);
}

// Re-pitches what has been collected: marks source pulses, turns the target track into target
// pulses, rebuilds the sound and copies it to m_pOut. At a natural end all of it is returned and
// the state is cleared. With m_bBufferFull set, the last 4 frames are held back, and tracks,
// pulses, phase and finished output are moved to the start for the next part.
float* PC_PitchCorrection::ProcessStretch(int* outCount) {
    const int d = m_nFrame;
    PC_Sound& in = *m_pInput;
    // The bounds run from the left edge of the first sample to the right edge of the last one. All
    // the objects need the same ones, because chains, integration and copies stop at them.
    const float tmin = in.X1() - in.Dt() / 2.0f;
    const float tmax = in.indexToTime(static_cast<float>(in.Count() - 1)) + in.Dt() / 2.0f;
    m_pF0->SetTMinTMax(tmin, tmax);
    m_pTarget->SetTMinTMax(tmin, tmax);
    in.SetTMinTMax(tmin, tmax);
    m_pTier->SetTMinTMax(tmin, tmax);
    m_pSource->SetTMinTMax(tmin, tmax);
    m_pTargetPulses->SetTMinTMax(tmin, tmax);
    m_pScratch->SetTMinTMax(tmin, tmax);

    Sound_Pitch_to_Pulse_cc(in, *m_pF0, m_fLastPulse, *m_pSource);

    // The points are rebuilt for each part from the target track, whose carried frames come first.
    // Unvoiced frames give no point, so the frequency runs straight across a gap.
    for (int i = 0; i < m_pTarget->Count(); ++i) {
        const float v = m_pTarget->Values()[i];
        if (m_pTarget->isVoicedValue(v)) m_pTier->Add(m_pTarget->indexToTime(static_cast<float>(i)), v);
    }
    if (m_pTier->Count() > 0) {
        // In a full part the integration stops at the last point, because the frequency after it
        // is not known yet. At a natural end, -1 lets the last value hold up to the end of the
        // sound.
        m_nLastPoint = m_bBufferFull ? m_pTier->Count() - 1 : -1;
        PitchPoint_Pitch_to_Pulse(*m_pTier, *m_pTarget, m_nHandledPoints, m_nLastPoint, *m_pTargetPulses);
    }

    Sound_Pulse_Pulse_to_Sound(in, *m_pSource, *m_pTargetPulses, kMaxBellHalfWidth, *m_pOutput);

    m_nOutCount = m_pOutput->Count();
    m_pOutput->Copy(m_pOut, 0, m_nOutCount);

    if (m_nCarryFill == 0) {
        // A fresh stretch fades in from the uncorrected input over its first frame.
        if (m_nOutCount >= d) {
            const float* x = in.Values();
            for (int k = 0; k < d; ++k) m_pOut[k] = x[k] * m_pFall[k] + m_pOut[k] * m_pRise[k];
        }
    } else {
        // A continued stretch opens with the complete part of the previous part's tail.
        const int n = m_nCarryFill < m_nOutCount ? m_nCarryFill : m_nOutCount;
        // These samples replace the new ones at the same place, because the earlier part had the
        // sound and pulses before them, which this part no longer holds.
        memcpy(m_pOut, m_pCarry, sizeof(float) * static_cast<size_t>(n));
        m_nCarryFill = 0;
    }

    if (!m_bBufferFull) {
        ResetStretch();
        *outCount = m_nOutCount;
        return m_pOut;
    }

    // The buffer is full inside a voiced stretch: keep its last frames for the next part.
    const int hold = kCarryFrames * d;
    // The count and the cut time are taken before anything is moved. With 625 frames, 621 are
    // returned and tc is the time of the first sample of frame 621.
    const int count = in.Count();
    m_nOutCount -= hold;
    const float tc = in.indexToTime(static_cast<float>(count - hold));

    PC_Pitch* tracks[2] = {m_pF0, m_pTarget};
    for (PC_Pitch* tr : tracks) {
        // Frames whose centre lies at or after the cut move to the front. The track origin stays
        // as it is, since frame 621 now has the place of frame 0 in the sound as well.
        int j0 = tr->timeToHighIndex(tc);
        if (j0 < 0) j0 = 0;
        const int n = tr->Count() > j0 ? tr->Count() - j0 : 0;
        tr->Copy(0, j0, n);
        tr->SetCount(n);
    }
    const int j = m_pTier->timeToHighIndex(tc);
    // Index that the last integrated point will have in the rebuilt tier. With 625 voiced points
    // and the cut at point 621, it is 625 - 1 - 621 = 3, so the next part resumes there and counts
    // no segment twice.
    m_nHandledPoints = j >= 0 ? m_pTier->Count() - 1 - j : -1;
    m_pTier->Reset();

    const int ks = m_pSource->timeToHighIndex(tc);
    if (ks >= 0) {
        // Only the first half of the tail's source pulses is kept, rounded up: 7 of 13. The others
        // are marked again by the next part, when more sound follows them.
        const int keep = (m_pSource->Count() - ks + 1) / 2;
        m_pSource->Copy(0, ks, keep);
        m_pSource->SetCount(keep);
        m_pSource->ShiftOriginTo(tc);
        // Read after the shift, so that it is in the next part's time, where the forward chain
        // starts from it.
        m_fLastPulse = m_pSource->indexToTime(keep - 1);
    } else {
        m_pSource->SetCount(0);
        m_fLastPulse = -1.0f;
    }
    const int kt = m_pTargetPulses->timeToHighIndex(tc);
    if (kt >= 0) {
        // Here the whole tail is kept, unlike the source pulses: m_fPhase has already counted
        // these target pulses and will not produce them again.
        const int n = m_pTargetPulses->Count() - kt;
        m_pTargetPulses->Copy(0, kt, n);
        m_pTargetPulses->SetCount(n);
        m_pTargetPulses->ShiftOriginTo(tc);
    } else {
        m_pTargetPulses->SetCount(0);
    }

    in.Copy(0, count - hold, hold);
    in.SetCount(hold);
    // The output tail has to be saved before the reset on the next line empties the output.
    m_pOutput->Copy(m_pCarry, count - hold, hold);
    m_pOutput->Reset();
    // Only the carried output up to the last target pulse is complete; the rest is laid anew.
    int fill = 0;
    if (m_pTargetPulses->Count() > 0) {
        // After its last target pulse the part faded back to the unshifted sound for want of a
        // next pulse. That stretch is provisional, so the carry counts as finished only up to and
        // including the pulse's sample.
        fill = in.timeToNearestIndex(m_pTargetPulses->indexToTime(m_pTargetPulses->Count() - 1)) + 1;
        if (fill < 0) fill = 0;
        if (fill > hold) fill = hold;
    }
    m_nCarryFill = fill;

    // m_nStretch stays 0 and the phase keeps its value, so the next frame is appended to the
    // carried ones as the same stretch.
    cb_Reset();
    *outCount = m_nOutCount;
    return m_pOut;
}

namespace {

// Next pulse of a chain: the period after (or before) t that best matches the one at t.
struct ChainStep {
    float t;
    float c;
    float peak;
};

// Searches from 0.8 to 1.25 periods away: at 200 Hz, 4 to 6.25 ms. A correlation of -1 means no
// match; the chain then moves one whole period, but its callers add no pulse there.
ChainStep Step(const PC_Sound& sound, float t, float f0, bool forward) {
    const float T = 1.0f / f0;
    float tout = t, peak = 0.0f;
    const float c = forward ? sound.findMaximumCorrelation(t, T, t + 0.8f * T, t + 1.25f * T, tout, peak)
                            : sound.findMaximumCorrelation(t, T, t - 1.25f * T, t - 0.8f * T, tout, peak);
    if (c == -1.0f) return {forward ? t + T : t - T, c, 0.0f};
    return {tout, c, peak};
}

// Frequency for a chain at t; a zero or undefined value ends the chain.
bool ChainF0(const PC_Pitch& track, float t, float& f0) {
    f0 = track.getValueAtTime(t, 0);
    return f0 != kPcUndefined && f0 > 0.0f;
}

}  // namespace

// Adds pulses interval by interval over the voiced runs of the track. A run that contains the
// carried lastPulse is continued forward from it; any other is seeded at its middle and followed
// both ways. lastPulse is only read here. Nothing is added when the sound has no defined peak.
void PC_PitchCorrection::Sound_Pitch_to_Pulse_cc(const PC_Sound& sound, const PC_Pitch& track, float& lastPulse,
                                                 PC_Pulse& pulses) {
    const float gp = sound.getAbsoluteExtremum(0.0f, static_cast<float>(sound.Count() - 1));
    if (gp == kPcUndefined) return;
    float r = -kPcUndefined;
    const float x = lastPulse;
    // Bounds each chain by what the pulse list can hold, so that a chain cannot run on without
    // end.
    const int maxSteps = pulses.Capacity() + 16;

    // Forward chain from t to the interval's right edge; returns nothing, adds pulses.
    auto forwardChain = [&](float t, float right) {
        for (int guard = 0; guard < maxSteps; ++guard) {
            float f0;
            if (!ChainF0(track, t, f0)) break;
            const ChainStep s = Step(sound, t, f0, true);
            t = s.t;
            if (t > right) {
                // The step over the right edge has to pass the stricter gate: with a stretch peak
                // of 0.5 it needs a peak above about 0.0117, against 0.005 inside the interval.
                if (s.c > kEdgeCorrelation && s.peak > kEdgePeak * gp) {
                    pulses.AddPulse(t);
                    r = t;
                }
                break;
            }
            // A step that fails the gate adds no pulse, but t has moved on, so the chain can
            // bridge a weak spot and pick up the voice behind it.
            if (s.c > kChainCorrelation && (s.peak == 0.0f || s.peak > kChainPeak * gp)) {
                pulses.AddPulse(t);
                r = t;
            }
        }
    };

    float t = sound.TMin();
    for (int guard = 0; guard <= track.Count(); ++guard) {
        float left, right;
        if (!track.getVoicedIntervalAfter(t, left, right)) break;
        // Stops at a run that starts no earlier than the middle of the last frame, or when the
        // search has not moved past the previous interval.
        if (left >= track.TMax() - track.Dt() / 2.0f || t >= right) break;
        if (x >= left && x <= right) {
            forwardChain(x, right);
        } else {
            const float tmid = (left + right) / 2.0f;
            float f0m;
            if (ChainF0(track, tmid, f0m)) {
                // The seed is the extremum within one period around the middle of the interval.
                // For 0.1 to 0.3 s at 200 Hz, that is 0.1975 to 0.2025 s.
                const float t0 = sound.findExtremumBetweenIndices(sound.timeToLowIndex(tmid - 0.5f / f0m),
                                                                  sound.timeToHighIndex(tmid + 0.5f / f0m), true, true);
                pulses.AddPulse(t0);
                float tb = t0;
                for (int g = 0; g < maxSteps; ++g) {
                    float f0;
                    if (!ChainF0(track, tb, f0)) break;
                    const ChainStep s = Step(sound, tb, f0, false);
                    tb = s.t;
                    if (tb < left) {
                        // The previous interval's forward chain may have left a pulse beyond its
                        // own edge. Staying 0.8 periods clear of r, 4 ms at 200 Hz, keeps the two
                        // chains from marking the same period twice.
                        if (s.c > kEdgeCorrelation && s.peak > kEdgePeak * gp && tb - r > 0.8f / f0)
                            pulses.AddPulse(tb);
                        break;
                    }
                    if (s.c > kChainCorrelation && (s.peak == 0.0f || s.peak > kChainPeak * gp) && tb - r > 0.8f / f0)
                        pulses.AddPulse(tb);
                }
                // The backward chain has handed over its pulses in falling time, and this one goes
                // on from the seed in rising time. The resynthesis relies on the list being in
                // time order.
                forwardChain(t0, right);
            }
        }
        t = right;
    }
}

// Integrates the frequency, taken as linear between points, and sets a pulse wherever the sum
// passes a whole period. Segments run from point start up to point end; start -1 begins at TMin
// with the first value, and end -1 runs to TMax with the last. The phase left over is handed back
// for the next call.
void PC_PitchCorrection::PitchPoint_to_Pulse(const PC_PitchPoint& tier, float& phase, int start, int end,
                                             PC_Pulse& pulses) {
    const int n = tier.Count();
    if (n == 0 || start < -1 || start >= n || end < -1 || end >= n) return;
    const float* times = tier.Times();
    const float* values = tier.Values();
    for (int i = start; i < n; ++i) {
        if (end != -1 && i >= end) break;
        const float t1 = i == -1 ? tier.TMin() : times[i];
        const float f1 = i == -1 ? values[0] : values[i];
        const float t2 = i + 1 < n ? times[i + 1] : tier.TMax();
        const float f2 = i + 1 < n ? values[i + 1] : values[n - 1];
        // Skips empty segments, which would otherwise divide by zero in the slope.
        if (!(t2 > t1)) continue;
        phase += (t2 - t1) * (f1 + f2) / 2.0f;
        while (phase >= 1.0f) {
            // What remains is the number of periods between the pulse and t2. At a steady 200 Hz
            // over 16 ms from phase 0.5, the sum is 3.7; remainders 2.7, 1.7 and 0.7 put pulses at
            // 2.5, 7.5 and 12.5 ms.
            phase -= 1.0f;
            const double slope = static_cast<double>(f2 - f1) / static_cast<double>(t2 - t1);
            // Solves the quadratic for the time back from t2. In this form a slope of 0 needs no
            // special case and simply gives phase / f2.
            double root = static_cast<double>(f2) * f2 - 2.0 * phase * slope;
            if (root < 0.0) root = 0.0;
            pulses.AddPulse(static_cast<float>(t2 - 2.0 * phase / (f2 + sqrt(root))));
        }
    }
}

void PC_PitchCorrection::PitchPoint_Pitch_to_Pulse(const PC_PitchPoint& tier, const PC_Pitch& target, int start,
                                                   int end, PC_Pulse& pulses) {
    // Pulses are generated across unvoiced gaps too and filtered afterwards, so the phase runs on
    // through a gap. The scratch list must be empty, or pulses of an earlier part would pass
    // again.
    m_pScratch->SetCount(0);
    PitchPoint_to_Pulse(tier, m_fPhase, start, end, *m_pScratch);
    for (int i = 0; i < m_pScratch->Count(); ++i) {
        const float t = m_pScratch->indexToTime(i);
        if (target.isVoiced(t)) pulses.AddPulse(t);
    }
}

void PC_PitchCorrection::CopyWeighted(const PC_Sound& src, float t0, float t1, int destStart, int kind,
                                      PC_Sound& out) {
    int s0 = src.timeToHighIndex(t0);
    // The end index is excluded, so two copies that share a boundary time meet without a gap or a
    // doubled sample.
    int e = src.timeToHighIndex(t1);
    if (s0 < 0) s0 = 0;
    if (e > src.Count()) e = src.Count();
    const int n = e - s0;
    if (n <= 0) return;
    if (kind == kCopyRise) destStart -= n;  // a rising copy ends one index before its target
    const float* x = src.Values() + s0;
    float* y = out.Values();
    int written = -1;
    for (int k = 0; k < n; ++k) {
        const int di = destStart + k;
        if (di < 0 || di >= out.Capacity()) continue;
        if (kind == kCopyFlat) {
            y[di] = x[k];
        } else {
            const double c = cos(kPi * (k + 0.5) / n);
            // For n = 4 the rising weights are about 0.04, 0.31, 0.69 and 0.96, and the falling
            // ones are their mirror image. As this adds, the output has to hold zeros where the
            // first half is laid.
            y[di] += x[k] * static_cast<float>(kind == kCopyRise ? 0.5 * (1.0 - c) : 0.5 * (1.0 + c));
        }
        written = di;
    }
    // The count only grows here, so a copy laid further back does not shorten the output.
    if (written + 1 > out.Count()) out.SetCount(written + 1);
}

void PC_PitchCorrection::copyFlat(const PC_Sound& src, float t0, float t1, float dest, PC_Sound& out) {
    CopyWeighted(src, t0, t1, out.timeToHighIndex(dest), kCopyFlat, out);
}

void PC_PitchCorrection::copyRise(const PC_Sound& src, float t0, float t1, float destEnd, PC_Sound& out) {
    CopyWeighted(src, t0, t1, out.timeToHighIndex(destEnd), kCopyRise, out);
}

void PC_PitchCorrection::copyFall(const PC_Sound& src, float t0, float t1, float dest, PC_Sound& out) {
    CopyWeighted(src, t0, t1, out.timeToHighIndex(dest), kCopyFall, out);
}

// Moves the sound around tSrc to tDest: the rising half ends just before the target index and the
// falling half starts on it, so the two widths may differ.
void PC_PitchCorrection::copyBell(const PC_Sound& src, float tSrc, float lw, float rw, float tDest, PC_Sound& out) {
    copyRise(src, tSrc - lw, tSrc, tDest, out);
    copyFall(src, tSrc, tSrc + rw, tDest, out);
}

// Narrows each half to the distance of the neighbouring source pulse, so that one bell does not
// hold two pulses. With lw 6 ms and a neighbour 5 ms away, lw becomes 5 ms. Neighbours further off
// than maxT are ignored, as they belong to another voiced run.
void PC_PitchCorrection::copyBell2(const PC_Sound& src, const PC_Pulse& source, int s0, float maxT, float lw,
                                   float rw, float tDest, PC_Sound& out) {
    const float* ts = source.Times();
    const float tSrc = ts[s0];
    // A bell never reaches past the neighbouring source pulses.
    if (s0 > 0) {
        const float sl = tSrc - ts[s0 - 1];
        if (sl <= maxT && sl < lw) lw = sl;
    }
    if (s0 + 1 < source.Count()) {
        const float sr = ts[s0 + 1] - tSrc;
        if (sr <= maxT && sr < rw) rw = sr;
    }
    copyBell(src, tSrc, lw, rw, tDest, out);
}

void PC_PitchCorrection::Sound_Pulse_Pulse_to_Sound(const PC_Sound& sound, const PC_Pulse& source,
                                                    const PC_Pulse& target, float maxT, PC_Sound& out) {
    // Two pulses are the least that give a period; with fewer on either side, the sound goes
    // through unchanged.
    if (source.Count() < 2 || target.Count() < 2) {
        PC_Sampled::Copy(out, sound);
        return;
    }
    const int n = target.Count();
    const float* tt = target.Times();
    for (int i = 0; i < n; ++i) {
        const float tmid = tt[i];
        const float tleft = i > 0 ? tt[i - 1] : target.TMin();
        const float tright = i < n - 1 ? tt[i + 1] : target.TMax();
        float lw = tmid - tleft, rw = tright - tmid;
        // A neighbour counts as the same voiced run when it lies within the longest period, about
        // 11.8 ms. A side without one takes the smaller of both widths, so the bell does not
        // spread into the gap.
        const bool leftV = i > 0 && lw <= maxT;
        const bool rightV = i < n - 1 && rw <= maxT;
        if (!leftV) lw = lw < rw ? lw : rw;
        if (!rightV) rw = lw < rw ? lw : rw;
        // Halfway to the neighbouring pulse is where this pulse's flat copy ends and the
        // neighbour's begins, so a gap between runs is filled once from both sides.
        const float fromPrev = i > 0 ? (tleft + tmid) / 2.0f : tleft;
        const float toNext = i < n - 1 ? (tmid + tright) / 2.0f : tright;
        if (leftV || rightV) {
            const int s0 = source.timeToNearestIndex(tmid);
            if (s0 >= 0) copyBell2(sound, source, s0, maxT, lw, rw, tmid, out);
            if (leftV && !rightV) {
                // At the last pulse of a run, the original sound rises under the falling half of
                // the bell and then goes on unweighted. The branch below mirrors this at the first
                // pulse of a run.
                copyRise(sound, tmid, tmid + rw, tmid + rw, out);
                copyFlat(sound, tmid + rw, toNext, tmid + rw, out);
            } else if (rightV && !leftV) {
                copyFlat(sound, fromPrev, tmid - lw, fromPrev, out);
                copyFall(sound, tmid - lw, tmid, tmid - lw, out);
            }
        } else {
            copyFlat(sound, fromPrev, toNext, fromPrev, out);
        }
    }
    // The output gets exactly the input's length, whatever the last copy wrote; the carry and the
    // sample count returned to the caller depend on that.
    out.SetCount(sound.Count());
}

namespace {

// Breaks the row after 32 values with the script language's continuation mark, so long arrays stay
// readable as one row.
void WriteArray(FILE* f, const char* head, const float* v, int n) {
    fputs(head, f);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 32 == 0) fputs(" ...\n    ", f);
        fprintf(f, "%f,", v[i]);
    }
    fputs(" ...\n", f);
    fputs("];\n", f);
}

}  // namespace

// Writes a MATLAB-style script with the source, its pitch, both pulse lists and the result,
// followed by the commands that plot them.
int PC_PitchCorrection::DEBUG_(const char* path, const PC_Sound& source, const PC_Pitch& f0,
                               const PC_Pulse& sourcePulses, const PC_Pulse& targetPulses, const PC_Sound& out,
                               float fs, float frameMs, float minPitchHz) {
    FILE* f = path ? fopen(path, "wt") : nullptr;
    if (!f) return -1;
    WriteArray(f, "s = [...\n    ", source.Values(), source.Count());
    fputs("spitch = [ ...\n    ", f);
    for (int i = 0; i < f0.Count(); ++i) fprintf(f, "%f,%f; ", f0.Values()[i], 1.0);
    fputs(" ...\n", f);
    fputs("];\n", f);
    fprintf(f, "spitch_step = %f; %%sec.\n", frameMs / 1000.0f);
    fprintf(f, "spitch_offset = %f; %%sec.\n", frameMs / 2000.0f);
    WriteArray(f, "sp = [...\n    ", sourcePulses.Times(), sourcePulses.Count());
    WriteArray(f, "tp = [...\n    ", targetPulses.Times(), targetPulses.Count());
    WriteArray(f, "t = [...\n    ", out.Values(), out.Count());
    fprintf(f, "minpitchHz = %f;\n", minPitchHz);
    fputs("s=s(:); t=t(:);\n", f);
    fputs("Ns = length(s); Nt = length(t); N = min(Ns,Nt);\n", f);
    // The result is drawn 1 lower than the source, so that the curves do not cover each other when
    // samples are in -1..1.
    fprintf(f, "plot((0:length(s)-1)/%f,[s(1:N) t(1:N)-1]); legend('source sound','target sound'); hold on;\n", fs);
    // Pulse times are turned into sample numbers, plus 1 because the script's arrays start at 1.
    fprintf(f, "plot(sp,s(round(sp*%f)+1),'r*');\n", fs);
    fputs("plot(tp,ones(size(tp))*0.2,'g^');\n", f);
    fputs("plot((0:size(spitch,1)-1)*spitch_step+spitch_offset,(spitch(:,1)-minpitchHz)/200,'co');\n", f);
    fputs("hold off;\n", f);
    fclose(f);
    return 0;
}
