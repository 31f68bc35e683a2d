// Native methods of com.tamrel.zqklivesdk.ZQKLiveSDKManager and ZQKLiveSDKUserManager, and the
// heartbeat threshold of ZQKLiveSDKSongManager: argument conversion and a use of the room
// manager (nothing happens without one, except where a method makes it).
#include <jni.h>

#include <vector>

#include "CKAudio.h"
#include "JniArrays.h"
#include "ZQKLiveSDKManager.h"

using Room = ZQKLiveSDKManager;

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKManager_initSDK(JNIEnv*, jobject self) {
    Room::CreateInstance(self);
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKManager_initRoom(JNIEnv*, jobject, jint roomId,
                                                                                       jint userId) {
    Room::Use room;
    if (!room) return;
    // The local string keeps the characters behind c_str() valid for the whole EnterRoom call.
    const std::string base = zqktv::CKAudio::Inst()->GetLiveWsUrl();
    room->EnterRoom(base.c_str(), 30.0f, roomId, userId, nullptr, 0);
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKManager_releaseRoom(JNIEnv*, jobject) {
    Room::ReleaseInstance();
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKManager_setRoomDelegate(JNIEnv*, jobject self,
                                                                                              jobject delegate) {
    {
        // The inner block ends this use before CreateInstance runs below, so no use is held while
        // a room manager is being made.
        Room::Use room;
        if (room) {
            room->SetDelegate(delegate);
            return;
        }
    }
    // Clearing the delegate needs no room manager, so null makes none. Any other delegate makes
    // one, which lets the app set it before calling initSDK.
    if (!delegate) return;
    Room::CreateInstance(self);
    Room::Use room;
    // Tested again because another thread may call releaseRoom between the creation and this use.
    if (room) room->SetDelegate(delegate);
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKManager_sendBinaryMessage(JNIEnv* env, jobject,
                                                                                                jbyteArray message,
                                                                                                jintArray recipients) {
    Room::Use room;
    // The connection check comes first, so it runs even for a call whose message is null.
    if (!room || !room->CheckCanSendPackage()) return;
    if (!message) return;
    // The message is copied into native memory, so SendMsg works without a pinned Java array and
    // there is nothing to release.
    const std::vector<char> bytes = zqktv::BytesOf(env, message);
    std::vector<int32_t> ids;
    if (recipients) {
        ids.resize(static_cast<size_t>(env->GetArrayLength(recipients)));
        if (!ids.empty()) {
            // jint and int32_t are both 32 bits wide, so the elements can be copied straight into
            // the vector. A null or empty recipients array skips this and reaches SendMsg with a
            // count of 0.
            env->GetIntArrayRegion(recipients, 0, static_cast<jsize>(ids.size()), reinterpret_cast<jint*>(ids.data()));
        }
    }
    // Lengths beyond the frame's 16-bit fields make no frame, so nothing is queued.
    room->SendMsg(bytes.data(), static_cast<int>(bytes.size()), ids.data(), static_cast<int>(ids.size()));
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKUserManager_setDelegate(JNIEnv*, jobject,
                                                                                              jobject delegate) {
    Room::Use room;
    // Unlike setRoomDelegate, this makes no room manager, so a user delegate passed before one
    // exists is not kept.
    if (room) room->SetUserDelegate(delegate);
}

extern "C" JNIEXPORT jobject JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKUserManager_getUserById(JNIEnv* env, jobject,
                                                                                                 jint userId) {
    Room::Use room;
    // The use lasts until the result has been computed, so the user manager is read only while the
    // room is in use.
    return room ? room->GetUserManager()->UserObjectById(env, userId) : nullptr;
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKSongManager_updateHeartFrequency(JNIEnv*, jobject,
                                                                                                       jfloat seconds) {
    Room::Use room;
    if (room) room->UpdateHeartFrequency(seconds);
}
