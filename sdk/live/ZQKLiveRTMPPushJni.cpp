// Natives of com.tamrel.zqklivesdk.ext.ZQKLiveRTMPPush: one push object for the process.
// The natives may run on different Java threads at once (frames come on the singing session's
// listener thread): each call holds its own reference to the object, so pushStop's deletion
// happens once the last call in progress has returned.
#include <jni.h>

#include <memory>

#include "RtmpPush.h"

using zqklive::CurrentOrNewPush;
using zqklive::CurrentPush;
using zqklive::RtmpPush;
using zqklive::ZQKLiveRTMPPushDelegate;

extern "C" {

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_setDelegate(
    JNIEnv* env, jobject self, jobject delegate) {
    std::shared_ptr<RtmpPush> push = delegate ? CurrentOrNewPush(env, self) : CurrentPush();
    if (!push) return;
    push->setDelegate(delegate ? std::make_shared<ZQKLiveRTMPPushDelegate>(env, delegate) : nullptr);
}

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_initPush(
    JNIEnv* env, jobject self, jstring url, jint sampleRate, jint channels, jint bitRate) {
    std::shared_ptr<RtmpPush> push = CurrentOrNewPush(env, self);
    const char* text = url ? env->GetStringUTFChars(url, nullptr) : nullptr;
    push->init(text, sampleRate, channels, bitRate);
    if (text) env->ReleaseStringUTFChars(url, text);
}

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushAudioData(
    JNIEnv* env, jobject, jbyteArray frame, jint length, jint value) {
    std::shared_ptr<RtmpPush> push = CurrentPush();
    if (!push || !frame || length <= 0 || length > env->GetArrayLength(frame)) return;
    if (!push->Streaming()) return;   // dropped anyway: spare the copy
    jbyte* bytes = env->GetByteArrayElements(frame, nullptr);
    if (!bytes) return;
    push->pushAudioData(reinterpret_cast<const char*>(bytes), length, value);
    env->ReleaseByteArrayElements(frame, bytes, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushStop(JNIEnv*, jobject) {
    std::shared_ptr<RtmpPush> push = zqklive::TakePush();
    if (push) push->pushStop();
    // push goes here, or with the last call still holding it.
}

}  // extern "C"
