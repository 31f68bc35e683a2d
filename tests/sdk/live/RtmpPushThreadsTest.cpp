// Stops, restarts and deletions of the push while other threads feed frames and swap delegates.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RtmpPush.h"
#include "RtmpTestKit.h"

using namespace rtmptest;
using namespace zqklive;

TEST(RtmpPushThreads, StopWhileFramesAreFed) {
    if (!NginxPresent()) GTEST_SKIP() << "nginx with its RTMP module is missing";
    Nginx nginx;
    ASSERT_TRUE(nginx.Running());
    const std::string frame(200, '\x21');
    int streamed = 0;
    for (int round = 0; round < 200; ++round) {
        auto push = std::make_unique<RtmpPush>(nullptr, nullptr);
        auto reports = std::make_shared<Reports>();
        push->setDelegate(reports);
        push->init(nginx.Url("s" + std::to_string(round % 4)).c_str(), 44100, 2, 32000);
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            for (int i = 0; feeding && i < 100000; ++i) {
                push->pushAudioData(frame.data(), static_cast<int>(frame.size()), 0);
                if (i % 8 == 0) std::this_thread::yield();
            }
        });
        // Stops land before, during and after the connection.
        if (round % 3 != 0) Eventually([&] { return push->Streaming(); }, milliseconds(2000));
        if (round % 3 == 2) std::this_thread::sleep_for(milliseconds(2));
        push->pushStop();
        streamed += reports->Kinds().find('S') != std::string::npos;
        EXPECT_EQ(reports->Kinds().back(), 'D') << round;
        feeding = false;
        feeder.join();
    }
    EXPECT_GT(streamed, 100);
}

TEST(RtmpPushThreads, ProcessObjectDeletedWhileOtherThreadsUseIt) {
    if (!NginxPresent()) GTEST_SKIP() << "nginx with its RTMP module is missing";
    Nginx nginx;
    ASSERT_TRUE(nginx.Running());
    const std::string refused = "rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/s";
    const std::string frame(100, '\x05');
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Frames, as the session's listener thread sends them.
    threads.emplace_back([&] {
        for (int i = 0; !done && i < 2000000; ++i)
            if (auto p = CurrentPush()) p->pushAudioData(frame.data(), 100, 0);
    });
    // Delegates replaced while the push thread reports.
    threads.emplace_back([&] {
        for (int i = 0; !done && i < 200000; ++i) {
            if (auto p = CurrentPush()) p->setDelegate(std::make_shared<Reports>());
            std::this_thread::yield();
        }
    });
    // Starts, to the server (a stream name of its own each time, as a name can have one
    // publisher) and to a refused port.
    threads.emplace_back([&] {
        for (int i = 0; !done && i < 200000; ++i) {
            const std::string url = i % 2 ? nginx.Url("s" + std::to_string(i)) : refused;
            CurrentOrNewPush(nullptr, nullptr)->init(url.c_str(), 44100, 2, 32000);
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    // Stops that delete the object.
    for (int round = 0; round < 200; ++round) {
        std::this_thread::sleep_for(milliseconds(3));
        if (auto p = TakePush()) p->pushStop();
    }
    done = true;
    for (auto& t : threads) t.join();
    if (auto p = TakePush()) p->pushStop();
    EXPECT_FALSE(CurrentPush());
}
