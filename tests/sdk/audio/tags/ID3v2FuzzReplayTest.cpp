// Replays the tag reader's fuzz corpus, so its seeds (and any crash input added there) run in
// every test build, the sanitizer build included.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../fuzz/sdk/ID3v2FuzzBody.h"
#include "AudioFixtures.h"

namespace {

TEST(ID3v2Fuzz, ReplaysTheCorpus) {
    const std::string dir = std::string(KARAOKE_TEST_DATA_DIR) + "/../../fuzz/corpus/ID3v2";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::vector<uint8_t> bytes = fixtures::Bytes(dir + "/" + e->d_name);
        Id3FuzzOne(bytes.data(), bytes.size());
        // Every prefix: a tag may be cut anywhere.
        for (size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 97) Id3FuzzOne(bytes.data(), n);
        ++count;
    }
    closedir(d);
    EXPECT_GE(count, 4);
}

}  // namespace
