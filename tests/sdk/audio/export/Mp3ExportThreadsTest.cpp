#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "export/CMp3Encoder.h"

namespace {

// The export's only state shared across threads is the flag that keeps it running: a job
// stopped from another thread ends after its block, with what it encoded so far.
TEST(Mp3ExportThreads, StopFromAnotherThreadEndsTheExport) {
    fixtures::WavHeader spec;
    std::vector<int16_t> samples(2 * 44100 * 20);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 20000 - 10000);
    const std::string wav = fixtures::Write("export_threads.wav", fixtures::WavBytes(spec, samples));
    for (int round = 0; round < 3; ++round) {
        const std::string mp3 = fixtures::Path("export_threads" + std::to_string(round) + ".mp3");
        std::atomic<bool> running(true);
        std::atomic<int> progressed(0);
        std::atomic<int> last(0);
        int result = -1;
        std::thread job([&] {
            result = zqktv::ExportWavToMp3(wav.c_str(), mp3.c_str(), "T", "A", running, [&](int position, int) {
                last = position;
                ++progressed;
            });
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (progressed < 1 + round * 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        running = false;
        job.join();
        EXPECT_EQ(result, 0);
        EXPECT_GT(progressed.load(), 0);
        EXPECT_LT(last.load(), int(samples.size() * 2)) << "stopped before the end";
        EXPECT_GT(fixtures::Bytes(mp3).size(), 53u);
    }
}

}  // namespace
