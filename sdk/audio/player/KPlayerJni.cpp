// Native methods of com.tamrel.zqktvsdk.kAudioPlayer.KPlayer: argument conversion and the peer
// lookup. Methods that configure or open create the object's peer when it has none; the
// others answer a neutral value without one.
#include <jni.h>

#include <string>

#include "player/CKPlayer.h"
#include "JniStrings.h"

using namespace zqktv;

namespace {

// Looks the peer up first and creates one on a miss, so volumes, a reverb gain or a listener set
// before the first open land on the same peer that the open later uses.
CKPlayer* PlayerOf(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player : CreateAKPlayer(env, self);
}

}  // namespace

// Builds the symbol the Java VM looks up for a native method: KPLAYER(play) becomes the class path
// with _play at its end. Where Java overloads a name, two underscores and the mangled argument
// types follow it, _2 standing for the ';' of a class type and J for a long. Renaming the Java
// class or changing such an argument type therefore needs the same change here.
#define KPLAYER(name) Java_com_tamrel_zqktvsdk_kAudioPlayer_KPlayer_##name

extern "C" {

JNIEXPORT void JNICALL KPLAYER(setListener)(JNIEnv* env, jobject self, jobject listener) {
    PlayerOf(env, self)->SetListener(listener);
}

JNIEXPORT void JNICALL KPLAYER(release)(JNIEnv* env, jobject self) {
    // A plain lookup, because PlayerOf would create a peer just to delete it. The pointer sits in
    // a named variable since DeleteAKPlayer takes it by reference and sets it to null.
    CKPlayer* player = PushedKPlayerInst(env, self);
    DeleteAKPlayer(player);
}

JNIEXPORT jint JNICALL KPLAYER(open__Ljava_lang_String_2)(JNIEnv* env, jobject self, jstring path) {
    // The peer is fetched before the null test, so an open refused with -1 still leaves the object
    // with a peer.
    CKPlayer* player = PlayerOf(env, self);
    if (!path) return CKPlayer::kNullArgument;
    // The pointer from c_str() lasts until this statement ends, while the play thread outlives it;
    // the path has to be copied during the call, as the strings of Request allow.
    return player->Open(TextOf(env, path).c_str(), false);
}

JNIEXPORT jint JNICALL KPLAYER(openFrom)(JNIEnv* env, jobject self, jstring path, jint startMs) {
    CKPlayer* player = PlayerOf(env, self);
    if (!path) return CKPlayer::kNullArgument;
    return player->OpenFrom(TextOf(env, path).c_str(), startMs);
}

JNIEXPORT jint JNICALL KPLAYER(open__Ljava_net_HttpURLConnection_2)(JNIEnv* env, jobject self, jobject connection) {
    // Null is passed on untested: the header gives -1 from Open for a null connection.
    return PlayerOf(env, self)->Open(connection);
}

JNIEXPORT jint JNICALL KPLAYER(openReverb__Ljava_lang_String_2)(JNIEnv* env, jobject self, jstring path) {
    CKPlayer* player = PlayerOf(env, self);
    if (!path) return CKPlayer::kNullArgument;
    return player->Open(TextOf(env, path).c_str(), true);
}

JNIEXPORT jint JNICALL KPLAYER(openReverb__Ljava_lang_String_2Ljava_lang_String_2J)(JNIEnv* env, jobject self,
                                                                                    jstring vocal, jstring accompaniment,
                                                                                    jlong offsetMs) {
    CKPlayer* player = PlayerOf(env, self);
    if (!vocal || !accompaniment) return CKPlayer::kNullArgument;
    // On a 32-bit build long has 32 bits, so the cast keeps offsets up to about 24.8 days of
    // milliseconds.
    return player->Open(TextOf(env, vocal).c_str(), TextOf(env, accompaniment).c_str(), static_cast<long>(offsetMs));
}

JNIEXPORT jint JNICALL KPLAYER(openReverbFrom)(JNIEnv* env, jobject self, jstring vocal, jstring accompaniment,
                                               jlong startMs, jboolean accompanimentOnlyStart, jint offsetMs) {
    CKPlayer* player = PlayerOf(env, self);
    if (!vocal || !accompaniment) return CKPlayer::kNullArgument;
    return player->OpenFrom(TextOf(env, vocal).c_str(), TextOf(env, accompaniment).c_str(),
                            static_cast<long>(startMs), accompanimentOnlyStart == JNI_TRUE, offsetMs);
}

JNIEXPORT void JNICALL KPLAYER(close)(JNIEnv* env, jobject self) {
    // Works on an existing peer alone: with none there is nothing open, and creating one for this
    // would be wasted.
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->Close();
}

JNIEXPORT void JNICALL KPLAYER(play)(JNIEnv* env, jobject self) {
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->Play();
}

JNIEXPORT void JNICALL KPLAYER(pause)(JNIEnv* env, jobject self) {
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->Pause();
}

JNIEXPORT jlong JNICALL KPLAYER(seek)(JNIEnv* env, jobject self, jint ms) {
    // Seek writes the time it used into t, which goes back to Java. Without a peer the requested
    // ms comes back unchanged.
    long t = ms;
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->Seek(t);
    return t;
}

JNIEXPORT void JNICALL KPLAYER(offset)(JNIEnv* env, jobject self, jint ms) {
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->Offset(ms);
}

JNIEXPORT jlong JNICALL KPLAYER(getDuration)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetDuration() : 0;
}

JNIEXPORT jlong JNICALL KPLAYER(getCurPos)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetCurPos() : 0;
}

JNIEXPORT jlong JNICALL KPLAYER(getStartTime)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetStartTime() : 0;
}

JNIEXPORT jlong JNICALL KPLAYER(getContentSize)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetContentSize() : 0;
}

JNIEXPORT jboolean JNICALL KPLAYER(getIsRunning)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    // && binds before ?:, so a missing peer gives false without a call through the null pointer.
    return player && player->GetIsPlaying() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL KPLAYER(setReverbGain)(JNIEnv* env, jobject self, jfloat gain) {
    PlayerOf(env, self)->SetReverbGain(gain);
}

JNIEXPORT jfloat JNICALL KPLAYER(getReverbGain)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    // Without a peer this 0.5 is merely answered; asking creates nothing.
    return player ? player->GetReverbGain() : 0.5f;
}

JNIEXPORT void JNICALL KPLAYER(setVolume)(JNIEnv* env, jobject self, jfloat volume) {
    PlayerOf(env, self)->SetVolume(volume);
}

JNIEXPORT jfloat JNICALL KPLAYER(getVolume)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetVolume() : 1.0f;
}

JNIEXPORT void JNICALL KPLAYER(setAccompanyVolume)(JNIEnv* env, jobject self, jfloat volume) {
    PlayerOf(env, self)->SetAccpVolume(volume);
}

JNIEXPORT jfloat JNICALL KPLAYER(getAccompanyVolume)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetAccpVolume() : 1.0f;
}

JNIEXPORT void JNICALL KPLAYER(setKey)(JNIEnv* env, jobject self, jint key) {
    // Without a peer the key is dropped, not kept for a later one.
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->SetKey(key);
}

JNIEXPORT jint JNICALL KPLAYER(getKey)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetKey() : 0;
}

JNIEXPORT void JNICALL KPLAYER(setEqLevel)(JNIEnv* env, jobject self, jfloat level) {
    if (CKPlayer* player = PushedKPlayerInst(env, self)) player->SetEQ(level);
}

JNIEXPORT jfloat JNICALL KPLAYER(getEqLevel)(JNIEnv* env, jobject self) {
    CKPlayer* player = PushedKPlayerInst(env, self);
    return player ? player->GetEQ() : 0.0f;
}

}  // extern "C"
