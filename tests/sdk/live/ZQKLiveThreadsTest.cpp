// Packers, readers and records from many threads at once: the command key's first use, the
// cipher objects and the class lookups must not race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LiveFrames.h"
#include "ZQKLiveCommand.h"
#include "ZQKLiveSectionedList.h"

TEST(ZQKLiveThreads, PackAndReadFromEightThreads) {
    const LiveFrame users = LiveFrame('u').u8('u').user(1, "a").user(2, "bc").user(3, "");
    const LiveFrame songs = LiveFrame('S').song(1, 2, "{\"musicId\":\"9\"}", 6, 1, {4}, 1, {5}, 1)
                                .song(2, 3, "", 0, 0, {}, 0, {}, 0);
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The threads wait for the go flag, so their first calls fall close together, when a race
        // over first use is most likely.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Sections and lists belong to one thread; the two frames are shared but only read.
            auto sections = NewUserSections();
            ZQKLiveUserList current;
            for (int i = 0; i < 300; ++i) {
                WsRWBuf_tag* enter = ZQKLiveCommand::PackEnter(t, i, nullptr, 0, 1, i);
                WsRWBuf_tag* add = ZQKLiveCommand::PackAddSong("{}\n", 3, 0, 6);
                // The expected lengths hold for every t and i, as the ids do not change the size.
                if (!enter || enter->len != 33 || !add || add->len != 17) ++bad;
                ZQKLiveCommand::FreeBuf(enter);
                ZQKLiveCommand::FreeBuf(add);
                // The whole list comes in one frame, so each call replaces the last result and the
                // size stays 3 instead of growing to 6 and 9.
                if (sections.OnFrame(users.data(), users.size(), current) !=
                        ZQKLiveSectionedList<ZQKLiveUserList>::kReplaced || current.size() != 3) {
                    ++bad;
                }
                ZQKLiveSongList list;
                ZQKLiveNotify::ParseSongList(songs.data(), songs.size(), 1, list);
                std::string id;
                if (list.size() != 2 || !list[0]->GetMusicId(id) || id != "9") ++bad;
                list[0]->AddLmUser(4);
                // Co-host 5 came with the frame, and 4 is added behind it.
                if (list[0]->GetLmUsers() != std::vector<int32_t>({5, 4})) ++bad;
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}
