/*
 * Exercises the manager singleton, its debug log switch and the delegate that reports an init
 * status to Java. The first test follows the switch on one thread. The second starts eight threads
 * together on the singletons and the key table, then checks that switching the log off reaches a
 * thread that is logging. The delegate tests need the embedded VM and read fields of a Java
 * recorder object to see what was called. Debug mode belongs to the shared manager, so both
 * logging tests leave it off.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CKAudio.h"
#include "CZQCryptor.h"
#include "CZQKTVSDKManager.h"
#include "LogCapture.h"
#include "SdkJvm.h"

using namespace zqktv;

namespace {

TEST(CZQKTVSDKManager, ShowLogWritesOnlyInDebugMode) {
    LogCapture log;
    CZQKTVSDKManager::ShowLog("before any manager");   // creates it with debug mode off
    CZQKTVSDKManager* manager = CZQKTVSDKManager::Instance();
    EXPECT_EQ(manager, CZQKTVSDKManager::Instance());
    manager->setDebugMode(false);
    CZQKTVSDKManager::ShowLog("quiet");
    manager->setDebugMode(true);
    EXPECT_TRUE(manager->IsDebugMode());
    // Used as a printf format, the "% o" in this text would be taken as a conversion and read an
    // argument that was not passed.
    CZQKTVSDKManager::ShowLog("100% of the room");   // written as it is, not as a format
    manager->setDebugMode(false);
    CZQKTVSDKManager::ShowLog("quiet again");
    // Compares the whole capture, so it also proves that the three messages sent with debug mode
    // off left no line.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I/ZQKTVSDK: 100% of the room"});
    EXPECT_STREQ(CZQKTVSDKManager::SDKVersion(), "2.3.1");
}

// Eight threads make the singletons and the key table at once; a ninth logs while debug mode
// flips under it.
TEST(SdkSingletonsThreads, FirstUsesFromEightThreadsMakeOneOfEach) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start: each worker writes its own slot and nothing is resized, so
    // these vectors need no lock.
    std::vector<CKAudio*> audios(kThreads);
    std::vector<CZQKTVSDKManager*> managers(kThreads);
    std::vector<std::string> keys(kThreads);
    // Holds the workers back until all eight exist, so that their first calls overlap instead of
    // following the order of creation.
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the workers run. The
        // rest is captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            audios[t] = CKAudio::Inst();
            managers[t] = CZQKTVSDKManager::Instance();
            keys[t].assign(CZQCryptor::Key(7), 16);
            audios[t]->InitLiveBaseUrl("ws://" + std::to_string(t), "rtmp://" + std::to_string(t));
            audios[t]->GetLiveRtmpUrl(t, t, true);
            audios[t]->IsHeadSetOn();
            managers[t]->setDebugMode(t % 2 == 0);
            CZQKTVSDKManager::ShowLog("from a worker");
        });
    }
    LogCapture log;
    go = true;
    // The slots are plain memory, and joining first makes the workers' writes visible to the
    // comparisons below.
    for (auto& th : threads) th.join();
    CZQKTVSDKManager::Instance()->setDebugMode(false);
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(audios[t], audios[0]);
        EXPECT_EQ(managers[t], managers[0]);
        EXPECT_EQ(keys[t], keys[0]);
    }
    const std::string ws = audios[0]->GetLiveWsUrl();
    EXPECT_EQ(ws.compare(0, 5, "ws://"), 0);

    // Debug mode off is seen at once by a logging thread.
    std::atomic<bool> off{false};
    // Starts at -1 so that a final 0 shows that the thread really reached its count.
    std::atomic<int> linesAfterOff{-1};
    CZQKTVSDKManager::Instance()->setDebugMode(true);
    std::thread audio([&] {
        while (!off.load()) CZQKTVSDKManager::ShowLog("audio");
        // Taken after the loop has seen the switch, so lines logged while debug mode was on are
        // left out of the difference.
        const size_t before = log.Lines().size();
        for (int i = 0; i < 100; ++i) CZQKTVSDKManager::ShowLog("audio");
        linesAfterOff = static_cast<int>(log.Lines().size() - before);
    });
    // Leaves the thread some time to log with debug mode on, so that the switch falls into a
    // running stream of calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CZQKTVSDKManager::Instance()->setDebugMode(false);
    // Must follow the call that turns debug mode off: a thread that sees this flag set then also
    // sees the earlier change, and its next 100 calls have to log nothing.
    off = true;
    audio.join();
    EXPECT_EQ(linesAfterOff.load(), 0);
}

class CZQKTVSDKManagerJvm : public SdkJvmTest {
protected:
    // The named field must exist and be an int, since the id is used without a check.
    int IntField(jobject obj, const char* name) {
        jclass cls = env->GetObjectClass(obj);
        return env->GetIntField(obj, env->GetFieldID(cls, name, "I"));
    }
};

TEST_F(CZQKTVSDKManagerJvm, DelegateCallsItsJavaMethodWhenItHasOne) {
    jobject recorder = NewObject("jvmtest/InitStatusRecorder");
    {
        CZQKTVSDKManagerDelegate delegate(recorder);
        delegate.OnZQKTVSDKManagerInitStatus(7);
        EXPECT_EQ(IntField(recorder, "calls"), 1);
        EXPECT_EQ(IntField(recorder, "lastStatus"), 7);

        jclass cls = env->GetObjectClass(recorder);
        // Makes the recorder's method throw from now on. It still counts the call first, which is
        // why calls reaches 2 below.
        env->SetBooleanField(recorder, env->GetFieldID(cls, "failing", "Z"), JNI_TRUE);
        delegate.OnZQKTVSDKManagerInitStatus(8);   // throws in Java: described and cleared
        // An exception left pending would make most further JNI calls on this thread invalid,
        // including the field read on the next line.
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(IntField(recorder, "calls"), 2);
    }
    // An object without the method, and no object at all, call nothing.
    CZQKTVSDKManagerDelegate plain(NewObject("java/lang/Object"));
    plain.OnZQKTVSDKManagerInitStatus(1);
    // Looking up a method that a class lacks leaves a Java error pending, so this shows that it
    // was cleared as well.
    EXPECT_FALSE(env->ExceptionCheck());
    CZQKTVSDKManagerDelegate none(nullptr);
    none.OnZQKTVSDKManagerInitStatus(1);
}

}  // namespace
