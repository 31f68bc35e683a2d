/*
 * Checks what a WebSocket puts on the wire and what it hands to its delegate, against a loopback
 * peer that logs each request, header, frame and message as a line of text. Outgoing data is
 * verified through those lines, with a length and a CRC for the content; incoming data is compared
 * byte by byte with the same generated pattern the peer sends. The cases cover the handshake,
 * splitting and order of messages, sends without an open connection, fragments, text and
 * compression. Most tests wait for a line or an event before they compare, as the socket works on
 * threads of its own.
 */
#include <gtest/gtest.h>

#include <memory>

#include "WsTestKit.h"
#include "WsThreadHelper.h"

using network::WebSocket;
using namespace wstest;

namespace {


}  // namespace

TEST(WebSocket, HandshakeAsksForPathAndQueryWithHostAndOrigin) {
    LoopbackPeer peer;
    // A port above 0 means the peer is up; without it the later checks would fail for an unrelated
    // reason.
    ASSERT_GT(peer.Port(), 0);
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url("/p?q=1"));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    ASSERT_TRUE(peer.WaitLine("connected", 1, milliseconds(5000)));
    EXPECT_EQ(peer.With("request "), std::vector<std::string>{"request /p?q=1"});
    // The expected Host value carries no port, while the Origin checked below must contain both
    // host and port.
    EXPECT_EQ(peer.With("header Host "), std::vector<std::string>{"header Host 127.0.0.1"});
    const std::string origin = "127.0.0.1:" + std::to_string(peer.Port());
    ASSERT_EQ(peer.Count("header Origin "), 1u);
    EXPECT_NE(peer.With("header Origin ")[0].find(origin), std::string::npos);
    // Compression is offered; this peer declines it.
    ASSERT_EQ(peer.Count("header Sec-WebSocket-Extensions "), 1u);
    EXPECT_NE(peer.With("header Sec-WebSocket-Extensions ")[0].find("permessage-deflate"),
              std::string::npos);
    EXPECT_EQ(peer.With("extensions"), std::vector<std::string>{"extensions none"});
    ws.reset();
    // Destroying an open socket gives no close event, so the open stays the sole report.
    EXPECT_EQ(delegate.Kinds(), "O");
}

TEST(WebSocket, LongMessageLeavesInFragmentsOfAtMost64KiB) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    // 70000 bytes are one full fragment of 65536 and a rest of 4464.
    const auto bytes = Pattern(70000);
    ws->send(bytes.data(), static_cast<unsigned>(bytes.size()));
    ASSERT_TRUE(peer.WaitLine("message", 1, milliseconds(5000)));
    const auto frames = peer.DataFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 2);   // binary, not final
    EXPECT_EQ(frames[0].fin, 0);
    EXPECT_EQ(frames[0].length, 65536u);
    EXPECT_EQ(frames[1].opcode, 0);   // continuation, final
    EXPECT_EQ(frames[1].fin, 1);
    EXPECT_EQ(frames[1].length, 4464u);
    std::ostringstream expected;
    // The CRC covers the joined message, so it also fails if the fragments are right in size but
    // wrong in content.
    expected << "message binary 70000 " << Crc32(bytes);
    EXPECT_EQ(peer.With("message")[0], expected.str());
}

TEST(WebSocket, MessagesLeaveInQueueOrderAndTextAsText) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    // Sizes around the fragment size, so that long and short messages interleave.
    const size_t sizes[] = {10, 65536, 65537, 0, 200000, 1};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        // The index seeds the pattern, so the content of a message depends on its place in the
        // queue as well as on its size.
        const auto bytes = Pattern(sizes[i], static_cast<unsigned>(i));
        ws->send(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    ws->send(std::string("hello"));
    // Six binary messages and the text one.
    ASSERT_TRUE(peer.WaitLine("message", 7, milliseconds(10000)));
    std::vector<std::string> expected;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        std::ostringstream line;
        line << "message binary " << sizes[i] << " "
             << Crc32(Pattern(sizes[i], static_cast<unsigned>(i)));
        expected.push_back(line.str());
    }
    std::ostringstream text;
    const std::string hello = "hello";
    text << "message text 5 " << Crc32(std::vector<unsigned char>(hello.begin(), hello.end()));
    expected.push_back(text.str());
    // Compares the whole list, so a lost, repeated or reordered message fails here.
    EXPECT_EQ(peer.With("message"), expected);
}

TEST(WebSocket, SendWhileNotOpenIsDropped) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    WebSocket ws;
    const unsigned char byte = 1;
    ws.send(&byte, 1);   // before init
    ASSERT_TRUE(ws.init(&delegate, peer.Url()));
    ASSERT_TRUE(delegate.Wait('O', 1));
    ws.close();
    ws.send(&byte, 1);   // after close
    // Both sends were dropped and not queued, so neither can leave on a later connection.
    EXPECT_EQ(ws.bufedSendPackCount(), 0u);
    EXPECT_EQ(peer.Count("message"), 0u);
}

TEST(WebSocket, WhatAClosedConnectionDidNotWriteIsNotSentOnTheNextOne) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    const auto big = Pattern(500000);
    // 5 MB in total, far more than can be written before the next line runs.
    for (int i = 0; i < 10; ++i) ws->send(big.data(), static_cast<unsigned>(big.size()));
    ws->closeAsync();   // long before the socket thread has written them all
    ASSERT_TRUE(delegate.Wait('C', 1));
    // The close has to empty the queue, not just stop writing it.
    EXPECT_EQ(ws->bufedSendPackCount(), 0u);
    // The baseline for the last check: messages that got through before the close are legitimate.
    const size_t before = peer.Count("message");
    EXPECT_LT(before, 10u);
    ASSERT_TRUE(ws->init(&delegate, peer.Url()));
    ASSERT_TRUE(delegate.Wait('O', 2));
    // A text message serves as a marker. The queue keeps its order, so leftovers of the old
    // connection would reach the peer before it.
    ws->send(std::string("fresh"));
    ASSERT_TRUE(peer.WaitLine("message text", 1, milliseconds(5000)));
    EXPECT_EQ(peer.Count("message binary"), before);
}

TEST(WebSocket, FragmentedMessageArrivesWhole) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    struct Case {
        int fragments;
        size_t total;
    } cases[] = {{3, 30000}, {3, 200000}, {1, 0}, {5, 5}};
    size_t expected = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(peer.Command("fragments " + std::to_string(c.fragments) + " " +
                                 std::to_string(c.total)));
        // Events add up over all cases, so the expected count is raised before each wait.
        ASSERT_TRUE(delegate.Wait('M', ++expected)) << c.total;
        const auto message = delegate.Events().back();
        EXPECT_TRUE(message.binary);
        EXPECT_EQ(message.len, c.total);
        const auto bytes = Pattern(c.total);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), message.bytes.begin())) << c.total;
    }
    EXPECT_EQ(delegate.Count('M'), expected);   // one delivery per message, not per fragment
}

TEST(WebSocket, TextArrivesWithAnUncountedNul) {
    LoopbackPeer peer;
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    ASSERT_TRUE(peer.Command("text hello"));
    ASSERT_TRUE(delegate.Wait('M', 1));
    const auto message = delegate.Events().back();
    EXPECT_FALSE(message.binary);
    ASSERT_EQ(message.len, 5u);
    // This constructor reads up to a NUL, so the stored bytes must hold one beyond the five that
    // len counts.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.bytes.data())), "hello");   // NUL-terminated
}

TEST(WebSocket, CompressingPeerNegotiatesDeflateAndMegabyteRoundTrips) {
    LoopbackPeer peer({"--compress"});
    RecordingDelegate delegate;
    auto ws = OpenSocket(delegate, peer.Url());
    ASSERT_TRUE(peer.WaitLine("connected", 1, milliseconds(2000)));
    EXPECT_EQ(peer.With("extensions"), std::vector<std::string>{"extensions permessage-deflate"});
    // Must come before the send, or the peer would only log the message and the wait for the echo
    // would time out.
    ASSERT_TRUE(peer.Command("echo on"));
    const auto bytes = Pattern(1000000, 3);
    ws->send(bytes.data(), static_cast<unsigned>(bytes.size()));
    ASSERT_TRUE(delegate.Wait('M', 1, milliseconds(20000)));
    const auto echo = delegate.Events().back();
    ASSERT_EQ(echo.len, bytes.size());
    EXPECT_TRUE(echo.binary);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), echo.bytes.begin()));
    std::ostringstream line;
    line << "message binary 1000000 " << Crc32(bytes);
    // The CRC checks the way to the peer and the comparison above the way back, so a failure shows
    // which direction broke.
    EXPECT_EQ(peer.With("message"), std::vector<std::string>{line.str()});
}
