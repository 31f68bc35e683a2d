// Real-time factor of the note scorer: a 4-minute take of synthetic singing fed in batches of
// five 16-ms frames, as the frame scorer does.
#include <math.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "CDalvKaraOKScore.h"

namespace {

void BM_NoteScorerTake(benchmark::State& state) {
    // Phrases of eight 400-ms notes, each followed by a 600-ms rest.
    std::vector<NoteInfo> notes;
    uint32_t ms = 0;
    while (ms < 240000) {
        for (int k = 0; k < 8; ++k, ms += 400) notes.push_back(MakeNote(ms, (k * 7) % 24 - 12));
        notes.push_back(MakeNote(ms, kPitchRest, kNoteSentenceEnd));
        ms += 600;
    }
    notes.push_back(MakeNote(ms, kPitchRest));
    const int count = static_cast<int>(notes.size());
    const int frames = static_cast<int>(ms / 16) + 200;

    // The singing: each note 3 frames late and slightly sharp, rests unvoiced.
    std::vector<VocalFeature> sung(frames);
    size_t k = 0;
    for (int f = 0; f < frames; ++f) {
        uint32_t t = f * 16 >= 48 ? f * 16 - 48 : 0;
        while (k + 1 < notes.size() && NoteStart(notes[k + 1]) <= t) ++k;
        bool rest = NoteIsRest(notes[k]);
        float p = rest ? -60.0f : NotePitch(notes[k]) + 1.0f + 0.5f * sinf(f * 0.7f);
        sung[f] = VocalFeature{440.0f * powf(2.0f, (p - 36.0f) / 48.0f), rest ? 0.1f : 0.95f,
                               rest ? 20.0f : 3000.0f, 0, static_cast<uint8_t>(rest ? 0 : 60)};
    }

    std::vector<PitchData> track(frames);
    std::vector<float> scores(count), accum(count);
    std::vector<char> marks(count);
    std::vector<PitchCorrData> corr(count);
    InProgScoreDetail progress{};
    for (auto _ : state) {
        state.PauseTiming();
        for (PitchData& p : track) p = MakeInitialPitchData();
        CDalvKaraOKScore scorer(notes.data(), track.data(), count, 0, frames, 10000, 16.0f, 300.0f,
                                scores.data(), accum.data(), marks.data(), corr.data(), &progress);
        state.ResumeTiming();
        for (int f = 0; f + 5 <= frames; f += 5) scorer.EvaluateVocal(&sung[f], 5, nullptr);
        benchmark::DoNotOptimize(progress.fPitchScore);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(frames * 0.016 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoteScorerTake)->Unit(benchmark::kMillisecond);

}  // namespace
