/*
 * Turns room events into calls on the app's Java delegate, with an enum value choosing the method
 * from the constructor's table. The methods that carry data build a local Java array or string for
 * the call and delete it afterwards, since a native thread does not free local references by
 * itself.
 */
#include "ZQKLiveSDKManagerDelegate.h"

#include <string.h>

#include "JniArrays.h"

// The entries stand in the order of the header's enum, so adding or moving one here needs the same
// change there.
ZQKLiveSDKManagerDelegate::ZQKLiveSDKManagerDelegate(jobject delegate)
    : ZQKLiveJavaDelegate(delegate,
                          {{"kliveSDKRoomEnterSuccess", "()V"},
                           {"kliveSDKRoomDisConnected", "()V"},
                           {"kliveSDKRoomOnRecvMsg", "([BLcom/tamrel/zqklivesdk/IZQKLiveQueueUser;)V"},
                           {"kliveSDKRoomError", "(ILjava/lang/String;)V"}}) {}

void ZQKLiveSDKManagerDelegate::OnEnterSuccess() { CallVoid(kEnterSuccess); }

void ZQKLiveSDKManagerDelegate::OnDisConnected() { CallVoid(kDisConnected); }

void ZQKLiveSDKManagerDelegate::OnRecvMsg(const char* msg, int length, jobject sender) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !Has(kRecvMsg)) return;
    jbyteArray bytes = zqktv::NewByteArrayOf(env, msg, length);
    if (!bytes) {
        // A failed allocation can leave an exception pending, which must be cleared before further
        // JNI calls; the message is dropped.
        zqklive::ClearJavaException(env);
        return;
    }
    CallVoid(kRecvMsg, bytes, sender);
    env->DeleteLocalRef(bytes);
}

void ZQKLiveSDKManagerDelegate::OnError(int32_t code, const char* text) {
    OnError(code, text, text ? static_cast<int>(strlen(text)) : 0);
}

void ZQKLiveSDKManagerDelegate::OnError(int32_t code, const char* text, int length) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !Has(kError)) return;
    // A length of zero or less gives an empty string, while a null text stays null.
    jstring s = text ? zqklive::NewJavaString(env, text, length > 0 ? static_cast<size_t>(length) : 0)
                     : nullptr;
    CallVoid(kError, static_cast<jint>(code), s);
    if (s) env->DeleteLocalRef(s);
}
