// Real-time factors of the engine facade's block calls: a one-singer take's GetScore in
// 512-frame blocks of 44.1 kHz mono, and an effects-only session's VocalEffects on 10-ms blocks
// of 44.1 kHz stereo. Goal for both: at least 50x real time on one core.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "BenchSignals.h"
#include "SVPlayer.h"
#include "SvSession.h"

namespace {

const int kRate = 44100;

using benchsignals::SetRealTime;
using benchsignals::Voice;

void BM_PlayerGetScore(benchmark::State& state) {
    const int block = 512, blocks = 400;
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SVPlayer player;
    std::vector<NoteInfoByDll> rows;
    for (int k = 0; k < 60; ++k) rows.push_back({400 + 400 * k, (k % 7) * 4, 0, 0, 1, 400});
    rows.push_back({400 + 400 * 60, -128, 0, 0, 1, 0});
    player.SetNoteInfo(rows.data(), static_cast<int>(rows.size()));
    player.KaraokeStart(kRate, 1, false);
    std::vector<short> in = Voice(block * blocks, 1, 262.0);
    int i = 0;
    for (auto _ : state) {
        int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0;
        player.GetScore(in.data() + static_cast<size_t>(i) * block, block, &p1, &e1, &l1, &p2, &e2, &l2, false);
        benchmark::DoNotOptimize(p1);
        if (++i == blocks) {
            // A new take before the notes run out, so every block is scored against notes.
            state.PauseTiming();
            player.KaraokeStop();
            player.KaraokeStart(kRate, 1, false);
            i = 0;
            state.ResumeTiming();
        }
    }
    player.KaraokeStop();
    SetRealTime(state, static_cast<double>(block) / kRate);
}
BENCHMARK(BM_PlayerGetScore);

void BM_PlayerVocalEffects(benchmark::State& state) {
    const int block = 441;
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SVPlayer player;
    player.VocalEffectStart(kRate, 2);
    player.SetVocalEffect(true);
    player.SetVocalEffectLevel(75);
    player.SetEQLevel(75);
    const std::vector<short> in = Voice(block * 100, 2, 220.0);
    std::vector<short> out(static_cast<size_t>(block) * 2);
    int i = 0;
    for (auto _ : state) {
        player.VocalEffects(const_cast<short*>(in.data()) + static_cast<size_t>(i) * block * 2, out.data(), block);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % 100;
    }
    player.VocalEffectStop();
    player.SetVocalEffect(false);
    SetRealTime(state, static_cast<double>(block) / kRate);
}
BENCHMARK(BM_PlayerVocalEffects);

}  // namespace
