// Signals and the real-time counter shared by the engine's benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <math.h>

#include <vector>

namespace benchsignals {

// Two harmonics of `hz` on the 16-bit scale, the same on every channel.
inline std::vector<short> Voice(int frames, int channels, double hz, int rate = 44100) {
    std::vector<short> x(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = 8000.0 * sin(2 * M_PI * hz * t) + 3000.0 * sin(2 * M_PI * 3 * hz * t);
        for (int c = 0; c < channels; ++c) x[static_cast<size_t>(i) * channels + c] = static_cast<short>(v);
    }
    return x;
}

// "x_realtime": seconds of audio processed per second of time.
inline void SetRealTime(benchmark::State& state, double secondsPerIteration) {
    state.counters["x_realtime"] =
        benchmark::Counter(secondsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace benchsignals
