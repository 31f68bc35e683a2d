// TEMPORARY: stands in for the SDK core bridge's sources until they land; removed then.
#include "JavaBridge.h"

namespace {
JavaVM* g_vm = nullptr;
}

// The VM calls this when the library is loaded; until then g_vm is null, and the functions below
// answer null or do nothing.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    g_vm = vm;
    return JNI_VERSION_1_2;
}

namespace zqktv {
JavaVM* CachedJvm() { return g_vm; }
JNIEnv* GetEnv() {
    JNIEnv* env = nullptr;
    if (!g_vm || g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) return nullptr;
    return env;
}
// A thread that already has an environment gets that one back, without a second attach.
JNIEnv* AttachCurrentThreadToJvm() {
    JNIEnv* env = GetEnv();
    if (env || !g_vm) return env;
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    return env;
}
void DetachCurrentThreadFromJvm() {
    if (g_vm) g_vm->DetachCurrentThread();
}
JvmThreadAttachment::JvmThreadAttachment() : m_env(GetEnv()), m_attachedHere(false) {
    if (!m_env) {
        m_env = AttachCurrentThreadToJvm();
        m_attachedHere = m_env != nullptr;
    }
}
// Detaches only what this object attached, so a nested attachment or a Java thread keeps its
// environment.
JvmThreadAttachment::~JvmThreadAttachment() {
    if (m_attachedHere) DetachCurrentThreadFromJvm();
}
}  // namespace zqktv
