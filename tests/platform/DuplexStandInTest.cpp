// The stand-in device itself: what the monitor's tests rely on it to model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DuplexStandIn.h"

using duplex::DuplexStandIn;

namespace {

// Records the callbacks it receives, with the stream's state at each error callback.
struct Events : oboe::AudioStreamCallback {
    // Guards seen, which an error thread may extend while the test polls it. The counters and
    // flags are atomic and need no lock.
    std::mutex lock;
    std::vector<std::string> seen;
    std::atomic<int> blocks{0};
    std::atomic<bool> hold{false}, entered{false};

    oboe::DataCallbackResult onAudioReady(oboe::AudioStream*, void* data, int32_t frames) override {
        static_cast<int16_t*>(data)[0] = int16_t(frames);
        // Set before the wait, while blocks is counted after it. So entered with blocks still at 0
        // means that a callback is in flight.
        entered = true;
        while (hold.load()) std::this_thread::yield();
        blocks.fetch_add(1);
        return oboe::DataCallbackResult::Continue;
    }
    void onErrorBeforeClose(oboe::AudioStream* s, oboe::Result e) override { Note("before", s, e); }
    void onErrorAfterClose(oboe::AudioStream* s, oboe::Result e) override { Note("after", s, e); }
    size_t Seen() {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
    // The state is read at the moment of the callback and stored as text, for example "before
    // ErrorDisconnected state 6". Reading it later would show only the final state.
    void Note(const char* what, oboe::AudioStream* s, oboe::Result e) {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(std::string(what) + " " + oboe::convertToText(e) + " state " +
                       std::to_string(int(s->getState())));
    }
};

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device's state is static and outlives a test, so it is reset on both sides. SetClock
        // has to come after Reset, which takes its settings from the environment, as the last test
        // shows. With the deterministic clock, blocks run when Pump asks for them.
        DuplexStandIn::Reset();
        DuplexStandIn::SetClock(duplex::Clock::Deterministic);
    }
    void TearDown() override { DuplexStandIn::Reset(); }

    static std::shared_ptr<oboe::AudioStream> Open(oboe::Direction d, oboe::AudioStreamCallback* cb, int32_t ch = 1) {
        std::shared_ptr<oboe::AudioStream> s;
        oboe::AudioStreamBuilder b;
        b.setDirection(d).setCallback(cb).setChannelCount(ch).setSampleRate(48000).setFramesPerCallback(4);
        EXPECT_EQ(b.openStream(s), oboe::Result::OK);
        return s;
    }
};

TEST_F(StandInTest, InputCollectsTheMicrophoneOnTheOutputClockAndKeepsTheNewest) {
    std::vector<int16_t> mic(100);
    // Sample i holds i + 1, so a value read back names its position and zero can only mean
    // silence.
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = int16_t(i + 1);
    DuplexStandIn::SetMicrophone(mic, 1);
    DuplexStandIn::SetBufferCapacity(8);   // two blocks of 4 frames
    Events events;
    auto out = Open(oboe::Direction::Output, &events);
    auto in = Open(oboe::Direction::Input, nullptr);
    int16_t buf[32] = {};
    EXPECT_EQ(in->read(buf, 4, 0).error(), oboe::Result::ErrorInvalidState) << "not started";
    ASSERT_EQ(in->requestStart(), oboe::Result::OK);
    ASSERT_EQ(out->requestStart(), oboe::Result::OK);
    ASSERT_EQ(DuplexStandIn::Pump(3), 3);
    EXPECT_EQ(events.blocks.load(), 3);
    auto r = in->read(buf, 32, 0);
    ASSERT_TRUE(bool(r));
    ASSERT_EQ(r.value(), 8);   // blocks 2 and 3; block 1 was dropped when the buffer filled
    // Three blocks bring the samples 1 to 12. The buffer holds 8 of them, so 5 to 12 remain.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 5 + i);
    EXPECT_EQ(in->read(buf, 4, 0).value(), 0);
    // Past its end the microphone is silent.
    ASSERT_EQ(DuplexStandIn::Pump(30), 30);
    // 33 blocks have now taken 132 frames from a recording of 100. The 8 frames kept are the last
    // ones, 125 to 132, and all lie past its end.
    r = in->read(buf, 8, 0);
    ASSERT_EQ(r.value(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(out->close(), oboe::Result::OK);
    EXPECT_EQ(out->close(), oboe::Result::ErrorClosed);
    in->close();
    // Streams count as live until they are closed; the two shared pointers still exist at this
    // point.
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 0);
}

TEST_F(StandInTest, DisconnectDeliversBeforeCloseCloseAfterCloseOnItsOwnThread) {
    Events events;
    auto out = Open(oboe::Direction::Output, &events);
    ASSERT_EQ(out->requestStart(), oboe::Result::OK);
    DuplexStandIn::DisconnectAfter(2);
    // Pump returns the number of blocks that really ran: 2 of the 5 asked for.
    EXPECT_EQ(DuplexStandIn::Pump(5), 2);
    // The error callbacks come from another thread. Waiting for it is what allows seen to be read
    // below without the lock.
    DuplexStandIn::WaitForErrorThreads();
    EXPECT_EQ(events.seen, (std::vector<std::string>{"before ErrorDisconnected state 6",
                                                      "after ErrorDisconnected state 5"}));
    EXPECT_EQ(out->getState(), oboe::StreamState::Closed);
    EXPECT_EQ(out->requestStart(), oboe::Result::ErrorClosed);
    // The first close by the owner still returns OK, although the error thread has already closed
    // the stream. A second close by the owner gives ErrorClosed, as in the test above.
    EXPECT_EQ(out->close(), oboe::Result::OK);
}

TEST_F(StandInTest, StopAndCloseWaitForTheCallbackInFlight) {
    Events events;
    auto out = Open(oboe::Direction::Output, &events);
    ASSERT_EQ(out->requestStart(), oboe::Result::OK);
    // Must be set before the pump thread starts, or the callback could run through before stop is
    // called.
    events.hold = true;
    std::thread pump([] { DuplexStandIn::Pump(1); });
    while (!events.entered.load()) std::this_thread::yield();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // The timeout of 2 s is much longer than the 30 ms checked below, so stop cannot have
        // returned by timing out when that check is made.
        out->stop(2000 * oboe::kNanosPerMillisecond);
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(stopped.load());
    // The hold has to end before the joins, as the pump thread spins in the callback until then.
    // Between starting and joining the threads only EXPECT is used: an ASSERT would return and
    // destroy a joinable std::thread, which ends the process.
    events.hold = false;
    stopper.join();
    pump.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(events.blocks.load(), 1);
    EXPECT_EQ(out->getState(), oboe::StreamState::Stopped);
    EXPECT_EQ(DuplexStandIn::Pump(1), 0);
}

TEST_F(StandInTest, EnvironmentChoosesFailuresAndClock) {
    struct {
        const char* fail;
        bool outputOpens, inputOpens, inputStarts;
        int64_t disconnectAfter;
    } cases[] = {
        {"open-output", false, true, true, 0},
        {"open-input", true, false, true, 0},
        {"start", true, true, false, 0},
        {"disconnect:3", true, true, true, 3},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.fail);
        setenv("KARAOKE_DUPLEX_FAIL", c.fail, 1);
        setenv("KARAOKE_DUPLEX_CLOCK", "fast", 1);
        // Reset reads the two variables, so it has to follow setenv and precede the opening of the
        // streams.
        DuplexStandIn::Reset();
        Events events;
        std::shared_ptr<oboe::AudioStream> out, in;
        oboe::AudioStreamBuilder ob, ib;
        // No direction is set here because oboe's builder defaults to output.
        ob.setCallback(&events);
        ib.setDirection(oboe::Direction::Input);
        EXPECT_EQ(ob.openStream(out) == oboe::Result::OK, c.outputOpens);
        EXPECT_EQ(ib.openStream(in) == oboe::Result::OK, c.inputOpens);
        if (in) {
            EXPECT_EQ(in->requestStart() == oboe::Result::OK, c.inputStarts);
        }
        if (out) {
            ASSERT_EQ(out->requestStart(), oboe::Result::OK);
            ASSERT_TRUE(DuplexStandIn::WaitForStartedOutput(1000));
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Ends after ten blocks or, in the disconnect row, once both error callbacks have been
            // noted. The 10 s limit turns a stalled clock into a failed check instead of a hang.
            while (events.blocks.load() < 10 && (c.disconnectAfter == 0 || events.Seen() < 2) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::yield();   // the fast clock runs without Pump
            DuplexStandIn::WaitForErrorThreads();
            if (c.disconnectAfter) {
                EXPECT_EQ(events.blocks.load(), c.disconnectAfter);
            } else {
                EXPECT_GE(events.blocks.load(), 10);
            }
            out->close();
        }
        if (in) in->close();
    }
    // Removed before TearDown calls Reset, so that later tests do not start with a failure mode or
    // the fast clock.
    unsetenv("KARAOKE_DUPLEX_FAIL");
    unsetenv("KARAOKE_DUPLEX_CLOCK");
}

}  // namespace
