/*
 * Drives a Java AudioRecord object over JNI and converts between the caller's stereo byte counts
 * and the mono counts Java works with. InitClass fills the shared class reference and method ids
 * under a lock, and the other methods rely on them. Open creates and starts the recorder, Read
 * pulls mono bytes and duplicates them into both channels, and Close ends it, after which Open can
 * be called again. Exceptions from the Java calls are cleared on the spot, because JNI forbids
 * most further calls while one is pending.
 */
#include "CKAudioRecord.h"

#include <string.h>

#include <algorithm>
#include <mutex>

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

namespace {

// These go to Java as plain ints, so they must keep the values of Android's own audio constants.
const jint kSourceMic = 1;
const jint kChannelInMono = 16;
const jint kEncodingPcm16 = 2;

std::mutex g_classLock;

}  // namespace

jclass CKAudioRecord::cAudioRecord = nullptr;
jmethodID CKAudioRecord::mAudioRecord = nullptr;
jmethodID CKAudioRecord::mGetMinBufferSize = nullptr;
jmethodID CKAudioRecord::mStart = nullptr;
jmethodID CKAudioRecord::mStop = nullptr;
jmethodID CKAudioRecord::mRelease = nullptr;
jmethodID CKAudioRecord::mRead = nullptr;

void CKAudioRecord::InitClass() {
    std::lock_guard<std::mutex> lock(g_classLock);
    if (cAudioRecord) return;
    JNIEnv* env = GetEnv();
    if (!env) return;
    jclass local = env->FindClass("android/media/AudioRecord");
    if (!local) {
        ClearJavaException(env, false);
        return;
    }
    // FindClass gives a local reference that dies with the current native frame; the global one
    // keeps the class, and so the method ids, valid for later calls on other threads.
    jclass cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    auto method = [&](const char* name, const char* sig) {
        jmethodID id = env->GetMethodID(cls, name, sig);
        ClearJavaException(env);
        return id;
    };
    mAudioRecord = method("<init>", "(IIIII)V");
    mGetMinBufferSize = env->GetStaticMethodID(cls, "getMinBufferSize", "(III)I");
    ClearJavaException(env);
    mStart = method("startRecording", "()V");
    mStop = method("stop", "()V");
    mRelease = method("release", "()V");
    mRead = method("read", "([BII)I");
    // Set last, because a non-null class is what makes later calls return early: by then the ids
    // have been looked up.
    cAudioRecord = cls;
}

int CKAudioRecord::GetMinBufSize(int sampleRate, int) {
    InitClass();
    JNIEnv* env = GetEnv();
    if (!env || !mGetMinBufferSize) return 0;
    const jint bytes =
        env->CallStaticIntMethod(cAudioRecord, mGetMinBufferSize, sampleRate, kChannelInMono, kEncodingPcm16);
    if (ClearJavaException(env)) return 0;
    // A mono minimum of 3584 bytes is returned as 7168; Open halves it again before handing it to
    // Java.
    return bytes * 2;
}

CKAudioRecord::CKAudioRecord() : m_recorder(nullptr), m_nSampleRate(0) { InitClass(); }

CKAudioRecord::~CKAudioRecord() { Close(); }

int CKAudioRecord::Open(int sampleRate, int, int bufferBytes) {
    if (m_recorder) return 1;
    InitClass();
    JNIEnv* env = GetEnv();
    if (!env || !mAudioRecord) return 2;
    m_nSampleRate = sampleRate;
    jobject local = env->NewObject(cAudioRecord, mAudioRecord, kSourceMic, sampleRate, kChannelInMono, kEncodingPcm16,
                                   bufferBytes / 2);
    if (ClearJavaException(env) || !local) return 2;
    // An uninitialised recorder (no microphone permission, say) throws here: released, 2.
    env->CallVoidMethod(local, mStart);
    if (ClearJavaException(env)) {
        env->CallVoidMethod(local, mRelease);
        ClearJavaException(env);
        env->DeleteLocalRef(local);
        return 2;
    }
    // The recorder is kept once it has started, so a failed Open leaves m_recorder null and can be
    // retried.
    m_recorder = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    return 0;
}

void CKAudioRecord::Start() {
    JNIEnv* env = GetEnv();
    if (!env || !m_recorder) return;
    env->CallVoidMethod(m_recorder, mStart);
    ClearJavaException(env);
}

// Keeps the Java object, so Start can resume recording without another Open.
void CKAudioRecord::Stop() {
    JNIEnv* env = GetEnv();
    if (!env || !m_recorder) return;
    env->CallVoidMethod(m_recorder, mStop);
    ClearJavaException(env);
}

int CKAudioRecord::Read(void* dest, int bytes) {
    JNIEnv* env = GetEnv();
    if (!env || !m_recorder || bytes < 0) return 0;
    const jint mono = bytes / 2;
    // Zeroed on each read, so that a short or failed read comes out as silence, not as samples of
    // the previous one.
    m_mono.assign(size_t(mono), 0);
    jint got = 0;
    if (mono > 0) {
        jbyteArray array = env->NewByteArray(mono);
        if (ClearJavaException(env) || !array) return 0;
        got = env->CallIntMethod(m_recorder, mRead, array, 0, mono);
        if (ClearJavaException(env)) got = 0;
        if (got > 0)
            env->GetByteArrayRegion(array, 0, std::min(got, mono), reinterpret_cast<jbyte*>(m_mono.data()));
        // Deleted by hand, since a native thread that stays attached would otherwise pile up one
        // array per read.
        env->DeleteLocalRef(array);
    }
    if (bytes >= 4 && dest) {
        const int16_t* in = reinterpret_cast<const int16_t*>(m_mono.data());
        int16_t* out = static_cast<int16_t*>(dest);
        // One 16-bit mono sample makes one 4-byte stereo frame: for 4096 bytes, 2048 mono bytes
        // hold 1024 samples, which fill 1024 frames.
        for (int i = 0; i < bytes / 4; ++i) {
            out[2 * i] = in[i];
            out[2 * i + 1] = in[i];
        }
    }
    return 2 * got;
}

// Does nothing without a recorder, so the destructor can follow an explicit Close. Release comes
// before the global reference is dropped, as the reference is needed to make the call.
void CKAudioRecord::Close() {
    JNIEnv* env = GetEnv();
    if (!env || !m_recorder) return;
    env->CallVoidMethod(m_recorder, mStop);
    ClearJavaException(env);
    env->CallVoidMethod(m_recorder, mRelease);
    ClearJavaException(env);
    env->DeleteGlobalRef(m_recorder);
    m_recorder = nullptr;
}

}  // namespace zqktv
