// Native methods of com.tamrel.zqklivesdk.ZQKLiveSDKSongManager, ZQKLiveSDKLmManager and the
// push address of ext.ZQKLiveSDKSongSing's companion: argument conversion and a use of the
// room manager (nothing happens without one, except getMaxLmCount).
#include <jni.h>

#include <string>

#include "CKAudio.h"
#include "ZQKLiveSDKManager.h"

using Room = ZQKLiveSDKManager;

// The method name is pasted onto the class's JNI prefix, so it must equal the Java name exactly.
// An underscore in a Java name would have to be written as _1.
#define SONG_NATIVE(ret, name) extern "C" JNIEXPORT ret JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKSongManager_##name
#define LM_NATIVE(ret, name) extern "C" JNIEXPORT ret JNICALL Java_com_tamrel_zqklivesdk_ZQKLiveSDKLmManager_##name

namespace {

// A request passes the connection check, then queues the command its manager makes (if any).
template <class Make>
void Request(Make make) {
    // One use covers the check, the making and the sending, so all three act on the same room
    // manager.
    Room::Use room;
    if (!room || !room->CheckCanSendPackage()) return;
    // make may return null, as StartSing does when the head song is not the user's own, so
    // WebSocketSend has to accept null.
    room->WebSocketSend(make(*room.get()));
}

std::string StringOf(JNIEnv* env, jstring s) {
    // A null string becomes an empty one here, so a caller that must tell them apart tests the
    // jstring itself, as addSong and ReportSongError do.
    if (!s) return std::string();
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) return std::string();
    // JNI hands out modified UTF-8, where U+0000 takes two non-zero bytes, so this copy does not
    // stop early at an embedded zero character. It must be made before the release below.
    std::string out = chars;
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

void ReportSongError(JNIEnv* env, jstring text) {
    Room::Use room;
    if (!room) return;
    const std::string t = StringOf(env, text);
    // Null is passed on as null, not as the empty string that StringOf makes of it.
    room->GetSongManager()->NotificationError(ZQKLiveSongManager::kErrorSong, text ? t.c_str() : nullptr);
}

}  // namespace

SONG_NATIVE(void, setDelegate)(JNIEnv*, jobject, jobject delegate) {
    Room::Use room;
    if (room) room->GetSongManager()->SetDelegate(delegate);
}

SONG_NATIVE(void, setPlayerDelegate)(JNIEnv*, jobject, jobject delegate) {
    Room::Use room;
    if (room) room->GetSongManager()->SetPlayerDelegate(delegate);
}

SONG_NATIVE(jfloat, getCurrKTVDuration)(JNIEnv*, jobject) {
    Room::Use room;
    return room ? room->GetSongManager()->GetSongDuration() : 0.0f;
}

SONG_NATIVE(jobject, getQueueSongByiid)(JNIEnv* env, jobject, jint iid) {
    Room::Use room;
    return room ? room->GetSongManager()->SongObjectById(env, iid) : nullptr;
}

SONG_NATIVE(void, addSong)(JNIEnv* env, jobject, jstring musicId) {
    // A null id names no song: nothing is queued.
    if (!musicId) return;
    const std::string id = StringOf(env, musicId);
    // Capturing by reference is sound because Request runs the lambda before it returns.
    Request([&](Room& r) {
        const std::string json = ZQKLiveCommand::AddSongJson(id);
        return r.GetSongManager()->AddSong(json.data(), static_cast<int>(json.size()),
                                           ZQKLiveCommand::kAddSongMaxLm);
    });
}

SONG_NATIVE(void, deleteSongFromRoom)(JNIEnv*, jobject, jint iid) {
    Request([&](Room& r) { return r.GetSongManager()->DeleteSong(iid); });
}

SONG_NATIVE(void, doStartKLiveSing)(JNIEnv*, jobject, jfloat duration, jint value) {
    Room::Use room;
    // Written out instead of using Request, since two commands follow a single connection check.
    if (!room || !room->CheckCanSendPackage()) return;
    ZQKLiveSongManager* songs = room->GetSongManager();
    // The start command is sent before the audio head. Each maker checks the head song for itself,
    // so with another user's song in front both return null and the refusal runs twice.
    room->WebSocketSend(songs->StartSing());
    room->WebSocketSend(songs->SendAudioHead(duration, value));
}

SONG_NATIVE(void, giveupKLiveSing)(JNIEnv*, jobject) {
    Request([](Room& r) {
        // The link manager's current song is cleared before GiveupSing checks the head, so it is
        // cleared even when the command is refused.
        if (ZQKLiveLmManager* lm = r.GetLmManager()) lm->SetCurrSong(nullptr);
        return r.GetSongManager()->GiveupSing();
    });
}

SONG_NATIVE(void, nextKLiveSong)(JNIEnv*, jobject) {
    Request([](Room& r) { return r.GetSongManager()->NextSong(); });
}

SONG_NATIVE(jboolean, checkCanSing)(JNIEnv*, jobject) {
    Room::Use room;
    // No connection counts as unable to sing. The check on the next line also runs the refusal
    // when the head song is not the user's own, so this query is not silent.
    if (!room || !room->CheckCanSendPackage()) return JNI_FALSE;
    return room->GetSongManager()->CheckCurrSongValid() ? JNI_TRUE : JNI_FALSE;
}

SONG_NATIVE(jstring, getSongAccmpFileName)(JNIEnv*, jobject) {
    Room::Use room;
    // The path comes from a call back into the app's song delegate. It is null without a room
    // manager or delegate, and for an empty queue.
    return room ? room->GetSongManager()->OnGetSongFilePath() : nullptr;
}

SONG_NATIVE(jstring, getSongGuideFileName)(JNIEnv*, jobject) {
    Room::Use room;
    return room ? room->GetSongManager()->OnGetSongGuideFilePath() : nullptr;
}

SONG_NATIVE(void, notificationSongError)(JNIEnv* env, jobject, jstring text) { ReportSongError(env, text); }

// _00024 is JNI's escape for the dollar sign, so this binds RTMPPushURL of the nested class
// ZQKLiveSDKSongSing$Companion.
extern "C" JNIEXPORT jstring JNICALL
Java_com_tamrel_zqklivesdk_ext_ZQKLiveSDKSongSing_00024Companion_RTMPPushURL(JNIEnv* env, jobject) {
    Room::Use room;
    if (!room) return nullptr;
    // Uses the user's own id; OnStartSing makes the player's address with the same call and the
    // singer's id.
    const std::string url = zqktv::CKAudio::Inst()->GetLiveRtmpUrl(room->GetRoomId(), room->GetUserId(), true);
    return env->NewStringUTF(url.c_str());
}

// ---- co-host links ---------------------------------------------------------------------------

LM_NATIVE(void, setDelegate)(JNIEnv*, jobject, jobject delegate) {
    Room::Use room;
    if (room) room->GetLmManager()->SetDelegate(delegate);
}

LM_NATIVE(void, setPlayerDelegate)(JNIEnv*, jobject, jobject delegate) {
    Room::Use room;
    if (room) room->GetLmManager()->SetPlayerDelegate(delegate);
}

LM_NATIVE(jint, getMaxLmCount)(JNIEnv*, jobject) { return ZQKLiveLmManager::kMaxLmCount; }

LM_NATIVE(jintArray, getReqLmUsers)(JNIEnv* env, jobject) {
    Room::Use room;
    return room ? room->GetLmManager()->GetReqLmUsers(env) : nullptr;
}

LM_NATIVE(jintArray, getLmUsers)(JNIEnv* env, jobject) {
    Room::Use room;
    return room ? room->GetLmManager()->GetLmUsers(env) : nullptr;
}

LM_NATIVE(jboolean, getLmOn)(JNIEnv*, jobject) {
    Room::Use room;
    // The && binds tighter than the conditional, so a missing room gives JNI_FALSE without
    // touching the link manager.
    return room && room->GetLmManager()->GetLmOn() ? JNI_TRUE : JNI_FALSE;
}

LM_NATIVE(void, setLmOn)(JNIEnv*, jobject, jboolean on) {
    // The comparison turns the 8-bit jboolean into a bool, and only the value 1 counts as on.
    Request([&](Room& r) { return r.GetLmManager()->SetLmOn(on == JNI_TRUE); });
}

LM_NATIVE(void, lmAllMicMuteUserId)(JNIEnv*, jobject, jint userId, jboolean mute) {
    Request([&](Room& r) { return r.GetLmManager()->LmAllMicMuteUserId(userId, mute == JNI_TRUE); });
}

LM_NATIVE(void, lmAllOffline)(JNIEnv*, jobject) {
    Request([](Room& r) { return r.GetLmManager()->LmAllOffline(); });
}

LM_NATIVE(void, requestLm)(JNIEnv*, jobject) {
    Request([](Room& r) { return r.GetLmManager()->RequestLm(); });
}

LM_NATIVE(void, acceptLmToUser)(JNIEnv*, jobject, jint userId) {
    Request([&](Room& r) { return r.GetLmManager()->AcceptLmToUser(userId); });
}

LM_NATIVE(void, leaveLmForUser)(JNIEnv*, jobject, jint userId) {
    Request([&](Room& r) { return r.GetLmManager()->LeaveLLmForUser(userId); });
}

// The text goes to the song manager as a song error, just as with the song class's native of the
// same name; the link manager is not involved.
LM_NATIVE(void, notificationSongError)(JNIEnv* env, jobject, jstring text) { ReportSongError(env, text); }
