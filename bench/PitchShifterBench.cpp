// Key shifter on 44.1 kHz stereo accompaniment in 512-frame callbacks.
#include <benchmark/benchmark.h>
#include <math.h>

#include <vector>

#include "CPitchShifter.h"
#include "SvPitchShift.h"

// Measures CPitchShifter at the key given by the benchmark argument, from -12 to 12. Four seconds
// of interleaved stereo, with different tones left and right, are built first and then fed in a
// loop. Process gets a single buffer, so each callback is copied afresh from the song, and that
// copy is timed too.
static void BM_PitchShifterStereo44k(benchmark::State& state) {
    const int fs = 44100, channels = 2, frames = 512;
    const int key = static_cast<int>(state.range(0));
    std::vector<short> song(static_cast<size_t>(fs) * channels * 4);
    for (size_t i = 0; i < song.size() / channels; ++i) {
        const double t = double(i) / fs;
        song[i * 2] = static_cast<short>(8000 * sin(2 * M_PI * 220 * t) + 4000 * sin(2 * M_PI * 1375 * t));
        song[i * 2 + 1] = static_cast<short>(8000 * sin(2 * M_PI * 330 * t) + 3000 * sin(2 * M_PI * 2750 * t));
    }
    CPitchShifter ps;
    ps.Initialize(channels);
    CPitchShifter::SetKeyShiftLevel(key);
    std::vector<short> buf(frames * channels);
    size_t pos = 0;
    int64_t processed = 0;
    for (auto _ : state) {
        // The song's 176400 frames hold 344 full callbacks; the last 272 frames are skipped.
        if ((pos + frames) * channels > song.size()) pos = 0;
        buf.assign(song.begin() + pos * channels, song.begin() + (pos + frames) * channels);
        ps.Process(buf.data(), frames);
        benchmark::DoNotOptimize(buf.data());
        pos += frames;
        processed += frames;
    }
    state.counters["x_realtime"] = benchmark::Counter(double(processed) / fs, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PitchShifterStereo44k)->Arg(-12)->Arg(-1)->Arg(3)->Arg(12);
