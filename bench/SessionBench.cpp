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

// A note session's SvGetScore per 512-frame block of 44.1 kHz mono, without the echo canceller
// (argument 0) and with it, fed a stereo backing track at 44.1 kHz (argument 1).
void BM_SvGetScore(benchmark::State& state) {
    const bool aec = state.range(0) != 0;
    const int block = 512, blocks = 400;
    std::vector<NoteInfo> notes;
    for (int k = 0; k < 60; ++k) notes.push_back(MakeNote(400 + 400 * k, (k % 7) * 4, 400u << kNoteDurationShift));
    notes.push_back(MakeNote(400 + 400 * 60, kPitchRest));
    std::vector<short> in = Voice(block * blocks, 1, 262.0);
    const std::vector<short> backing = Voice(block * blocks + 4096, 2, 196.0);
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SvStart(notes.data(), static_cast<int>(notes.size()), kRate, 1, nullptr, aec ? kRate : 0, aec ? 2 : 0, nullptr,
            nullptr);
    int i = 0, bgPos = 0;
    for (auto _ : state) {
        int pitch = 0, event = 0, level = 0, value = 0, used = 0;
        SvGetScore(in.data() + static_cast<size_t>(i) * block, block, &pitch, &event, &level, &value,
                   aec ? const_cast<short*>(backing.data()) + 2 * bgPos : nullptr, &used, 0);
        benchmark::DoNotOptimize(pitch);
        bgPos += used;
        if (++i == blocks) {
            // A new take every 400 blocks (4.6 s), so the scorer's track never runs out.
            state.PauseTiming();
            SvStop(nullptr, nullptr, nullptr, nullptr);
            SvStart(notes.data(), static_cast<int>(notes.size()), kRate, 1, nullptr, aec ? kRate : 0, aec ? 2 : 0,
                    nullptr, nullptr);
            i = 0;
            bgPos = 0;
            state.ResumeTiming();
        }
    }
    SvStop(nullptr, nullptr, nullptr, nullptr);
    SetRealTime(state, static_cast<double>(block) / kRate);
}
BENCHMARK(BM_SvGetScore)->Arg(0)->Arg(1);

}  // namespace
