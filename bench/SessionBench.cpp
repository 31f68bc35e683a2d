// Real-time factors of the scoring session's entry points: the voice effects on the audio
// callback's 10-ms blocks, and the block calls in the SDK's 1024-byte blocks.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BenchSignals.h"
#include "SvParams.h"
#include "SvSession.h"
#include "SvWavFile.h"

namespace {

const int kRate = 44100;

using benchsignals::SetRealTime;
using benchsignals::Voice;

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

// Sixty notes of 400 ms from 400 ms on, and the end entry; `shift` eighth tones apart per part.
std::vector<NoteInfo> Script(int shift = 0) {
    std::vector<NoteInfo> notes;
    for (int k = 0; k < 60; ++k)
        notes.push_back(MakeNote(400 + 400 * k, (k % 7) * 4 + shift, 400u << kNoteDurationShift));
    notes.push_back(MakeNote(400 + 400 * 60, kPitchRest));
    return notes;
}

// The two-part SvGetScore per 512-frame block of 48 kHz stereo, one voice per channel.
void BM_SvGetScoreTwoPart(benchmark::State& state) {
    const int rate = 48000, block = 512, blocks = 400;
    const std::vector<NoteInfo> notes1 = Script(), notes2 = Script(12);
    std::vector<short> in(static_cast<size_t>(block) * blocks * 2);
    for (size_t i = 0; i < in.size() / 2; ++i) {
        const double t = static_cast<double>(i) / rate;
        in[2 * i] = static_cast<short>(8000.0 * sin(2 * M_PI * 262.0 * t) + 3000.0 * sin(2 * M_PI * 786.0 * t));
        in[2 * i + 1] = static_cast<short>(8000.0 * sin(2 * M_PI * 330.0 * t) + 3000.0 * sin(2 * M_PI * 990.0 * t));
    }
    auto start = [&] {
        ScoreDetail* none = nullptr;
        SvStop(none, none, nullptr, nullptr, nullptr, nullptr, nullptr);
        SvStart(notes1.data(), static_cast<int>(notes1.size()), notes2.data(), static_cast<int>(notes2.size()), rate, 2,
                nullptr, nullptr, nullptr, nullptr);
    };
    start();
    int i = 0;
    for (auto _ : state) {
        int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
        SvGetScore(in.data() + static_cast<size_t>(i) * block * 2, block, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
        benchmark::DoNotOptimize(p1);
        if (++i == blocks) {
            state.PauseTiming();
            start();
            i = 0;
            state.ResumeTiming();
        }
    }
    ScoreDetail* none = nullptr;
    SvStop(none, none, nullptr, nullptr, nullptr, nullptr, nullptr);
    SetRealTime(state, static_cast<double>(block) / rate);
}
BENCHMARK(BM_SvGetScoreTwoPart);

// Offline scoring of a one-minute 44.1 kHz mono WAV file against sixty notes, with the four
// text reports written.
void BM_SvGetPitchAndFeature(benchmark::State& state) {
    const std::string dir = "/tmp/session_bench_" + std::to_string(getpid());
    const std::string wav = dir + ".wav";
    const std::vector<short> voice = Voice(kRate * 60, 1, 262.0);
    wavwrite_ShortRaw(wav.c_str(), voice.data(), nullptr, static_cast<int>(voice.size()), 1, kRate, 16, 0);
    std::string reports[4];
    for (int i = 0; i < 4; ++i) reports[i] = dir + "_" + std::to_string(i + 1) + ".txt";
    for (auto _ : state) {
        std::vector<NoteInfo> notes = Script();
        SvGetPitchAndFeature(notes.data(), static_cast<int>(notes.size()), const_cast<char*>(wav.c_str()),
                             const_cast<char*>(reports[0].c_str()), const_cast<char*>(reports[1].c_str()),
                             const_cast<char*>(reports[2].c_str()), const_cast<char*>(reports[3].c_str()), nullptr);
        benchmark::DoNotOptimize(g_fPitchScore);
    }
    remove(wav.c_str());
    for (const std::string& r : reports) remove(r.c_str());
    SetRealTime(state, 60.0);
}
BENCHMARK(BM_SvGetPitchAndFeature)->Unit(benchmark::kMillisecond);

}  // namespace
