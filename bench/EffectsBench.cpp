// Real-time factors of the voice effects at 44.1 kHz stereo, in blocks of 441 frames (10 ms).
#include <benchmark/benchmark.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "CEcho.h"
#include "CVocalEffects.h"
#include "Cquorv_EQ.h"

namespace {

const int kRate = 44100;
const int kBlock = 441;

std::vector<float> Voice(int n, double hz) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) {
        const double t = (double)i / kRate;
        x[i] = (float)(8000.0 * sin(6.283185307 * hz * t) + 3000.0 * sin(6.283185307 * 3 * hz * t));
    }
    return x;
}

// Equaliser (five bands, as the SDK configures it) and echo on both channels.
void BM_EqualiserAndEcho(benchmark::State& state) {
    Cquorv_EQ eq[2] = {Cquorv_EQ(kRate, 5 << 4), Cquorv_EQ(kRate, 5 << 4)};
    const int freqs[5] = {100, 300, 600, 2000, 4000};
    CEcho echo[2];
    for (int c = 0; c < 2; ++c) {
        for (int b = 0; b < 5; ++b) eq[c].SetBPFOption(b, freqs[b], (float)(b * 2 - 4), 1.0f);
        echo[c].SetFormat(kRate);
        echo[c].SetGain(0.5f);
    }
    std::vector<float> left = Voice(kBlock, 220), right = Voice(kBlock, 330);
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            float* ch = c ? right.data() : left.data();
            eq[c].process(ch, ch, kBlock);
            echo[c].Process(ch, ch, kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter((double)kBlock / kRate * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EqualiserAndEcho);


// The whole vocal chain (EQ, low cut, echo, KTV reverb) at level 75, 10-ms blocks.
void BM_VocalEffectsChain(benchmark::State& state) {
    CVocalEffects fx;
    fx.SetFormat(2, kRate, 1, 0);
    fx.SetVocalEffectsLevel(75);
    fx.EnableVocalEffects(1);
    std::vector<float> left = Voice(kBlock, 220), right = Voice(kBlock, 330);
    const std::vector<float> l0 = left, r0 = right;
    for (auto _ : state) {
        // Fresh input each block, so the feedback paths never run on denormals or grow.
        std::copy(l0.begin(), l0.end(), left.begin());
        std::copy(r0.begin(), r0.end(), right.begin());
        float* ch[2] = {left.data(), right.data()};
        fx.Process(ch, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter((double)kBlock / kRate * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VocalEffectsChain);

} // namespace
