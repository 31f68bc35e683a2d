#include "OfflinePitchCorrection.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "CPitchCorrectionRT.h"
#include "OfflinePitchRun.h"
#include "PC_PitchCorrection.h"
#include "SvOffline.h"

namespace {

const float kFrameMs = 16.0f;
const float kMinReliability = 0.8f;
// The corrector's voicing range. The tracker reports its lowest grid pitch (65 Hz) with full
// reliability on the smooth, tiny tail that the DC canceller leaves after a voice stops in
// digital silence; such a frame has no pitch to correct, and holding on through it would make
// the corrector lay target pulses over silence and fill it with copies of the last pulse.
const float kVoicedFloorHz = 85.0f;
const float kVoicedCeilingHz = 1000.0f;
const int kVibratoMinFrames = 93;        // 1.488 s
const float kVibratoStep = 0.6031872f;   // 6 Hz at 16-ms frames, radians per frame
const float kVibratoDepth = 0.05f;       // full depth, reached after 30 frames
const float kLowestTarget = 80.0f;       // Hz
const float kFloatScale = 32767.0f;      // -1..1 floats are corrected on the 16-bit scale

short ToPcm16(float x) {
    // A re-pitched voice can overshoot full scale: saturate instead of wrapping around.
    const float v = floorf(x * 32768.0f + 0.5f);
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<short>(v);
}

}  // namespace

float Median5(float* values, int n) {
    if (!values || n <= 0) return 0.0f;
    std::sort(values, values + n);
    return values[n / 2];
}

int PitchCorrectionProcess(const NoteInfo* notes, int noteCount, void* pcm, int samples, int rate, int startMs,
                           int is16, int followNote, int tempoMatching, float scale, int vibrato) {
    if (samples <= 0 || noteCount <= 0 || !notes || !pcm) return 1;
    const int d = static_cast<int>(floor(rate * 16.0 / 1000.0 + 0.5));
    if (d < 1) return 1;

    // The first note at or after the start time; without one there is nothing to aim at.
    const uint32_t start = static_cast<uint32_t>(startMs);
    int first = -1;
    for (int i = 0; i < noteCount; ++i) {
        if (NoteStart(notes[i]) >= start) {
            first = i;
            break;
        }
    }
    if (first < 0) return 0;

    // Notes from the first on, in the time base of the buffer.
    std::vector<NoteInfo> local(notes + first, notes + noteCount);
    for (NoteInfo& n : local) NoteSetStart(n, NoteStart(n) - start);
    const long long firstStart = NoteStart(local[0]);
    const long long room = samples - firstStart * rate / 1000;
    int runCount = 1;
    while (runCount < static_cast<int>(local.size()) &&
           (static_cast<long long>(NoteStart(local[runCount])) - firstStart) * rate / 1000 < room)
        ++runCount;

    const int frames = static_cast<int>(NoteStart(local.back()) / 16) + 200;
    std::vector<PitchData> track(static_cast<size_t>(frames));  // zeroed

    // The pitch run takes 16-bit samples or floats in -1..1, and analyses both alike. Floats on
    // the 16-bit scale are handed to it in a scaled-down copy, so that silence stays silence
    // (at 32768 times its level it would read as reliable voice).
    const bool unitFloat = !is16 && scale == 1.0f;
    short* spcm = is16 ? static_cast<short*>(pcm) : nullptr;
    float* fpcm = is16 ? nullptr : static_cast<float*>(pcm);
    float pitchScore = 0.0f;
    int sysDelay = 0;
    if (is16) {
        GetVocalPitch(local.data(), runCount, spcm, samples, rate, &pitchScore, &sysDelay, track.data(), frames,
                      tempoMatching);
    } else if (unitFloat) {
        GetVocalPitch(local.data(), runCount, fpcm, samples, rate, &pitchScore, &sysDelay, track.data(), frames,
                      tempoMatching);
    } else {
        std::vector<float> unit(fpcm, fpcm + samples);
        for (float& x : unit) x /= 32768.0f;
        GetVocalPitch(local.data(), runCount, unit.data(), samples, rate, &pitchScore, &sysDelay, track.data(),
                      frames, tempoMatching);
    }

    // Running five-point median of the reliability; the two frames before each one already
    // hold their smoothed values.
    for (int i = 2; i <= frames - 3; ++i) {
        float w[5];
        for (int j = 0; j < 5; ++j) w[j] = track[i - 2 + j].fReliability;
        track[i].fReliability = Median5(w, 5);
    }

    PC_PitchCorrection corrector(static_cast<float>(rate), kFrameMs);
    std::vector<float> frame(static_cast<size_t>(d));
    int writePos = 0;
    bool inside = false, holding = false;
    int refFrame = 0;
    bool vibratoOn = false;
    int vibratoFirst = 0, vibratoCount = 0;

    const int wholeFrames = samples / d;
    for (int k = 0; k < wholeFrames; ++k) {
        const int i = k < frames ? k : frames - 1;
        const PitchData& pd = track[i];
        // Floats in -1..1 are corrected on the 16-bit scale and brought back when written;
        // samples the corrector never hands back keep their exact input values.
        if (is16)
            for (int j = 0; j < d; ++j) frame[j] = spcm[k * d + j] / 32768.0f;
        else if (unitFloat)
            for (int j = 0; j < d; ++j) frame[j] = fpcm[k * d + j] * kFloatScale;
        else
            memcpy(frame.data(), fpcm + k * d, sizeof(float) * d);

        if (vibrato && (pd.nsNoteState & kNoteStateNoteStart)) {
            int e = -1;
            for (int j = i; j <= frames - 2; ++j) {
                if (track[j].nsNoteState & kNoteStateNoteEnd) {
                    e = j;
                    break;
                }
            }
            if (e >= 0) {
                vibratoCount = 0;
                vibratoOn = e - i >= kVibratoMinFrames && !(track[e + 1].nsNoteState & kNoteStateNoteStart);
                vibratoFirst = i + (e - i + 1) / 2;
            }
        }

        if (!inside && (pd.nsNoteState & kNoteStateNoteStart)) {
            inside = true;
            holding = false;
        }
        if (!holding) refFrame = i;

        const float f0 = PitchCorrectionRT_PitchToHz(pd.nRealPitch);
        const float rel = pd.fReliability;
        const bool reliable = rel >= kMinReliability && f0 >= kVoicedFloorHz && f0 <= kVoicedCeilingHz;
        float target = f0;
        int correct = 0;
        if (reliable && (inside || holding)) {
            const int R = track[refFrame].nStdPitch;
            const int S = track[refFrame].nSteadyPitch;
            int pitch = R;
            if (!followNote) pitch = std::min(std::max(pd.nRealPitch + R - S, R - 8), R + 8);
            target = PitchCorrectionRT_PitchToHz(pitch);
            if (vibratoOn && i >= vibratoFirst) {
                const int n = vibratoCount;
                const float depth = n < 31 ? (0.4f + 0.02f * n) * kVibratoDepth : kVibratoDepth;
                target *= 1.0f + depth * sinf(n * kVibratoStep);
                ++vibratoCount;
            }
            target = std::max(target, kLowestTarget);
            correct = 1;
        }

        int count = 0;
        const float* out = corrector.Process(frame.data(), f0, target, rel, correct, &count);

        if (!inside) {
            if (!reliable) holding = false;
        } else if (pd.nsNoteState & kNoteStateNoteEnd) {
            if (reliable) holding = true;
            inside = false;
        }

        if (out && count > 0) {
            if (count > samples - writePos) count = samples - writePos;
            if (is16)
                for (int j = 0; j < count; ++j) spcm[writePos + j] = ToPcm16(out[j]);
            else if (unitFloat)
                for (int j = 0; j < count; ++j) fpcm[writePos + j] = out[j] / kFloatScale;
            else
                memcpy(fpcm + writePos, out, sizeof(float) * count);
            writePos += count;
        }
    }
    return 0;
}

int SvPitchCorrectionProcess(const NoteInfo* notes, int noteCount, short* pcm, int samples, int rate, int startMs,
                             int followNote, int tempoMatching, int vibrato) {
    return PitchCorrectionProcess(notes, noteCount, pcm, samples, rate, startMs, 1, followNote, tempoMatching,
                                  32767.0f, vibrato);
}

int SvPitchCorrectionProcess(const NoteInfo* notes, int noteCount, float* pcm, int samples, int rate, int startMs,
                             int followNote, int tempoMatching, float scale, int vibrato) {
    return PitchCorrectionProcess(notes, noteCount, pcm, samples, rate, startMs, 0, followNote, tempoMatching, scale,
                                  vibrato);
}
