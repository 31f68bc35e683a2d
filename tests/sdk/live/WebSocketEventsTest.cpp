/*
 * Checks which events a WebSocket reports to its delegate, in what order, how often and on which
 * thread. A loopback peer plays the server and logs what it saw, while a recording delegate keeps
 * one letter per event: O for open, M for message, E for error and C for close. Tests wait for an
 * event, let late ones settle and then compare the whole letter string, so a duplicate fails as
 * surely as a missing event. Thread ids tell a close reported by the caller of close() from one
 * reported by the shared event thread.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

#include "WsTestKit.h"
#include "WsThreadHelper.h"

using network::WebSocket;
using namespace wstest;

namespace {


// A loopback port nobody listens on (bound, then released).
int RefusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel choose one. After the release below, a connection to it is
    // refused as long as no other process takes it.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Lets late events arrive before a test counts them.
void Settle() { std::this_thread::sleep_for(milliseconds(150)); }

}  // namespace

TEST(WebSocketEvents, PeerEndingTheConnectionGivesOneOnCloseOnTheEventThread) {
    LoopbackPeer peer;
    for (const char* ending : {"close 1000", "drop"}) {   // a close handshake, a cut connection
        // Declared before the socket, so that it is destroyed after it and outlives the events the
        // socket may still deliver.
        RecordingDelegate delegate;
        auto ws = OpenSocket(delegate, peer.Url());
        ASSERT_TRUE(peer.Command(ending));
        ASSERT_TRUE(delegate.Wait('C', 1)) << ending;
        // Wait returns at the first C. A wrong second one would come later and be missed without
        // this pause.
        Settle();
        EXPECT_EQ(delegate.Kinds(), "OC") << ending;
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
        const auto events = delegate.Events();
        // The peer ended the connection, so no call of this test is there to carry the report; it
        // must come from the thread that also reported the open.
        EXPECT_NE(events[1].thread, std::this_thread::get_id());
        EXPECT_EQ(events[0].thread, events[1].thread);
    }
}

TEST(WebSocketEvents, FailedConnectionGivesErrorThenCloseOnce) {
    // RefusedPort has closed its socket again, so the connect itself fails here, whereas the other
    // addresses lack a scheme or a usable port.
    const std::string refused = "ws://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    const std::string addresses[] = {
        refused,
        "?sdkver=3.1.1&clientos=android",   // the room's address before the server is known
        "127.0.0.1:80/p",
        "ws://127.0.0.1:0/",
    };
    for (const auto& address : addresses) {
        RecordingDelegate delegate;
        WebSocket ws;
        // init accepts even these malformed addresses. The failure has to come through the
        // delegate, as it does for a refused connection.
        ASSERT_TRUE(ws.init(&delegate, address));
        ASSERT_TRUE(delegate.Wait('C', 1)) << address;
        Settle();
        // No O may come first, and the error must be followed by exactly one close.
        EXPECT_EQ(delegate.Kinds(), "EC") << address;
        EXPECT_EQ(delegate.Events()[0].error,
                  static_cast<int>(WebSocket::ErrorCode::CONNECTION_FAILURE));
        EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
    }
}

TEST(WebSocketEvents, EmptyAddressIsRefused) {
    RecordingDelegate delegate;
    WebSocket ws;
    EXPECT_FALSE(ws.init(&delegate, ""));
    ws.close();   // nothing was requested: returns at once
    // close reports even though init refused the address, so a caller that waits for its close
    // event still gets one.
    EXPECT_EQ(delegate.Kinds(), "C");
}

TEST(WebSocketEvents, CloseWaitsForThePeerAndReportsOnTheCallingThread) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    ws->close();
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    // The peer read our close frame before it answered, and it answered before close returned.
    EXPECT_TRUE(peer.WaitLine("frame 8 1", 1, milliseconds(1000)));
    // 1000 is the normal closure status. Finding it in the peer's log shows a full closing
    // handshake and not a cut connection.
    EXPECT_TRUE(peer.WaitLine("closed 1000", 1, milliseconds(2000)));
    ASSERT_EQ(delegate.Kinds(), "OC");
    // With close() the report is made on the caller's thread, before the call returns; no Wait is
    // needed above.
    EXPECT_EQ(delegate.Events()[1].thread, std::this_thread::get_id());

    const auto start = Clock::now();
    ws->close();   // already closed by this socket: at once, and no second report
    ws->closeAsync();
    // The small limit shows that neither call waits for a handshake again.
    EXPECT_LT(Clock::now() - start, milliseconds(50));
    Settle();
    EXPECT_EQ(delegate.Kinds(), "OC");
}

TEST(WebSocketEvents, CloseRightAfterInitReturnsWithinASecond) {
    LoopbackPeer peer;
    // Different delays land the close before, during and after the socket thread's connect.
    for (int delayMs : {0, 0, 1, 2, 3, 5, 8}) {
        RecordingDelegate delegate;
        WebSocket ws;
        ASSERT_TRUE(ws.init(&delegate, peer.Url()));
        std::this_thread::sleep_for(milliseconds(delayMs));
        const auto start = Clock::now();
        ws.close();
        EXPECT_LT(Clock::now() - start, milliseconds(1000)) << delayMs;
        EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
        Settle();
        const std::string kinds = delegate.Kinds();
        // A close that wins against the connect gives C alone, and one that comes after the open
        // report gives OC. An E is not accepted: closing during the connect is no failure.
        EXPECT_TRUE(kinds == "C" || kinds == "OC") << delayMs << " " << kinds;
        // Whichever way the race went, the last report is the one close() made itself.
        EXPECT_EQ(delegate.Events().back().thread, std::this_thread::get_id());
    }
    // Every connection the peer saw was taken down again.
    EXPECT_TRUE(Eventually([&] { return peer.Count("closed") == peer.Count("connected"); }));
}

TEST(WebSocketEvents, CloseAsyncRightAfterInitReportsOnTheEventThread) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    WebSocket ws;
    ASSERT_TRUE(ws.init(&delegate, peer.Url()));
    ws.closeAsync();
    // closeAsync returns without the report, so the test has to wait for it, unlike after close().
    ASSERT_TRUE(delegate.Wait('C', 1, milliseconds(1000)));
    Settle();
    // The connection was given up before it opened, so no O may turn up late.
    EXPECT_EQ(delegate.Kinds(), "C");
    EXPECT_NE(delegate.Events()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
}

TEST(WebSocketEvents, ReinitAfterCloseMakesANewConnectionThatCloseCloses) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url("/first"));
    ws->close();
    ASSERT_TRUE(ws->init(&delegate, peer.Url("/second")));
    // The count covers the delegate's whole life. The first connection gave one O, so the second
    // one shows as two.
    ASSERT_TRUE(delegate.Wait('O', 2));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    ws->close();
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    // Two closed lines prove that the second close() ended the second connection and did not take
    // the socket for closed already.
    EXPECT_TRUE(peer.WaitLine("closed", 2, milliseconds(2000)));
    EXPECT_EQ(peer.With("request"), (std::vector<std::string>{"request /first", "request /second"}));
    EXPECT_EQ(delegate.Kinds(), "OCOC");
}

TEST(WebSocketEvents, ReinitOfAnOpenSocketReplacesItsConnection) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url("/first"));
    // No close() comes first: init itself must retire the open connection and start the new one.
    ASSERT_TRUE(ws->init(&delegate, peer.Url("/second")));
    ASSERT_TRUE(delegate.Wait('O', 2));
    // The first connection goes away with "going away"; the second one serves.
    EXPECT_TRUE(peer.WaitLine("closed 1001", 1, milliseconds(5000)));
    // Sent after the first connection has gone, so the message can only arrive over the second.
    ASSERT_TRUE(peer.Command("text hi"));
    ASSERT_TRUE(delegate.Wait('M', 1));
    // Still one closed line, so the replacement did not take the new connection down with the old
    // one.
    EXPECT_EQ(peer.Count("closed"), 1u);
}

TEST(WebSocketEvents, EventsOfADeletedSocketDoNothing) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    std::atomic<bool> firstDone{false};
    // Runs for each event on the event thread. The first message blocks that thread for 200 ms, so
    // the other messages pile up before the socket is deleted.
    delegate.SetOnEvent([&](char kind, WebSocket*) {
        if (kind != 'M' || firstDone) return;
        std::this_thread::sleep_for(milliseconds(200));   // the rest queue up behind it
        firstDone = true;
    });
    ASSERT_TRUE(peer.Command("flood 40 100"));
    ASSERT_TRUE(delegate.Wait('M', 1));
    ws.reset();   // waits for the message being delivered; the queued ones are dropped
    // True only if the deletion waited for the running callback to return. Otherwise the callback
    // could go on using a socket that no longer exists.
    EXPECT_TRUE(firstDone);
    Settle();
    EXPECT_EQ(delegate.Count('M'), 1u);
    // Deleting a socket is not reported as a close; only its peer notices.
    EXPECT_EQ(delegate.Count('C'), 0u);
    EXPECT_TRUE(peer.WaitLine("closed", 1, milliseconds(5000)));   // the connection went too
}

TEST(WebSocketEvents, LastSocketDeletedInItsOwnEventLetsTheThreadsGo) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    // A plain pointer, because the callback below deletes the object and a smart pointer would
    // delete it again.
    WebSocket* ws = new WebSocket();
    std::atomic<bool> deleted{false};
    delegate.SetOnEvent([&](char kind, WebSocket* self) {
        if (kind == 'C') {
            delete self;   // on the event thread, which must not join itself
            deleted = true;
        }
    });
    ASSERT_TRUE(ws->init(&delegate, peer.Url()));
    ASSERT_TRUE(delegate.Wait('O', 1));
    ASSERT_TRUE(peer.Command("close 1000"));
    // Waits for the flag and not for the C event, since the deletion may still be running when the
    // event has been recorded.
    ASSERT_TRUE(Eventually([&] { return deleted.load(); }));
    // A new socket starts new threads.
    RecordingDelegate next;
    // Shows that the deletion from within the event thread left the shared state usable.
    auto again = OpenSocket(next, peer.Url());
    EXPECT_EQ(again->getReadyState(), WebSocket::State::OPEN);
}

TEST(WebSocketEvents, OversizedMessageClosesTheConnectionOnce) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    // One byte over the limit, split into 20 fragments, so the limit has to apply to the assembled
    // message and not to single frames.
    ASSERT_TRUE(peer.Command("fragments 20 " + std::to_string(WebSocket::kMaxMessageBytes + 1)));
    ASSERT_TRUE(delegate.Wait('C', 1, milliseconds(20000)));
    Settle();
    // The oversized message is never delivered: there is an error and one close, but no M.
    EXPECT_EQ(delegate.Kinds(), "OEC");
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    // 1009 is the WebSocket status for a message too big to process.
    EXPECT_TRUE(peer.WaitLine("closed 1009", 1, milliseconds(5000)));
    // Exactly the largest message still arrives.
    LoopbackPeer second;
    RecordingDelegate whole;
    auto ws2 = OpenSocket(whole, second.Url());
    ASSERT_TRUE(second.Command("fragments 20 " + std::to_string(WebSocket::kMaxMessageBytes)));
    ASSERT_TRUE(whole.Wait('M', 1, milliseconds(20000)));
    EXPECT_EQ(whole.Events().back().len, WebSocket::kMaxMessageBytes);
}

TEST(WebSocketEvents, SocketsShareOneEventThread) {
    LoopbackPeer peer;
    RecordingDelegate a, b;
    auto wsA = OpenSocket(a, peer.Url("/a"));
    auto wsB = OpenSocket(b, peer.Url("/b"));
    EXPECT_EQ(a.Events()[0].thread, b.Events()[0].thread);
    // Closes both sockets from the calling thread. The kinds are read right after it without
    // waiting, so both reports must be made before it returns.
    WebSocket::closeAllConnections();
    EXPECT_EQ(a.Kinds(), "OC");
    EXPECT_EQ(b.Kinds(), "OC");
    EXPECT_EQ(a.Events()[1].thread, std::this_thread::get_id());
    EXPECT_TRUE(peer.WaitLine("closed", 2, milliseconds(2000)));
}

TEST(WebSocketEvents, OffersItsProtocolsAndKeepsTheChosenOne) {
    // The peer supports the second offered protocol but not the first, so the result shows a real
    // choice and not just the first entry.
    LoopbackPeer peer({"--subprotocols", "superchat"});
    RecordingDelegate delegate;
    WebSocket ws;
    const std::vector<std::string> protocols = {"chat", "superchat"};
    ASSERT_TRUE(ws.init(&delegate, peer.Url(), &protocols));
    ASSERT_TRUE(delegate.Wait('O', 1));
    EXPECT_EQ(ws.getProtocol(), "superchat");
    // The peer reports the request's headers before its "connected" line, maybe after our open.
    ASSERT_TRUE(peer.WaitLine("connected", 1, milliseconds(5000)));
    // The offer keeps the order of the vector and joins the names with a comma and no space.
    EXPECT_EQ(peer.With("header Sec-WebSocket-Protocol"),
              std::vector<std::string>{"header Sec-WebSocket-Protocol chat,superchat"});
}
