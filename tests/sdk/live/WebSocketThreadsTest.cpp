// Stress: sockets closed and deleted while several threads send and the peer floods them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>

#include "WsTestKit.h"
#include "ZQKLiveSocketQueueManager.h"

using network::WebSocket;
using namespace wstest;

namespace {

constexpr int kRounds = 200;
constexpr int kSenders = 3;
constexpr int kSendsPerThread = 20;

// Sends up to kSendsPerThread small messages per thread until told to stop.
class Senders {
public:
    explicit Senders(WebSocket* ws) {
        for (int t = 0; t < kSenders; ++t) {
            m_threads.emplace_back([this, ws, t] {
                const auto bytes = Pattern(100 + 50 * t, static_cast<unsigned>(t));
                for (int i = 0; i < kSendsPerThread && !m_stop; ++i) {
                    ws->send(bytes.data(), static_cast<unsigned>(bytes.size()));
                    (void)ws->getReadyState();
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        }
    }
    void Stop() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
        m_threads.clear();
    }
    ~Senders() {
        if (!m_threads.empty()) Stop();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

}  // namespace

TEST(WebSocketThreads, CloseAndDeleteWhileSendingAndReceiving) {
    // Half the rounds compress: the deflate extension keeps reading a written frame later.
    LoopbackPeer plain, deflating({"--compress"});
    ASSERT_GT(plain.Port(), 0);
    ASSERT_GT(deflating.Port(), 0);
    std::mt19937 random(35);
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    for (int round = 0; round < kRounds && Clock::now() < deadline; ++round) {
        LoopbackPeer& peer = (round / 3) % 2 ? deflating : plain;
        RecordingDelegate delegate;
        auto ws = std::make_unique<WebSocket>();
        ASSERT_TRUE(ws->init(&delegate, peer.Url()));
        const bool opened = delegate.Wait('O', 1, milliseconds(5000));
        ASSERT_TRUE(opened) << round;
        peer.Command("flood 30 2000", false);
        Senders senders(ws.get());
        std::this_thread::sleep_for(milliseconds(random() % 6));
        switch (round % 3) {
        case 0:   // synchronous close while the senders go on, then delete
            ws->close();
            senders.Stop();
            ws.reset();
            break;
        case 1:   // asynchronous close, delete before its close has been reported
            ws->closeAsync();
            senders.Stop();
            ws.reset();
            break;
        default:   // delete an open socket while the peer still sends
            senders.Stop();
            ws.reset();
            break;
        }
        EXPECT_LE(delegate.Count('C'), 1u) << round;
        EXPECT_EQ(delegate.Count('E'), 0u) << round;
    }
    // Every connection the peers saw was taken down.
    for (LoopbackPeer* peer : {&plain, &deflating}) {
        EXPECT_TRUE(Eventually([&] { return peer->Count("closed") == peer->Count("connected"); },
                               milliseconds(10000)));
    }
}

TEST(WebSocketThreads, RegistryLeavesAndRemovesWhileEventsFlow) {
    LoopbackPeer peer;
    ZQKLiveSocketQueueManager registry;
    class Owner : public ZQKLiveSocketQueueManager::ZQKLiveSocketQueueManagerDelegate {
    public:
        void onOpen(WebSocket*) override { ++opens; }
        void onMessage(WebSocket*, const WebSocket::Data& data) override { bytes += data.len; }
        void onClose(WebSocket*) override { ++closes; }
        void onError(WebSocket*, const WebSocket::ErrorCode&) override { ++errors; }
        std::atomic<int> opens{0}, closes{0}, errors{0};
        std::atomic<size_t> bytes{0};
    };
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    for (int round = 0; round < kRounds / 2 && Clock::now() < deadline; ++round) {
        Owner owner;
        registry.SetDelegate(&owner);
        WebSocket* ws = registry.CreateSocketToQueue(peer.Url(), &owner);
        ASSERT_NE(ws, nullptr);
        ASSERT_TRUE(Eventually([&] { return owner.opens.load() == 1; })) << round;
        peer.Command("flood 20 1000", false);
        Senders senders(ws);
        std::this_thread::sleep_for(milliseconds(round % 5));
        // Leave as the room does: silence the owner, close, then remove. The owner is
        // destroyed right after, so no event of it may still run.
        registry.SetDelegate(nullptr);
        registry.CloseSocket(&owner);
        senders.Stop();
        registry.RemoveSocket(&owner);
        EXPECT_EQ(owner.closes.load(), 0) << round;
        EXPECT_EQ(owner.errors.load(), 0) << round;
    }
}
