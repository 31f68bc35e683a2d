// Replays the seed inputs of the song-file fuzz targets through the targets themselves, so the
// ordinary and the sanitizer builds run every seed without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define LLVMFuzzerTestOneInput SongTextFuzzInput
#include "../../../fuzz/engine/SongTextFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput SongContainerFuzzInput
#include "../../../fuzz/engine/SongContainerFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput PictureInfoFuzzInput
#include "../../../fuzz/engine/PictureInfoFuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

// Runs every file of fuzz/corpus/<name>/ through `target`; returns the number of seeds.
size_t ReplaySeeds(const std::string& name, int (*target)(const uint8_t*, size_t)) {
    const std::filesystem::path dir = std::filesystem::path(KARAOKE_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / name;
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << entry.path();
        ++seeds;
    }
    return seeds;
}

}  // namespace

TEST(SongFileFuzzSeeds, EverySeedRunsClean) {
    struct {
        const char* name;
        int (*target)(const uint8_t*, size_t);
    } targets[] = {
        {"SongText", SongTextFuzzInput},
        {"SongContainer", SongContainerFuzzInput},
        {"PictureInfo", PictureInfoFuzzInput},
    };
    for (const auto& t : targets) EXPECT_GT(ReplaySeeds(t.name, t.target), 0u) << t.name;
}
