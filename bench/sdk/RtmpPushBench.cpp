// The RTMP push against a loopback nginx: what pushAudioData costs the singing session's
// listener thread (goal: at most 1/1000 of a 23.2-ms frame at 44.1 kHz, 23.2 µs), and how much
// faster than real time the push thread sends (goal: at least 100 times).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "RtmpTestKit.h"

using namespace rtmptest;
using zqklive::RtmpPush;

namespace {

const double kFrameMs = 1024.0 * 1000.0 / 44100.0;

struct StreamingPush {
    Nginx nginx;
    std::unique_ptr<RtmpPush> push{new RtmpPush(nullptr, nullptr)};
    std::shared_ptr<Reports> reports{std::make_shared<Reports>()};
    bool ok = false;
    explicit StreamingPush(const std::string& stream) {
        if (!NginxPresent() || !nginx.Running()) return;
        push->setDelegate(reports);
        push->init(nginx.Url(stream).c_str(), 44100, 2, 64000);
        ok = reports->Wait('S', milliseconds(10000));
    }
    ~StreamingPush() { push->pushStop(); }
};

// One 64 kbit/s stereo frame (186 bytes) queued per call; the queue is drained between batches.
void BM_PushAudioData(benchmark::State& state) {
    StreamingPush s("cost");
    if (!s.ok) {
        state.SkipWithError("no loopback nginx with its RTMP module");
        return;
    }
    const std::string frame(186, '\x42');
    int inBatch = 0;
    for (auto _ : state) {
        s.push->pushAudioData(frame.data(), static_cast<int>(frame.size()), 0);
        if (++inBatch == 1000) {
            state.PauseTiming();
            Eventually([&] { return s.push->Queued() == 0; });
            inBatch = 0;
            state.ResumeTiming();
        }
    }
    state.counters["goal_us"] = kFrameMs;   // 1/1000 of a frame, in µs
}
BENCHMARK(BM_PushAudioData)->Unit(benchmark::kMicrosecond);

// 2000 frames (46 s of audio) queued at once, timed until the push thread has sent them all.
void BM_SendToServer(benchmark::State& state) {
    StreamingPush s("speed");
    if (!s.ok) {
        state.SkipWithError("no loopback nginx with its RTMP module");
        return;
    }
    const std::string frame(186, '\x42');
    const int frames = 2000;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) s.push->pushAudioData(frame.data(), 186, 0);
        Eventually([&] { return s.push->Queued() == 0; }, milliseconds(60000));
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += took;
        state.SetIterationTime(took);
    }
    state.counters["times_real_time"] =
        frames * state.iterations() * kFrameMs * 1e-3 / (seconds > 0 ? seconds : 1);
}
BENCHMARK(BM_SendToServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
