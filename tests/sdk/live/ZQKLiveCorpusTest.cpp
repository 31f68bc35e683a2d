// Replays the seeds of the live-room frame fuzz target through the same readers, so every
// build (and the sanitizer build) checks them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../fuzz/sdk/ZQKLiveFrameFeed.h"
#include "../../../fuzz/sdk/ZQKLiveRoomFeed.h"

namespace {

// Hands every seed of one target's corpus to `feed`; the number of seeds.
template <class Feed>
int ReplaySeeds(const char* target, Feed feed) {
    const std::string dir = std::string(KARAOKE_TEST_DATA_DIR) + "/../../fuzz/corpus/" + target;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int seeds = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        feed(bytes);
        ++seeds;
    }
    closedir(d);
    return seeds;
}

}  // namespace

TEST(ZQKLiveCorpus, SeedsReadWithoutFault) {
    EXPECT_GE(ReplaySeeds("ZQKLiveNotify", [](const std::vector<char>& bytes) {
                  FeedLiveServerFrame(bytes.data(), static_cast<int>(bytes.size()));
                  FeedLiveSections(bytes.data(), static_cast<int>(bytes.size()));
              }),
              30);
}

TEST(ZQKLiveCorpus, RoomSeedsPassTheManagerWithoutFault) {
    EXPECT_GE(ReplaySeeds("ZQKLiveRoom", [](const std::vector<char>& bytes) {
                  FeedRoomFrames(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
              }),
              6);
}
