// Replays the MP3 decoder fuzz target's corpus in every test build.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Several fuzz targets share this test program: each entry point gets a name of its own.
#define LLVMFuzzerTestOneInput Mp3DecodeFuzzOne
#include "../../../../fuzz/sdk/Mp3DecodeFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#include "AudioFixtures.h"

namespace {

TEST(Mp3DecodeFuzz, ReplaysTheCorpus) {
    const std::string dir = std::string(KARAOKE_TEST_DATA_DIR) + "/../../fuzz/corpus/Mp3Decode";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::vector<uint8_t> bytes = fixtures::Bytes(dir + "/" + e->d_name);
        EXPECT_EQ(Mp3DecodeFuzzOne(bytes.data(), bytes.size()), 0) << e->d_name;
        // Cut in the middle, and with every other byte flipped in its second half.
        Mp3DecodeFuzzOne(bytes.data(), bytes.size() / 2);
        for (size_t i = bytes.size() / 2; i < bytes.size(); i += 2) bytes[i] ^= 0x5a;
        Mp3DecodeFuzzOne(bytes.data(), bytes.size());
        ++count;
    }
    closedir(d);
    EXPECT_GE(count, 3);
}

}  // namespace
