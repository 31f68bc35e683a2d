// Base of the live room's Java delegate wrappers: a global reference to the app's delegate
// object and the ids of its methods, looked up once from the object's class. A wrapper made
// from a null object, or a method the class lacks, skips that call. Calls run on the calling
// thread's environment (a Java thread, or the socket's attached event thread); an exception a
// delegate throws is described and cleared.
//
// Wrappers are shared through a ZQKLiveDelegateSlot: replacing the wrapper in its slot never
// frees one that another thread is calling; the old one goes when its last call returns.
#pragma once

#include <jni.h>
#include <stddef.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "JavaBridge.h"
#include "ZQKLiveJava.h"

class ZQKLiveJavaDelegate {
public:
    struct Method {
        const char* name;
        const char* signature;
    };

    // Looks up `methods` on the object's class with the calling thread's environment.
    ZQKLiveJavaDelegate(jobject delegate, const std::vector<Method>& methods);
    virtual ~ZQKLiveJavaDelegate();
    ZQKLiveJavaDelegate(const ZQKLiveJavaDelegate&) = delete;
    ZQKLiveJavaDelegate& operator=(const ZQKLiveJavaDelegate&) = delete;

    // True when the i-th method was found (and so a call of it reaches Java).
    bool Has(size_t i) const { return m_object && i < m_methods.size() && m_methods[i]; }

protected:
    // Calls the i-th void method; nothing when it is missing or the thread has no environment.
    template <class... Args>
    void CallVoid(size_t i, Args... args) {
        JNIEnv* env = zqktv::GetEnv();
        if (!env || !Has(i)) return;
        env->CallVoidMethod(m_object, m_methods[i], args...);
        zqklive::ClearJavaException(env);
    }
    // Calls the i-th method returning an object; a local reference, or null.
    template <class... Args>
    jobject CallObject(size_t i, Args... args) {
        JNIEnv* env = zqktv::GetEnv();
        if (!env || !Has(i)) return nullptr;
        jobject result = env->CallObjectMethod(m_object, m_methods[i], args...);
        if (zqklive::ClearJavaException(env)) return nullptr;
        return result;
    }

private:
    jobject m_object;                  // global reference, or null
    std::vector<jmethodID> m_methods;  // null where the class lacks the method
};

// The current wrapper of one delegate. Threads: any; Get hands out a share of the wrapper, so
// a call in flight keeps it alive while another thread replaces it.
template <class Delegate>
class ZQKLiveDelegateSlot {
public:
    std::shared_ptr<Delegate> Get() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_current;
    }
    // Installs `next` (may be null); the replaced wrapper is freed after its last call.
    void Set(std::shared_ptr<Delegate> next) {
        std::shared_ptr<Delegate> old;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            old = std::move(m_current);
            m_current = std::move(next);
        }
        // `old` goes here, outside the lock, unless a call still holds it.
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<Delegate> m_current;
};
