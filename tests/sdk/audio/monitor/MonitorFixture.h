// What the monitor's tests share: the stand-in device on the test's clock at 48 kHz stereo,
// a microphone whose every sample is distinct and non-zero, and a PCM callback that keeps
// every block it is handed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "DuplexStandIn.h"
#include "monitor/LiveEffectEngine.h"

namespace monitortest {

constexpr int kFrames = 240;
constexpr int kChannels = 2;
constexpr int kBlockSamples = kFrames * kChannels;
// Blocks before the first one that can carry the microphone: drain, cushion, discard.
constexpr int kSettlingBlocks = 20 + 1 + 30;

// Microphone sample i (all channels interleaved); never 0, distinct over 32000 samples.
inline int16_t MicSample(size_t i) { return int16_t(1 + i % 32000); }

inline std::vector<int16_t> MicSamples(size_t frames, int channels = kChannels) {
    std::vector<int16_t> s(frames * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i) s[i] = MicSample(i);
    return s;
}

inline bool IsSilent(const std::vector<int16_t>& block) {
    for (int16_t v : block)
        if (v != 0) return false;
    return true;
}

// True when `block` holds microphone block `micBlock` (0-based, kBlockSamples samples each).
inline bool IsMicBlock(const std::vector<int16_t>& block, size_t micBlock) {
    if (block.size() != size_t(kBlockSamples)) return false;
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i] != MicSample(micBlock * kBlockSamples + i)) return false;
    return true;
}

// Keeps a copy of every block it sees; optionally overwrites the block with `fill`.
struct BlockRecorder {
    std::mutex lock;
    std::vector<std::vector<int16_t>> blocks;
    std::vector<int> counts;
    bool overwrite = false;
    int16_t fill = 0;

    static int Callback(short* samples, int count, void* user) {
        auto* self = static_cast<BlockRecorder*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->blocks.emplace_back(samples, samples + count);
        self->counts.push_back(count);
        if (self->overwrite)
            for (int i = 0; i < count; ++i) samples[i] = self->fill;
        return 0;
    }
    size_t Size() {
        std::lock_guard<std::mutex> guard(lock);
        return blocks.size();
    }
};

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        duplex::DuplexStandIn::Reset();
        duplex::DuplexStandIn::SetClock(duplex::Clock::Deterministic);
        oboe::DefaultStreamValues::SampleRate = 48000;
        oboe::DefaultStreamValues::ChannelCount = kChannels;
        oboe::DefaultStreamValues::FramesPerBurst = 192;
        duplex::DuplexStandIn::SetMicrophone(MicSamples(48000 * 20), kChannels);
    }
    void TearDown() override {
        duplex::DuplexStandIn::WaitForErrorThreads();
        EXPECT_EQ(duplex::DuplexStandIn::LiveStreams(), 0) << "a stream was left open";
        duplex::DuplexStandIn::Reset();
    }
};

}  // namespace monitortest
