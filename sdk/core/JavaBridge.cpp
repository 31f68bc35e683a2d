/*
 * Keeps the Java VM handed over at library load in one atomic pointer and gives threads their JNI
 * environment from it. JNI_OnLoad fills the pointer; until then the functions here return null or
 * do nothing. JvmThreadAttachment asks GetEnv first and attaches only when that gives null, so it
 * undoes just an attachment of its own.
 */
#include "JavaBridge.h"

#include <atomic>

#include "android/log.h"

namespace zqktv {
namespace {

std::atomic<JavaVM*> g_jvm{nullptr};

}  // namespace

JavaVM* CachedJvm() { return g_jvm.load(std::memory_order_acquire); }

JNIEnv* GetEnv() {
    JavaVM* vm = CachedJvm();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) return nullptr;
    return env;
}

JNIEnv* AttachCurrentThreadToJvm() {
    JavaVM* vm = CachedJvm();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    return env;
}

void DetachCurrentThreadFromJvm() {
    if (JavaVM* vm = CachedJvm()) vm->DetachCurrentThread();
}

JvmThreadAttachment::JvmThreadAttachment() : m_env(GetEnv()), m_attachedHere(false) {
    if (!m_env) {
        m_env = AttachCurrentThreadToJvm();
        // Stays false after a failed attach, so the destructor does not detach a thread that was
        // not attached here.
        m_attachedHere = m_env != nullptr;
    }
}

JvmThreadAttachment::~JvmThreadAttachment() {
    if (m_attachedHere) DetachCurrentThreadFromJvm();
}

}  // namespace zqktv

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    __android_log_print(ANDROID_LOG_INFO, "KLog", "KAudio version: KPlayer(%s), VocalPitch(%s), KRecPlayer(%s)",
                        "2.0.6", "1.0.1", "2.2.0");
    // The release store pairs with the acquire load in CachedJvm.
    zqktv::g_jvm.store(vm, std::memory_order_release);
    return JNI_VERSION_1_2;
}
