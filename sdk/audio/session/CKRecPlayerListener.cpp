/*
 * Delivers a session's status, scores, audio and AAC frames to the app's Java listener. The
 * constructor resolves the callback methods once; later calls go through EnvFor, which yields an
 * environment only when both the listener and that method exist, and end in Finish, which clears
 * what Java threw. Audio is copied into a new Java array first, so the caller may reuse its buffer
 * once the call returns.
 */
#include "CKRecPlayerListener.h"

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

namespace {

// A failed GetMethodID leaves a NoSuchMethodError pending, under which the next lookup must not
// run, so it is cleared and the handle stays null.
jmethodID Lookup(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    jmethodID id = env->GetMethodID(cls, name, signature);
    if (!id) ClearJavaException(env, false);
    return id;
}

}  // namespace

CKRecPlayerListener::CKRecPlayerListener(JNIEnv* env, jobject listener)
    : m_listener(nullptr), m_statusChanged(nullptr), m_finished(nullptr), m_failed(nullptr), m_singleScore(nullptr),
      m_totalScore(nullptr), m_scoreInfo(nullptr), m_pcm(nullptr), m_mixPcm(nullptr), m_aacFrame(nullptr) {
    if (!env || !listener) return;
    // The reference passed in ends with the native call; the global one outlives it and keeps the
    // class loaded, so the method IDs stay valid.
    m_listener = env->NewGlobalRef(listener);
    jclass cls = env->GetObjectClass(listener);
    if (!cls) return;
    // Each signature must agree with what its call passes, since JNI does not check variadic
    // arguments: (FI)V takes a float, then an int.
    m_statusChanged = Lookup(env, cls, "onKRecPlayerStatusChanged", "(I)V");
    m_finished = Lookup(env, cls, "onKRecPlayerFinished", "()V");
    m_failed = Lookup(env, cls, "onKRecPlayerFailed", "(I)V");
    m_singleScore = Lookup(env, cls, "onKRecPlayerDidCallbackSingleScore", "(F)V");
    m_totalScore = Lookup(env, cls, "onKRecPlayerDidCallbackTotalScore", "(F)V");
    m_scoreInfo = Lookup(env, cls, "onKRecPlayerDidCallbackScoreInfo", "(FI)V");
    m_pcm = Lookup(env, cls, "onKRecPlayerDidCallPCM", "([SI)V");
    m_mixPcm = Lookup(env, cls, "onKRecPlayerDidCallbackMixPCM", "([SI)V");
    m_aacFrame = Lookup(env, cls, "onKRecPlayerDidCallbackFLAData", "([BI)V");
    env->DeleteLocalRef(cls);
}

CKRecPlayerListener::~CKRecPlayerListener() {
    if (!m_listener) return;
    // The last shared pointer may be dropped on a Java thread or on the work thread, so the
    // current thread's environment is used.
    if (JNIEnv* env = GetEnv()) env->DeleteGlobalRef(m_listener);
}

JNIEnv* CKRecPlayerListener::EnvFor(jmethodID method) const {
    if (!m_listener || !method) return nullptr;
    return GetEnv();
}

void CKRecPlayerListener::Finish(JNIEnv* env) { ClearJavaException(env); }

void CKRecPlayerListener::OnStatusChanged(int status) {
    if (JNIEnv* env = EnvFor(m_statusChanged)) {
        env->CallVoidMethod(m_listener, m_statusChanged, static_cast<jint>(status));
        Finish(env);
    }
}

void CKRecPlayerListener::OnFinished() {
    if (JNIEnv* env = EnvFor(m_finished)) {
        env->CallVoidMethod(m_listener, m_finished);
        Finish(env);
    }
}

void CKRecPlayerListener::OnFailed(int code) {
    if (JNIEnv* env = EnvFor(m_failed)) {
        env->CallVoidMethod(m_listener, m_failed, static_cast<jint>(code));
        Finish(env);
    }
}

void CKRecPlayerListener::OnDidCallbackSingleScore(float score) {
    if (JNIEnv* env = EnvFor(m_singleScore)) {
        env->CallVoidMethod(m_listener, m_singleScore, static_cast<jfloat>(score));
        Finish(env);
    }
}

void CKRecPlayerListener::OnDidCallbackTotalScore(float score) {
    if (JNIEnv* env = EnvFor(m_totalScore)) {
        env->CallVoidMethod(m_listener, m_totalScore, static_cast<jfloat>(score));
        Finish(env);
    }
}

void CKRecPlayerListener::OnDidCallbackScoreInfo(float score, int pitch) {
    if (JNIEnv* env = EnvFor(m_scoreInfo)) {
        env->CallVoidMethod(m_listener, m_scoreInfo, static_cast<jfloat>(score), static_cast<jint>(pitch));
        Finish(env);
    }
}

void CKRecPlayerListener::CallShorts(jmethodID method, char* bytes, int count) {
    if (!bytes || count <= 0) return;
    JNIEnv* env = EnvFor(method);
    if (!env) return;
    // Bytes become 16-bit samples: 960 give 480, and so do 961, as an odd last byte is dropped.
    const jsize samples = count / 2;
    jshortArray array = env->NewShortArray(samples);
    if (!array) {
        Finish(env);
        return;
    }
    env->SetShortArrayRegion(array, 0, samples, reinterpret_cast<const jshort*>(bytes));
    env->CallVoidMethod(m_listener, method, array, static_cast<jint>(samples));
    Finish(env);
    // The work thread does not return to Java between calls, so undeleted local references would
    // pile up.
    env->DeleteLocalRef(array);
}

void CKRecPlayerListener::OnDidCallbackPCM(char* bytes, int count) { CallShorts(m_pcm, bytes, count); }

void CKRecPlayerListener::OnDidCallbackMixPCM(char* bytes, int count) { CallShorts(m_mixPcm, bytes, count); }

void CKRecPlayerListener::OnDidCallFLAData(char* bytes, int count) {
    if (!bytes || count <= 0) return;
    JNIEnv* env = EnvFor(m_aacFrame);
    if (!env) return;
    jbyteArray array = env->NewByteArray(count);
    if (!array) {
        Finish(env);
        return;
    }
    env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes));
    // The count is in bytes here, while the PCM callbacks pass samples.
    env->CallVoidMethod(m_listener, m_aacFrame, array, static_cast<jint>(count));
    Finish(env);
    env->DeleteLocalRef(array);
}

}  // namespace zqktv
