// The text of a Java string for native methods.
#pragma once

#include <jni.h>

#include <string>

namespace zqktv {

// The modified UTF-8 text of s; empty for null.
inline std::string TextOf(JNIEnv* env, jstring s) {
    std::string text;
    if (!s) return text;
    if (const char* utf = env->GetStringUTFChars(s, nullptr)) {
        text = utf;
        env->ReleaseStringUTFChars(s, utf);
    }
    return text;
}

}  // namespace zqktv
