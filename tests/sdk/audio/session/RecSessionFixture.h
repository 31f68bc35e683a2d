// What the singing session's tests share: the stand-in device on the test's clock at 48 kHz
// stereo, device answers in place of the app's helper, WAV files of constant samples as
// accompaniment and guide, and a reader for the WAV files a take leaves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "DuplexStandIn.h"
#include "session/CKRecPlayer.h"

namespace sessiontest {

constexpr int kRate = 48000;
constexpr int kBlock = 480;   // one 240-frame stereo block

inline std::string ConstantWav(const std::string& name, int16_t value, double seconds) {
    const std::vector<int16_t> samples(size_t(seconds * kRate) * 2, value);
    fixtures::WavHeader header;
    header.rate = kRate;
    return fixtures::Write(name, fixtures::WavBytes(header, samples));
}

// The samples of a 16-bit WAV with a 44-byte header.
inline std::vector<int16_t> WavSamples(const std::string& path) {
    const std::vector<uint8_t> bytes = fixtures::Bytes(path);
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) out.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class RecSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        duplex::DuplexStandIn::Reset();
        duplex::DuplexStandIn::SetClock(duplex::Clock::Deterministic);
        duplex::DuplexStandIn::SetMicrophone(std::vector<int16_t>(kRate * 2 * 4, 300), 2);
        zqktv::CKRecPlayer::ResetHeadsetPoll();
        zqktv::CKRecPlayer::SetDeviceAnswers(&device);
        tag = std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        zqktv::CKRecPlayer::SetDeviceAnswers(nullptr);
        duplex::DuplexStandIn::WaitForErrorThreads();
        EXPECT_EQ(duplex::DuplexStandIn::LiveStreams(), 0) << "a stream was left open";
        duplex::DuplexStandIn::Reset();
    }

public:
    std::string Out(const std::string& name) { return fixtures::Path(tag + "_" + name); }

    zqktv::CKRecPlayer::DeviceAnswers device;
    std::string tag;
};

}  // namespace sessiontest
