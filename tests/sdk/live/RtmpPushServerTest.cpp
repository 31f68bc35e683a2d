// The push against a real RTMP server on loopback (nginx with its RTMP module), without a VM:
// failures and their reports, frames before the stream, stops during a connect, and a server
// that dies mid-stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "RtmpPush.h"
#include "RtmpTestKit.h"

using namespace rtmptest;
using zqklive::RtmpPush;

// Meant for the top of a test body: a skip or a failed assertion returns from the enclosing
// function, and nginx must stay in scope for the rest of the test. It therefore can't be wrapped
// in a block of its own.
#define NEED_NGINX()                                                              \
    if (!NginxPresent()) GTEST_SKIP() << "nginx with its RTMP module is missing"; \
    Nginx nginx;                                                                  \
    ASSERT_TRUE(nginx.Running()) << ReadFile(nginx.Dir() + "/error.log")

namespace {

// A push made without a VM, with its reports collected in C++. Kinds() spells them in order of
// arrival: S for success, F for failure, D for disconnection. The texts that came with failures
// are in Texts().
struct Attempt {
    std::unique_ptr<RtmpPush> push{new RtmpPush(nullptr, nullptr)};
    std::shared_ptr<Reports> reports{std::make_shared<Reports>()};
    Attempt() { push->setDelegate(reports); }
};

}  // namespace

TEST(RtmpPushServer, FailedConnectionsReportTheirTextThenDisconnectionOnThePushThread) {
    NEED_NGINX();
    const std::string refused = "rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/s";
    // Pads the stream name so that the whole address has exactly 512 characters: if Url("") took
    // 30, the name would be 482 long.
    const std::string longUrl = nginx.Url(std::string(512 - nginx.Url("").size(), 'x'));
    ASSERT_EQ(longUrl.size(), 512u);
    struct {
        const char* what;
        const char* url;
        const char* text;
    } cases[] = {
        {"refused port", refused.c_str(), "can not connect the url"},
        {"null address", nullptr, "can not connect the url"},
        {"512 characters", longUrl.c_str(), "can not connect the url"},
        {"not an address", "http://127.0.0.1/", "can not connect the url"},
        {"unknown application", nullptr, "can not connect the stream of service"},
    };
    const std::string noApp = nginx.Url("s", "nosuchapp");
    // Fills the fifth row, whose address is made after the table. The index must follow if rows
    // are added or moved, and noApp has to outlive the loop because the row holds only its
    // pointer.
    cases[4].url = noApp.c_str();
    for (auto& c : cases) {
        // The capture and the attempt are new for each case, so exactly one log line and two
        // reports are expected each time.
        LogCapture log;
        Attempt a;
        a.push->init(c.url, 44100, 2, 32000);
        ASSERT_TRUE(a.reports->Wait('D')) << c.what;
        EXPECT_EQ(a.reports->Kinds(), "FD") << c.what;
        EXPECT_EQ(a.reports->Texts()[0], c.text) << c.what;
        const auto threads = a.reports->Threads();
        EXPECT_EQ(threads[0], threads[1]) << c.what;
        EXPECT_NE(threads[0], std::this_thread::get_id()) << c.what;
        EXPECT_EQ(log.Lines("rtmplib"), std::vector<std::string>{std::string("E/rtmplib: ") + c.text})
            << c.what;
        // Read as soon as D has arrived, so the push must already be idle when it reports the
        // disconnection.
        EXPECT_EQ(a.push->State(), RtmpPush::kIdle);
        a.push->pushStop();
    }
}

TEST(RtmpPushServer, AFailedConnectionLeavesItIdleAndTheNextInitConnects) {
    NEED_NGINX();
    Attempt a;
    a.push->init(nginx.Url("s", "nosuchapp").c_str(), 44100, 2, 32000);
    ASSERT_TRUE(a.reports->Wait('D'));
    // The same object connects again without a pushStop in between, so a failed connection must
    // leave nothing that blocks the next init.
    a.push->init(nginx.Url("again").c_str(), 44100, 2, 32000);
    ASSERT_TRUE(a.reports->Wait('S'));
    EXPECT_EQ(a.reports->Kinds(), "FDS");
    EXPECT_TRUE(a.push->Streaming());
    a.push->pushStop();
    // Read without a wait: pushStop must not return before the disconnection has been reported.
    EXPECT_EQ(a.reports->Kinds(), "FDSD");
}

TEST(RtmpPushServer, AConnectionKeepsItsAddressAndANewOneServesTheNextConnection) {
    NEED_NGINX();
    HoldingProxy proxy(nginx.Port(), 500);
    Attempt a;
    a.push->init(("rtmp://127.0.0.1:" + std::to_string(proxy.Port()) + "/live/first").c_str(), 44100,
                 2, 32000);
    // Once the proxy has accepted, the first connect is under way, so the next init falls into the
    // middle of it.
    ASSERT_TRUE(Eventually([&] { return proxy.Accepted(); }));
    a.push->init(nginx.Url("second").c_str(), 48000, 2, 32000);   // while connecting
    ASSERT_TRUE(a.reports->Wait('S'));
    const std::string frame(50, '\x07');
    a.push->pushAudioData(frame.data(), 50, 0);
    // An empty queue only tells that the frame was taken out. The pause after it leaves time for
    // the frame to be sent before the stop.
    ASSERT_TRUE(Eventually([&] { return a.push->Queued() == 0; }));
    std::this_thread::sleep_for(milliseconds(100));
    a.push->pushStop();
    EXPECT_EQ(a.reports->Kinds(), "SD");
    // The connection published the address it was started with, with the numbers of the
    // later call; the later address waits for the next connection.
    auto first = ReadFlv(ReadFile(nginx.Recording("first")));
    ASSERT_FALSE(first.empty());
    // 11 90 holds rate index 3, which is 48000, the rate of the second init, although the
    // recording has the name given in the first.
    EXPECT_EQ(Hex(first[0].body, 8), "AF 00 11 90");
    EXPECT_TRUE(ReadFile(nginx.Recording("second")).empty());
    a.push->init(nullptr, 48000, 2, 32000);   // not kept: the stored address is gone too
    // Counts four reports, because a D from the first connection is already in the list.
    ASSERT_TRUE(Eventually([&] { return a.reports->Kinds().size() == 4; }));
    EXPECT_EQ(a.reports->Kinds(), "SDFD");
}

TEST(RtmpPushServer, OnlyFramesOfTheStreamAreRecordedAfterOneSequenceHeader) {
    NEED_NGINX();
    Attempt a;
    // The early bytes differ from those of the later frame, so an early frame that got through
    // would show up in the comparison as well as in the count.
    const std::string early(100, '\x11');
    a.push->pushAudioData(early.data(), 100, 0);   // no push thread yet
    a.push->init(nginx.Url().c_str(), 44100, 2, 32000);
    a.push->pushAudioData(early.data(), 100, 0);   // connecting
    ASSERT_TRUE(a.reports->Wait('S'));
    std::string frame(300, '\0');
    // The bytes run through 0 to 255 and start over, so the frame contains zeros and would be cut
    // short if it were handled as text.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i);
    for (int i = 0; i < 3; ++i) a.push->pushAudioData(frame.data(), 300, 0);
    ASSERT_TRUE(Eventually([&] { return a.push->Queued() == 0; }));
    std::this_thread::sleep_for(milliseconds(200));
    a.push->pushStop();
    nginx.Stop();
    // nginx writes the stream's sequence header itself before it records the stream's tags.
    const auto tags = ReadFlv(ReadFile(nginx.Recording()));
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(Hex(tags[0].body, 8), "AF 00 12 10");
    std::vector<std::string> frames;
    // A tag that isn't a raw frame has to be the sequence header, so neither metadata nor an odd
    // tag may pass as audio.
    for (const auto& t : tags)
        if (t.body.size() > 1 && t.body[1] == 1) frames.push_back(t.body);
        else EXPECT_EQ(Hex(t.body, 8), "AF 00 12 10");
    ASSERT_EQ(frames.size(), 3u);
    for (const std::string& body : frames) {
        EXPECT_EQ(body.size(), 302u);
        EXPECT_EQ(Hex(body, 2), "AF 01");
        EXPECT_EQ(body.substr(2), frame);
    }
}

TEST(RtmpPushServer, AStopDuringAConnectReturnsOnceTheConnectEnds) {
    NEED_NGINX();
    HoldingProxy proxy(nginx.Port(), 1500);
    Attempt a;
    // The clock starts before init, so the 300 ms pause counts too. The lower bound shows that
    // pushStop waited for the held connect instead of giving up on it.
    const auto start = Clock::now();
    a.push->init(("rtmp://127.0.0.1:" + std::to_string(proxy.Port()) + "/live/held").c_str(), 44100,
                 2, 32000);
    ASSERT_TRUE(Eventually([&] { return proxy.Accepted(); }));
    std::this_thread::sleep_for(milliseconds(300));
    a.push->pushStop();
    const auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(1400));
    EXPECT_LT(took, milliseconds(9000));
    // A failure may or may not come before the disconnection here, so only the last report is
    // fixed. A success must not appear, even if the held connect gets through after the stop.
    EXPECT_EQ(a.reports->Kinds().back(), 'D');
    EXPECT_EQ(a.reports->Kinds().find('S'), std::string::npos);
    EXPECT_FALSE(a.push->Streaming());
}

TEST(RtmpPushServer, AStopAgainstAPeerThatNeverAnswersReturnsWithinTheLinkTimeOut) {
    // No server stands behind this peer, so the test needs no nginx. The connect can end only by
    // giving up, which must be reported as a failure within the limit below.
    HoldingProxy silent(0, 0);
    Attempt a;
    const auto start = Clock::now();
    a.push->init(("rtmp://127.0.0.1:" + std::to_string(silent.Port()) + "/live/x").c_str(), 44100,
                 2, 32000);
    ASSERT_TRUE(Eventually([&] { return silent.Accepted(); }));
    a.push->pushStop();
    EXPECT_LT(Clock::now() - start, milliseconds(13000));
    EXPECT_EQ(a.reports->Kinds(), "FD");
    EXPECT_EQ(a.reports->Texts()[0], "can not connect the url");
}

TEST(RtmpPushServer, AServerKilledMidStreamIsSurvivedAndTheStopStillReturns) {
    NEED_NGINX();
    Attempt a;
    a.push->init(nginx.Url().c_str(), 44100, 2, 32000);
    ASSERT_TRUE(a.reports->Wait('S'));
    const auto frames = ToneFrames(44100, 2, 1.5);
    // Checked before the thread is started: a failed assertion returns from the test, and
    // destroying a thread that was not joined ends the process.
    ASSERT_FALSE(frames.empty());
    std::thread killer([&] {
        // The server dies 300 ms into a tone of 1.5 seconds, so most of the frames are pushed
        // after its death. A write to a closed socket can raise SIGPIPE, which by default ends the
        // process, so reaching the last check is part of the test.
        std::this_thread::sleep_for(milliseconds(300));
        nginx.Stop(true);
    });
    PushInRealTime(*a.push, frames, 44100);   // keeps writing to the dead socket
    killer.join();
    a.push->pushStop();
    // The broken link brings no failure report, only the disconnection at the end.
    EXPECT_EQ(a.reports->Kinds(), "SD");
}
