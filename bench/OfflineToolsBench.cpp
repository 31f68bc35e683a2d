// Real-time factors of the offline tools over a 30-s synthetic sung take: the pitch run at the
// engine rate and at 44.1 kHz, note splitting, and pitch correction of a take sung flat.
#include <math.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "SvOffline.h"
#include "SvParams.h"

namespace {

// Times three offline calls on one generated take. TakeNotes lays out the reference notes, Sing
// renders them as 16-bit samples at the requested rate, and each benchmark hands both to the tool
// it measures. The take is built before the timed loop. The splitting benchmark copies the notes
// and the correction benchmark copies the samples inside the loop, so each iteration starts from
// the same data and the copy counts in the measured time.
const int kTakeMs = 30000;

// Phrases of eight 400-ms notes and a 600-ms rest; the end entry closes the list.
std::vector<NoteInfo> TakeNotes() {
    std::vector<NoteInfo> notes;
    uint32_t ms = 500;
    // A phrase takes 8 * 400 + 600 = 3800 ms, so the 4000 ms margin keeps each one inside the
    // take. Phrases start at 500, 4300 and so on up to 23300; the next would start at 27100, which
    // fails the test, so the end entry lands there.
    while (ms + 4000 < static_cast<uint32_t>(kTakeMs)) {
        for (int k = 0; k < 8; ++k, ms += 400) notes.push_back(MakeNote(ms, (k * 5) % 20 - 4));
        notes.push_back(MakeNote(ms, kPitchRest, kNoteSentenceEnd));
        ms += 600;
    }
    notes.push_back(MakeNote(ms, kPitchRest));
    return notes;
}

// The notes sung a semitone flat with six harmonics, a 30-ms breath before each note.
std::vector<short> Sing(const std::vector<NoteInfo>& notes, int rate) {
    std::vector<short> pcm(static_cast<size_t>(kTakeMs) * rate / 1000, 0);
    double phase = 0.0;
    // A note's end comes from the start of the entry after it, so the loop stops short of the end
    // entry.
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        if (NoteIsRest(notes[i])) continue;
        // Pitches count 48 steps to the octave with 36 at g_fA4, so taking off 4 gives the
        // semitone flat: a note at 11 sounds at g_fA4 * 2^(-29/48).
        const double f0 = g_fA4 * pow(2.0, (NotePitch(notes[i]) - 4.0 - 36.0) / 48.0);
        const size_t a = NoteStart(notes[i]) * static_cast<size_t>(rate) / 1000;
        const size_t b = (NoteStart(notes[i + 1]) - 30) * static_cast<size_t>(rate) / 1000;
        for (size_t n = a; n < b && n < pcm.size(); ++n) {
            phase += 2.0 * 3.141592653589793 * f0 / rate;
            double s = 0.0;
            for (int h = 1; h <= 6; ++h) s += sin(h * phase) / h;
            // Even with all six harmonics at their peaks the sum is 2.45, giving 12250, which fits
            // a short.
            pcm[n] = static_cast<short>(5000.0 * s);
        }
    }
    return pcm;
}

void BM_GetVocalPitch(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    auto notes = TakeNotes();
    auto pcm = Sing(notes, rate);
    std::vector<PitchData> track(kTakeMs / 16 + 200);
    for (auto _ : state) {
        float score = 0.0f;
        int delay = 0;
        GetVocalPitch(notes.data(), static_cast<int>(notes.size()), pcm.data(), static_cast<int>(pcm.size()), rate,
                      &score, &delay, track.data(), static_cast<int>(track.size()), 1);
        benchmark::DoNotOptimize(score);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeMs / 1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetVocalPitch)->Arg(16000)->Arg(44100)->Unit(benchmark::kMillisecond);

void BM_SvSplitNotes(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const auto song = TakeNotes();
    auto pcm = Sing(song, rate);
    short info[1] = {};
    for (auto _ : state) {
        auto notes = song;
        benchmark::DoNotOptimize(SvSplitNotes(notes.data(), static_cast<int>(notes.size()), info, pcm.data(),
                                              static_cast<int>(pcm.size()), rate));
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeMs / 1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SvSplitNotes)->Arg(16000)->Arg(44100)->Unit(benchmark::kMillisecond);

void BM_SvPitchCorrectionProcess(benchmark::State& state) {
    const auto notes = TakeNotes();
    const auto sung = Sing(notes, 16000);
    for (auto _ : state) {
        auto pcm = sung;
        benchmark::DoNotOptimize(SvPitchCorrectionProcess(notes.data(), static_cast<int>(notes.size()), pcm.data(),
                                                          static_cast<int>(pcm.size()), 16000, 0, 1, 0, 1));
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeMs / 1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SvPitchCorrectionProcess)->Unit(benchmark::kMillisecond);

}  // namespace
