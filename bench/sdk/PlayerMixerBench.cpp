// The playback player's two-file block and the offline mixer, as multiples of real time on
// one core. Goals: the block at most 1/20 of real time (x_realtime >= 20); the mixer renders a
// 3-minute pair at least 10 times faster than real time.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "mixer/CWavMixer.h"
#include "player/CKPlayer.h"

namespace {

const int kRate = 44100;
const int kChannels = 2;

std::vector<short> Tone(size_t frames, double hz, double amplitude) {
    std::vector<short> pcm(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 4; ++h) v += pow(0.5, h - 1) * sin(2.0 * M_PI * hz * h * i / kRate);
        pcm[i * kChannels] = pcm[i * kChannels + 1] = static_cast<short>(amplitude * v);
    }
    return pcm;
}

// The track's minimum buffer at 44.1 kHz stereo as the platform gives it (about 20 ms in
// 256-frame bursts): 1024 frames.
const int kBlockFrames = 1024;

// One two-file block: reverb level 35 on the vocal, key +2 on the accompaniment, the mix.
void BM_PlayerTwoFileBlock(benchmark::State& state) {
    zqktv::Engine engine;
    engine.SetReverbGain(0.35f);
    engine.SetKey(2);
    engine.Start(kRate, kChannels);
    const std::vector<short> vocal = Tone(kRate, 220.0, 6000.0), accp = Tone(kRate, 330.0, 5000.0);
    std::vector<short> block(kBlockFrames * kChannels), accompaniment(kBlockFrames * kChannels);
    size_t at = 0;
    for (auto _ : state) {
        if (at + block.size() > vocal.size()) at = 0;
        std::copy(vocal.begin() + at, vocal.begin() + at + block.size(), block.begin());
        std::copy(accp.begin() + at, accp.begin() + at + block.size(), accompaniment.begin());
        zqktv::CKPlayer::MixTwoFileBlock(engine, true, block.data(), accompaniment.data(), int(block.size()),
                                         int(block.size()), kChannels, 0.7f, 0.5f);
        benchmark::DoNotOptimize(block.data());
        at += block.size();
    }
    engine.Stop(nullptr);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kBlockFrames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerTwoFileBlock);

std::string WriteWav(const std::string& path, const std::vector<short>& pcm) {
    uint8_t header[zqktv::CWavMixer::kHeaderBytes];
    zqktv::CWavMixer::MakeHeader(header, kRate, kChannels, uint32_t(pcm.size() * 2));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fwrite(header, 1, sizeof(header), f);
    fwrite(pcm.data(), 2, pcm.size(), f);
    fclose(f);
    return path;
}

// A 3-minute 44.1 kHz stereo pair through the mixer, reverb 0.35 and key +2.
void BM_MixerThreeMinutePair(benchmark::State& state) {
    const size_t frames = size_t(kRate) * 180;
    const std::string dir = "/tmp/karaoke-mixer-bench-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::string vocal = WriteWav(dir + "/vocal.wav", Tone(frames, 220.0, 6000.0));
    const std::string accp = WriteWav(dir + "/accp.wav", Tone(frames, 330.0, 5000.0));
    const std::string out = dir + "/out.wav";
    zqktv::CWavMixer mixer(nullptr);
    for (auto _ : state) mixer.MixHere(vocal.c_str(), accp.c_str(), out.c_str(), 0.35f, 1.0f, 0.8f, 0, 2, 0.0f);
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * 180.0, benchmark::Counter::kIsRate);
    unlink(vocal.c_str());
    unlink(accp.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_MixerThreeMinutePair)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
