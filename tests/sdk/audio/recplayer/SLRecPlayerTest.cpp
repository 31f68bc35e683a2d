// The embedded-audio recorder-player against the platform stand-in (platform/opensles): its
// defaults, the formats it asks for, the loop from microphone through the callback to the
// speaker, flow control of the recorder, failures and the pool of eleven buffers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "recplayer/CSLRecPlayer.h"
#include "SlesStandIn.h"

namespace {

using zqktv::CSLRecPlayer;
namespace sles = slesstandin;

bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Every buffer of the pool is in exactly one list or slot.
#define EXPECT_POOL_WHOLE(player) EXPECT_EQ((player).Pool().Total(), CSLRecPlayer::kPoolBuffers)

// The stand-in's settings for one test, undone afterwards.
class SLRecPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) unsetenv(name);
        setenv("KARAOKE_SLES_CLOCK", "pump", 1);
        sles::ClearRecords();
    }
    void TearDown() override {
        for (const char* name : kNames) unsetenv(name);
    }

    // A stereo ramp microphone of `frames` frames; returns its samples.
    std::vector<int16_t> Microphone(size_t frames, int rate = 44100, uint16_t channels = 2) {
        std::vector<int16_t> samples = fixtures::RampSamples(frames * channels);
        fixtures::WavHeader header;
        header.rate = uint32_t(rate);
        header.channels = channels;
        const std::string path = fixtures::Write(
            "sles_mic_" + std::to_string(getpid()) + ".wav", fixtures::WavBytes(header, samples));
        setenv("KARAOKE_SLES_MIC", path.c_str(), 1);
        return samples;
    }

    // Pump clock: one buffer recorded, passed by the callback thread and played.
    static void PassOneBuffer() {
        const uint64_t played = sles::BuffersPlayed(), recorded = sles::BuffersRecorded();
        sles::PumpRecorder(1);
        ASSERT_TRUE(WaitFor([&] { return sles::BuffersRecorded() == recorded + 1; }));
        ASSERT_TRUE(WaitFor([] { return sles::Queued(false) > 0; }));
        sles::PumpPlayer(1);
        ASSERT_TRUE(WaitFor([&] { return sles::BuffersPlayed() == played + 1; }));
    }

    static constexpr const char* kNames[] = {"KARAOKE_SLES_MIC", "KARAOKE_SLES_SPEAKER", "KARAOKE_SLES_CLOCK",
                                             "KARAOKE_SLES_FAIL"};
};

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

int Negate(char* buffer, int bytes, void*) {
    int16_t* s = reinterpret_cast<int16_t*>(buffer);
    for (int i = 0; i < bytes / 2; ++i) s[i] = int16_t(-s[i]);
    return 0;
}

TEST_F(SLRecPlayer, DefaultsAfterConstruction) {
    CSLRecPlayer p;
    EXPECT_EQ(p.GetSampleRate(), 44100u);
    EXPECT_EQ(p.GetChannels(), 2);
    EXPECT_EQ(p.GetBufferSize(), 960);
    EXPECT_FALSE(p.IsRunning());
    EXPECT_TRUE(p.SupportPhoneMonitor());
    EXPECT_TRUE(p.SupportSystemVolume());
    EXPECT_EQ(p.Pool().free, CSLRecPlayer::kPoolBuffers);
    EXPECT_EQ(sles::Live().Total(), 0);  // no audio object before Open
}

TEST_F(SLRecPlayer, BufferSizeIsCappedAndKeptWhileOpen) {
    CSLRecPlayer p;
    struct {
        int asked, size;
    } cases[] = {{4096, 1536}, {1536, 1536}, {0, 1536}, {-4, 1536}, {500, 500}, {960, 960}, {960, 960}};
    for (auto c : cases) {
        p.SetBufferSize(c.asked);
        EXPECT_EQ(p.GetBufferSize(), c.size) << c.asked;
        EXPECT_EQ(p.Pool().free, CSLRecPlayer::kPoolBuffers);
    }
    ASSERT_EQ(p.Open(false), 0);
    p.SetBufferSize(500);  // the recorder holds a buffer of the pool: refused
    EXPECT_EQ(p.GetBufferSize(), 960);
    EXPECT_POOL_WHOLE(p);
    p.Close();
    p.SetBufferSize(500);
    EXPECT_EQ(p.GetBufferSize(), 500);
}

TEST_F(SLRecPlayer, FormatsAndQueueDepths) {
    struct {
        unsigned rate;
        short channels;
        uint32_t milliHz;
    } cases[] = {{44100, 2, 44100000}, {48000, 2, 48000000}, {7000, 2, 48000000}, {8000, 1, 8000000},
                 {11025, 2, 11025000}, {22050, 1, 22050000}, {192000, 2, 192000000}, {45000, 1, 48000000}};
    for (auto c : cases) {
        CSLRecPlayer p;
        p.SetSampleRate(c.rate);
        p.SetChannels(c.channels);
        ASSERT_EQ(p.Open(false), 0) << c.rate;
        EXPECT_EQ(p.GetSampleRate(), c.rate);  // the stored rate is the caller's
        for (bool recorder : {true, false}) {
            sles::PcmFormat f = sles::LastFormat(recorder);
            EXPECT_EQ(f.milliHz, c.milliHz) << c.rate;
            EXPECT_EQ(f.channels, uint32_t(c.channels));
            EXPECT_EQ(f.bits, 16u);
            EXPECT_EQ(f.container, 16u);
            EXPECT_EQ(f.channelMask, 0u);
            EXPECT_EQ(f.endianness, uint32_t(SL_BYTEORDER_LITTLEENDIAN));
        }
        EXPECT_EQ(sles::LastQueueDepth(true), 2u);
        EXPECT_EQ(sles::LastQueueDepth(false), 10u);
        EXPECT_EQ(sles::Queued(true), 1u);  // primed with one buffer
        p.Close();
        EXPECT_EQ(sles::Live().Total(), 0);
    }
}

// With no callback, or a callback without user data, the speaker plays the microphone as
// recorded; a callback with user data changes every buffer. One buffer in each queue at a time.
TEST_F(SLRecPlayer, LoopPlaysWhatWasRecorded) {
    const int kBuffers = 40;
    int userData = 0;
    struct {
        zqktv::RecPlayerCallback callback;
        void* userData;
        bool changed;
    } cases[] = {{nullptr, nullptr, false}, {Negate, nullptr, false}, {Negate, &userData, true}};
    for (auto c : cases) {
        const std::vector<int16_t> mic = Microphone(kBuffers * 240);
        sles::ClearRecords();
        CSLRecPlayer p;
        p.SetAudioCallback(c.callback, c.userData);
        ASSERT_EQ(p.Open(true), 0);
        for (int i = 0; i < kBuffers; ++i) {
            PassOneBuffer();
            EXPECT_POOL_WHOLE(p);
        }
        const std::vector<int16_t> played = Samples(sles::Played());
        ASSERT_EQ(played.size(), mic.size());
        size_t wrong = 0;
        for (size_t i = 0; i < mic.size(); ++i) wrong += played[i] != (c.changed ? int16_t(-mic[i]) : mic[i]);
        EXPECT_EQ(wrong, 0u) << c.changed;
        EXPECT_EQ(sles::HighWater(true), 1u);
        EXPECT_EQ(sles::HighWater(false), 1u);
        p.Close();
        EXPECT_EQ(p.Pool().free, CSLRecPlayer::kPoolBuffers);
    }
}

// On the device's own clock, microphone file in and speaker file out: the speaker plays the
// microphone whole buffers late (underrun silence comes in whole buffers).
TEST_F(SLRecPlayer, RealTimeSpeakerFileHoldsTheMicrophone) {
    setenv("KARAOKE_SLES_CLOCK", "realtime", 1);
    const std::vector<int16_t> mic = Microphone(44100 / 5);  // 200 ms
    const std::string speaker = fixtures::Path("sles_speaker_" + std::to_string(getpid()) + ".wav");
    setenv("KARAOKE_SLES_SPEAKER", speaker.c_str(), 1);
    {
        CSLRecPlayer p;
        ASSERT_EQ(p.Open(true), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p.Close();
    }
    const std::vector<uint8_t> file = fixtures::Bytes(speaker);
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(uint32_t(file[24] | file[25] << 8 | file[26] << 16 | file[27] << 24), 44100u);
    const std::vector<int16_t> all = Samples(std::vector<uint8_t>(file.begin() + 44, file.end()));
    // Drop the silent buffers (the ramp is never 0): what is left is the microphone, in order.
    const size_t buffer = 480;
    ASSERT_EQ(all.size() % buffer, 0u);
    std::vector<int16_t> sound;
    for (size_t at = 0; at < all.size(); at += buffer) {
        bool silent = true;
        for (size_t i = at; i < at + buffer; ++i) silent = silent && all[i] == 0;
        if (!silent) sound.insert(sound.end(), all.begin() + long(at), all.begin() + long(at + buffer));
    }
    ASSERT_GE(sound.size(), mic.size() - buffer);
    // The microphone's last partial buffer ends in zeros.
    EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + long(std::min(sound.size(), mic.size())), mic.begin()));
}

// The callback thread pauses the recorder when fewer than 2 buffers are free and lets it record
// again once more than 5 are.
TEST_F(SLRecPlayer, SlowCallbackPausesAndResumesTheRecorder) {
    Microphone(100 * 240);
    static std::atomic<int> permits;
    permits = 0;
    int userData = 0;
    auto gated = [](char*, int, void*) -> int {
        while (permits.load() <= 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        --permits;
        return 0;
    };
    auto changes = [](uint32_t state) {
        int n = 0;
        for (auto c : sles::StateChanges()) n += c.recorder && c.state == state;
        return n;
    };
    const auto settle = std::chrono::milliseconds(15);  // several passes of the callback thread
    CSLRecPlayer p;
    struct Ungate {
        ~Ungate() { permits = 1 << 20; }  // a failed check must not leave the callback waiting
    } ungate;
    p.SetAudioCallback(gated, &userData);
    ASSERT_EQ(p.Open(true), 0);
    sles::ClearRecords();
    // The callback holds the first buffer while the recorder fills seven more: two stay free.
    sles::PumpRecorder(1);
    ASSERT_TRUE(WaitFor([&] { return p.Pool().inCallback == 1; }));
    sles::PumpRecorder(7);
    ASSERT_TRUE(WaitFor([&] { return p.Pool().recorded == 7; }));
    EXPECT_EQ(p.Pool().free, 2);
    EXPECT_POOL_WHOLE(p);
    permits = 1;  // one buffer passes with two free: recording goes on
    ASSERT_TRUE(WaitFor([&] { return p.Pool().recorded == 6 && p.Pool().inCallback == 1; }));
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(changes(SL_RECORDSTATE_PAUSED), 0);
    sles::PumpRecorder(1);  // one free
    ASSERT_TRUE(WaitFor([&] { return p.Pool().free == 1; }));
    permits = 1;
    ASSERT_TRUE(WaitFor([&] { return changes(SL_RECORDSTATE_PAUSED) == 1; }));
    EXPECT_POOL_WHOLE(p);
    // Everything recorded passes; each buffer played comes back free. Recording resumes at the
    // sixth free buffer, after the fifth buffer played.
    permits = 1000;
    ASSERT_TRUE(WaitFor([&] { return p.Pool().recorded == 0 && p.Pool().inCallback == 0; }));
    for (int k = 1; k <= 8; ++k) {
        ASSERT_TRUE(WaitFor([] { return sles::Queued(false) > 0; }));
        sles::PumpPlayer(1);
        ASSERT_TRUE(WaitFor([&] { return sles::BuffersPlayed() == uint64_t(k); }));
        std::this_thread::sleep_for(settle);
        EXPECT_EQ(changes(SL_RECORDSTATE_RECORDING), k >= 5 ? 1 : 0) << k << " played";
        EXPECT_POOL_WHOLE(p);
    }
    EXPECT_EQ(changes(SL_RECORDSTATE_PAUSED), 1);
    p.Close();
    EXPECT_EQ(p.Pool().free, CSLRecPlayer::kPoolBuffers);
}

TEST_F(SLRecPlayer, RunningAfterTheFirstBufferPassed) {
    CSLRecPlayer p;
    ASSERT_EQ(p.Open(true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(p.IsRunning());  // nothing recorded yet
    sles::PumpRecorder(1);
    EXPECT_TRUE(WaitFor([&] { return p.IsRunning(); }));
    p.Close();
    EXPECT_FALSE(p.IsRunning());
}

TEST_F(SLRecPlayer, StartAndStopStates) {
    CSLRecPlayer p;
    ASSERT_EQ(p.Open(false), 0);
    EXPECT_TRUE(sles::StateChanges().empty());
    EXPECT_EQ(p.Start(), 0);
    EXPECT_EQ(p.Stop(), 0);
    const auto c = sles::StateChanges();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_TRUE(!c[0].recorder && c[0].state == SL_PLAYSTATE_PLAYING);
    EXPECT_TRUE(c[1].recorder && c[1].state == SL_RECORDSTATE_RECORDING);
    EXPECT_TRUE(c[2].recorder && c[2].state == SL_RECORDSTATE_PAUSED);
    EXPECT_TRUE(!c[3].recorder && c[3].state == SL_PLAYSTATE_PAUSED);
    sles::ClearRecords();
    p.Close();
    const auto s = sles::StateChanges();  // the player stops first, then the recorder
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(!s[0].recorder && s[0].state == SL_PLAYSTATE_STOPPED);
    EXPECT_TRUE(s[1].recorder && s[1].state == SL_RECORDSTATE_STOPPED);
}

TEST_F(SLRecPlayer, FailuresLeaveNothingAfterClose) {
    struct {
        const char* fail;
        int result, resultWithoutStart;
    } cases[] = {{"engine", 1, 1},   {"output-mix", 1, 1}, {"recorder", 2, 2},    {"player", 3, 3},
                 {"enqueue", 4, 4},  {"play-state", 5, 0}, {"record-state", 6, 0}};
    for (auto c : cases) {
        setenv("KARAOKE_SLES_FAIL", c.fail, 1);
        for (bool start : {true, false}) {
            CSLRecPlayer p;
            EXPECT_EQ(p.Open(start), start ? c.result : c.resultWithoutStart) << c.fail;
            EXPECT_GT(sles::Live().Total(), 0) << c.fail;  // left for Close
            EXPECT_POOL_WHOLE(p);
            EXPECT_EQ(p.Close(), 0);
            EXPECT_EQ(sles::Live().Total(), 0) << c.fail;
            EXPECT_EQ(p.Pool().free, CSLRecPlayer::kPoolBuffers) << c.fail;
        }
    }
}

// A second Open replaces the audio objects; the pool stays whole.
TEST_F(SLRecPlayer, ReopenReplacesTheAudioObjects) {
    Microphone(50 * 240);
    CSLRecPlayer p;
    ASSERT_EQ(p.Open(true), 0);
    PassOneBuffer();
    ASSERT_EQ(p.Open(true), 0);
    const sles::LiveObjects live = sles::Live();
    EXPECT_EQ(live.engines + live.mixes + live.recorders + live.players, 4);
    EXPECT_POOL_WHOLE(p);
    PassOneBuffer();
    EXPECT_POOL_WHOLE(p);
    p.Close();
    EXPECT_EQ(sles::Live().Total(), 0);
}

// Close waits for a user callback in flight; none runs after Close, and its buffer is back.
TEST_F(SLRecPlayer, CloseWaitsForTheCallbackAndTakesItsBufferBack) {
    Microphone(50 * 240);
    static std::atomic<bool> release;
    static std::atomic<int> calls;
    release = false;
    calls = 0;
    int userData = 0;
    auto blocking = [](char*, int, void*) -> int {
        ++calls;
        while (!release) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return 0;
    };
    CSLRecPlayer p;
    struct Unblock {
        ~Unblock() { release = true; }
    } unblock;
    p.SetAudioCallback(blocking, &userData);
    ASSERT_EQ(p.Open(true), 0);
    sles::PumpRecorder(1);
    ASSERT_TRUE(WaitFor([&] { return p.Pool().inCallback == 1; }));
    sles::PumpRecorder(3);
    auto closing = std::async(std::launch::async, [&] { return p.Close(); });
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release = true;
    EXPECT_EQ(closing.get(), 0);
    const int after = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, after);
    const CSLRecPlayer::PoolCounts pool = p.Pool();
    EXPECT_EQ(pool.free, CSLRecPlayer::kPoolBuffers);
    EXPECT_EQ(pool.inCallback, 0);
    EXPECT_EQ(sles::Live().Total(), 0);
    EXPECT_FALSE(p.IsRunning());
    // An instance serves one cycle: a later Open builds the path but nothing passes the loop.
    ASSERT_EQ(p.Open(true), 0);
    sles::PumpRecorder(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls, after);
    EXPECT_POOL_WHOLE(p);
    p.Close();
}

// 44.1 kHz stereo on the device's clock with a callback taking 1 ms: the recorder never pauses.
TEST_F(SLRecPlayer, OneMillisecondCallbackKeepsUp) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A real-time pace check: the sanitizers' slowdown on a loaded machine says nothing of it.
    GTEST_SKIP() << "real-time pace is not measured under the sanitizers";
#endif
    setenv("KARAOKE_SLES_CLOCK", "realtime", 1);
    int userData = 0;
    auto slow = [](char*, int, void*) -> int {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    CSLRecPlayer p;
    p.SetAudioCallback(slow, &userData);
    ASSERT_EQ(p.Open(true), 0);
    sles::ClearRecords();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(sles::StateChanges().empty());
    EXPECT_GT(sles::BuffersPlayed(), 200u);  // 276 buffers in 1.5 s
    p.Close();
}

TEST_F(SLRecPlayer, HelperHandsOutOneInstance) {
    zqktv::IRecPlayer* a = zqktv::IRecPlayerHelper::Inst();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zqktv::IRecPlayerHelper::Inst(), a);
    a->SetSampleRate(16000);
    zqktv::IRecPlayerHelper::ReleaseInst();
    EXPECT_EQ(zqktv::IRecPlayerHelper::mInst, nullptr);
    zqktv::IRecPlayer* b = zqktv::IRecPlayerHelper::Inst();
    EXPECT_EQ(b->GetSampleRate(), 44100u);  // a fresh one
    zqktv::IRecPlayerHelper::ReleaseInst();
}

TEST(AudioBufferList, NodesAndCounts) {
    zqktv::AudioBuffer_tag* list = nullptr;
    EXPECT_EQ(CSLRecPlayer::BufQueueSize(list), 0);
    for (int i = 0; i < 3; ++i) {
        zqktv::AudioBuffer_tag* n = zqktv::newAudioBuf(16);
        EXPECT_EQ(n->next, nullptr);
        n->data[15] = char(i);
        n->next = list;
        list = n;
    }
    EXPECT_EQ(CSLRecPlayer::BufQueueSize(list), 3);
    zqktv::freeAudiobuf(list);  // ASan checks the whole list goes
}

// ---- thread stress (ThreadSanitizer) ----

class CSLRecPlayerThreads : public SLRecPlayer {};

int Touch(char* buffer, int bytes, void*) {
    for (int i = 0; i < bytes; ++i) buffer[i] = char(buffer[i] ^ 0x5a);
    return 0;
}

// Open, start, stop, reopen and close while the device threads and the callback thread run.
TEST_F(CSLRecPlayerThreads, OpenStartStopCloseWhileCallbacksRun) {
    setenv("KARAOKE_SLES_CLOCK", "fast", 1);
    Microphone(2000);
    int userData = 0;
    for (int round = 0; round < 30; ++round) {
        CSLRecPlayer p;
        p.SetAudioCallback(Touch, &userData);
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                (void)p.IsRunning();
                EXPECT_POOL_WHOLE(p);
                std::this_thread::yield();
            }
        });
        ASSERT_EQ(p.Open(true), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 7)));
        p.Stop();
        p.Start();
        if (round % 3 == 0) {
            ASSERT_EQ(p.Open(true), 0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 5)));
        if (round % 2) p.Close();  // else the destructor closes
        done = true;
        watcher.join();
    }
    EXPECT_EQ(sles::Live().Total(), 0);
}

// Setters and the callback changing while the loop runs.
TEST_F(CSLRecPlayerThreads, CallbackChangesWhileRunning) {
    setenv("KARAOKE_SLES_CLOCK", "fast", 1);
    int userData = 0;
    CSLRecPlayer p;
    ASSERT_EQ(p.Open(true), 0);
    std::thread changer([&] {
        for (int i = 0; i < 200; ++i) {
            p.SetAudioCallback(i % 2 ? Touch : nullptr, &userData);
            p.SetBufferSize(512);  // refused while open
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    changer.join();
    EXPECT_EQ(p.GetBufferSize(), 960);
    p.Close();
    EXPECT_EQ(p.Pool().free, CSLRecPlayer::kPoolBuffers);
}

}  // namespace
