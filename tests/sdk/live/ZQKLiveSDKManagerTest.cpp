/*
 * Runs a room manager with its own socket registry against a loopback server, a port nobody
 * listens on, or no address at all. EnterRoom builds the address and connects, the server's frames
 * fill the user, song and co-host managers, and ExitRoom or a failed connection ends the room. The
 * effects of frames arrive on another thread, so the tests poll with Eventually or wait for a
 * server line before they check them. The registry is declared before the room, so it outlives the
 * room that points to it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RoomTestKit.h"
#include "ZQKLiveSDKManager.h"

using namespace wstest;
using roomtest::Hex;

namespace {

// A loopback port that nothing listens on.
int ClosedPort() {
    LoopbackPeer peer;
    return peer.Port();   // the peer is gone when this returns
}

}  // namespace

TEST(ZQKLiveSDKManager, AddressGainsTheQuerySuffixAndIsCutTo255) {
    const std::string base = "ws://127.0.0.1:" + std::to_string(ClosedPort());
    // The suffix is joined with '?' unless the address already has a query, then with '&'. The
    // last base is too long by itself: with a five-digit port, 21 characters precede the run of
    // 'a', so the cut keeps 234 of the 300 and nothing of the suffix.
    struct {
        std::string address;
        std::string expected;
    } cases[] = {
        {base + "/room", base + "/room?sdkver=3.1.1&clientos=android"},
        {base + "/room?t=1", base + "/room?t=1&sdkver=3.1.1&clientos=android"},
        {"", "?sdkver=3.1.1&clientos=android"},   // no base address: fails to connect
        {base + "/" + std::string(300, 'a'), (base + "/" + std::string(300, 'a')).substr(0, 255)},
    };
    ZQKLiveSocketQueueManager registry;
    for (const auto& c : cases) {
        ZQKLiveSDKManager room(nullptr, &registry);
        room.EnterRoom(c.address.c_str(), 30, 1, 2, nullptr, 0);
        // Read without waiting: the address has to be stored by the time EnterRoom returns,
        // whatever becomes of the connection.
        EXPECT_EQ(room.GetAddress(), c.expected);
        // Each address is refused on loopback or has no host: the room is left again.
        EXPECT_TRUE(Eventually([&] { return !room.IsConnected(); }));
    }
}

TEST(ZQKLiveSDKManager, WithoutAnAddressNothingIsEntered) {
    ZQKLiveSocketQueueManager registry;
    ZQKLiveSDKManager room(nullptr, &registry);
    room.EnterRoom(nullptr, 30, 1, 2, nullptr, 0);
    // A null address stays empty and gets no suffix, unlike the empty string in the test above.
    EXPECT_EQ(room.GetAddress(), "");
    EXPECT_FALSE(room.CheckCanSendPackage());
    EXPECT_TRUE(room.ExitRoom());
}

TEST(ZQKLiveSDKManager, EnterCarriesTheExtensionAndTheHandshakeIds) {
    std::unique_ptr<LoopbackPeer> server(roomtest::NewRoomServer({"--checksum", "-2", "--version", "9"}));
    ZQKLiveSocketQueueManager registry;
    ZQKLiveSDKManager room(nullptr, &registry);
    // Four different bytes in the room id and a negative user id make byte order and sign visible:
    // 0x01020304 arrives as 04030201, and -5 as fbffffff.
    room.EnterRoom(server->Url("/r").c_str(), 30, 0x01020304, -5, "xyz", 3);
    std::string enter;
    ASSERT_TRUE(server->WaitLine("enter", 1, milliseconds(5000), &enter));
    // room, user, extension length and bytes, 1, checksum, then 11 bytes of padding
    EXPECT_EQ(enter, "enter 04030201fbffffff" "0300" "78797a" "01000000" "feffffff" "0b0b0b0b0b0b0b0b0b0b0b");
    // Server frame 5 gave the managers the version and both ids.
    ASSERT_TRUE(Eventually([&] { return room.GetUserManager()->GetSvrVersion() == 9; }));
    EXPECT_EQ(room.GetUserManager()->GetOwnUserId(), -5);
    EXPECT_EQ(room.GetSongManager()->GetRoomId(), 0x01020304);
    EXPECT_EQ(room.GetLmManager()->GetOwnUserId(), -5);
    EXPECT_TRUE(room.IsConnected());
    room.ExitRoom();
    // The room counts as left as soon as ExitRoom returns, while the server may log the close a
    // little later, so only that is waited for.
    EXPECT_FALSE(room.IsConnected());
    EXPECT_TRUE(server->WaitLine("closed", 1, milliseconds(5000)));
}

TEST(ZQKLiveSDKManager, FramesQueuedOutsideARoomAreDropped) {
    ZQKLiveSocketQueueManager registry;
    ZQKLiveSDKManager room(nullptr, &registry);
    // The packed node is handed over and not freed here, even though no room will send it.
    room.WebSocketSend(ZQKLiveCommand::PackHeartbeat());
    room.WebSocketSend(nullptr);
    room.SendMsg("hi", 2, nullptr, 0);
    EXPECT_EQ(room.QueuedFrames(), 0u);
    EXPECT_EQ(room.LastWsWriteBuf(), nullptr);
    room.ClearWsWriteBuf();
}

TEST(ZQKLiveSDKManager, UsersFollowTheServerWithoutAVm) {
    std::unique_ptr<LoopbackPeer> server(roomtest::NewRoomServer());
    ZQKLiveSocketQueueManager registry;
    ZQKLiveSDKManager room(nullptr, &registry);
    room.EnterRoom(server->Url().c_str(), 30, 1, 7, nullptr, 0);
    ASSERT_TRUE(server->WaitLine("enter", 1, milliseconds(5000)));
    ZQKLiveUserManager* users = room.GetUserManager();
    ASSERT_TRUE(server->Command("send " + Hex(LiveFrame('E').user(5, "a"))));
    ASSERT_TRUE(server->Command("send " + Hex(LiveFrame('E').user(7, "me"))));   // own: not listed
    ASSERT_TRUE(server->Command("send " + Hex(LiveFrame('U').user(8, "").user(9, "x"))));
    // User 9 is in the last frame sent, so finding it means the earlier frames were applied too.
    // UserById returns a pointer into the list, which the event thread can change, so the room
    // lock is held.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(room.RoomLock());
        return users->UserById(9) != nullptr;
    }));
    // User 5 entered first, but the 'U' list replaced it, which leaves 8 and 9.
    EXPECT_EQ(users->UserCount(), 2u);
    ASSERT_TRUE(server->Command("send " + Hex(LiveFrame('Q').i32(8))));
    ASSERT_TRUE(Eventually([&] { return users->UserCount() == 1; }));
    // Removal hands the user over to the caller, so it can be read without the lock once it is off
    // the list.
    std::unique_ptr<ZQKLiveQueueUser> nine = users->RemoveUserById(9);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->GetDataSize(), 1);
    EXPECT_EQ(users->UserCount(), 0u);
}
