/*
 * Checks how the registry ties an owner to one reusable socket and passes socket events to a
 * single delegate. CreateSocketToQueue files a socket under its owner, and CloseSocket and
 * RemoveSocket find it again by that owner; its events get through only while the owner is also
 * the delegate. The recording owner logs an event as a letter, O for open, M for message, C for
 * close and E for error, so a string such as "OMC" is the whole expected history. An event that
 * must not come cannot be waited for, so those checks sleep briefly before they read the log.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "WsTestKit.h"
#include "WsThreadHelper.h"
#include "ZQKLiveSocketQueueManager.h"

using network::WebSocket;
using namespace wstest;

namespace {

// An owner that records what reaches it, as the room manager would receive it.
class RecordingOwner : public ZQKLiveSocketQueueManager::ZQKLiveSocketQueueManagerDelegate {
public:
    void onOpen(WebSocket* ws) override { events.onOpen(ws); }
    void onMessage(WebSocket* ws, const WebSocket::Data& data) override { events.onMessage(ws, data); }
    void onClose(WebSocket* ws) override { events.onClose(ws); }
    void onError(WebSocket* ws, const WebSocket::ErrorCode& error) override {
        events.onError(ws, error);
    }
    // Holds the log and can run a test's own code inside an event through SetOnEvent, on the
    // thread that delivers the event.
    RecordingDelegate events;
};

// Counts the sockets of the whole process, not those of one registry, so a test compares the
// result with an earlier count instead of with zero.
size_t LiveSockets() {
    std::lock_guard<std::recursive_mutex> lock(network::WsThreadHelper::liveMutex());
    return network::WsThreadHelper::liveSockets().size();
}

}  // namespace

// Only GetInstance hands out the shared registry. The other tests build their own, so no delegate
// or socket carries over between them.
TEST(ZQKLiveSocketQueueManager, OneInstancePerProcess) {
    EXPECT_NE(ZQKLiveSocketQueueManager::GetInstance(), nullptr);
    EXPECT_EQ(ZQKLiveSocketQueueManager::GetInstance(), ZQKLiveSocketQueueManager::GetInstance());
}

TEST(ZQKLiveSocketQueueManager, EventsReachOnlyTheDelegateThatOwnsTheSocket) {
    LoopbackPeer peer;
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a, b;
    registry.SetDelegate(&a);
    WebSocket* wsA = registry.CreateSocketToQueue(peer.Url("/a"), &a);
    WebSocket* wsB = registry.CreateSocketToQueue(peer.Url("/b"), &b);
    ASSERT_NE(wsA, nullptr);
    ASSERT_NE(wsB, nullptr);
    EXPECT_NE(wsA, wsB);
    ASSERT_TRUE(peer.WaitLine("connected 2", 1, milliseconds(5000)));
    // b gets no open event to wait for, so the state of its socket is polled instead. Without this
    // wait the text could be sent before b is open, and its empty log would prove nothing.
    ASSERT_TRUE(Eventually([&] { return wsB->getReadyState() == WebSocket::State::OPEN; }));
    ASSERT_TRUE(peer.Command("text hi"));   // to both connections
    ASSERT_TRUE(a.events.Wait('M', 1));
    ASSERT_TRUE(peer.Command("close 1000"));
    ASSERT_TRUE(a.events.Wait('C', 1));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(a.events.Kinds(), "OMC");
    EXPECT_EQ(b.events.Kinds(), "");   // b is an owner, not the delegate
}

TEST(ZQKLiveSocketQueueManager, NothingReachesTheOldDelegateAfterItIsCleared) {
    LoopbackPeer peer;
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a;
    registry.SetDelegate(&a);
    ASSERT_NE(registry.CreateSocketToQueue(peer.Url(), &a), nullptr);
    ASSERT_TRUE(a.events.Wait('O', 1));
    registry.SetDelegate(nullptr);
    ASSERT_TRUE(peer.Command("text hi"));
    ASSERT_TRUE(peer.Command("close 1000"));
    // The peer's line shows that the connection really ended, so a log with only the open means
    // the later events were withheld.
    ASSERT_TRUE(peer.WaitLine("closed", 1, milliseconds(5000)));
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(a.events.Kinds(), "O");
}

TEST(ZQKLiveSocketQueueManager, ClearingTheDelegateWaitsForTheEventInFlight) {
    LoopbackPeer peer;
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a;
    std::atomic<bool> started{false}, finished{false};
    // The handler stays inside the message event for 200 ms. Both flags are atomic because it runs
    // on another thread than the test.
    a.events.SetOnEvent([&](char kind, WebSocket*) {
        if (kind != 'M') return;
        started = true;
        std::this_thread::sleep_for(milliseconds(200));
        finished = true;
    });
    registry.SetDelegate(&a);
    ASSERT_NE(registry.CreateSocketToQueue(peer.Url(), &a), nullptr);
    ASSERT_TRUE(a.events.Wait('O', 1));
    ASSERT_TRUE(peer.Command("text hi"));
    // The delegate is cleared only once the handler is known to be running. If SetDelegate then
    // returned without waiting, finished would still be false.
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    registry.SetDelegate(nullptr);
    EXPECT_TRUE(finished);   // the room may now be deleted: no event of it is running
}

TEST(ZQKLiveSocketQueueManager, CloseSocketWaitsOnlyForAnOpenSocket) {
    LoopbackPeer peer;
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a;
    registry.SetDelegate(&a);
    WebSocket* ws = registry.CreateSocketToQueue(peer.Url(), &a);
    ASSERT_TRUE(a.events.Wait('O', 1));
    registry.CloseSocket(&a);   // open: a synchronous close, reported on this thread
    // Checked with no wait, because CloseSocket returns only after an open socket has closed.
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_TRUE(peer.WaitLine("closed 1000", 1, milliseconds(2000)));
    ASSERT_EQ(a.events.Kinds(), "OC");
    // Entry 0 is the open and entry 1 the close. The close carries this thread's id because
    // CloseSocket itself reported it.
    EXPECT_EQ(a.events.Events()[1].thread, std::this_thread::get_id());
    registry.CloseSocket(&a);   // closed: nothing
    EXPECT_EQ(a.events.Kinds(), "OC");

    // A socket the server closed is not waited for, and reports no second close.
    RecordingOwner b;
    registry.SetDelegate(&b);
    WebSocket* wsB = registry.CreateSocketToQueue(peer.Url(), &b);
    ASSERT_TRUE(b.events.Wait('O', 1));
    ASSERT_TRUE(peer.Command("close 1000"));
    ASSERT_TRUE(b.events.Wait('C', 1));
    const auto start = Clock::now();
    registry.CloseSocket(&b);
    // The 50 ms limit stands for returning at once: the socket is already closed, so there is
    // nothing to wait for.
    EXPECT_LT(Clock::now() - start, milliseconds(50));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(b.events.Kinds(), "OC");
    EXPECT_EQ(wsB->getReadyState(), WebSocket::State::CLOSED);

    registry.CloseSocket(nullptr);   // an owner without a socket
    registry.RemoveSocket(nullptr);
}

TEST(ZQKLiveSocketQueueManager, EmptyAddressGivesNullAndFilesNothing) {
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a;
    const size_t before = LiveSockets();
    EXPECT_EQ(registry.CreateSocketToQueue("", &a), nullptr);
    EXPECT_EQ(LiveSockets(), before);
    // Nothing was filed for this owner, so both calls must cope with an owner they do not know.
    registry.CloseSocket(&a);
    registry.RemoveSocket(&a);

    // An owner's filed socket goes too when it is asked for with an empty address.
    LoopbackPeer peer;
    ASSERT_NE(registry.CreateSocketToQueue(peer.Url(), &a), nullptr);
    EXPECT_EQ(LiveSockets(), before + 1);
    EXPECT_EQ(registry.CreateSocketToQueue("", &a), nullptr);
    // The count falls from before + 1 back to before within the call, so a socket pointer kept
    // from the earlier call must not be used any more.
    EXPECT_EQ(LiveSockets(), before);
}

TEST(ZQKLiveSocketQueueManager, EnteringAgainReusesTheSocketAndLeavingClosesIt) {
    LoopbackPeer peer;
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a;
    registry.SetDelegate(&a);
    WebSocket* first = registry.CreateSocketToQueue(peer.Url("/1"), &a);
    ASSERT_TRUE(a.events.Wait('O', 1));
    // The order matters: with the delegate still set, CloseSocket would report the close and add a
    // C to the log. Clearing first is why the history ends as "OO", two opens and no close.
    registry.SetDelegate(nullptr);   // leaving, as the room does it
    registry.CloseSocket(&a);
    registry.SetDelegate(&a);
    WebSocket* second = registry.CreateSocketToQueue(peer.Url("/2"), &a);
    // The owner keeps its closed socket, which connects again to the new address, so the same
    // pointer comes back.
    EXPECT_EQ(first, second);
    // The log runs on across both connections, so the second open is awaited by a count of 2.
    ASSERT_TRUE(a.events.Wait('O', 2));
    registry.SetDelegate(nullptr);
    registry.CloseSocket(&a);   // the new connection closes too
    EXPECT_EQ(second->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_TRUE(peer.WaitLine("closed", 2, milliseconds(2000)));
    registry.RemoveSocket(&a);
    EXPECT_EQ(a.events.Kinds(), "OO");
}

TEST(ZQKLiveSocketQueueManager, HandlersMayCallBackIn) {
    // Leaving the room on an error clears the delegate and closes the socket from inside the
    // event: only the error is reported.
    ZQKLiveSocketQueueManager registry;
    RecordingOwner a;
    a.events.SetOnEvent([&](char kind, WebSocket*) {
        if (kind != 'E') return;
        // This runs inside the very event that clearing the delegate would otherwise wait for. The
        // call has to return although that event has not finished, or the thread would wait for
        // itself forever.
        registry.SetDelegate(nullptr);
        registry.CloseSocket(&a);
    });
    registry.SetDelegate(&a);
    // The address has a query but no host, so the connection fails without any peer. It is not
    // empty, so a socket is still created, and the failure comes later as an error event.
    ASSERT_NE(registry.CreateSocketToQueue("?sdkver=3.1.1&clientos=android", &a), nullptr);
    ASSERT_TRUE(a.events.Wait('E', 1));
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(a.events.Kinds(), "E");
    registry.RemoveSocket(&a);
}
