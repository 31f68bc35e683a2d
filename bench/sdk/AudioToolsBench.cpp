// Cost of the SDK's audio tools as a fraction of the audio's real time: the key shifter and
// the vocal eliminator on 44.1 kHz stereo in 1024-frame blocks, and the MP3 export of a WAV.
// The "x_realtime" counter is seconds of audio processed per second (goals: key shifter at
// least 100, eliminator at least 2000, export at least 10).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "export/CMp3Encoder.h"
#include "spectrum/CVocalEliminater.h"
#include "tools/CKeyShifter.h"

namespace {

const int kRate = 44100;
const int kBlock = 1024;

std::vector<short> Tone(size_t frames) {
    std::vector<short> pcm(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = static_cast<short>(9000 * sin(2 * M_PI * 440 * i / kRate) + 3000 * sin(2 * M_PI * 97 * i / kRate));
        pcm[2 * i + 1] = static_cast<short>(7000 * sin(2 * M_PI * 660 * i / kRate));
    }
    return pcm;
}

void SetSpeed(benchmark::State& state, double audioSecondsPerIteration) {
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * audioSecondsPerIteration, benchmark::Counter::kIsRate);
}

void BM_KeyShifterShiftPlus5(benchmark::State& state) {
    zqktv::CKeyShifter ks;
    ks.Initialize(2, kBlock, zqktv::KS_QUALITY_LONG_LAGS);
    ks.SetLevel(5);
    const std::vector<short> source = Tone(kBlock * 64);
    std::vector<short> block(2 * kBlock);
    size_t at = 0;
    for (auto _ : state) {
        memcpy(block.data(), source.data() + 2 * at, block.size() * sizeof(short));
        ks.Shift(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
        at = (at + kBlock) % (kBlock * 64);
    }
    SetSpeed(state, static_cast<double>(kBlock) / kRate);
}
BENCHMARK(BM_KeyShifterShiftPlus5);

void BM_VocalEliminaterInterleaved(benchmark::State& state) {
    zqktv::CVocalEliminater ve;
    const std::vector<short> source = Tone(kBlock);
    std::vector<short> block = source;
    for (auto _ : state) {
        memcpy(block.data(), source.data(), block.size() * sizeof(short));
        ve.Process(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    SetSpeed(state, static_cast<double>(kBlock) / kRate);
}
BENCHMARK(BM_VocalEliminaterInterleaved);

// A canonical 16-bit stereo WAV of `seconds`, in the temporary folder.
std::string WavFile(int seconds) {
    char path[] = "/tmp/exportbenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const std::vector<short> pcm = Tone(static_cast<size_t>(kRate) * seconds);
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    unsigned char h[44] = {};
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    memcpy(h, "RIFF", 4);
    put(4, 36 + data, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, kRate, 4);
    put(28, kRate * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    memcpy(h + 36, "data", 4);
    put(40, data, 4);
    const bool ok = write(fd, h, 44) == 44 && write(fd, pcm.data(), data) == static_cast<ssize_t>(data);
    close(fd);
    if (!ok) {
        unlink(path);
        return "";
    }
    return path;
}

// The export's work on the calling thread.
void BM_Mp3Export(benchmark::State& state) {
    const int seconds = 10;
    const std::string wav = WavFile(seconds);
    const std::string mp3 = wav + ".mp3";
    const std::atomic<bool> running(true);
    for (auto _ : state) {
        if (zqktv::ExportWavToMp3(wav.c_str(), mp3.c_str(), "Title", "Artist", running, nullptr) != 0) {
            state.SkipWithError("export failed");
            break;
        }
    }
    SetSpeed(state, seconds);
    unlink(mp3.c_str());
    unlink(wav.c_str());
}
BENCHMARK(BM_Mp3Export)->Unit(benchmark::kMillisecond);

}  // namespace
