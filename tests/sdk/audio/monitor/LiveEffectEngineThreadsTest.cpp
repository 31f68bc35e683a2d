// The monitor while its audio thread runs flat out: switching, deletion, callback changes and
// disconnects from other threads at the same time. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "MonitorFixture.h"

using duplex::DuplexStandIn;
using namespace monitortest;
using zqktv::LiveEffectEngine;

namespace {

class MonitorThreads : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        DuplexStandIn::SetClock(duplex::Clock::Fast);
    }
    // Waits until the audio thread has run `n` more blocks (or a generous time has passed).
    static void AwaitBlocks(int64_t n) {
        const int64_t target = DuplexStandIn::Blocks() + n;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (DuplexStandIn::Blocks() < target && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }
    // Switches the monitor on and disconnects it, the disconnect held before its restart.
    static bool HoldDisconnectWhileOn(LiveEffectEngine& monitor) {
        if (!monitor.setEffectOn(true)) return false;
        AwaitBlocks(3);
        DuplexStandIn::HoldDisconnects(true);
        return DuplexStandIn::Disconnect() && DuplexStandIn::WaitForHeldDisconnect(10000);
    }
};

// Counts its calls and every call that came with someone else's user data or too late.
struct Tally {
    std::atomic<int> calls{0};
    static std::atomic<int> wrongUser;
    static std::atomic<int> late;
    static std::atomic<bool> closed;   // set once the callback must not run any more
    static int A(short*, int, void* user) { return Count(user, &a); }
    static int B(short*, int, void* user) { return Count(user, &b); }
    static int Count(void* user, Tally* expected) {
        if (user != expected) wrongUser.fetch_add(1);
        if (closed.load()) late.fetch_add(1);
        static_cast<Tally*>(user)->calls.fetch_add(1);
        return 0;
    }
    static Tally a, b;
    static void Clear() {
        a.calls = b.calls = 0;
        wrongUser = late = 0;
        closed = false;
    }
};
std::atomic<int> Tally::wrongUser{0};
std::atomic<int> Tally::late{0};
std::atomic<bool> Tally::closed{false};
Tally Tally::a, Tally::b;

TEST_F(MonitorThreads, DisconnectRacesSwitchOff) {
    Tally::Clear();
    for (int i = 0; i < 100; ++i) {
        LiveEffectEngine monitor;
        monitor.SetAudioCallback(&Tally::A, &Tally::a);
        Tally::closed = false;
        ASSERT_TRUE(monitor.setEffectOn(true));
        AwaitBlocks(1 + i % 7);
        std::thread disconnect([] { DuplexStandIn::Disconnect(); });
        if (i % 2) std::this_thread::yield();
        ASSERT_TRUE(monitor.setEffectOn(false));
        Tally::closed = true;
        disconnect.join();
        DuplexStandIn::WaitForErrorThreads();
        ASSERT_FALSE(monitor.isEffectOn()) << "a restart reopened a monitor switched off, round " << i;
        ASSERT_EQ(DuplexStandIn::LiveStreams(), 0) << i;
    }
    EXPECT_EQ(Tally::late.load(), 0);
    EXPECT_EQ(Tally::wrongUser.load(), 0);
    EXPECT_GT(Tally::a.calls.load(), 0);
}

TEST_F(MonitorThreads, DisconnectRacesDeletion) {
    Tally::Clear();
    for (int i = 0; i < 100; ++i) {
        auto monitor = std::make_unique<LiveEffectEngine>();
        monitor->SetAudioCallback(&Tally::B, &Tally::b);
        ASSERT_TRUE(monitor->setEffectOn(true));
        AwaitBlocks(1 + i % 5);
        std::thread disconnect([] { DuplexStandIn::Disconnect(); });
        if (i % 3 == 0) AwaitBlocks(1);
        // The session's teardown order; every third round the monitor is deleted while on.
        monitor->SetAudioCallback(nullptr, nullptr);
        if (i % 3 != 2) monitor->setEffectOn(false);
        monitor.reset();
        disconnect.join();
        DuplexStandIn::WaitForErrorThreads();
        ASSERT_EQ(DuplexStandIn::LiveStreams(), 0) << "the deleted monitor left streams open, round " << i;
    }
    EXPECT_EQ(Tally::wrongUser.load(), 0);
}

TEST_F(MonitorThreads, CallbackChangesNeverMixUserData) {
    Tally::Clear();
    LiveEffectEngine monitor;
    ASSERT_TRUE(monitor.setEffectOn(true));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); ++i) {
            if (i % 3 == 0) monitor.SetAudioCallback(&Tally::A, &Tally::a);
            else if (i % 3 == 1) monitor.SetAudioCallback(&Tally::B, &Tally::b);
            else monitor.SetAudioCallback(nullptr, nullptr);
        }
    });
    AwaitBlocks(3000);
    stop = true;
    swapper.join();
    monitor.SetAudioCallback(nullptr, nullptr);
    Tally::closed = true;   // removed: it must not run again, even with the streams running
    AwaitBlocks(50);
    EXPECT_TRUE(monitor.setEffectOn(false));
    EXPECT_EQ(Tally::wrongUser.load(), 0);
    EXPECT_EQ(Tally::late.load(), 0);
    EXPECT_GT(Tally::a.calls.load() + Tally::b.calls.load(), 0);
}

// Switched-off or switched-again monitors: a restart that arrives after the switch leaves them
// as the switch left them (off with nothing open, or on with the streams the switch opened).
TEST_F(MonitorThreads, RestartArrivingAfterASwitchChangesNothing) {
    struct {
        bool switchOnAgain;
        size_t opens;
    } cases[] = {{false, 2}, {true, 4}};
    for (auto c : cases) {
        SCOPED_TRACE(c.switchOnAgain);
        DuplexStandIn::Reset();
        DuplexStandIn::SetClock(duplex::Clock::Fast);
        LiveEffectEngine monitor;
        ASSERT_TRUE(HoldDisconnectWhileOn(monitor));
        ASSERT_TRUE(monitor.setEffectOn(false));
        if (c.switchOnAgain) {
            ASSERT_TRUE(monitor.setEffectOn(true));
        }
        DuplexStandIn::HoldDisconnects(false);
        DuplexStandIn::WaitForErrorThreads();
        EXPECT_EQ(monitor.isEffectOn(), c.switchOnAgain);
        EXPECT_EQ(DuplexStandIn::LiveStreams(), c.switchOnAgain ? 2 : 0);
        EXPECT_EQ(DuplexStandIn::Opens().size(), c.opens) << "the restart reopened streams";
        EXPECT_TRUE(monitor.setEffectOn(false));
    }
}

// The deletion waits for a restart under way, which then reopens nothing.
TEST_F(MonitorThreads, DeletionWaitsForTheRestartInFlight) {
    auto monitor = std::make_unique<LiveEffectEngine>();
    ASSERT_TRUE(HoldDisconnectWhileOn(*monitor));
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        monitor.reset();
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted.load()) << "deleted with its restart still to come";
    DuplexStandIn::HoldDisconnects(false);
    deleter.join();
    DuplexStandIn::WaitForErrorThreads();
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 0);
    EXPECT_EQ(DuplexStandIn::Opens().size(), 2u);
}

// Two control threads switch the monitor while a third disconnects it again and again.
TEST_F(MonitorThreads, SwitchingFromTwoThreadsWhileTheDeviceComesAndGoes) {
    Tally::Clear();
    {
        LiveEffectEngine monitor;
        monitor.SetAudioCallback(&Tally::A, &Tally::a);
        std::atomic<bool> stop{false};
        auto switcher = [&](bool first) {
            for (int i = 0; !stop.load(); ++i) {
                monitor.setEffectOn((i % 2 == 0) == first);
                if (i % 5 == 0) monitor.setAudioApi(i % 10 ? oboe::AudioApi::AAudio : oboe::AudioApi::OpenSLES);
                std::this_thread::yield();
            }
        };
        std::thread one(switcher, true), two(switcher, false);
        std::thread device([&] {
            while (!stop.load()) {
                DuplexStandIn::Disconnect();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
        one.join();
        two.join();
        device.join();
        monitor.SetAudioCallback(nullptr, nullptr);
        // Deleted while it may be on, with a restart possibly still on its way.
    }
    DuplexStandIn::WaitForErrorThreads();
    EXPECT_EQ(DuplexStandIn::LiveStreams(), 0);
    EXPECT_EQ(Tally::wrongUser.load(), 0);
}

}  // namespace
