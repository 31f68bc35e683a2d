// Natives of com.tamrel.zqklivesdk.ext.ZQKLiveRTMPPush: one push object for the process.
// The natives may run on different Java threads at once (frames come on the singing session's
// listener thread): each call holds its own reference to the object, so pushStop's deletion
// happens once the last call in progress has returned.
#include <jni.h>

#include <memory>
#include <mutex>

#include "RtmpPush.h"

using zqklive::RtmpPush;
using zqklive::ZQKLiveRTMPPushDelegate;

namespace {

std::mutex g_lock;
std::shared_ptr<RtmpPush> g_push;   // guarded by g_lock

std::shared_ptr<RtmpPush> Current() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_push;
}

std::shared_ptr<RtmpPush> CurrentOrNew(JNIEnv* env, jobject self) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_push) g_push = std::make_shared<RtmpPush>(env, self);
    return g_push;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_setDelegate(
    JNIEnv* env, jobject self, jobject delegate) {
    std::shared_ptr<RtmpPush> push = delegate ? CurrentOrNew(env, self) : Current();
    if (!push) return;
    push->setDelegate(delegate ? std::make_shared<ZQKLiveRTMPPushDelegate>(env, delegate) : nullptr);
}

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_initPush(
    JNIEnv* env, jobject self, jstring url, jint sampleRate, jint channels, jint bitRate) {
    std::shared_ptr<RtmpPush> push = CurrentOrNew(env, self);
    const char* text = url ? env->GetStringUTFChars(url, nullptr) : nullptr;
    push->init(text, sampleRate, channels, bitRate);
    if (text) env->ReleaseStringUTFChars(url, text);
}

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushAudioData(
    JNIEnv* env, jobject, jbyteArray frame, jint length, jint value) {
    std::shared_ptr<RtmpPush> push = Current();
    if (!push || !frame || length <= 0 || length > env->GetArrayLength(frame)) return;
    if (!push->Streaming()) return;   // dropped anyway: spare the copy
    jbyte* bytes = env->GetByteArrayElements(frame, nullptr);
    if (!bytes) return;
    push->pushAudioData(reinterpret_cast<const char*>(bytes), length, value);
    env->ReleaseByteArrayElements(frame, bytes, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushStop(JNIEnv*, jobject) {
    std::shared_ptr<RtmpPush> push;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        push.swap(g_push);
    }
    if (push) push->pushStop();
    // push goes here, or with the last call still holding it.
}

}  // extern "C"
