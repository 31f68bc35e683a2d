// Real-time pitch corrector at 16 kHz on a sung-like voice moved a whole tone up.
#include <benchmark/benchmark.h>

#include <math.h>
#include <algorithm>
#include <vector>

#include "CPitchCorrectionRT.h"

static constexpr double kPi = 3.14159265358979323846;

static void BM_PitchCorrectionRT_Process16k(benchmark::State& state) {
    const int fs = 16000, block = 256;
    // A 150 Hz voice: a damped 700 Hz formant struck once per period, about half full scale.
    const int n = fs * 4;
    std::vector<short> voice(static_cast<size_t>(n), 0);
    const double period = fs / 150.0;
    for (double start = 0; start < n; start += period) {
        const int s = static_cast<int>(start);
        for (int k = 0; s + k < n && k < static_cast<int>(3 * period); ++k) {
            const double t = k / static_cast<double>(fs);
            voice[static_cast<size_t>(s + k)] =
                static_cast<short>(voice[static_cast<size_t>(s + k)] + 16000.0 * exp(-400.0 * t) * sin(2 * kPi * 700.0 * t));
        }
    }
    // One long note two semitones above the sung pitch; sung pitch 150 Hz is about -48 eighth tones.
    const int sung = static_cast<int>(lround(48.0 * log2(150.0 / 261.6256)));
    std::vector<NoteInfo> notes = {MakeNote(0, sung + 8), MakeNote(0xFFFFFF, kPitchRest)};
    if (PitchCorrectionRT_Start(notes.data(), 2, fs, block, 0) != 0) {
        state.SkipWithError("start failed");
        return;
    }
    std::vector<short> buf(static_cast<size_t>(block));
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + static_cast<size_t>(block) > voice.size()) pos = 0;
        std::copy(voice.begin() + static_cast<long>(pos), voice.begin() + static_cast<long>(pos + block), buf.begin());
        PitchCorrectionRT_Process(buf.data(), sung, 0.95f);
        benchmark::DoNotOptimize(buf.data());
        pos += static_cast<size_t>(block);
    }
    PitchCorrectionRT_Stop();
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / fs,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PitchCorrectionRT_Process16k);
