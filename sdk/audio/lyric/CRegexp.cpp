/*
 * Splits text natively and hands pattern matching and substrings to a Java helper object. The
 * constructor binds the helper through InitClass, which stores the object and its method ids
 * together or not at all, and the Java-backed calls check for them first. RegexecEx matches m_text
 * against m_pattern, so SplitString or SetPattern has to set the pattern beforehand. Text crosses
 * into Java through ToJava and back through FromJava, which convert between UTF-8 and UTF-16 here.
 */
#include "CRegexp.h"

#include <stdint.h>

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

namespace {

const char kHelperClass[] = "com/tamrel/zqktvsdk/kAudio/Regexp";

// Lyric text comes from outside: it is decoded here, an invalid byte becoming U+FFFD, rather
// than handed to NewStringUTF, which takes only well-formed modified UTF-8.
jstring ToJava(JNIEnv* env, const std::string& text) {
    std::u16string units;
    // Enough for any input: a unit uses up at least one byte, and a surrogate pair comes from
    // four.
    units.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        // The default for bytes that cannot start a character, 0x80 to 0xc1 and 0xf5 to 0xff: each
        // becomes one U+FFFD.
        uint32_t cp = 0xfffd;
        size_t len = 1;
        size_t need = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xc2 && b < 0xe0) {
            // min is the smallest code point that needs this length. It rejects overlong forms: E0
            // 80 80 decodes to 0, below 0x800, and becomes one U+FFFD.
            need = 1, cp = b & 0x1f, min = 0x80;
        } else if (b >= 0xe0 && b < 0xf0) {
            need = 2, cp = b & 0x0f, min = 0x800;
        } else if (b >= 0xf0 && b < 0xf5) {
            need = 3, cp = b & 0x07, min = 0x10000;
        }
        if (need) {
            // k counts the bytes taken, lead byte included, and stops at the end of the text or at
            // a byte that is no continuation. E4 B8 AD goes from 4 to 0x138 to 0x4E2D with k
            // ending at 3, which equals need + 1.
            size_t k = 1;
            while (k <= need && i + k < n && (p[i + k] & 0xc0) == 0x80) cp = (cp << 6) | (p[i + k++] & 0x3f);
            if (k == need + 1 && cp >= min && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff)) {
                len = k;
            } else {
                cp = 0xfffd;
                // Skips only the bytes taken, so the byte that broke the sequence is decoded
                // afresh: E4 B8 41 gives one U+FFFD and then "A".
                len = k > 1 ? k : 1;
            }
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two halves of ten: U+1F3A4
            // becomes 0xF3A4, then D83C and DFA4.
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    jstring js = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    if (!js) ClearJavaException(env);
    return js;
}

// A Java string as UTF-8 (surrogate pairs joined; a lone surrogate becomes U+FFFD).
std::string FromJava(JNIEnv* env, jstring js) {
    std::string out;
    const jsize n = env->GetStringLength(js);
    // Reads UTF-16 rather than GetStringUTFChars, whose modified UTF-8 writes a surrogate pair as
    // six bytes. The characters need not end with a zero, so n bounds the loop.
    const jchar* u = env->GetStringChars(js, nullptr);
    if (!u) {
        ClearJavaException(env);
        return out;
    }
    for (jsize i = 0; i < n; ++i) {
        uint32_t cp = u[i];
        if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < n && u[i + 1] >= 0xdc00 && u[i + 1] < 0xe000) {
            // The inner ++i consumes the low surrogate too. D83C DFA4 gives 0x10000 + 0xF000 +
            // 0x3A4 = 0x1F3A4.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (u[++i] - 0xdc00);
        } else if (cp >= 0xd800 && cp < 0xe000) {
            cp = 0xfffd;
        }
        // The code point's size picks one to four bytes: 0x4E2D falls in the three-byte range and
        // becomes E4 B8 AD.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    env->ReleaseStringChars(js, u);
    return out;
}

}  // namespace

// The pointers must be null before InitClass runs, because it starts by releasing whatever helper
// is set.
CRegexp::CRegexp(std::string text)
    : m_text(std::move(text)), m_helper(nullptr), m_splitString(nullptr), m_regexecEx(nullptr),
      m_subString(nullptr) {
    InitClass();
}

CRegexp::~CRegexp() { ReleaseHelper(GetEnv()); }

void CRegexp::ReleaseHelper(JNIEnv* env) {
    if (m_helper && env) env->DeleteGlobalRef(m_helper);
    m_helper = nullptr;
    // The ids are dropped with the object, so a later call finds neither and returns an empty
    // result.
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
    // Each lookup runs only if the one before succeeded, since JNI allows hardly any call while an
    // exception is pending. Any failure ends in a null obj and is cleaned up in one place.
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
    // The local reference would end with the current native call, while this object may live
    // longer.
    m_helper = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    env->DeleteLocalRef(cls);
    if (!m_helper) return;
    m_splitString = split;
    m_regexecEx = exec;
    m_subString = sub;
}

std::vector<std::string> CRegexp::SplitString(std::string separator) {
    // A later RegexecEx uses this same string as its pattern, although the split here takes it
    // literally.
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
    // "a,b,,c" split at "," gives "a", "b", "" and "c"; "a," gives "a" and ""; an empty text gives
    // one empty piece.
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
    jstring subject = ToJava(env, m_text);
    jstring pattern = ToJava(env, m_pattern);
    jobject result = (subject && pattern) ? env->CallObjectMethod(m_helper, m_regexecEx, subject, pattern) : nullptr;
    // After an exception the returned reference has no meaning, so it is dropped before anything
    // looks at it.
    if (ClearJavaException(env)) result = nullptr;
    // The helper's method is declared to return Object, so the real type is checked before the
    // casts. An int[][] passes as Object[], because its rows are objects.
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
                    // Copies the first two values into se, so there are no array elements to
                    // release; further values are ignored.
                    env->GetIntArrayRegion(pair, 0, 2, se);
                    matches.push_back(new CRegMatch(se[0], se[1]));
                }
            }
            // Freed in every round, because local references otherwise pile up until the native
            // call returns and a long match list could fill the table.
            env->DeleteLocalRef(element);
        }
    }
    // A failed class lookup or element access above would leave an exception pending for the
    // caller.
    ClearJavaException(env);
    if (intArray) env->DeleteLocalRef(intArray);
    if (objectArray) env->DeleteLocalRef(objectArray);
    if (result) env->DeleteLocalRef(result);
    if (pattern) env->DeleteLocalRef(pattern);
    if (subject) env->DeleteLocalRef(subject);
    return matches;
}

// Works on the text passed in, not on m_text. start and end reach the helper unchanged; if it
// throws or returns null, the result is an empty string.
std::string CRegexp::SubString(std::string text, int start, int end) {
    JNIEnv* env = GetEnv();
    if (!env || !m_helper || !m_subString) return std::string();
    jstring jtext = ToJava(env, text);
    if (!jtext) return std::string();
    jstring result = static_cast<jstring>(
        env->CallObjectMethod(m_helper, m_subString, jtext, static_cast<jint>(start), static_cast<jint>(end)));
    std::string out;
    if (ClearJavaException(env)) result = nullptr;
    if (result) {
        out = FromJava(env, result);
        env->DeleteLocalRef(result);
    }
    env->DeleteLocalRef(jtext);
    return out;
}

}  // namespace zqktv
