#include <gtest/gtest.h>

#include <memory>

#include "WsTestKit.h"
#include "WsThreadHelper.h"

using network::WebSocket;
using namespace wstest;

namespace {

// Opens a socket to the peer and waits for onOpen.
std::unique_ptr<WebSocket> OpenSocket(RecordingDelegate& delegate, const std::string& url) {
    auto ws = std::make_unique<WebSocket>();
    EXPECT_TRUE(ws->init(&delegate, url));
    EXPECT_TRUE(delegate.Wait('O', 1)) << url;
    return ws;
}

}  // namespace

TEST(WebSocket, HandshakeAsksForPathAndQueryWithHostAndOrigin) {
    LoopbackPeer peer;
    ASSERT_GT(peer.Port(), 0);
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url("/p?q=1"));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    ASSERT_TRUE(peer.WaitLine("connected", 1, milliseconds(5000)));
    EXPECT_EQ(peer.With("request "), std::vector<std::string>{"request /p?q=1"});
    EXPECT_EQ(peer.With("header Host "), std::vector<std::string>{"header Host 127.0.0.1"});
    const std::string origin = "127.0.0.1:" + std::to_string(peer.Port());
    ASSERT_EQ(peer.Count("header Origin "), 1u);
    EXPECT_NE(peer.With("header Origin ")[0].find(origin), std::string::npos);
    // Without compression at the peer, nothing was negotiated but it was offered.
    ws.reset();
    EXPECT_EQ(delegate.Kinds(), "O");
}
