// The player against the Java stand-ins in an embedded VM, with Java callers on several threads
// seeking, pausing, asking the position, replacing the listener, closing, reopening and
// releasing while the play thread writes to the track.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "SdkJvm.h"
#include "player/CKPlayer.h"

using namespace zqktv;

#if defined(__SANITIZE_THREAD__)
// The VM is not instrumented: what its own threads do (and the library calls they make) is
// left out of the ThreadSanitizer's reports; our threads around it are checked. One definition
// serves the whole test program.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libjvm.so\nrace:libjvm.so\n";
}
#endif

namespace {

// A Java caller: attached for its life, detached at its end.
template <class F>
std::thread JavaThread(F body) {
    return std::thread([body] {
        JNIEnv* env = EmbeddedJvm::Env();
        {
            EmbeddedJvm::LocalFrame frame(env);
            body(env);
        }
        EmbeddedJvm::Vm()->DetachCurrentThread();
    });
}

jobject NewEvents(JNIEnv* env) {
    jclass c = env->FindClass("jvmtest/PlayerEvents");
    jobject o = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    env->DeleteLocalRef(c);
    return o;
}

std::string Song(const char* name, int rate, int channels, int seconds) {
    fixtures::WavHeader h;
    h.channels = uint16_t(channels);
    h.rate = uint32_t(rate);
    return fixtures::Write(name, fixtures::WavBytes(h, fixtures::RampSamples(size_t(rate) * channels * seconds)));
}

}  // namespace

TEST(PlayerJvmThreads, SeekPauseCloseAndReleaseWhilePlaying) {
    JNIEnv* env = SdkJvmEnv();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    EmbeddedJvm::LocalFrame frame(env);
    const std::string vocal = Song("player_threads_v.wav", 8000, 1, 30);
    const std::string accp = Song("player_threads_a.wav", 8000, 1, 30);

    for (int round = 0; round < 3; ++round) {
        jobject self = NewEvents(env);  // any object serves as the peer's Java object
        CKPlayer* player = new CKPlayer(self);
        player->SetListener(NewEvents(env));
        ASSERT_EQ(0, round == 1 ? player->Open(vocal.c_str(), accp.c_str(), 0) : player->Open(vocal.c_str(), true));
        std::atomic<bool> done(false);
        std::vector<std::thread> callers;
        callers.push_back(JavaThread([&](JNIEnv*) {
            std::mt19937 random(round);
            while (!done) {
                long t = long(random() % 20000);
                player->Seek(t);
                if (random() % 4 == 0) player->Pause();
                if (random() % 4 == 0) player->Play();
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
            }
        }));
        callers.push_back(JavaThread([&](JNIEnv* e) {
            while (!done) {
                (void)player->GetCurPos();
                (void)player->GetDuration();
                (void)player->GetIsPlaying();
                player->SetListener(NewEvents(e));
                player->SetVolume(0.5f);
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        }));
        callers.push_back(JavaThread([&](JNIEnv*) {
            for (int i = 0; i < 3 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                player->Close();
                player->OpenFrom(vocal.c_str(), 2000);
            }
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        if (round == 2) {
            done = true;
            for (auto& t : callers) t.join();
            delete player;  // release while playing
        } else {
            done = true;
            for (auto& t : callers) t.join();
            player->Close();
            EXPECT_FALSE(player->GetIsPlaying());
            delete player;
        }
    }
}
