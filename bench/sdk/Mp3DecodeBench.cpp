// Cost of decoding a 128 kbit/s, 44.1 kHz stereo MP3 to 48 kHz stereo, as a fraction of its
// real time: at least 30 times faster than real time meets the goal.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "readers/CMp3Decoder.h"

namespace {

void BM_Mp3Decode128kTo48kStereo(benchmark::State& state) {
    const int seconds = 20;
    char dir[] = "/tmp/mp3benchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/song.mp3";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=44100:d=" +
                            std::to_string(seconds) + "' -c:a libmp3lame -b:a 128k -f mp3 '" + path + "'";
    if (system(cmd.c_str()) != 0) {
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
    unlink(path.c_str());
    rmdir(dir);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3Decode128kTo48kStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
