// Replays the song-reader fuzz target's corpus, so its seeds (and any crash input added
// there) run in every test build, the sanitizer build included.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Several fuzz targets share this test program: each entry point gets a name of its own.
#define LLVMFuzzerTestOneInput AudioReadersFuzzOne
#include "../../../../fuzz/sdk/AudioReadersFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#include "AudioFixtures.h"

namespace {

TEST(AudioReadersFuzz, ReplaysTheCorpus) {
    const std::string dir = std::string(KARAOKE_TEST_DATA_DIR) + "/../../fuzz/corpus/AudioReaders";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::vector<uint8_t> bytes = fixtures::Bytes(dir + "/" + e->d_name);
        EXPECT_EQ(AudioReadersFuzzOne(bytes.data(), bytes.size()), 0) << e->d_name;
        ++count;
    }
    closedir(d);
    EXPECT_GE(count, 4);
    // Every prefix of a seed: cut files end anywhere.
    const std::vector<uint8_t> song = fixtures::Bytes(dir + "/short.mp3");
    for (size_t n = 0; n < song.size() && n < 1200; n += 13) AudioReadersFuzzOne(song.data(), n);
}

}  // namespace
