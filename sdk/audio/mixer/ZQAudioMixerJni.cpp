// Native methods of com.tamrel.zqktvsdk.kAudioMixer.ZQAudioMixer: argument conversion and the
// peer lookup. Only setObs creates the peer.
#include <jni.h>

#include <string>
#include <thread>

#include "mixer/CWavMixer.h"
#include "JavaBridge.h"
#include "JniStrings.h"
#include "PeerRegistry.h"

using namespace zqktv;

#define ZQMIXER(name) Java_com_tamrel_zqktvsdk_kAudioMixer_ZQAudioMixer_##name

extern "C" {

JNIEXPORT void JNICALL ZQMIXER(setObs)(JNIEnv* env, jobject self, jobject observer) {
    CWavMixer* mixer = PushedWavMixer(env, self);
    if (!mixer) {
        mixer = new CWavMixer(env->NewGlobalRef(self));
        objPush(env, self, mixer);
    }
    mixer->SetListener(observer);
}

JNIEXPORT jint JNICALL ZQMIXER(mix__Ljava_lang_String_2Ljava_lang_String_2Ljava_lang_String_2FFFJIF)(
    JNIEnv* env, jobject self, jstring vocal, jstring accompaniment, jstring output, jfloat reverb, jfloat vocalVolume,
    jfloat accompanimentVolume, jlong vocalOffsetMs, jint key, jfloat eqLevel) {
    CWavMixer* mixer = PushedWavMixer(env, self);
    if (!mixer) return CWavMixer::kNoPeer;
    if (!vocal || !accompaniment || !output) return CWavMixer::kNullPath;
    // The offset's low 32 bits.
    return mixer->Start(TextOf(env, vocal).c_str(), TextOf(env, accompaniment).c_str(), TextOf(env, output).c_str(),
                        reverb, vocalVolume, accompanimentVolume, static_cast<int32_t>(vocalOffsetMs), key, eqLevel);
}

JNIEXPORT void JNICALL ZQMIXER(stop)(JNIEnv* env, jobject self) {
    if (CWavMixer* mixer = PushedWavMixer(env, self)) mixer->Stop();
}

// Returns at once: a release thread stops a running mix, waits for it and deletes the mixer.
JNIEXPORT void JNICALL ZQMIXER(release)(JNIEnv* env, jobject self) {
    CWavMixer* mixer = PushedWavMixer(env, self);
    if (!mixer) return;
    objRemove(mixer);
    try {
        std::thread([mixer] {
            JvmThreadAttachment attachment;
            delete mixer;
        }).detach();
    } catch (const std::system_error&) {
        delete mixer;  // no thread: the caller waits instead
    }
}

}  // extern "C"
