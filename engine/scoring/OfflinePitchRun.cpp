/*
 * Runs a recording held in memory through the real-time scorer and returns its pitch score, system
 * delay and frame track. Input goes in small chunks through DC removal (only with notes) and rate
 * conversion into a float buffer, from which whole engine frames are handed to the scorer. After
 * the last chunk the scorer is stopped, its track is copied to the caller, and the per-note target
 * and held pitches are written over it. The 16-bit and float entry points differ only in how the
 * samples are read.
 */
#include "OfflinePitchRun.h"

#include <string.h>

#include <vector>

#include "CDC_Cancel.h"
#include "CKaraScoreRT.h"
#include "CSrc.h"
#include "SrcRecords.h"
#include "SvNoteScore.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {

// Values of a correction record that carry no pitch: a record the scorer never evaluated (a
// rest's, or a note the take never reached) and a note left unsung.
const int kNotEvaluated = 128;

bool IsSung(int s) { return s != kPitchUnvoiced && s != kPitchNotAnalysed; }

// Drops frames outside the track, so callers may pass note ranges that run past the caller's
// capacity.
void SetFrame(PitchData* track, int frames, int f, int ref, int steady) {
    if (f < 0 || f >= frames) return;
    track[f].nStdPitch = static_cast<int16_t>(ref);
    track[f].nSteadyPitch = static_cast<int16_t>(steady);
}

// Weighted mean, truncated toward zero: w = 0.6 with 40 and 52 gives 44.8, stored as 44.
int Blend(double w, int own, int other) { return static_cast<int>(w * own + (1.0 - w) * other); }

}  // namespace

// Works in two passes: flat pitches for each note first, then the glides, so that no later flat
// fill can wipe a glide where frame ranges overlap. Glides are computed from the records, not from
// the track, so already blended values never feed another blend.
void OverlayNotePitch(const NoteInfo* notes, const PitchCorrData* corr, int noteCount, PitchData* track, int frames) {
    if (!notes || !corr || !track || noteCount <= 0 || frames <= 0) return;
    for (int k = 0; k < noteCount; ++k) {
        const PitchCorrData& c = corr[k];
        if (NoteIsRest(notes[k]) || c.nRefPitch == kNotEvaluated || c.nFirstFrame > c.nLastFrame) continue;
        for (int f = c.nFirstFrame; f <= c.nLastFrame; ++f) SetFrame(track, frames, f, c.nRefPitch, c.nSungPitch);
    }
    // Note boundaries glide over two frames into a sung neighbour (a rest or an unsung note has
    // no pitch to glide from or to).
    for (int k = 0; k < noteCount; ++k) {
        const PitchCorrData& c = corr[k];
        if (NoteIsRest(notes[k]) || c.nRefPitch == kNotEvaluated) continue;
        const int f = c.nFirstFrame, l = c.nLastFrame;
        // The glides write f, f + 1, l - 1 and l. Five frames are the least that leave one frame
        // at the note's own pitch: for 10..14 that is frame 12.
        if (l - f < 4) continue;
        const int r = c.nRefPitch, s = c.nSungPitch;
        if (!IsSung(s)) continue;
        if (k > 0 && corr[k - 1].nRefPitch != kNotEvaluated && IsSung(corr[k - 1].nSungPitch)) {
            const int rp = corr[k - 1].nRefPitch, sp = corr[k - 1].nSungPitch;
            // The note's own share grows inward, 0.6 then 0.8, mirrored at its end. Going from 52
            // to 40 across adjoining long notes, the frames read 52, 49, 47, 44, 42, 40.
            SetFrame(track, frames, f, Blend(0.6, r, rp), Blend(0.6, s, sp));
            SetFrame(track, frames, f + 1, Blend(0.8, r, rp), Blend(0.8, s, sp));
        }
        if (k + 1 < noteCount && corr[k + 1].nRefPitch != kNotEvaluated && IsSung(corr[k + 1].nSungPitch)) {
            const int rn = corr[k + 1].nRefPitch, sn = corr[k + 1].nSungPitch;
            SetFrame(track, frames, l - 1, Blend(0.8, r, rn), Blend(0.8, s, sn));
            SetFrame(track, frames, l, Blend(0.6, r, rn), Blend(0.6, s, sn));
        }
    }
}

int GetVocalPitch(NoteInfo* notes, int noteCount, char* pcm, bool isFloat, int samples, int rate, float* pitchScore,
                  int* sysDelayMs, PitchData* track, int capacity, int tempoMatching) {
    const int chunkLen = rate * 16 / 1000;
    if (!pcm || chunkLen < 1) return -1;
    const int engineRate = g_nEngineSampleRate;
    const int frameLen = g_nBufLen;
    const int frameBytes = frameLen * static_cast<int>(sizeof(float));

    // Converter from the input rate to the engine rate, float mono, into a ring that holds one
    // engine frame and a little more.
    std::vector<float> ringBuf(static_cast<size_t>(frameLen + 10), 0.0f);
    SrcOutputRing ring{};
    // The ring keeps a raw pointer into ringBuf, so the vector must not be resized while the
    // converter is in use.
    ring.pData = reinterpret_cast<uint8_t*>(ringBuf.data());
    ring.nSize = static_cast<int32_t>(ringBuf.size() * sizeof(float));
    ring.nWritePos = 0;
    ring.format = WaveFormat{kWaveFormatFloat, 1, static_cast<uint32_t>(engineRate),
                             static_cast<uint32_t>(engineRate) * 4u, 4, 32, 0};
    SrcSetup setup{};
    setup.pRing = &ring;
    setup.format = WaveFormat{kWaveFormatFloat, 1, static_cast<uint32_t>(rate), static_cast<uint32_t>(rate) * 4u, 4,
                              32, 0};
    CSrc src;
    // This exit leaves the caller's outputs untouched, and its -1 is the same value a completed
    // run returns.
    if (src.Set(&setup, sizeof(setup)) != kSrcOk) return -1;

    const bool haveNotes = notes != nullptr && noteCount > 0;
    CDC_Cancel dc(1);
    dc.Reset();

    std::vector<float> chunk(static_cast<size_t>(chunkLen));
    // Holds at least one element, so the scorer gets a real buffer even without notes. Declared
    // before the scorer, it also outlives it.
    std::vector<float> noteScores(static_cast<size_t>(noteCount > 0 ? noteCount : 1), 0.0f);

    CKaraScoreRT scorer;
    if (tempoMatching) {
        scorer.EnableTempoMatching(1);
        scorer.SetSystemDelayTolerance(g_nSystemDelayTolerance);
    } else {
        scorer.EnableTempoMatching(0);
        scorer.SetSystemDelayTolerance(16);  // one frame: no delay is searched
    }
    scorer.EnablePitchCorrection(1);
    int scorerSamples = 0;
    scorer.Start(notes, noteCount, engineRate, 1, &scorerSamples, noteScores.data(), nullptr, nullptr, nullptr);

    const short* in16 = reinterpret_cast<const short*>(pcm);
    const float* inFloat = reinterpret_cast<const float*>(pcm);
    int pos = 0;
    while (pos < samples) {
        const long long missing = (frameBytes - ring.nWritePos) / 4;
        // Converts the samples still missing from the frame into input samples: 256 missing at an
        // engine rate of 16000 need 768 at 48000. The product is 64-bit because missing is long
        // long.
        int n = static_cast<int>(missing * rate / engineRate);
        // Below the engine rate the converter can sit one output sample short of a frame while
        // the formula asks for no input: take one sample so that the run always moves on.
        if (n < 1) n = 1;
        // The chunk buffer holds chunkLen samples, so a larger need is met over several turns; the
        // next limit stops reading at the recording's end.
        if (n > chunkLen) n = chunkLen;
        if (n > samples - pos) n = samples - pos;
        // Both forms end up on the 16-bit scale, so the stages below need not know the input type.
        if (isFloat)
            for (int i = 0; i < n; ++i) chunk[i] = inFloat[pos + i] * 32768.0f;
        else
            for (int i = 0; i < n; ++i) chunk[i] = in16[pos + i];
        if (haveNotes) dc.Process(chunk.data(), n);
        src.Process(chunk.data(), n);
        // nWritePos counts bytes, not samples. Only full frames are scored; a shorter remainder
        // when the input ends is not.
        while (ring.nWritePos >= frameBytes) {
            int pitch = 0, shift = 0;
            float rel = 0.0f;
            if (haveNotes)
                scorer.Process(ringBuf.data(), frameLen, &pitch, &shift, &rel, 0, nullptr);
            else
                scorer.Process(ringBuf.data(), frameLen, &pitch, &rel, 0);  // a take without notes
            // Subtracting first makes nWritePos the number of bytes left over, which is the length
            // memmove needs. With 2048-byte frames and 2060 bytes written, the last 12 bytes move
            // to the front.
            ring.nWritePos -= frameBytes;
            memmove(ringBuf.data(), ringBuf.data() + frameLen, static_cast<size_t>(ring.nWritePos));
        }
        pos += n;
    }

    ScoreDetail detail{};
    ScoreOutput output{};
    scorer.Stop(&detail, sysDelayMs, &output, nullptr);
    // detail starts zeroed and is filled by Stop, so the score can be read only after that call.
    if (pitchScore) *pitchScore = detail.fPitch;

    PitchData* scored = nullptr;
    int scoredFrames = 0;
    scorer.GetPitchData(&scored, &scoredFrames);
    // The scorer hands out a pointer to its track, so the copy is made before ReleaseResources.
    // The overlay must follow the memcpy, which would otherwise overwrite it.
    if (track && capacity > 0) {
        const int copy = scoredFrames < capacity ? scoredFrames : capacity;
        if (scored && copy > 0) memcpy(track, scored, sizeof(PitchData) * static_cast<size_t>(copy));
        if (haveNotes) OverlayNotePitch(notes, scorer.GetPitchCorrData(), noteCount, track, capacity);
    }
    scorer.ReleaseResources();
    return -1;
}

// The cast to char* loses the sample type, so the isFloat argument must match the pointer passed
// here and in the float form.
int GetVocalPitch(NoteInfo* notes, int noteCount, short* pcm, int samples, int rate, float* pitchScore,
                  int* sysDelayMs, PitchData* track, int capacity, int tempoMatching) {
    return GetVocalPitch(notes, noteCount, reinterpret_cast<char*>(pcm), false, samples, rate, pitchScore, sysDelayMs,
                         track, capacity, tempoMatching);
}

int GetVocalPitch(NoteInfo* notes, int noteCount, float* pcm, int samples, int rate, float* pitchScore,
                  int* sysDelayMs, PitchData* track, int capacity, int tempoMatching) {
    return GetVocalPitch(notes, noteCount, reinterpret_cast<char*>(pcm), true, samples, rate, pitchScore, sysDelayMs,
                         track, capacity, tempoMatching);
}
