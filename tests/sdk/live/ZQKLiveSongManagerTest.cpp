// The song queue and the co-host links without a VM: the co-host manager's current song when
// the queue drops it, co-host frames and requests with no song, the co-host ids of frames.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "LiveFrames.h"
#include "ZQKLiveCommand.h"
#include "ZQKLiveLmManager.h"
#include "ZQKLiveSongManager.h"
#include "ZQKLiveUserManager.h"

namespace {

const int32_t kMe = 77;

LiveFrame Song(LiveFrame f, int32_t iid, int32_t user, const std::vector<int32_t>& links = {}) {
    return f.song(iid, user, "{\"musicId\":\"m\"}", 6, 0, {}, static_cast<int>(links.size()), links, 1);
}

struct Room {
    std::mutex lock;
    ZQKLiveUserManager users{lock};
    std::unique_ptr<ZQKLiveLmManager> lm{new ZQKLiveLmManager(lock)};
    std::unique_ptr<ZQKLiveSongManager> songs{new ZQKLiveSongManager(lock)};

    Room() {
        songs->SetUserManager(&users);
        songs->SetLmManager(lm.get());
        lm->SetUserManager(&users);
        users.SetSvrVersion(1, kMe, 1234);
        songs->SetSvrVersion(1, kMe, 1234);
        lm->SetSvrVersion(1, kMe, 1234);
    }
    void Send(const LiveFrame& f) {
        users.OnMessage(f.data(), f.size());
        if (songs) songs->OnMessage(f.data(), f.size());
        lm->OnMessage(f.data(), f.size());
    }
    ZQKLiveQueueSong* Current() {
        std::lock_guard<std::mutex> guard(lock);
        return lm->CurrSongLocked();
    }
    ZQKLiveQueueSong* Queued(int32_t iid) {
        std::lock_guard<std::mutex> guard(lock);
        return songs->SongById(iid);
    }
    // Every co-host frame and request; none may touch a song that left the queue.
    void CoHostEverything() {
        Send(LiveFrame(7).i32(5).i32(1));
        Send(LiveFrame(8).i32(kMe).i32(1).i32(5));
        Send(LiveFrame(9).i32(kMe).i32(1).i32(6));
        Send(LiveFrame(12).i32(1).i32(kMe).u8(0));
        Send(LiveFrame(14).i32(0).i32(kMe).i32(5).u8(1));
        Send(LiveFrame(15).i32(0).i32(kMe));
        for (WsRWBuf_tag* node : {lm->SetLmOn(true), lm->LmAllMicMuteUserId(5, true), lm->LmAllOffline(),
                                  lm->RequestLm(), lm->AcceptLmToUser(5), lm->LeaveLLmForUser(0)}) {
            ZQKLiveCommand::FreeBuf(node);
        }
        lm->GetLmOn();
    }
};

}  // namespace

// Each way the queue can drop the song being sung: the co-host song re-points to the queued song
// with the same iid, or clears; co-host work afterwards touches only queued songs (ASan).
TEST(ZQKLiveSongManager, CoHostSongFollowsTheQueue) {
    struct Case {
        const char* what;
        LiveFrame drop;
        int32_t repointedIId;   // 0: cleared
    };
    const Case cases[] = {
        {"'R' deletes it", LiveFrame('R').i32(9).i32(1), 0},
        {"'T' times it out", LiveFrame('T').i32(1), 0},
        {"'S' without it", Song(LiveFrame('S'), 2, 5), 0},
        {"'S' with its iid again", Song(Song(LiveFrame('S'), 2, 5), 1, kMe, {6}), 1},
        {"'s' sections without it", Song(LiveFrame('s').u8('s'), 3, 5), 0},
        {"'s' sections with its iid", Song(LiveFrame('s').u8('e'), 1, kMe), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room;
        room.Send(Song(Song(LiveFrame('S'), 1, kMe, {5}), 2, 5));
        room.Send(LiveFrame('K').i32(1));
        ASSERT_EQ(room.Current(), room.Queued(1));
        room.Send(c.drop);
        if (c.repointedIId == 0) {
            EXPECT_EQ(room.Current(), nullptr);
        } else {
            ASSERT_NE(room.Current(), nullptr);
            EXPECT_EQ(room.Current(), room.Queued(c.repointedIId));
        }
        room.CoHostEverything();
        // A second 'K' and more frames work on the song in the queue.
        room.Send(Song(LiveFrame('S'), 4, kMe));
        room.Send(LiveFrame('K').i32(4));
        room.Send(LiveFrame(8).i32(kMe).i32(1).i32(5));
        ZQKLiveQueueSong* four = room.Queued(4);
        ASSERT_NE(four, nullptr);
        EXPECT_TRUE(four->InLm(5));
    }
}

TEST(ZQKLiveSongManager, DeletingTheSongManagerClearsTheCoHostSong) {
    Room room;
    room.Send(Song(LiveFrame('S'), 1, kMe));
    room.Send(LiveFrame('K').i32(1));
    ASSERT_NE(room.Current(), nullptr);
    room.songs.reset();
    EXPECT_EQ(room.Current(), nullptr);
    room.CoHostEverything();
}

TEST(ZQKLiveSongManager, CoHostFramesWithoutASongChangeNothing) {
    Room room;
    room.Send(Song(LiveFrame('S'), 1, 5, {6}));
    room.CoHostEverything();   // no 'K': no current song
    ZQKLiveQueueSong* one = room.Queued(1);
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->InLm(6));
    EXPECT_FALSE(one->InLm(5));
    EXPECT_TRUE(one->GetLmSwitch());
}

TEST(ZQKLiveSongManager, HelpersWithoutACaller) {
    Room room;
    room.Send(Song(Song(Song(LiveFrame('S'), 1, 5), 2, 6), 3, 5));
    room.Send(LiveFrame('K').i32(2));
    std::unique_ptr<ZQKLiveQueueSong> two = room.songs->RemoveSongById(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(room.Current(), nullptr);
    EXPECT_EQ(room.songs->RemoveSongById(2), nullptr);
    EXPECT_TRUE(room.songs->RemoveSongByUser(5));
    EXPECT_FALSE(room.songs->RemoveSongByUser(5));
    EXPECT_EQ(room.songs->SongCount(), 0u);
    ZQKLiveSongList list;
    list.emplace_back(new ZQKLiveQueueSong(1, 2, nullptr, 0));
    ZQKLiveSongManager::ClearSong(list);
    EXPECT_TRUE(list.empty());
}
