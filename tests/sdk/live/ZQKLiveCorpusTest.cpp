// Replays the seeds of the live-room frame fuzz target through the same readers, so every
// build (and the sanitizer build) checks them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../fuzz/sdk/ZQKLiveFrameFeed.h"

TEST(ZQKLiveCorpus, SeedsReadWithoutFault) {
    const std::string dir = std::string(KARAOKE_TEST_DATA_DIR) + "/../../fuzz/corpus/ZQKLiveNotify";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int seeds = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FeedLiveServerFrame(bytes.data(), static_cast<int>(bytes.size()));
        FeedLiveSections(bytes.data(), static_cast<int>(bytes.size()));
        ++seeds;
    }
    closedir(d);
    EXPECT_GE(seeds, 30);
}
