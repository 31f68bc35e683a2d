// With a Java VM loaded, the event thread is attached: delegates can call Java listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "SdkJvm.h"
#include "WsTestKit.h"

using network::WebSocket;
using namespace wstest;

TEST(WebSocketJvm, EventThreadIsAttachedToTheVm) {
    JNIEnv* env = SdkJvmEnv();
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    LoopbackPeer peer;
    RecordingDelegate delegate;
    // Atomics, as the event thread writes them and the test thread reads them.
    std::atomic<bool> attached{false}, calledJava{false}, checked{false};
    delegate.SetOnEvent([&](char kind, WebSocket*) {
        if (kind != 'M') return;
        JNIEnv* eventEnv = zqktv::GetEnv();
        attached = eventEnv != nullptr;
        if (eventEnv) {
            jstring text = eventEnv->NewStringUTF("from the event thread");
            // The text has 21 ASCII characters, each one byte in the UTF-8 form JNI counts.
            calledJava = text && eventEnv->GetStringUTFLength(text) == 21;
            // An attached native thread has no return to Java that would free its local
            // references, so they are released by hand.
            eventEnv->DeleteLocalRef(text);
        }
        // Set last, so that attached and calledJava are final once the test sees it.
        checked = true;
    });
    auto ws = std::make_unique<WebSocket>();
    ASSERT_TRUE(ws->init(&delegate, peer.Url()));
    ASSERT_TRUE(delegate.Wait('O', 1));
    ASSERT_TRUE(peer.Command("text hi"));
    ASSERT_TRUE(Eventually([&] { return checked.load(); }));
    EXPECT_TRUE(attached);
    EXPECT_TRUE(calledJava);
    ws.reset();   // the event thread detaches as it ends
}
