/*
 * Resolves a Java delegate's methods to ids by position and then holds the object by a global
 * reference, which the destructor releases.
 */
#include "ZQKLiveJavaDelegate.h"

ZQKLiveJavaDelegate::ZQKLiveJavaDelegate(jobject delegate, const std::vector<Method>& methods)
    : m_object(nullptr), m_methods(methods.size(), nullptr) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !delegate) return;
    jclass cls = env->GetObjectClass(delegate);
    if (!cls) return;
    for (size_t i = 0; i < methods.size(); ++i) {
        m_methods[i] = env->GetMethodID(cls, methods[i].name, methods[i].signature);
        // A delegate may leave out any method: that call is skipped.
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            m_methods[i] = nullptr;
        }
    }
    env->DeleteLocalRef(cls);
    // Set last: after an early return m_object is still null, and Has reports every method as
    // missing.
    m_object = env->NewGlobalRef(delegate);
}

ZQKLiveJavaDelegate::~ZQKLiveJavaDelegate() { zqklive::ReleaseGlobalRef(m_object); }
