// The room manager where its threads meet, without a VM: Java-side callers, the sender thread
// and the event thread all work while the room is left, the server closes, and the manager is
// deleted or released.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "RoomTestKit.h"
#include "ZQKLiveSDKManager.h"

using namespace wstest;
using roomtest::Hex;

namespace {

// Keeps the server sending list, entry, exit, message and error frames.
void Flood(LoopbackPeer& server) {
    server.Command("flood 20 " + Hex(LiveFrame('U').user(1, "a").user(2, "bb").user(3, "")), false);
    server.Command("flood 20 " + Hex(LiveFrame('E').user(5, "e")), false);
    server.Command("flood 20 " + Hex(LiveFrame('Q').i32(5)), false);
    server.Command("flood 10 " + Hex(LiveFrame('u').u8('h').user(4, "")), false);
    server.Command("flood 10 " + Hex(LiveFrame('u').u8('e').user(6, "")), false);
    server.Command("flood 10 " + Hex(LiveFrame('M').i32(2).bytes("hello")), false);
    server.Command("flood 5 " + Hex(LiveFrame('e').i32(9).bytes("bad")), false);
}

// What the app's threads do with a room: send, check, look users up, change settings.
void UseRoom(ZQKLiveSDKManager* room, int n) {
    const int32_t ids[2] = {1, 2};
    room->SendMsg("hi", 2, ids, 2);
    room->CheckCanSendPackage();
    room->UpdateHeartFrequency(static_cast<float>(n % 3));
    {
        std::lock_guard<std::mutex> lock(room->RoomLock());
        room->GetUserManager()->UserById(n % 7);
    }
    room->GetUserManager()->UserCount();
    if (n % 5 == 0) room->SetDelegate(nullptr);
    if (n % 7 == 0) room->SetUserDelegate(nullptr);
    room->QueuedFrames();
}

}  // namespace

TEST(ZQKLiveRoomThreads, LeaveAndDeleteWhileTheSenderAndEventThreadsWork) {
    std::unique_ptr<LoopbackPeer> server(roomtest::NewRoomServer());
    ZQKLiveSocketQueueManager registry;
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        auto* room = new ZQKLiveSDKManager(nullptr, &registry);
        room->EnterRoom(server->Url().c_str(), 30, round, 7, nullptr, 0);
        ASSERT_TRUE(server->WaitLine("enter", round + 1, milliseconds(10000))) << round;
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&, t] {
                for (int n = t; !stop.load(); ++n) UseRoom(room, n);
            });
        }
        Flood(*server);
        std::this_thread::sleep_for(milliseconds(30));
        switch (round % 3) {
        case 0:   // leave while everything runs
            room->ExitRoom();
            break;
        case 1:   // the server closes while the room is left
            server->Command("close 1000", false);
            room->ExitRoom();
            break;
        default:  // the connection drops; the room is deleted with no leave of its own
            server->Command("drop", false);
            break;
        }
        stop.store(true);
        for (auto& t : callers) t.join();
        delete room;
    }
    ASSERT_TRUE(Eventually([&] { return server->Count("closed") == static_cast<size_t>(rounds); },
                           milliseconds(10000)));
}

TEST(ZQKLiveRoomThreads, ReleaseTheInstanceWhileCallersHoldUses) {
    std::unique_ptr<LoopbackPeer> server(roomtest::NewRoomServer());
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(ZQKLiveSDKManager::CreateInstance(nullptr));
        EXPECT_FALSE(ZQKLiveSDKManager::CreateInstance(nullptr));
        {
            ZQKLiveSDKManager::Use room;
            ASSERT_TRUE(room);
            room->EnterRoom(server->Url().c_str(), 30, round, 7, nullptr, 0);
        }
        ASSERT_TRUE(server->WaitLine("enter", round + 1, milliseconds(10000))) << round;
        std::atomic<bool> stop{false};
        std::atomic<int> afterRelease{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&, t] {
                for (int n = t; !stop.load(); ++n) {
                    ZQKLiveSDKManager::Use room;
                    if (!room) {
                        afterRelease.fetch_add(1);
                        std::this_thread::yield();
                        continue;
                    }
                    UseRoom(room.get(), n);
                    if (n % 11 == 0) room->EnterRoom(server->Url().c_str(), 30, 1, 1, nullptr, 0);   // ignored or re-entered
                }
            });
        }
        Flood(*server);
        std::this_thread::sleep_for(milliseconds(20));
        if (round % 2) server->Command("close 1000", false);
        ZQKLiveSDKManager::ReleaseInstance();
        EXPECT_TRUE(Eventually([&] { return afterRelease.load() > 0; }));
        stop.store(true);
        for (auto& t : callers) t.join();
        ZQKLiveSDKManager::Use none;
        EXPECT_FALSE(none);
    }
    EXPECT_TRUE(Eventually([&] { return server->Count("closed") == server->Count("request"); },
                           milliseconds(10000)));
}
