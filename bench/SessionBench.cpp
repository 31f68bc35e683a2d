// Real-time factors of the scoring session's entry points: the voice effects on the audio
// callback's 10-ms blocks, and the block calls in the SDK's 1024-byte blocks.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "SvSession.h"

namespace {

const int kRate = 44100;

std::vector<short> Voice(int frames, int channels, double hz) {
    std::vector<short> x(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = 8000.0 * sin(2 * M_PI * hz * t) + 3000.0 * sin(2 * M_PI * 3 * hz * t);
        for (int c = 0; c < channels; ++c) x[static_cast<size_t>(i) * channels + c] = static_cast<short>(v);
    }
    return x;
}

void SetRealTime(benchmark::State& state, double secondsPerIteration) {
    state.counters["x_realtime"] =
        benchmark::Counter(secondsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// SvVocalEffects at level 75 on 10-ms blocks of 44.1 kHz stereo (a pitch-only stereo session).
void BM_SvVocalEffects(benchmark::State& state) {
    const int block = 441;
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SvStart(nullptr, 0, kRate, 2, nullptr, 0, 0, nullptr, nullptr);
    SvEnableVocalEffects(1);
    SvSetVocalEffectsLevel(75);
    const std::vector<short> in = Voice(block * 100, 2, 220.0);
    std::vector<short> out(static_cast<size_t>(block) * 2);
    int i = 0;
    for (auto _ : state) {
        SvVocalEffects(const_cast<short*>(in.data()) + static_cast<size_t>(i) * block * 2, out.data(), block, nullptr);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % 100;
    }
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SetRealTime(state, static_cast<double>(block) / kRate);
}
BENCHMARK(BM_SvVocalEffects);

// The pitch-only SvGetScore on 44.1 kHz mono, 512 frames per call.
void BM_SvGetScorePitchOnly(benchmark::State& state) {
    const int block = 512, blocks = 200;
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SvStart(nullptr, 0, kRate, 1, nullptr, 0, 0, nullptr, nullptr);
    std::vector<short> in = Voice(block * blocks, 1, 220.0);
    int i = 0;
    for (auto _ : state) {
        int pitch = 0, event = 0, level = 0, value = 0;
        SvGetScore(in.data() + static_cast<size_t>(i) * block, block, &pitch, &event, &level, &value, nullptr, nullptr,
                   0);
        benchmark::DoNotOptimize(pitch);
        i = (i + 1) % blocks;
    }
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SetRealTime(state, static_cast<double>(block) / kRate);
}
BENCHMARK(BM_SvGetScorePitchOnly);

}  // namespace
