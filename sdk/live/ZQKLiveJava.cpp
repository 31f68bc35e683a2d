/*
 * Moves text and native-made objects into Java and deals with the exceptions and references that
 * come with them. Text is decoded to UTF-16 and then given to NewString. JavaClassCache looks up a
 * class with its constructor and field ids, publishes them together under its lock and creates
 * objects from them, so Init has to succeed before NewObject or FieldId is of use.
 * ClearJavaException follows calls that may throw, because most JNI functions must not be called
 * with an exception pending.
 */
#include "ZQKLiveJava.h"

#include <stdint.h>

#include <utility>

#include "JavaBridge.h"

namespace zqklive {

std::u16string Utf8ToUtf16(const char* bytes, size_t length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so one reservation is enough.
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need;
        uint32_t cp;
        // The bounds are narrowed for the first continuation byte alone and go back to 80..BF
        // after it.
        unsigned char lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lower = 0xA0;   // no overlong forms
            if (b == 0xED) upper = 0x9F;   // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;   // nothing above U+10FFFF
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < length && s[j] >= lower && s[j] <= upper) {
            // Each byte adds six bits: E4 BD A0 goes 0x4, 0x13D, 0x4F60.
            cp = cp << 6 | (s[j] & 0x3F);
            ++j;
            ++got;
            lower = 0x80;
            upper = 0xBF;
        }
        // Decoding resumes at the byte that did not fit: E4 BD 41 gives U+FFFD and then 'A'.
        i = j;
        if (got < need) {
            out.push_back(0xFFFD);
        } else if (cp >= 0x10000) {
            // U+1F3A4 leaves 0xF3A4 here, which splits into D83C and DFA4.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool ClearJavaException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jstring NewJavaString(JNIEnv* env, const char* bytes, size_t length) {
    const std::u16string text = Utf8ToUtf16(bytes, length);
    jstring s = env->NewString(reinterpret_cast<const jchar*>(text.data()),
                               static_cast<jsize>(text.size()));
    if (ClearJavaException(env)) return nullptr;
    return s;
}

void ReleaseGlobalRef(jobject ref) {
    if (!ref || !zqktv::CachedJvm()) return;
    // A list may be replaced on a thread that never calls Java: attach for this one call.
    zqktv::JvmThreadAttachment attachment;
    if (attachment.Env()) attachment.Env()->DeleteGlobalRef(ref);
}

JavaClassCache::JavaClassCache(const char* className, std::vector<Field> fields)
    : m_name(className), m_fields(std::move(fields)), m_class(nullptr), m_ctor(nullptr) {}

void JavaClassCache::Init() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_class) return;
    JNIEnv* env = zqktv::GetEnv();
    if (!env) return;
    jclass local = env->FindClass(m_name);
    if (ClearJavaException(env) || !local) return;
    jmethodID ctor = env->GetMethodID(local, "<init>", "()V");
    std::vector<jfieldID> ids;
    for (size_t i = 0; ctor && i < m_fields.size(); ++i) {
        jfieldID id = env->GetFieldID(local, m_fields[i].name, m_fields[i].signature);
        // A failed lookup leaves an exception pending, so no further lookup may follow it.
        if (!id) break;
        ids.push_back(id);
    }
    // The exception check stands first so that it also runs when something was missing. The class
    // and its ids are set together or not at all; after a failure m_class stays null and a later
    // Init tries again.
    if (!ClearJavaException(env) && ctor && ids.size() == m_fields.size()) {
        m_class = static_cast<jclass>(env->NewGlobalRef(local));
        m_ctor = ctor;
        m_fieldIds = std::move(ids);
    }
    env->DeleteLocalRef(local);
}

jclass JavaClassCache::Class() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_class;
}

jobject JavaClassCache::NewObject(JNIEnv* env) {
    jclass cls = Class();
    if (!env || !cls) return nullptr;
    // m_ctor can be read without the lock: it was set under the lock that Class() takes, and does
    // not change once m_class is set.
    jobject obj = env->NewObject(cls, m_ctor);
    if (ClearJavaException(env)) return nullptr;
    return obj;
}

}  // namespace zqklive
