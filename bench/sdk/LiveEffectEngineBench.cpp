// Cost of the monitor's output callback (the pass and an empty session callback) on 240-frame
// 48 kHz stereo blocks, as a multiple of real time ("x_realtime": seconds of audio per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "DuplexStandIn.h"
#include "monitor/LiveEffectEngine.h"

namespace {

int EmptySessionCallback(short* /*samples*/, int /*count*/, void* /*user*/) { return 0; }

void BM_MonitorOutputCallback(benchmark::State& state) {
    using duplex::DuplexStandIn;
    DuplexStandIn::Reset();
    DuplexStandIn::SetClock(duplex::Clock::Deterministic);   // the benchmark is the clock
    oboe::DefaultStreamValues::SampleRate = 48000;
    oboe::DefaultStreamValues::ChannelCount = 2;
    std::vector<int16_t> mic(48000 * 2);
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = int16_t(i * 7);
    DuplexStandIn::SetMicrophone(mic, 2);

    int user = 0;
    zqktv::LiveEffectEngine monitor;
    monitor.SetAudioCallback(&EmptySessionCallback, &user);
    if (!monitor.setEffectOn(true)) {
        state.SkipWithError("the monitor did not switch on");
        return;
    }
    std::shared_ptr<oboe::AudioStream> output = DuplexStandIn::StartedOutput();
    const int frames = zqktv::LiveEffectEngine::kFramesPerCallback;
    std::vector<int16_t> block(size_t(frames) * 2);
    // Past the settling phases: every block below reads and copies the microphone.
    for (int i = 0; i < 60; ++i) {
        DuplexStandIn::FeedMicrophone(frames);
        monitor.onAudioReady(output.get(), block.data(), frames);
    }
    for (auto _ : state) {
        DuplexStandIn::FeedMicrophone(frames);
        monitor.onAudioReady(output.get(), block.data(), frames);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * frames / 48000.0, benchmark::Counter::kIsRate);
    output.reset();
    monitor.SetAudioCallback(nullptr, nullptr);
    monitor.setEffectOn(false);
    DuplexStandIn::Reset();
}
BENCHMARK(BM_MonitorOutputCallback);

}  // namespace
