// The engine's offline tools on a synthetic take: a singer comes in 150 ms late and sings two
// semitones flat. The pitch run shows the sung and the target pitch per note, note splitting
// moves the notes to the sung onsets, and pitch correction pulls the take onto the notes.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "SvOffline.h"
#include "SvParams.h"

namespace {

// Synthesizes a late, flat take from a note list and passes it through three tools, keeping the
// original notes and samples untouched so that before and after can be compared. Sing makes the
// audio, GetVocalPitch fills one pitch track for the raw take and one for the corrected take, and
// SungPitch reduces a track to one value per note for the closing table. All of them depend on the
// same note list and on kLateMs, so a change to the lateness moves both the audio and the
// measuring windows.
const int kRate = 16000;
const int kLateMs = 150;

// Each note lasts until the next entry's start, so the final entry only marks an end and is never
// sung.
std::vector<short> Sing(const std::vector<NoteInfo>& notes, int offsetEighths, long samples) {
    std::vector<short> pcm(static_cast<size_t>(samples), 0);
    double phase = 0.0;
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        if (NoteIsRest(notes[i])) continue;
        const double f0 = g_fA4 * pow(2.0, (NotePitch(notes[i]) + offsetEighths - 36.0) / 48.0);
        const long a = (NoteStart(notes[i]) + kLateMs) * kRate / 1000;
        // Stopping 40 ms early leaves a gap between notes: the first one, 1000 to 1500 ms, sounds
        // from 1150 to 1610 ms.
        const long b = (NoteStart(notes[i + 1]) + kLateMs - 40) * kRate / 1000;
        for (long n = a; n < b && n < samples; ++n) {
            // Fades of 240 samples (15 ms) at both ends prevent clicks.
            const double env = fmin(1.0, fmin((n - a) / 240.0, (b - n) / 240.0));
            phase += 2.0 * 3.141592653589793 * f0 / kRate;
            double s = 0.0;
            for (int h = 1; h <= 8; ++h) s += sin(h * phase) / h;
            // The sum of the eight harmonics stays below 1.86, so the peak is under 11200 and fits
            // a short.
            pcm[static_cast<size_t>(n)] = static_cast<short>(6000.0 * env * s);
        }
    }
    return pcm;
}

// Mean sung pitch (eighth tones) of the reliable frames in the middle of note k.
double SungPitch(const std::vector<PitchData>& track, const std::vector<NoteInfo>& notes, size_t k) {
    // Leaves out 80 ms at each end of the sung note, where onset and release blur the pitch. For
    // the first note this is 1230 to 1570 ms, frames 76 to 97. Entry k + 1 must exist.
    const size_t a = (NoteStart(notes[k]) + kLateMs + 80) / 16, b = (NoteStart(notes[k + 1]) + kLateMs - 80) / 16;
    double sum = 0.0;
    int n = 0;
    for (size_t f = a; f < b && f < track.size(); ++f)
        if (track[f].fReliability >= 0.8f) sum += track[f].nRealPitch, ++n;
    // -128 marks a note without a single reliable frame.
    return n ? sum / n : -128.0;
}

}  // namespace

int main() {
    const int melody[] = {0, 8, 16, 8, 2, 0};
    std::vector<NoteInfo> notes;
    uint32_t ms = 1000;
    for (int phrase = 0; phrase < 2; ++phrase) {
        for (int p : melody) notes.push_back(MakeNote(ms, p)), ms += 500;
        notes.push_back(MakeNote(ms, kPitchRest, kNoteSentenceEnd));
        ms += 1000;
    }
    notes.push_back(MakeNote(ms, kPitchRest));
    const long samples = static_cast<long>(ms + 500) * kRate / 1000;
    // -8 eighth tones are two semitones down.
    auto take = Sing(notes, -8, samples);

    std::vector<PitchData> track(ms / 16 + 200);
    float score = 0.0f;
    int delay = 0;
    GetVocalPitch(notes.data(), static_cast<int>(notes.size()), take.data(), static_cast<int>(take.size()), kRate,
                  &score, &delay, track.data(), static_cast<int>(track.size()), 1);
    printf("pitch run: score %.1f, system delay %d ms\n", score, delay);

    // Splitting rewrites the starts in place, so it gets a copy; the table prints both.
    auto split = notes;
    short info[1] = {};
    const int r = SvSplitNotes(split.data(), static_cast<int>(split.size()), info, take.data(),
                               static_cast<int>(take.size()), kRate);
    printf("note splitting: result %d (the singer is %d ms late)\n", r, kLateMs);

    auto corrected = take;
    SvPitchCorrectionProcess(notes.data(), static_cast<int>(notes.size()), corrected.data(),
                             static_cast<int>(corrected.size()), kRate, 0, 1, 0, 0);
    // The second run has its own track but reuses score and delay, so the first results are
    // printed before it.
    std::vector<PitchData> after(track.size());
    GetVocalPitch(notes.data(), static_cast<int>(notes.size()), corrected.data(), static_cast<int>(corrected.size()),
                  kRate, &score, &delay, after.data(), static_cast<int>(after.size()), 1);
    printf("pitch correction: score %.1f afterwards\n", score);

    printf("  note  start ms -> split   pitch  sung before  after correction\n");
    for (size_t k = 0; k + 1 < notes.size(); ++k) {
        if (NoteIsRest(notes[k])) continue;
        printf("  %4zu  %8u -> %5u   %5d  %11.1f  %16.1f\n", k, NoteStart(notes[k]), NoteStart(split[k]),
               NotePitch(notes[k]), SungPitch(track, notes, k), SungPitch(after, notes, k));
    }
    return 0;
}
