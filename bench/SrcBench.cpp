// Real-time factor of the converter on the session's two main routes, 16-bit PCM in 10-ms blocks.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "CSrc.h"

namespace {

// Set-up happens once, outside the timing; the loop then feeds the same 10-ms block to one
// converter, 441 frames at 44.1 kHz or 480 at 48 kHz.
void ConvertTo16k(benchmark::State& state, int inRate, int channels) {
    const int block = inRate / 100;
    std::vector<short> in(static_cast<size_t>(block) * channels);
    // The channel number shifts the phase by one radian, so the two stereo channels carry
    // different samples.
    for (int i = 0; i < block; ++i)
        for (int c = 0; c < channels; ++c) in[i * channels + c] = static_cast<short>(8000 * sin(0.07 * i + c));
    // Room for 4096 output frames of 16-bit samples, while a 10-ms block yields about 160 frames
    // at 16 kHz.
    std::vector<uint8_t> ringBytes(4096 * channels * 2);
    SrcOutputRing ring{ringBytes.data(), static_cast<int32_t>(ringBytes.size()), 0, {}};
    // The rates and sizes in the format must agree: stereo gives 4 bytes per frame and 64000 bytes
    // per second.
    ring.format = {1, static_cast<uint16_t>(channels), 16000, static_cast<uint32_t>(32000 * channels),
                   static_cast<uint16_t>(2 * channels), 16, 0};
    SrcSetup setup{&ring, {1, static_cast<uint16_t>(channels), static_cast<uint32_t>(inRate),
                           static_cast<uint32_t>(inRate * 2 * channels), static_cast<uint16_t>(2 * channels), 16, 0},
                   {0, 0}};
    // Declared after the ring and its bytes, the converter is destroyed before the memory its
    // set-up points to.
    CSrc src;
    if (src.Set(&setup, sizeof(setup)) != kSrcOk) {
        state.SkipWithError("converter refused the set-up");
        return;
    }
    for (auto _ : state) {
        src.Process(in.data(), block);
        benchmark::DoNotOptimize(ringBytes.data());
    }
    // The multiplication comes first and is done in double, so block / inRate is not cut to zero
    // by integer division; each iteration counts as 0.01 s.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / inRate, benchmark::Counter::kIsRate);
}

void BM_Src44100To16000Mono(benchmark::State& state) { ConvertTo16k(state, 44100, 1); }
void BM_Src48000To16000Stereo(benchmark::State& state) { ConvertTo16k(state, 48000, 2); }

}  // namespace

BENCHMARK(BM_Src44100To16000Mono);
BENCHMARK(BM_Src48000To16000Stereo);
