// The SDK's place beside the Java VM: the VM kept at load, the calling thread's environment,
// and the attachment of the SDK's own threads.
// Threads: every function may be called from any thread. A native thread that calls Java
// attaches itself at its start and detaches as its last action (JvmThreadAttachment does
// both); code on an attached thread, and native methods on Java threads, use GetEnv.
#pragma once

#include <jni.h>

extern "C" {
// Keeps vm for the whole process, logs the library's version line under "KLog" and answers
// JNI 1.2.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
}

namespace zqktv {

// The VM the library was loaded into; null until then. Never cleared.
JavaVM* CachedJvm();

// The calling thread's environment (JNI 1.2), or null when the VM is not there or the thread
// is not attached. Never attaches.
JNIEnv* GetEnv();

// Attaches the calling thread to the cached VM (no attach arguments) and returns its
// environment; an already attached thread gets its environment and stays as it is.
// Null when there is no VM or the attach fails.
JNIEnv* AttachCurrentThreadToJvm();
// Detaches the calling thread from the cached VM. Only for threads the SDK attached itself.
void DetachCurrentThreadFromJvm();

// Attaches the thread that constructs it, for as long as it lives; detaches in the destructor
// only when the constructor did the attaching (a Java thread stays attached). Construct it
// first thing in a worker thread's body.
class JvmThreadAttachment {
public:
    JvmThreadAttachment();
    ~JvmThreadAttachment();
    JvmThreadAttachment(const JvmThreadAttachment&) = delete;
    JvmThreadAttachment& operator=(const JvmThreadAttachment&) = delete;

    JNIEnv* Env() const { return m_env; }   // null when the attach failed

private:
    JNIEnv* m_env;
    bool m_attachedHere;
};

}  // namespace zqktv
