// Conversions of the engine's Java binding: element buffers of Java arrays and strings held for
// the length of one native call, and the fixed 128-byte path buffers of the file natives.
// Every buffer is released when its holder goes out of scope, before the native returns.
#pragma once

#include <jni.h>
#include <string.h>

#include <type_traits>
#include <utility>

namespace svnative {

inline jint* GetElements(JNIEnv* env, jintArray a) { return env->GetIntArrayElements(a, nullptr); }
inline jshort* GetElements(JNIEnv* env, jshortArray a) { return env->GetShortArrayElements(a, nullptr); }
inline jfloat* GetElements(JNIEnv* env, jfloatArray a) { return env->GetFloatArrayElements(a, nullptr); }
inline void ReleaseElements(JNIEnv* env, jintArray a, jint* p) { env->ReleaseIntArrayElements(a, p, 0); }
inline void ReleaseElements(JNIEnv* env, jshortArray a, jshort* p) { env->ReleaseShortArrayElements(a, p, 0); }
inline void ReleaseElements(JNIEnv* env, jfloatArray a, jfloat* p) { env->ReleaseFloatArrayElements(a, p, 0); }

// The elements of one Java array, written back (mode 0) at the end of the scope. A null or
// empty array gives a null pointer and size 0, so callers never touch element 0 of nothing.
template <typename A>
class Elements {
public:
    using T = std::remove_pointer_t<decltype(GetElements(std::declval<JNIEnv*>(), std::declval<A>()))>;

    Elements(JNIEnv* env, A array) : m_env(env), m_array(array) {
        if (!array) return;
        const jsize n = env->GetArrayLength(array);
        if (n <= 0) return;
        m_data = GetElements(env, array);
        if (m_data) m_size = n;
    }
    ~Elements() {
        if (m_data) ReleaseElements(m_env, m_array, m_data);
    }
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    T* data() const { return m_data; }
    jsize size() const { return m_size; }

private:
    JNIEnv* m_env;
    A m_array;
    T* m_data = nullptr;
    jsize m_size = 0;
};

// Modified UTF-8 characters of a Java string; null for a null string.
class Utf {
public:
    Utf(JNIEnv* env, jstring s) : m_env(env), m_string(s) {
        if (s) m_chars = env->GetStringUTFChars(s, nullptr);
    }
    ~Utf() {
        if (m_chars) m_env->ReleaseStringUTFChars(m_string, m_chars);
    }
    Utf(const Utf&) = delete;
    Utf& operator=(const Utf&) = delete;

    // The facade takes char*, and never writes through it.
    char* get() const { return const_cast<char*>(m_chars); }

private:
    JNIEnv* m_env;
    jstring m_string;
    const char* m_chars = nullptr;
};

// A path copied into a zeroed 128-byte buffer. A null string, and a path of more than 127
// bytes, leave it empty: shortening a path would name another file.
struct PathBuffer {
    char text[128] = {};
    bool tooLong = false;
    bool missing;  // a null string

    PathBuffer(JNIEnv* env, jstring s) : missing(s == nullptr) {
        Utf utf(env, s);
        if (!utf.get()) return;
        const size_t n = strlen(utf.get());
        if (n >= sizeof text) {
            tooLong = true;
            return;
        }
        memcpy(text, utf.get(), n);
    }
};

// Clamps a frame count from Java to what `samples` elements hold for `channels` channels.
inline int ClampFrames(int frames, jsize samples, int channels) {
    if (frames <= 0 || channels <= 0) return 0;
    const jsize held = samples / channels;
    return frames < held ? frames : static_cast<int>(held);
}

}  // namespace svnative
