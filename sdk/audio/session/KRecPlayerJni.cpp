// Native methods of com.tamrel.zqktvsdk.kRecPlayer.KRecPlayer: the peer lookup by the Java
// object, argument conversion and the values answered without a peer. setListener and open
// create the peer; release deletes it.
#include <jni.h>

#include <string>

#include "session/CKRecPlayer.h"

using namespace zqktv;

namespace {

CKRecPlayer* PeerFor(JNIEnv* env, jobject self) { return PushedKRecPlayerInst(env, self); }

// Looks up before creating, so a second open on the same Java object reuses its peer. Only
// setListener and open come through here; a setter called before either of them finds no peer and
// its value is dropped, not kept for later.
CKRecPlayer* PeerOrNew(JNIEnv* env, jobject self) {
    if (CKRecPlayer* peer = PeerFor(env, self)) return peer;
    return CreateAKRecPlayer(env, self);
}

// A Java text in modified UTF-8, kept whole; released at once.
struct JavaText {
    // Tells a null Java string from an empty one: null makes c_str() return nullptr, while an
    // empty string still gives a valid pointer.
    bool present = false;
    std::string text;
    JavaText(JNIEnv* env, jstring s) {
        if (!s) return;
        if (const char* utf = env->GetStringUTFChars(s, nullptr)) {
            // The copy must come before the release, which ends the life of utf. Modified UTF-8
            // has no zero byte inside the text, so the assignment does not stop early.
            text = utf;
            present = true;
            env->ReleaseStringUTFChars(s, utf);
        }
    }
    const char* c_str() const { return present ? text.c_str() : nullptr; }
};

}  // namespace

// Builds the symbol the VM looks up by default: KREC(jint, open) ends in KRecPlayer_open. The name
// must match the Java declaration letter for letter, getPostion included, and extern "C" keeps C++
// from mangling it.
#define KREC(ret, name) extern "C" JNIEXPORT ret JNICALL Java_com_tamrel_zqktvsdk_kRecPlayer_KRecPlayer_##name

// When this comes before open, it creates the peer that open then finds.
KREC(void, setListener)(JNIEnv* env, jobject self, jobject listener) { PeerOrNew(env, self)->SetListener(env, listener); }

KREC(void, release)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    // Takes the pointer by reference and nulls it, hence the named local. After the release the
    // getters answer their fallback values, and a later open starts from a new peer without the
    // old one's settings.
    DeleteAKRecPlayer(peer);
}

KREC(jint, open)(JNIEnv* env, jobject self, jstring accompaniment, jstring mixPath, jstring voicePath, jstring guide,
                 jfloat startSeconds, jboolean play) {
    CKRecPlayer* peer = PeerOrNew(env, self);
    // These locals own the text behind the pointers passed to Open and must live until it returns.
    const JavaText a(env, accompaniment), m(env, mixPath), v(env, voicePath), g(env, guide);
    return peer->Open(a.c_str(), m.c_str(), v.c_str(), g.c_str(), startSeconds, play == JNI_TRUE);
}

KREC(void, close)(JNIEnv* env, jobject self) {
    // Unlike release, this leaves the peer registered, so its getters keep answering and open can
    // use it again.
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->Close();
}

KREC(void, pause)(JNIEnv* env, jobject self) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->Pause();
}

KREC(void, play)(JNIEnv* env, jobject self) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->Play();
}

KREC(jfloat, getRealStartTime)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetRealStartTime() : 0.0f;
}

KREC(jlong, seek)(JNIEnv* env, jobject self, jint ms) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? static_cast<jlong>(peer->Seek(ms)) : 0;
}

KREC(jfloat, getDuration)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetDuration() : 0.0f;
}

KREC(jfloat, getPostion)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    // Milliseconds to seconds, with a float divisor to keep the fraction: 83250 gives 83.25. Since
    // seek takes milliseconds, a position read here must be multiplied by 1000 before it is passed
    // back.
    return peer ? peer->GetCurPos() / 1000.0f : 0.0f;
}

KREC(void, setSysVolume)(JNIEnv* env, jobject self, jfloat v) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetSysVolume(v);
}

KREC(void, setAccompVolume)(JNIEnv* env, jobject self, jfloat v) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetAccompVolume(v);
}

KREC(jfloat, getAccompVolume)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    // A result of 0 can mean either a muted accompaniment or no peer.
    return peer ? peer->GetAccompVolume() : 0.0f;
}

KREC(void, setRecordVolume)(JNIEnv* env, jobject self, jfloat v) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetRecordVolume(v);
}

KREC(jfloat, getRecordVolume)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetRecordVolume() : 0.0f;
}

KREC(void, setReverbGain)(JNIEnv* env, jobject self, jfloat gain) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetReverbGain(gain);
}

KREC(jfloat, getReverbGain)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetReverbGain() : 0.0f;
}

KREC(void, setKey)(JNIEnv* env, jobject self, jint key) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetKey(key);
}

KREC(jint, getKey)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetKey() : 0;
}

KREC(jfloat, getGuideVolume)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetGuideVolume() : 0.0f;
}

KREC(void, setGuideVolume)(JNIEnv* env, jobject self, jfloat v) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetGuideVolume(v);
}

KREC(void, setOnErBack)(JNIEnv* env, jobject self, jboolean on) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetOnErBack(on == JNI_TRUE);
}

KREC(jboolean, getOnErBack)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    // The && binds before the conditional, so a null peer is never dereferenced and answers
    // JNI_FALSE.
    return peer && peer->GetOnErBack() ? JNI_TRUE : JNI_FALSE;
}

KREC(void, setNote)(JNIEnv* env, jobject self, jintArray notes, jint step) {
    CKRecPlayer* peer = PeerFor(env, self);
    if (!peer) return;
    // A null array still reaches the peer, as no notes with the given step; an empty one goes the
    // longer way below with length 0.
    if (!notes) {
        peer->SetNote(nullptr, 0, step);
        return;
    }
    const jsize length = env->GetArrayLength(notes);
    jint* values = env->GetIntArrayElements(notes, nullptr);
    // If the elements cannot be obtained, SetNote is not called and the peer's notes stay as they
    // were.
    if (!values) return;
    peer->SetNote(reinterpret_cast<int const*>(values), length, step);
    // The values were only read, so JNI_ABORT frees them without copying back. The pointer is dead
    // from here on, so SetNote must have taken what it needs before returning.
    env->ReleaseIntArrayElements(notes, values, JNI_ABORT);
}

KREC(void, setEQLevel)(JNIEnv* env, jobject self, jfloat level) {
    if (CKRecPlayer* peer = PeerFor(env, self)) peer->SetEQLevel(level);
}

KREC(jfloat, getEQLevel)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetEQLevel() : 0.0f;
}

KREC(jint, useEncodeAAC)(JNIEnv* env, jobject self, jboolean on, jint bitRate) {
    CKRecPlayer* peer = PeerFor(env, self);
    // Without a peer the request is lost, so this has to follow setListener or open.
    return peer ? peer->UseEncodeAAC(on == JNI_TRUE, bitRate) : 0;
}

KREC(jint, getSampleRate)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetSampleRate() : 0;
}

KREC(jint, getChannels)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    // The fallback is 1, not 0 as for the sample rate and bit rate, so dividing by the channel
    // count works even without a peer, while the other two need a check.
    return peer ? peer->GetChannels() : 1;
}

KREC(jint, getBitRate)(JNIEnv* env, jobject self) {
    CKRecPlayer* peer = PeerFor(env, self);
    return peer ? peer->GetBitRate() : 0;
}
