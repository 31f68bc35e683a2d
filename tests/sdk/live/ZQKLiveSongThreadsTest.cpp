// The song queue and co-host links where threads meet, without a VM: Java-side lookups,
// checks and commands while the event thread replaces the queue and applies co-host frames,
// and a room released while the server floods queue and co-host frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "RoomTestKit.h"
#include "ZQKLiveSDKManager.h"

using namespace wstest;
using roomtest::Hex;

namespace {

// The own user id, given to the managers directly or through EnterRoom. Frames that name it
// concern this side's own song.
const int32_t kMe = 7;

// Appends one song and returns the frame, so calls nest from the inside out: Song(Song(f, 1, kMe,
// {5}), 2, 5) puts song 1 before song 2. The link count is taken from the list itself, so the two
// cannot disagree.
LiveFrame Song(LiveFrame f, int32_t iid, int32_t user, const std::vector<int32_t>& links = {}) {
    return f.song(iid, user, "{\"musicId\":\"x\"}", 6, 0, {}, static_cast<int>(links.size()), links, 1);
}

// The frames of a busy song: the queue replaced, a song started, co-hosts coming and going.
std::vector<LiveFrame> SongFrames() {
    // The order matters. 'S' fills the queue, 'K' starts song 1, and the co-host frames act on it
    // until 'R' deletes it; the 's' sections then bring in a new queue, 'K' starts song 2, and 'T'
    // times it out. One pass thus makes the current song appear and disappear twice under the
    // callers.
    return {Song(Song(LiveFrame('S'), 1, kMe, {5}), 2, 5),
            LiveFrame('K').i32(1),
            LiveFrame(7).i32(6).i32(1),
            LiveFrame(8).i32(kMe).i32(1).i32(6),
            Song(LiveFrame('V').u8(0).i16(1), 3, 6),
            LiveFrame(9).i32(kMe).i32(1).i32(5),
            LiveFrame(12).i32(1).i32(kMe).u8(0),
            LiveFrame('R').i32(1).i32(1),
            Song(LiveFrame('s').u8('h'), 1, kMe),
            Song(LiveFrame('s').u8('e'), 2, 5),
            LiveFrame('K').i32(2),
            LiveFrame(14).i32(0).i32(kMe).i32(6).u8(1),
            LiveFrame(15).i32(0).i32(kMe),
            LiveFrame('T').i32(2),
            LiveFrame('C').i32(1),
            LiveFrame('N').i32(5).i32(3)};
}

// What the app's threads do with the queue and the links.
void UseSongs(ZQKLiveSDKManager* room, int n) {
    ZQKLiveSongManager* songs = room->GetSongManager();
    ZQKLiveLmManager* lm = room->GetLmManager();
    // The ids run from 0 to 3: songs 1 to 3 come and go with the frames, while 0 is never queued,
    // so both hits and misses occur.
    songs->SongObjectById(nullptr, n % 4);
    songs->CheckCurrSongValid();
    // The caller owns the packed node that a command returns. No server is meant to get these, so
    // they are freed at once.
    ZQKLiveCommand::FreeBuf(songs->StartSing());
    ZQKLiveCommand::FreeBuf(songs->GiveupSing());
    ZQKLiveCommand::FreeBuf(songs->NextSong());
    songs->GetSongDuration();
    songs->SongCount();
    lm->GetLmOn();
    ZQKLiveCommand::FreeBuf(lm->SetLmOn(n % 2 == 0));
    ZQKLiveCommand::FreeBuf(lm->RequestLm());
    ZQKLiveCommand::FreeBuf(lm->LmAllMicMuteUserId(6, true));
    ZQKLiveCommand::FreeBuf(lm->LeaveLLmForUser(0));
    // The different divisors keep changing which resets fall together: n = 0 does all four, n = 35
    // only the first two.
    if (n % 5 == 0) lm->SetCurrSong(nullptr);   // giving up from Java
    if (n % 7 == 0) songs->SetDelegate(nullptr);
    if (n % 9 == 0) lm->SetPlayerDelegate(nullptr);
    if (n % 11 == 0) songs->SetPlayerDelegate(nullptr);
}

}  // namespace

TEST(ZQKLiveSongThreads, JavaLookupsWhileTheEventThreadReplacesTheQueue) {
    ZQKLiveSocketQueueManager registry;
    ZQKLiveSDKManager room(nullptr, &registry);
    // No room is entered here, so these calls supply the version and own id that the server's
    // handshake would bring.
    room.GetUserManager()->SetSvrVersion(1, kMe, 1);
    room.GetSongManager()->SetSvrVersion(1, kMe, 1);
    room.GetLmManager()->SetSvrVersion(1, kMe, 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        // The index t is copied because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below. Starting at t keeps the
        // callers out of step.
        callers.emplace_back([&, t] {
            for (int n = t; !stop.load(); ++n) UseSongs(&room, n);
        });
    }
    const std::vector<LiveFrame> frames = SongFrames();
    const auto end = std::chrono::steady_clock::now() + milliseconds(300);
    // This thread plays the event thread and is the only one to deliver frames. The time is
    // checked between passes, so a started pass always runs to its end.
    while (std::chrono::steady_clock::now() < end) {
        for (const LiveFrame& f : frames) {
            room.GetUserManager()->OnMessage(f.data(), f.size());
            room.GetSongManager()->OnMessage(f.data(), f.size());
            room.GetLmManager()->OnMessage(f.data(), f.size());
        }
    }
    stop.store(true);
    for (auto& t : callers) t.join();
}

TEST(ZQKLiveSongThreads, ReleaseTheRoomWhileQueueAndCoHostFramesArrive) {
    std::unique_ptr<LoopbackPeer> server(roomtest::NewRoomServer());
    const int rounds = 15;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(ZQKLiveSDKManager::CreateInstance(nullptr));
        {
            // The inner block ends this thread's use before the release below, so only the
            // callers' uses can overlap it.
            ZQKLiveSDKManager::Use room;
            ASSERT_TRUE(room);
            room->EnterRoom(server->Url().c_str(), 30, round, kMe, nullptr, 0);
        }
        // One server serves all rounds and its lines add up, so round 0 waits for the first
        // "enter" and round 14 for the fifteenth.
        ASSERT_TRUE(server->WaitLine("enter", round + 1, milliseconds(10000))) << round;
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&, t] {
                for (int n = t; !stop.load(); ++n) {
                    // A new use is taken for each pass. Once the instance is released it tests
                    // false, and the thread idles until stop is set.
                    ZQKLiveSDKManager::Use room;
                    if (!room) {
                        std::this_thread::yield();
                        continue;
                    }
                    UseSongs(room.get(), n);
                }
            });
        }
        for (const LiveFrame& f : SongFrames()) server->Command("flood 10 " + Hex(f), false);
        std::this_thread::sleep_for(milliseconds(20));
        // Odd rounds add a close from the server, so the release meets both a connection that is
        // open and one that is closing.
        if (round % 2) server->Command("close 1000", false);
        // Released before stop is set, so the callers are still at work when the instance goes
        // away.
        ZQKLiveSDKManager::ReleaseInstance();
        stop.store(true);
        for (auto& t : callers) t.join();
    }
    // A close can reach the server after the last release, so the counts are given time to meet.
    EXPECT_TRUE(Eventually([&] { return server->Count("closed") == server->Count("request"); },
                           milliseconds(10000)));
}
