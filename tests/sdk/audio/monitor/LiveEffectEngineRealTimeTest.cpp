// The monitor on the stand-in's real-time clock: a WAV microphone in, a WAV speaker out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "MonitorFixture.h"
#include "WavFile.h"

using duplex::DuplexStandIn;
using namespace monitortest;
using zqktv::LiveEffectEngine;

namespace {

// Writes noise to a temporary WAV, lets the monitor run on it for 700 ms, then reads back what
// reached the speaker. The check finds the first sound, locates that block in the microphone data,
// trims the silent tail and compares everything between sample for sample. A dropped, repeated or
// altered block would break that comparison.
std::string TempPath(const char* stem) {
    std::string path = std::string("/tmp/") + stem + "_XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd >= 0) close(fd);
    return path;
}

TEST_F(MonitorTest, RealTimeMicrophoneComesOutOfTheSpeakerSampleForSample) {
    // Two seconds of noise, so that any stretch of it is found at one place only.
    std::vector<int16_t> mic(size_t(48000) * 2 * kChannels);
    uint32_t seed = 12345;
    for (int16_t& s : mic) {
        seed = seed * 1664525u + 1013904223u;
        s = int16_t(seed >> 16);
        // Zero is kept out of the noise, so a zero in the speaker file can only be silence and not
        // microphone sound.
        if (s == 0) s = 1;
    }
    const std::string micPath = TempPath("monitor_mic"), speakerPath = TempPath("monitor_speaker");
    {
        duplex::WavSink sink;
        ASSERT_TRUE(sink.Open(micPath, 48000, kChannels));
        sink.Append(mic.data(), mic.size());
    }
    ASSERT_TRUE(DuplexStandIn::SetMicrophoneFile(micPath));
    DuplexStandIn::SetSpeakerFile(speakerPath);
    DuplexStandIn::SetClock(duplex::Clock::RealTime);
    {
        // The monitor is destroyed at the end of this scope, before the speaker file is read.
        LiveEffectEngine monitor;
        ASSERT_TRUE(monitor.setEffectOn(true));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(monitor.setEffectOn(false));
    }
    std::vector<int16_t> speaker;
    int32_t channels = 0, rate = 0;
    std::string error;
    ASSERT_TRUE(duplex::ReadWav16(speakerPath, speaker, channels, rate, error)) << error;
    std::remove(micPath.c_str());
    std::remove(speakerPath.c_str());
    ASSERT_EQ(channels, kChannels);
    ASSERT_GE(speaker.size(), size_t(60 * kBlockSamples)) << "the real-time clock ran too few blocks";
    ASSERT_EQ(speaker.size() % kBlockSamples, 0u);

    size_t first = 0;
    while (first < speaker.size() && speaker[first] == 0) ++first;
    ASSERT_LT(first, speaker.size()) << "the microphone never reached the speaker";
    EXPECT_GE(first, size_t(kSettlingBlocks * kBlockSamples)) << "sound before the streams settled";
    // Sound must begin on a block boundary, since silence gives way to the microphone by whole
    // blocks.
    EXPECT_EQ(first % kBlockSamples, 0u);

    size_t offset = 0;
    bool found = false;
    // The search moves by whole blocks, so it also requires that the microphone was read in step
    // with its block grid.
    for (size_t m = 0; m + kBlockSamples <= mic.size() && !found; m += kBlockSamples) {
        found = std::equal(speaker.begin() + long(first), speaker.begin() + long(first) + kBlockSamples,
                           mic.begin() + long(m));
        if (found) offset = m;
    }
    ASSERT_TRUE(found) << "the first sound is no block of the microphone";
    // Blocks that come between the switch-off and the stop are silent.
    size_t end = speaker.size();
    // The first sounding block holds no zeros, so trimming cannot go past it; both ends are
    // multiples of the block size, which keeps each tested range inside the vector.
    while (end > first && std::all_of(speaker.begin() + long(end - kBlockSamples), speaker.begin() + long(end),
                                      [](int16_t v) { return v == 0; }))
        end -= kBlockSamples;
    EXPECT_LE(speaker.size() - end, size_t(2 * kBlockSamples));
    const size_t rest = end - first;
    ASSERT_GE(rest, size_t(8 * kBlockSamples));
    // Guards the indexing below: the matched stretch must fit in the two seconds of noise, so a
    // microphone that wrapped around would fail here.
    ASSERT_LE(offset + rest, mic.size());
    for (size_t k = 0; k < rest; ++k) ASSERT_EQ(speaker[first + k], mic[offset + k]) << "at sample " << first + k;
}

}  // namespace
