// The monitor on the stand-in device, driven block by block by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "LogCapture.h"
#include "MonitorFixture.h"
#include "WavFile.h"

using duplex::DuplexStandIn;
using namespace monitortest;
using zqktv::LiveEffectEngine;

namespace {

// Output block b (1-based) of a switch-on holds microphone block b - 1 (1-based) once the
// streams have settled: every block of the clock brings one block of microphone, the cushion
// block leaves one in the input, and each later block reads the oldest one.
TEST_F(MonitorTest, SettlesBeforeTheFirstMicrophoneBlockAtEverySwitchOn) {
    LiveEffectEngine monitor;
    BlockRecorder rec;
    monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
    size_t micBlocksBefore = 0;
    // The second round shows that settling starts afresh at each switch-on: the same monitor goes
    // silent again although it had already carried the microphone.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Only the blocks are dropped here. The counts gather over both rounds, so the length
        // check below covers 120 blocks in the second one.
        rec.blocks.clear();
        ASSERT_TRUE(monitor.setEffectOn(true));
        ASSERT_EQ(DuplexStandIn::Pump(60), 60);
        ASSERT_EQ(rec.Size(), 60u);
        // kSettlingBlocks is 20 + 1 + 30 = 51, so indices 0 to 50, blocks 1 to 51, must be silent.
        for (int b = 0; b < kSettlingBlocks; ++b) EXPECT_TRUE(IsSilent(rec.blocks[size_t(b)])) << "block " << b + 1;
        // The index is 0-based on both sides: index 51 (block 52) holds microphone block 50 in the
        // first round, and block 60 + 50 = 110 in the second.
        for (int b = kSettlingBlocks; b < 60; ++b)
            EXPECT_TRUE(IsMicBlock(rec.blocks[size_t(b)], micBlocksBefore + size_t(b) - 1)) << "block " << b + 1;
        for (int count : rec.counts) EXPECT_EQ(count, kBlockSamples);
        ASSERT_TRUE(monitor.setEffectOn(false));
        micBlocksBefore += 60;   // the microphone went on while the input ran
    }
}

TEST_F(MonitorTest, OpensBothStreamsWithTheLowLatencySettings) {
    struct {
        int32_t rate, channels;
        oboe::AudioApi api;
    } cases[] = {{48000, 2, oboe::AudioApi::AAudio}, {44100, 1, oboe::AudioApi::OpenSLES}};
    for (auto c : cases) {
        SCOPED_TRACE(c.rate);
        // The open records have to start empty for each case, or the second one would find four
        // opens instead of two.
        DuplexStandIn::Reset();
        DuplexStandIn::SetClock(duplex::Clock::Deterministic);
        // These defaults are static and outlive the monitor, so they must be in place before the
        // switch-on that opens the streams. The fixture's SetUp puts its own values back for the
        // next test.
        oboe::DefaultStreamValues::SampleRate = c.rate;
        oboe::DefaultStreamValues::ChannelCount = c.channels;
        LiveEffectEngine monitor;
        EXPECT_EQ(monitor.getAudioApi(), oboe::AudioApi::AAudio);
        ASSERT_TRUE(monitor.setAudioApi(c.api));
        ASSERT_TRUE(monitor.setEffectOn(true));
        const std::vector<duplex::OpenRecord> opens = DuplexStandIn::Opens();
        ASSERT_EQ(opens.size(), 2u);
        // The records are in opening order: index 0 is the output, index 1 the input.
        for (size_t i = 0; i < 2; ++i) {
            const oboe::StreamSettings& s = opens[i].settings;
            EXPECT_EQ(opens[i].result, oboe::Result::OK);
            EXPECT_EQ(s.direction, i == 0 ? oboe::Direction::Output : oboe::Direction::Input);
            EXPECT_EQ(s.format, oboe::AudioFormat::I16);
            EXPECT_TRUE(s.formatConversionAllowed);
            EXPECT_EQ(s.sharingMode, oboe::SharingMode::Exclusive);
            EXPECT_EQ(s.performanceMode, oboe::PerformanceMode::LowLatency);
            EXPECT_EQ(s.framesPerCallback, 240);
            EXPECT_EQ(s.sampleRate, c.rate);
            EXPECT_EQ(s.channelCount, c.channels);
            EXPECT_EQ(s.audioApi, c.api);
            EXPECT_EQ(s.deviceId, oboe::kUnspecified);
        }
        // Only the output drives the monitor; the input has no callbacks and is read while an
        // output block is being filled. The casts give the address of each callback base, which
        // need not equal the address of the monitor object.
        EXPECT_EQ(opens[0].settings.dataCallback, static_cast<oboe::AudioStreamDataCallback*>(&monitor));
        EXPECT_EQ(opens[0].settings.errorCallback, static_cast<oboe::AudioStreamErrorCallback*>(&monitor));
        EXPECT_EQ(opens[1].settings.dataCallback, nullptr);
        EXPECT_EQ(opens[1].settings.errorCallback, nullptr);
        // The block length the callback hears follows the channel count.
        BlockRecorder rec;
        monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
        ASSERT_EQ(DuplexStandIn::Pump(1), 1);
        // The count is in samples, not frames: 240 * 2 = 480 in the first case and 240 * 1 = 240
        // in the second. The callback hears even the first, still silent block.
        EXPECT_EQ(rec.counts.at(0), 240 * c.channels);
        // The recorder is declared after the monitor and so is destroyed before it, while the
        // monitor is still on. Removing the callback first keeps the monitor from holding a
        // dangling pointer.
        monitor.SetAudioCallback(nullptr, nullptr);
    }
}

TEST_F(MonitorTest, SwitchingTwiceToTheSameStateIsOneSwitch) {
    LiveEffectEngine monitor;
    // Asking for the state the monitor is already in counts as success and must not touch the
    // device.
    EXPECT_TRUE(monitor.setEffectOn(false));
    EXPECT_EQ(DuplexStandIn::Opens().size(), 0u);
    EXPECT_TRUE(monitor.setEffectOn(true));
    EXPECT_TRUE(monitor.setEffectOn(true));
    EXPECT_TRUE(monitor.isEffectOn());
    // Opens() is the history of open attempts and LiveStreams() what is open now; a second
    // switch-on that reopened the streams would show up in the history even if it closed the old
    // pair.
    EXPECT_EQ(DuplexStandIn::Opens().size(), 2u);
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 2);
    EXPECT_TRUE(monitor.setEffectOn(false));
    EXPECT_TRUE(monitor.setEffectOn(false));
    EXPECT_FALSE(monitor.isEffectOn());
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 0);
    EXPECT_EQ(DuplexStandIn::Pump(1), 0) << "no output stream runs while off";
}

TEST_F(MonitorTest, AudioInterfaceChangesOnlyWhileOff) {
    LiveEffectEngine monitor;
    ASSERT_TRUE(monitor.setEffectOn(true));
    // The refusal must also leave the chosen interface as it was, so that the getter still names
    // the one the running streams use.
    EXPECT_FALSE(monitor.setAudioApi(oboe::AudioApi::OpenSLES));
    EXPECT_EQ(monitor.getAudioApi(), oboe::AudioApi::AAudio);
    ASSERT_TRUE(monitor.setEffectOn(false));
    EXPECT_TRUE(monitor.setAudioApi(oboe::AudioApi::OpenSLES));
    ASSERT_TRUE(monitor.setEffectOn(true));
    // The last record is the input of the second switch-on, which shows that the new choice
    // reaches the next pair of streams.
    EXPECT_EQ(DuplexStandIn::Opens().back().settings.audioApi, oboe::AudioApi::OpenSLES);
}

TEST_F(MonitorTest, RecommendsTheInterfaceTheDeviceRecommends) {
    // Both answers are asked for in one process, so an answer remembered from the first call would
    // fail the second round.
    for (bool recommended : {true, false}) {
        DuplexStandIn::SetAAudioRecommended(recommended);
        EXPECT_EQ(LiveEffectEngine::isAAudioRecommended(), recommended);
    }
}

TEST_F(MonitorTest, ShortReadLeavesTheRestOfTheBlockSilent) {
    LiveEffectEngine monitor;
    BlockRecorder rec;
    monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
    ASSERT_TRUE(monitor.setEffectOn(true));
    // The first block that can carry the microphone, 52 counted from 1. The short reads hit blocks
    // 52, 53 and 54.
    const int first = kSettlingBlocks + 1;
    struct {
        int32_t frames;
    } cases[] = {{100}, {0}, {239}};
    ASSERT_EQ(DuplexStandIn::Pump(first - 1), first - 1);
    int block = first;
    for (auto c : cases) {
        // Each short read is set just before its block is pumped, and block++ keeps the number in
        // step: 100 frames for block 52, none for 53, 239 for 54.
        DuplexStandIn::ShortReadAt(block++, c.frames);
        ASSERT_EQ(DuplexStandIn::Pump(1), 1);
    }
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<int16_t>& got = rec.blocks.at(size_t(first - 1) + i);
        // Frames become samples: 100 frames fill 200 of the 480 samples, 0 frames fill none, and
        // 239 fill 478 and leave the last two silent.
        const size_t filled = size_t(cases[i].frames) * kChannels;
        if (i == 0) {   // the first short block starts exactly at microphone block first - 1
            // Block 52 starts at sample 50 * 480 = 24000 of the microphone, whose value is 24001.
            // After this short read the input no longer lines up with whole blocks, so the later
            // cases are only checked for being non-zero.
            for (size_t k = 0; k < filled; ++k) ASSERT_EQ(got[k], MicSample(size_t(first - 2) * kBlockSamples + k));
        }
        // The microphone never yields 0, so a zero in this part would be silence in place of a
        // sample that was read.
        for (size_t k = 0; k < filled; ++k) EXPECT_NE(got[k], 0) << cases[i].frames << " at " << k;
        for (size_t k = filled; k < got.size(); ++k) ASSERT_EQ(got[k], 0) << cases[i].frames << " at " << k;
    }
}

// Read failures never stop the output; each is one "OboeAudio" line and a silent block.
TEST_F(MonitorTest, ReadFailuresAreLoggedAndTheOutputGoesOn) {
    // A failure at block 30 falls into the settling phase and one at block 60 comes after it; the
    // two phases log different lines. Settling is not prolonged by the early failure: the
    // microphone still arrives at block 52.
    struct {
        int64_t block;
        oboe::Result error;
        const char* line;
        int firstMicBlock;   // the first block that carries the microphone afterwards
    } cases[] = {
        {30, oboe::Result::ErrorInternal, "E/OboeAudio: FullDuplexStream::onAudioReady stop 1", kSettlingBlocks + 1},
        {60, oboe::Result::ErrorInternal,
         "E/OboeAudio: FullDuplexStream::onAudioReady stop 2 result:-896 mInputStream->getState():2", 61},
        // A lost input is started again at once and carries the microphone from the next block on.
        {60, oboe::Result::ErrorDisconnected,
         "E/OboeAudio: FullDuplexStream::onAudioReady stop 2 result:-899 mInputStream->getState():2", 61},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.line);
        DuplexStandIn::Reset();
        DuplexStandIn::SetClock(duplex::Clock::Deterministic);
        // Reset comes first and the microphone is set again after it. 96000 frames are 400 blocks,
        // far more than the 70 pumped here.
        DuplexStandIn::SetMicrophone(MicSamples(48000 * 2), kChannels);
        LogCapture log;
        LiveEffectEngine monitor;
        BlockRecorder rec;
        monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
        ASSERT_TRUE(monitor.setEffectOn(true));
        DuplexStandIn::FailReadAt(c.block, c.error);
        ASSERT_EQ(DuplexStandIn::Pump(70), 70) << "the output stream keeps running";
        // The whole list is compared, so a second line for the same failure, or one from any other
        // block, fails the test too.
        EXPECT_EQ(log.Lines("OboeAudio"), std::vector<std::string>{c.line});
        // Block numbers count from 1 and the recorder from 0. The failed block still reaches the
        // callback, as silence, so the recorder has no gap.
        EXPECT_TRUE(IsSilent(rec.blocks.at(size_t(c.block - 1))));
        EXPECT_FALSE(IsSilent(rec.blocks.at(size_t(c.firstMicBlock - 1))));
        EXPECT_FALSE(IsSilent(rec.blocks.at(69)));
        for (int b = 0; b < kSettlingBlocks; ++b) EXPECT_TRUE(IsSilent(rec.blocks[size_t(b)])) << b + 1;
        monitor.SetAudioCallback(nullptr, nullptr);
    }
}

TEST_F(MonitorTest, TheSpeakerPlaysWhatTheCallbackLeavesAndThePlainMicrophoneWithout) {
    char path[] = "/tmp/monitor_speaker_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    DuplexStandIn::SetSpeakerFile(path);
    LiveEffectEngine monitor;
    BlockRecorder rec;
    // The recorder copies a block before overwriting it in place, so the 7s can reach the speaker
    // only through the buffer the callback was handed.
    rec.overwrite = true;
    rec.fill = 7;
    monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
    ASSERT_TRUE(monitor.setEffectOn(true));
    // These 55 blocks include the 51 settling ones: even a silent block goes through the callback
    // and is played as it leaves it.
    ASSERT_EQ(DuplexStandIn::Pump(55), 55);
    monitor.SetAudioCallback(nullptr, nullptr);
    ASSERT_EQ(DuplexStandIn::Pump(5), 5);
    ASSERT_TRUE(monitor.setEffectOn(false));

    std::vector<int16_t> speaker;
    int32_t channels = 0, rate = 0;
    std::string error;
    ASSERT_TRUE(duplex::ReadWav16(path, speaker, channels, rate, error)) << error;
    std::remove(path);
    EXPECT_EQ(channels, kChannels);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(speaker.size(), size_t(60 * kBlockSamples));
    for (size_t i = 0; i < size_t(55 * kBlockSamples); ++i) ASSERT_EQ(speaker[i], 7) << i;
    // With the callback gone, the microphone is played as read: index 55 must hold microphone
    // block 54, starting at sample 54 * 480 = 25920.
    for (int b = 55; b < 60; ++b) {
        std::vector<int16_t> block(speaker.begin() + b * kBlockSamples, speaker.begin() + (b + 1) * kBlockSamples);
        EXPECT_TRUE(IsMicBlock(block, size_t(b) - 1)) << "block " << b + 1;
    }
    EXPECT_EQ(rec.Size(), 55u);
}

// A failure anywhere in switching on leaves the monitor off with no stream open.
TEST_F(MonitorTest, FailedSwitchOnLeavesNothingOpen) {
    // The table walks through the switch-on step by step. The output is opened first, so its
    // failure leaves one open attempt and the input is not tried; a failed attempt is recorded
    // too. Both failing starts come after two opens.
    enum Kind { Open, Start };
    struct {
        Kind kind;
        oboe::Direction direction;
        size_t opens;
        const char* line;   // "" none
    } cases[] = {
        {Open, oboe::Direction::Output, 1, ""},
        {Open, oboe::Direction::Input, 2, ""},
        {Start, oboe::Direction::Input, 2, "E/OboeAudio: FullDuplexStream::start result:ErrorUnavailable"},
        {Start, oboe::Direction::Output, 2, ""},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << int(c.direction));
        DuplexStandIn::Reset();
        DuplexStandIn::SetClock(duplex::Clock::Deterministic);
        if (c.kind == Open) DuplexStandIn::FailOpen(c.direction, oboe::Result::ErrorUnavailable);
        else DuplexStandIn::FailStart(c.direction, oboe::Result::ErrorUnavailable);
        LogCapture log;
        LiveEffectEngine monitor;
        BlockRecorder rec;
        monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
        EXPECT_FALSE(monitor.setEffectOn(true));
        EXPECT_FALSE(monitor.isEffectOn());
        EXPECT_EQ(DuplexStandIn::LiveStreams(), 0);
        EXPECT_EQ(DuplexStandIn::Opens().size(), c.opens);
        EXPECT_EQ(DuplexStandIn::Pump(1), 0);
        const std::vector<std::string> lines = log.Lines("OboeAudio");
        EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // Once the device works again, so does the monitor.
        DuplexStandIn::FailOpen(c.direction, oboe::Result::OK);
        // Setting OK lifts the injected failure. Both kinds are lifted, whichever of them this
        // case had set.
        DuplexStandIn::FailStart(c.direction, oboe::Result::OK);
        EXPECT_TRUE(monitor.setEffectOn(true));
        EXPECT_EQ(DuplexStandIn::Pump(3), 3);
        // The callback set before the failed switch-on is still in force after it. Exactly 3
        // blocks also means that the failed attempt delivered none.
        EXPECT_EQ(rec.Size(), 3u);
        monitor.SetAudioCallback(nullptr, nullptr);
    }
}

TEST_F(MonitorTest, DisconnectReopensBothStreamsAndSettlesAgain) {
    LiveEffectEngine monitor;
    BlockRecorder rec;
    monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
    ASSERT_TRUE(monitor.setEffectOn(true));
    // Block 60 is still delivered; the disconnect follows it, so the recorder holds 60 blocks
    // before the reopening.
    DuplexStandIn::DisconnectAfter(60);
    ASSERT_EQ(DuplexStandIn::Pump(60), 60);
    // The reopening runs on a thread of its own. Without these two waits the open records could be
    // read, or the next block pumped, halfway through it.
    DuplexStandIn::WaitForErrorThreads();
    ASSERT_TRUE(DuplexStandIn::WaitForStartedOutput(5000));
    EXPECT_TRUE(monitor.isEffectOn());
    const std::vector<duplex::OpenRecord> opens = DuplexStandIn::Opens();
    // Two opens from the switch-on and two from the reopening, the output first again.
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[2].settings.direction, oboe::Direction::Output);
    EXPECT_EQ(opens[3].settings.direction, oboe::Direction::Input);
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 2);

    ASSERT_EQ(DuplexStandIn::Pump(60), 60);
    ASSERT_EQ(rec.Size(), 120u);
    // Indices 60 to 110 are silent once more. Index 111 then holds microphone block 110, whose
    // first sample, number 52800, has wrapped round to the value 20801.
    for (int b = 60; b < 60 + kSettlingBlocks; ++b) EXPECT_TRUE(IsSilent(rec.blocks[size_t(b)])) << b + 1;
    // The microphone went on across the reopening.
    for (int b = 60 + kSettlingBlocks; b < 120; ++b) EXPECT_TRUE(IsMicBlock(rec.blocks[size_t(b)], size_t(b) - 1)) << b + 1;
}

TEST_F(MonitorTest, DisconnectOfAMonitorSwitchedOffMeanwhileReopensNothing) {
    LiveEffectEngine monitor;
    ASSERT_TRUE(monitor.setEffectOn(true));
    ASSERT_EQ(DuplexStandIn::Pump(5), 5);
    // The restart this sets off runs on another thread and may come before or after the
    // switch-off. Either order must end with the monitor off and no stream open, which is why only
    // the end state is checked.
    ASSERT_TRUE(DuplexStandIn::Disconnect());
    ASSERT_TRUE(monitor.setEffectOn(false));
    DuplexStandIn::WaitForErrorThreads();
    EXPECT_FALSE(monitor.isEffectOn());
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 0);
}

// A device that opens the input with more channels than the output: one read must still fit
// the input buffer, which is sized from the output.
TEST_F(MonitorTest, ReadsFitTheInputBufferWhenTheInputHasMoreChannels) {
    // The output is mono, so a buffer sized from it holds 240 samples. A full block of stereo
    // input would be 240 * 2 = 480 samples; the read has to stop at 120 frames.
    oboe::DefaultStreamValues::ChannelCount = 1;
    DuplexStandIn::SetBufferCapacity(240);
    DuplexStandIn::ForceChannelCount(oboe::Direction::Input, 2);
    DuplexStandIn::SetMicrophone(MicSamples(48000 * 2, 2), 2);
    LiveEffectEngine monitor;
    BlockRecorder rec;
    monitor.SetAudioCallback(&BlockRecorder::Callback, &rec);
    ASSERT_TRUE(monitor.setEffectOn(true));
    // Three blocks past settling, so the last one recorded comes from a normal read.
    ASSERT_EQ(DuplexStandIn::Pump(kSettlingBlocks + 3), kSettlingBlocks + 3);
    const std::vector<int16_t>& got = rec.blocks.back();
    ASSERT_EQ(got.size(), 240u);
    for (size_t k = 0; k < 120; ++k) EXPECT_NE(got[k], 0) << k;   // 120 stereo frames, copied as they lie
    for (size_t k = 120; k < 240; ++k) EXPECT_EQ(got[k], 0) << k;
    monitor.SetAudioCallback(nullptr, nullptr);
}

TEST_F(MonitorTest, RemovedCallbackIsNotCalledAgain) {
    LiveEffectEngine monitor;
    BlockRecorder a, b;
    monitor.SetAudioCallback(&BlockRecorder::Callback, &a);
    ASSERT_TRUE(monitor.setEffectOn(true));
    ASSERT_EQ(DuplexStandIn::Pump(3), 3);
    monitor.SetAudioCallback(&BlockRecorder::Callback, &b);
    ASSERT_EQ(DuplexStandIn::Pump(2), 2);
    // The last two of the seven blocks must reach neither recorder. It also lets both recorders be
    // destroyed before the monitor, which is still on at the end of the test.
    monitor.SetAudioCallback(&BlockRecorder::Callback, nullptr);   // a callback without user data is not called
    ASSERT_EQ(DuplexStandIn::Pump(2), 2);
    EXPECT_EQ(a.Size(), 3u);
    EXPECT_EQ(b.Size(), 2u);
}

}  // namespace
