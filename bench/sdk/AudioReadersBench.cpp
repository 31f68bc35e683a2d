// Cost of reading songs through the SDK's readers and decoder, as a multiple of real time
// (counter x_realtime: seconds of audio per second of work).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "readers/CAudioReader.h"
#include "readers/CAudioReader2.h"
#include "readers/CMp3Decoder.h"
#include "readers/CWavReader.h"

namespace {

// A canonical WAV of `seconds` of a tone, in the temporary folder; deleted by the caller.
std::string ToneWav(int rate, int channels, int seconds) {
    char path[] = "/tmp/readerbenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t data = frames * channels * 2;
    std::vector<uint8_t> h(44);
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    memcpy(&h[0], "RIFF", 4);
    put(4, 36 + data, 4);
    memcpy(&h[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * channels * 2, 4);
    put(32, channels * 2, 2);
    put(34, 16, 2);
    memcpy(&h[36], "data", 4);
    put(40, data, 4);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(9000 * sin(0.05 * (i / channels)));
    bool ok = write(fd, h.data(), h.size()) == 44 &&
              write(fd, pcm.data(), pcm.size() * 2) == static_cast<ssize_t>(pcm.size() * 2);
    close(fd);
    return ok ? path : "";
}

// Seconds of audio read per second of work: 100 or more meets the 1/100 of real time goal.
void BM_WavRead22kMonoAs48kStereo(benchmark::State& state) {
    const int seconds = 10;
    const std::string path = ToneWav(22050, 1, seconds);
    if (path.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::vector<short> buf(1024);
    for (auto _ : state) {
        zqktv::CWavReader r;
        if (r.Open(path.c_str(), 48000, 2) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (r.Read(buf.data(), 1024) > 0) benchmark::DoNotOptimize(buf.data());
    }
    unlink(path.c_str());
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavRead22kMonoAs48kStereo)->Unit(benchmark::kMillisecond);

// Through the thin song reader at the file's own format: 500 or more meets the goal of 1/500
// of real time.
void BM_AudioReader2WavOwnFormat(benchmark::State& state) {
    const int seconds = 10;
    const std::string path = ToneWav(44100, 2, seconds);
    if (path.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::vector<short> buf(1024);
    zqktv::CAudioReader2 r;
    for (auto _ : state) {
        if (r.Open(path.c_str(), 0, 0, 2) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (r.Read(buf.data(), 1024) > 0) benchmark::DoNotOptimize(buf.data());
    }
    unlink(path.c_str());
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioReader2WavOwnFormat)->Unit(benchmark::kMillisecond);

// A 128 kbit/s, 44.1 kHz stereo MP3 of `seconds` made by ffmpeg in a temporary folder.
std::string ToneMp3(int seconds) {
    char dir[] = "/tmp/mp3benchXXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::string path = std::string(dir) + "/song.mp3";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=44100:d=" +
        std::to_string(seconds) + "' -c:a libmp3lame -b:a 128k -f mp3 '" + path + "'";
    return system(cmd.c_str()) == 0 ? path : "";
}

void RemoveSong(const std::string& path) {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

// Decoded to 48 kHz stereo: 30 or more meets the goal of 1/30 of real time.
void BM_Mp3Decode128kTo48kStereo(benchmark::State& state) {
    const int seconds = 20;
    const std::string path = ToneMp3(seconds);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the song");
        return;
    }
    short buf[4096];
    for (auto _ : state) {
        zqktv::CMp3Decoder d;
        if (d.Open(path.c_str(), 48000, 2) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        int n;
        while ((n = d.Read(buf, 4096)) >= 0) {
            if (n == 0) usleep(50);
            benchmark::DoNotOptimize(buf);
        }
    }
    RemoveSong(path);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3Decode128kTo48kStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loader's whole pass over a 3-minute song: 20 or more meets the goal.
void BM_AudioReaderLoads3MinMp3(benchmark::State& state) {
    const int seconds = 180;
    const std::string path = ToneMp3(seconds);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the song");
        return;
    }
    for (auto _ : state) {
        zqktv::CAudioReader r;
        if (r.Open(path.c_str(), 0, 0, 2) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (!r.IsLoaded()) usleep(200);
        r.Close();
    }
    RemoveSong(path);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioReaderLoads3MinMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
