#include "CRegexp.h"

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

namespace {

const char kHelperClass[] = "com/tamrel/zqktvsdk/kAudio/Regexp";

}  // namespace

CRegexp::CRegexp(std::string text)
    : m_text(std::move(text)), m_helper(nullptr), m_splitString(nullptr), m_regexecEx(nullptr),
      m_subString(nullptr) {
    InitClass();
}

CRegexp::~CRegexp() { ReleaseHelper(GetEnv()); }

void CRegexp::ReleaseHelper(JNIEnv* env) {
    if (m_helper && env) env->DeleteGlobalRef(m_helper);
    m_helper = nullptr;
    m_splitString = m_regexecEx = m_subString = nullptr;
}

void CRegexp::InitClass() {
    JNIEnv* env = GetEnv();
    ReleaseHelper(env);
    if (!env) return;
    jclass cls = env->FindClass(kHelperClass);
    if (!cls) {
        ClearJavaException(env, false);
        return;
    }
    jmethodID init = env->GetMethodID(cls, "<init>", "()V");
    jmethodID split = init ? env->GetMethodID(cls, "splitString",
                                              "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;")
                           : nullptr;
    jmethodID exec = split ? env->GetMethodID(cls, "regexecEx",
                                              "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;")
                           : nullptr;
    jmethodID sub = exec ? env->GetMethodID(cls, "subString", "(Ljava/lang/String;II)Ljava/lang/String;") : nullptr;
    jobject obj = sub ? env->NewObject(cls, init) : nullptr;
    if (!obj) {
        ClearJavaException(env);
        env->DeleteLocalRef(cls);
        return;
    }
    m_helper = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    env->DeleteLocalRef(cls);
    if (!m_helper) return;
    m_splitString = split;
    m_regexecEx = exec;
    m_subString = sub;
}

std::vector<std::string> CRegexp::SplitString(std::string separator) {
    m_pattern = separator;
    return splitStr(m_text, separator);
}

std::vector<std::string> CRegexp::splitStr(std::string text, std::string separator) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    // As if the separator followed the text: every piece up to each occurrence counts.
    text += separator;
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(separator, from);
        if (at == std::string::npos) break;
        pieces.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    return pieces;
}

std::vector<CRegMatch*> CRegexp::RegexecEx() {
    std::vector<CRegMatch*> matches;
    JNIEnv* env = GetEnv();
    if (!env || !m_helper || !m_regexecEx) return matches;
    jstring subject = env->NewStringUTF(m_text.c_str());
    jstring pattern = env->NewStringUTF(m_pattern.c_str());
    jobject result = (subject && pattern) ? env->CallObjectMethod(m_helper, m_regexecEx, subject, pattern) : nullptr;
    if (ClearJavaException(env)) result = nullptr;
    jclass objectArray = result ? env->FindClass("[Ljava/lang/Object;") : nullptr;
    jclass intArray = objectArray ? env->FindClass("[I") : nullptr;
    if (intArray && env->IsInstanceOf(result, objectArray)) {
        jobjectArray list = static_cast<jobjectArray>(result);
        const jsize count = env->GetArrayLength(list);
        for (jsize i = 0; i < count; ++i) {
            jobject element = env->GetObjectArrayElement(list, i);
            if (!element) continue;
            if (env->IsInstanceOf(element, intArray)) {
                jintArray pair = static_cast<jintArray>(element);
                if (env->GetArrayLength(pair) > 1) {
                    jint se[2] = {0, 0};
                    env->GetIntArrayRegion(pair, 0, 2, se);
                    matches.push_back(new CRegMatch(se[0], se[1]));
                }
            }
            env->DeleteLocalRef(element);
        }
    }
    ClearJavaException(env);
    if (intArray) env->DeleteLocalRef(intArray);
    if (objectArray) env->DeleteLocalRef(objectArray);
    if (result) env->DeleteLocalRef(result);
    if (pattern) env->DeleteLocalRef(pattern);
    if (subject) env->DeleteLocalRef(subject);
    return matches;
}

std::string CRegexp::SubString(std::string text, int start, int end) {
    JNIEnv* env = GetEnv();
    if (!env || !m_helper || !m_subString) return std::string();
    jstring jtext = env->NewStringUTF(text.c_str());
    if (!jtext) {
        ClearJavaException(env);
        return std::string();
    }
    jstring result = static_cast<jstring>(
        env->CallObjectMethod(m_helper, m_subString, jtext, static_cast<jint>(start), static_cast<jint>(end)));
    std::string out;
    if (ClearJavaException(env)) result = nullptr;
    if (result) {
        const char* chars = env->GetStringUTFChars(result, nullptr);
        if (chars) {
            out = chars;
            env->ReleaseStringUTFChars(result, chars);
        }
        env->DeleteLocalRef(result);
    }
    env->DeleteLocalRef(jtext);
    return out;
}

}  // namespace zqktv
