// The room socket's latencies against the loopback peer: a message from `send` to the peer,
// and deleting the last socket (both shared threads joined).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "WsTestKit.h"

using network::WebSocket;
using namespace wstest;

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: for 100 entries it is index 50, the 51st smallest.
double MedianMs(std::vector<double> ms) {
    if (ms.empty()) return 0.0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// 100 messages of 100 bytes, one at a time; each iteration's time is the median.
void BM_SendToPeer(benchmark::State& state) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    // Declared after the peer and the delegate, so it is destroyed before both, and the delegate
    // whose address init gets outlives the socket.
    auto ws = std::make_unique<WebSocket>();
    if (!ws->init(&delegate, peer.Url()) || !delegate.Wait('O', 1)) {
        state.SkipWithError("no loopback peer");
        return;
    }
    const auto bytes = Pattern(100);
    // Runs on across iterations: the first wait of the second iteration asks for message 101.
    size_t received = 0;
    std::vector<double> all;
    for (auto _ : state) {
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            ws->send(bytes.data(), static_cast<unsigned>(bytes.size()));
            if (!peer.WaitLine("message", ++received, milliseconds(2000))) {
                state.SkipWithError("the peer got no message");
                return;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const double median = MedianMs(ms);
        all.insert(all.end(), ms.begin(), ms.end());
        state.SetIterationTime(median / 1000.0);
    }
    std::sort(all.begin(), all.end());
    state.counters["median_ms"] = MedianMs(all);
    // Needs the sorted array. Three full iterations leave 300 values, so this reads index 270, the
    // 271st smallest.
    state.counters["p90_ms"] = all[all.size() * 9 / 10];
    ws->close();
}
BENCHMARK(BM_SendToPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Deleting the only socket, once its connection is closed.
void BM_DeleteLastSocket(benchmark::State& state) {
    LoopbackPeer peer;
    std::vector<double> ms;
    for (auto _ : state) {
        // A new delegate for each socket, so the wait for one 'O' cannot be met by an earlier
        // connection.
        RecordingDelegate delegate;
        auto ws = std::make_unique<WebSocket>();
        if (!ws->init(&delegate, peer.Url()) || !delegate.Wait('O', 1)) {
            state.SkipWithError("no loopback peer");
            return;
        }
        ws->close();
        const auto start = Clock::now();
        // Runs the destructor here rather than at the end of the scope, so it falls between the
        // two clock readings and close() stays outside them.
        ws.reset();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
    }
    state.counters["median_ms"] = MedianMs(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_DeleteLastSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
