// Cost of the singing session's per-block work outside the engine's scoring, as a multiple of
// real time on one core: the voice effects with the key shift on the audio thread's 240-frame
// blocks, the AAC encoding of the mix, and the WAV writer's per-block call.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "recording/CRecordFileWriter.h"
#include "recording/ZQAudioAACEncoder.h"

namespace {

const int kRate = 48000;
const int kChannels = 2;
const int kBlockFrames = 240;   // one monitor block

// A second of a voice-like stereo tone with harmonics.
std::vector<short> Voice(int seconds) {
    std::vector<short> pcm(static_cast<size_t>(kRate) * seconds * kChannels);
    for (size_t i = 0; i < pcm.size() / kChannels; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 5; ++h) v += pow(0.6, h - 1) * sin(2.0 * M_PI * 220.0 * h * i / kRate);
        pcm[i * kChannels] = pcm[i * kChannels + 1] = static_cast<short>(6000.0 * v);
    }
    return pcm;
}

// Seconds of audio handled per second of CPU time.
void ReportRealTime(benchmark::State& state, double framesPerIteration) {
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * framesPerIteration / kRate,
                                                      benchmark::Counter::kIsRate);
}

// Engine::VocalEffects and Engine::PitchShift at key +3 on one 240-frame block.
void BM_EngineEffectsAndKeyShift(benchmark::State& state) {
    zqktv::Engine engine;
    engine.SetKey(3);
    engine.Start(kRate, kChannels);
    std::vector<short> voice = Voice(1);
    std::vector<short> block(kBlockFrames * kChannels), accompaniment(kBlockFrames * kChannels);
    size_t at = 0;
    for (auto _ : state) {
        std::copy(voice.begin() + at, voice.begin() + at + block.size(), block.begin());
        std::copy(voice.begin() + at, voice.begin() + at + block.size(), accompaniment.begin());
        engine.VocalEffects(block.data(), block.data(), kBlockFrames);
        engine.PitchShift(accompaniment.data(), kBlockFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(accompaniment.data());
        at += block.size();
        if (at + block.size() > voice.size()) at = 0;
    }
    engine.Stop(nullptr);
    engine.SetKey(0);
    ReportRealTime(state, kBlockFrames);
}
BENCHMARK(BM_EngineEffectsAndKeyShift);

// 48 kHz stereo at 64 kbit/s, fed and drained as the session's work thread does: 2048 bytes
// in, one Encode call.
void BM_AacEncode48kStereo64k(benchmark::State& state) {
    zqktv::ZQAudioAACEncoder enc;
    if (enc.CreateEecoder(kRate, kChannels, 64000) != 0) {
        state.SkipWithError("encoder refused 48 kHz stereo");
        return;
    }
    std::vector<short> voice = Voice(2);
    std::vector<char> frame(static_cast<size_t>(enc.MaxFrameBytes()));
    const size_t blockSamples = zqktv::ZQAudioAACEncoder::kBlockSamples;
    size_t at = 0;
    for (auto _ : state) {
        enc.PutData(reinterpret_cast<char*>(voice.data() + at), zqktv::ZQAudioAACEncoder::kBlockBytes);
        short len = 0;
        enc.Encode(&len, frame.data());
        benchmark::DoNotOptimize(len);
        at += blockSamples;
        if (at + blockSamples > voice.size()) at = 0;
    }
    ReportRealTime(state, static_cast<double>(blockSamples) / kChannels);
}
BENCHMARK(BM_AacEncode48kStereo64k);

// CRecordFileWriter::WriteData with one 240-frame stereo block, a file write every 2.5 s of
// audio included.
void BM_WavWriteBlock(benchmark::State& state) {
    char path[] = "/tmp/writerbenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::vector<short> voice = Voice(1);
    zqktv::CRecordFileWriter writer;
    writer.Open(path, kRate, kChannels);
    size_t at = 0;
    long written = 0;
    for (auto _ : state) {
        writer.WriteData(voice.data() + at, kBlockFrames * kChannels);
        at += kBlockFrames * kChannels;
        if (at + kBlockFrames * kChannels > voice.size()) at = 0;
        // Start over now and then, so the file stays small.
        if (++written % 20000 == 0) {
            state.PauseTiming();
            writer.Open(path, kRate, kChannels);
            state.ResumeTiming();
        }
    }
    writer.FinishWrite();
    unlink(path);
    ReportRealTime(state, kBlockFrames);
}
BENCHMARK(BM_WavWriteBlock);

}  // namespace
