// The mixer against the Java stand-ins in an embedded VM: the observer replaced, the mix
// stopped, restarted and the mixer deleted while the mix thread reports progress.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "AudioFixtures.h"
#include "SdkJvm.h"
#include "mixer/CWavMixer.h"

using namespace zqktv;

namespace {

// Drives twelve rounds in which the test thread starts a mix while a second thread swaps its
// observer, with either or both of them stopping it. The test's checks cover the return codes and
// the idle state after a stop, not the mixed audio. Observers are created as local references, so
// each thread holds a local frame around them.
jobject NewObserver(JNIEnv* env) {
    jclass c = env->FindClass("jvmtest/MixEvents");
    jobject o = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    env->DeleteLocalRef(c);
    return o;
}

}  // namespace

TEST(MixerJvmThreads, SetObsStopAndReleaseWhileMixing) {
    JNIEnv* env = SdkJvmEnv();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    EmbeddedJvm::LocalFrame frame(env);
    fixtures::WavHeader h;
    h.channels = 1;
    const std::string song = fixtures::Write("mixer_threads.wav", fixtures::WavBytes(h, fixtures::RampSamples(44100 * 5)));
    const std::string out = fixtures::Path("mixer_threads_out.wav");
    std::mt19937 random(3);
    for (int round = 0; round < 12; ++round) {
        CWavMixer* mixer = new CWavMixer(nullptr);
        mixer->SetListener(NewObserver(env));
        ASSERT_EQ(0, mixer->Start(song.c_str(), song.c_str(), out.c_str(), 0.35f, 1.0f, 0.5f, -200, 2, 0.0f));
        // A JNIEnv belongs to one thread, so this thread fetches its own instead of capturing env.
        std::thread other([&] {
            JNIEnv* e = EmbeddedJvm::Env();
            {
                // The inner scope pops this frame before the detach below, while the thread's
                // JNIEnv is still valid.
                EmbeddedJvm::LocalFrame f(e);
                for (int i = 0; i < 20; ++i) {
                    // Passes 0, 5, 10 and 15 clear the listener; the other sixteen install a new
                    // one.
                    mixer->SetListener(i % 5 ? NewObserver(e) : nullptr);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                if (round % 2) mixer->Stop();
            }
            EmbeddedJvm::Vm()->DetachCurrentThread();
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        // Rounds 0, 3, 6 and 9 stop here; in 3 and 9 the other thread calls Stop too, possibly at
        // the same moment.
        if (round % 3 == 0) {
            mixer->Stop();
            EXPECT_FALSE(mixer->IsRunning());
            const int again = mixer->Start(song.c_str(), song.c_str(), out.c_str(), 0, 1, 1, 0, 0, 0);
            EXPECT_TRUE(again == 0 || again == CWavMixer::kBusy) << again;
        }
        // The lambda uses the mixer through a captured reference, so the thread must end before
        // the delete.
        other.join();
        delete mixer;  // what the release thread does: stop, join, free
    }
}
