// Echo cancellation per 16-ms frame at 16 kHz through SvAECProcess (frame form), with an echo
// present so the estimator and the adaptive filter do their full work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "SvAec.h"
#include "SvParams.h"

static void BM_SvAECProcessFrame(benchmark::State& state) {
    g_nEngineSampleRate = 16000;
    g_nBufLen = 256;
    const int frames = 400;
    std::vector<float> ref(256 * frames), mic(256 * frames, 0.0f), out(256);
    uint32_t s = 1;
    for (size_t i = 0; i < ref.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        ref[i] = 6000.0f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) * (0.6f + 0.4f * std::sin(i * 0.0004f));
    }
    for (size_t i = 650; i < ref.size(); ++i) mic[i] = 0.5f * ref[i - 640] + 0.2f * ref[i - 650];
    SvAECStart(16000, 1, 16000, 1, nullptr);
    int f = 0;
    for (auto _ : state) {
        SvAECProcess(mic.data() + 256 * f, ref.data() + 256 * f, out.data(), 256);
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % frames;
    }
    SvAECStop();
    // Audio seconds per wall second: each iteration is 16 ms of audio.
    state.counters["x_realtime"] = benchmark::Counter(0.016 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SvAECProcessFrame);
