// The embedded-audio recorder-player's loop on the platform stand-in: what one buffer costs the
// callback thread between the user callback and the player's enqueue, and a 10-s real-time run
// with a 1-ms user callback that must never pause the recorder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "recplayer/CSLRecPlayer.h"
#include "SlesStandIn.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sles = slesstandin;

std::atomic<int64_t> g_callbackEnd{0};  // ns, steady clock
std::atomic<int64_t> g_playerEnqueue{0};
std::atomic<uint64_t> g_playerEnqueues{0};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int StampCallback(char*, int, void*) {
    g_callbackEnd.store(Now());
    return 0;
}

void StampEnqueue(bool recorder) {
    if (recorder) return;
    g_playerEnqueue.store(Now());
    ++g_playerEnqueues;
}

template <class F>
bool Await(F done) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!done())
        if (Clock::now() > end) return false;
    return true;
}

// One 960-byte buffer: from the user callback's return to the player's enqueue, on the
// callback thread (the user callback itself and the 1.5-ms poll are not counted).
void BM_SLRecPlayerBufferToPlayer(benchmark::State& state) {
    setenv("KARAOKE_SLES_CLOCK", "pump", 1);
    int userData = 0;
    sles::SetEnqueueHook(StampEnqueue);
    {
        zqktv::CSLRecPlayer p;
        p.SetAudioCallback(StampCallback, &userData);
        if (p.Open(true) != 0) state.SkipWithError("open failed");
        double worst = 0;
        for (auto _ : state) {
            const uint64_t before = g_playerEnqueues.load();
            sles::PumpRecorder(1);
            if (!Await([&] { return g_playerEnqueues.load() > before; })) {
                state.SkipWithError("no buffer reached the player");
                break;
            }
            const double seconds = double(g_playerEnqueue.load() - g_callbackEnd.load()) * 1e-9;
            worst = std::max(worst, seconds);
            state.SetIterationTime(seconds);
            const uint64_t played = sles::BuffersPlayed();
            sles::PumpPlayer(1);
            Await([&] { return sles::BuffersPlayed() > played; });
        }
        state.counters["worst_us"] = worst * 1e6;
        p.Close();
    }
    sles::SetEnqueueHook(nullptr);
    unsetenv("KARAOKE_SLES_CLOCK");
}
BENCHMARK(BM_SLRecPlayerBufferToPlayer)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

int SleepOneMs(char*, int, void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

// 44.1 kHz stereo, 960-byte buffers (5.4 ms) on the device's clock, a 1-ms user callback.
void BM_SLRecPlayerRealTime10s(benchmark::State& state) {
    setenv("KARAOKE_SLES_CLOCK", "realtime", 1);
    int userData = 0;
    for (auto _ : state) {
        zqktv::CSLRecPlayer p;
        p.SetAudioCallback(SleepOneMs, &userData);
        if (p.Open(true) != 0) state.SkipWithError("open failed");
        sles::ClearRecords();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        int pauses = 0;
        for (auto c : sles::StateChanges()) pauses += c.recorder && c.state == SL_RECORDSTATE_PAUSED;
        state.counters["recorder_pauses"] = pauses;
        state.counters["buffers_played"] = double(sles::BuffersPlayed());
        p.Close();
        if (pauses > 0) state.SkipWithError("the recorder was paused");
    }
    unsetenv("KARAOKE_SLES_CLOCK");
}
BENCHMARK(BM_SLRecPlayerRealTime10s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
