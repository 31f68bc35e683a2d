// Per-frame cost of the whole real-time frame scorer on a note take at 16 kHz: pitch tracking,
// the pitch track, the note scorer's blocks and the display, with and without note splitting.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "CKaraScoreRT.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {

const int kFs = 16000;
const int kHop = 256;

// One minute of song: phrases of eight 400-ms notes with a rest of 800 ms, sung as a harmonic
// voice with vibrato.
struct Song {
    std::vector<NoteInfo> notes;
    std::vector<float> pcm;
    Song() {
        const int melody[] = {0, 8, 16, 20, 28, 20, 16, 8};
        int ms = 500;
        while (ms < 58000) {
            for (int k = 0; k < 8; ++k, ms += 400) notes.push_back(MakeNote(ms, melody[k]));
            notes.push_back(MakeNote(ms, kPitchRest, kNoteSentenceEnd));
            ms += 800;
        }
        notes.push_back(MakeNote(ms, kPitchRest));
        pcm.assign(static_cast<size_t>(ms + 500) * kFs / 1000, 0.0f);
        double phase = 0.0;
        for (size_t k = 0; k + 1 < notes.size(); ++k) {
            if (NoteIsRest(notes[k])) continue;
            const double hz = g_fA4 * pow(2.0, (NotePitch(notes[k]) - 4.0 * (69 - g_nPitchBase)) / 48.0);
            const size_t a = static_cast<size_t>(NoteStart(notes[k]) + 30) * kFs / 1000;
            const size_t b = static_cast<size_t>(NoteStart(notes[k + 1])) * kFs / 1000;
            for (size_t i = a; i < b && i < pcm.size(); ++i) {
                phase += 2.0 * M_PI * hz * (1.0 + 0.004 * sin(2.0 * M_PI * 5.5 * i / kFs)) / kFs;
                double v = 0.0;
                for (int h = 1; h <= 6; ++h) v += pow(0.7, h - 1) * sin(h * phase);
                pcm[i] = static_cast<float>(5000.0 * v);
            }
        }
    }
};

void RunTake(benchmark::State& state, int noteSplitting) {
    static Song song;
    const int saved = g_bNoteSplitting;
    g_bNoteSplitting = noteSplitting;
    std::vector<NoteInfo> notes = song.notes;
    const int count = static_cast<int>(notes.size());
    std::vector<float> scores(count), accum(count);
    InProgScoreDetail progress{};
    CKaraScoreRT* rt = nullptr;
    size_t pos = 0;
    auto begin = [&]() {
        notes = song.notes;
        rt = new CKaraScoreRT;
        int samples = 0;
        rt->Start(notes.data(), count, kFs, 1, &samples, scores.data(), accum.data(), nullptr, &progress);
        pos = 0;
    };
    auto end = [&]() {
        ScoreDetail d{};
        ScoreOutput o{};
        int delay = 0;
        rt->Stop(&d, &delay, &o, nullptr);
        rt->ReleaseResources();
        delete rt;
    };
    begin();
    for (auto _ : state) {
        if (pos + kHop > song.pcm.size()) {
            // A new take; its set-up and the final results are not part of the frame cost.
            state.PauseTiming();
            end();
            begin();
            state.ResumeTiming();
        }
        int pitch = 0, octave = 0;
        float rel = 0.0f;
        rt->Process(&song.pcm[pos], kHop, &pitch, &octave, &rel, 0, nullptr);
        benchmark::DoNotOptimize(pitch);
        pos += kHop;
    }
    end();
    g_bNoteSplitting = saved;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kHop / kFs, benchmark::Counter::kIsRate);
}

void BM_FrameScorerNoteTake16k(benchmark::State& state) { RunTake(state, 0); }
void BM_FrameScorerNoteTakeSplitting16k(benchmark::State& state) { RunTake(state, 1); }

}  // namespace

BENCHMARK(BM_FrameScorerNoteTake16k);
BENCHMARK(BM_FrameScorerNoteTakeSplitting16k);
