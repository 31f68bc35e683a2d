#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PeerRegistry.h"
#include "SdkJvm.h"

using namespace zqktv;

namespace {

// Distinct peer addresses; the registry never touches what they point at.
struct Peers {
    int a = 0, b = 0, c = 0;
    ~Peers() {
        objRemove(&a);
        objRemove(&b);
        objRemove(&c);
    }
};

TEST(PeerRegistry, EdgeCasesOfPushGetAndRemove) {
    Peers p;
    const int h1 = 0x51a7001, h2 = 0x51a7002;
    EXPECT_EQ(objGet(h1), nullptr);  // nothing filed under it

    // A peer pushed again under another hash keeps only the new node.
    objPush(h1, &p.a);
    objPush(h2, &p.a);
    EXPECT_EQ(objGet(h1), nullptr);
    EXPECT_EQ(objGet(h2), &p.a);

    // One hash, two peers: the newer answers until it is removed.
    objPush(h2, &p.b);
    EXPECT_EQ(objGet(h2), &p.b);
    objRemove(&p.b);
    EXPECT_EQ(objGet(h2), &p.a);

    // Removing a peer never pushed changes nothing.
    objRemove(&p.c);
    EXPECT_EQ(objGet(h2), &p.a);
    objRemove(&p.a);
    EXPECT_EQ(objGet(h2), nullptr);
}

TEST(PeerRegistry, ObjectFormsWithoutAnEnvironmentFindNothing) {
    Peers p;
    objPush(nullptr, nullptr, &p.a);
    EXPECT_EQ(objGet(nullptr, nullptr), nullptr);
    EXPECT_EQ(objHashCode(nullptr, nullptr), 0);
}

class PeerRegistryJvm : public SdkJvmTest {
protected:
    jobject NewHashOf(int hash, bool throwing = false) {
        jclass cls = env->FindClass("jvmtest/HashOf");
        jmethodID ctor = env->GetMethodID(cls, "<init>", "(IZ)V");
        return env->NewObject(cls, ctor, hash, throwing ? JNI_TRUE : JNI_FALSE);
    }
};

TEST_F(PeerRegistryJvm, TwoLiveObjectsSharingAHashKeepTheirOwnPeers) {
    Peers p;
    jobject first = NewHashOf(77);
    jobject second = NewHashOf(77);
    EXPECT_EQ(objHashCode(env, first), 77);

    objPush(env, first, &p.a);
    EXPECT_EQ(objGet(env, second), nullptr);   // filed under its hash, but not for it
    objPush(env, second, &p.b);
    EXPECT_EQ(objGet(env, first), &p.a);
    EXPECT_EQ(objGet(env, second), &p.b);
    EXPECT_EQ(objGet(77), &p.b);               // the hash alone still answers the newest

    objRemove(&p.b);
    EXPECT_EQ(objGet(env, second), nullptr);
    EXPECT_EQ(objGet(env, first), &p.a);
    objRemove(&p.a);
    EXPECT_EQ(objGet(env, first), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(PeerRegistryJvm, AHashOnlyNodeIsNeverServedForAnObject) {
    Peers p;
    jobject obj = NewHashOf(91);
    objPush(91, &p.a);
    EXPECT_EQ(objGet(env, obj), nullptr);
    EXPECT_EQ(objGet(91), &p.a);
}

TEST_F(PeerRegistryJvm, AThrowingHashCodeIsClearedAndTheObjectStillFindsItsPeer) {
    Peers p;
    jobject obj = NewHashOf(5, true);
    EXPECT_EQ(objHashCode(env, obj), 0);
    EXPECT_FALSE(env->ExceptionCheck());
    objPush(env, obj, &p.a);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(objGet(env, obj), &p.a);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(PeerRegistryJvm, APeerReleasedOnAThreadWithoutTheVmIsGone) {
    Peers p;
    jobject obj = NewHashOf(31);
    objPush(env, obj, &p.a);
    std::thread([&] { objRemove(&p.a); }).join();   // e.g. a decoder destroyed on its own thread
    EXPECT_EQ(objGet(env, obj), nullptr);
    objPush(env, obj, &p.b);   // frees the reference the other thread could not
    EXPECT_EQ(objGet(env, obj), &p.b);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(PeerRegistryJvm, ACollectedObjectsNodeServesNoNewObject) {
    Peers p;
    {
        EmbeddedJvm::LocalFrame inner(env);
        objPush(env, NewHashOf(123), &p.a);
    }
    // Encourage the VM to collect the first object; either way the new one is another object.
    jclass system = env->FindClass("java/lang/System");
    env->CallStaticVoidMethod(system, env->GetStaticMethodID(system, "gc", "()V"));
    ASSERT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(objGet(env, NewHashOf(123)), nullptr);
}

// Eight threads file, find and release peers at once, under hashes they share.
TEST(PeerRegistryThreads, EightThreadsCreateFindAndReleasePeers) {
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    std::vector<int> peers(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &peers, &wrong] {
            void* mine = &peers[t];
            const int ownHash = 0x7ead0000 + t;
            for (int i = 0; i < kRounds; ++i) {
                objPush(ownHash, mine);
                if (objGet(ownHash) != mine) wrong++;
                objPush(0x7eadffff, mine);     // a hash every thread uses
                if (objGet(ownHash) != nullptr) wrong++;  // re-pushing moved the node
                objGet(0x7eadffff);
                objRemove(mine);
                if (objGet(ownHash) != nullptr) wrong++;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(objGet(0x7eadffff), nullptr);
}

}  // namespace
