// The Java listener of a singing session: a global reference to the app's listener object and
// the handles of its callback methods, looked up once by name and signature. A method the class
// lacks is never called. Every call runs on the calling thread's VM environment and describes
// and clears an exception the listener throws.
// Threads: any thread attached to the VM; the session shares a wrapper between its Java threads
// and its work thread through a shared pointer, so the wrapper lives while a call runs.
#pragma once

#include <jni.h>

namespace zqktv {

class CKRecPlayerListener {
public:
    CKRecPlayerListener(JNIEnv* env, jobject listener);
    ~CKRecPlayerListener();
    CKRecPlayerListener(const CKRecPlayerListener&) = delete;
    CKRecPlayerListener& operator=(const CKRecPlayerListener&) = delete;

    void OnStatusChanged(int status);
    void OnFinished();
    void OnFailed(int code);
    void OnDidCallbackSingleScore(float score);
    void OnDidCallbackTotalScore(float score);
    void OnDidCallbackScoreInfo(float score, int pitch);
    // Voice and mix as a new short[] of count / 2 samples; nothing for a null buffer or count <= 0.
    void OnDidCallbackPCM(char* bytes, int count);
    void OnDidCallbackMixPCM(char* bytes, int count);
    // One raw AAC frame as a new byte[].
    void OnDidCallFLAData(char* bytes, int count);

private:
    JNIEnv* EnvFor(jmethodID method) const;
    void CallShorts(jmethodID method, char* bytes, int count);
    void Finish(JNIEnv* env);

    jobject m_listener;   // global reference, or null
    jmethodID m_statusChanged;
    jmethodID m_finished;
    jmethodID m_failed;
    jmethodID m_singleScore;
    jmethodID m_totalScore;
    jmethodID m_scoreInfo;
    jmethodID m_pcm;
    jmethodID m_mixPcm;
    jmethodID m_aacFrame;
};

}  // namespace zqktv
