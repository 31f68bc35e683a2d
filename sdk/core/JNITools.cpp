/*
 * Supplies wall-clock time and helpers that reach Java objects through JNI. The helpers share one
 * convention: a failed lookup or a throwing Java call is cleared through ClearJavaException and
 * reported as null, zero, false or empty text, so the caller can go on using the environment. The
 * field accessors all resolve their field through FieldOf, and getPackageName builds on
 * getApplication. Objects returned to the caller are local references, valid only on that thread.
 */
#include "JNITools.h"

#include <string.h>
#include <sys/time.h>

namespace zqktv {

int64_t GetSysTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The cast comes before the multiplication so that it is done in 64 bits. For example, 12 s
    // and 345678 us give 12000 + 345 = 12345 ms.
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t JNITools::GetCurrSysTimeMiniSec() { return GetSysTime(); }

int64_t JNITools::GetCurrSysTimeSec() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec);
}

// The caller releases the result with delete[]. The length is not returned, so bytes after an
// embedded zero are invisible to string functions. An empty array gives an empty string, not null.
char* JNITools::ConvertJByteaArrayToChars(JNIEnv* env, jbyteArray array) {
    if (!env || !array) return nullptr;
    const jsize n = env->GetArrayLength(array);
    char* out = new char[static_cast<size_t>(n) + 1];
    if (n > 0) {
        env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(out));
        if (ClearJavaException(env)) {
            delete[] out;
            return nullptr;
        }
    }
    out[n] = 0;
    return out;
}

// Returns true when an exception was pending, which means the result of the preceding Java call
// must not be used. env must not be null.
bool ClearJavaException(JNIEnv* env, bool describe) {
    if (!env->ExceptionCheck()) return false;
    if (describe) env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jobject getApplication(JNIEnv* env) {
    if (!env) return nullptr;
    jclass threadClass = env->FindClass("android/app/ActivityThread");
    if (!threadClass) {
        ClearJavaException(env, false);
        return nullptr;
    }
    jobject app = nullptr;
    jmethodID current = env->GetStaticMethodID(threadClass, "currentActivityThread", "()Landroid/app/ActivityThread;");
    // The second lookup is skipped after a failed first one, because GetMethodID must not run with
    // an exception pending.
    jmethodID getApp = current ? env->GetMethodID(threadClass, "getApplication", "()Landroid/app/Application;") : nullptr;
    if (!current || !getApp) {
        ClearJavaException(env, false);
    } else {
        jobject thread = env->CallStaticObjectMethod(threadClass, current);
        if (!ClearJavaException(env) && thread) {
            app = env->CallObjectMethod(thread, getApp);
            if (ClearJavaException(env)) app = nullptr;
        }
        // Local references are deleted by hand because a native thread attached to the VM has no
        // return to Java that would release them.
        if (thread) env->DeleteLocalRef(thread);
    }
    env->DeleteLocalRef(threadClass);
    return app;
}

jstring getPackageName(JNIEnv* env) {
    jobject app = getApplication(env);
    if (!app) return nullptr;
    jstring name = nullptr;
    jclass appClass = env->GetObjectClass(app);
    jmethodID getName = env->GetMethodID(appClass, "getPackageName", "()Ljava/lang/String;");
    if (!getName) {
        ClearJavaException(env, false);
    } else {
        name = static_cast<jstring>(env->CallObjectMethod(app, getName));
        if (ClearJavaException(env)) name = nullptr;
    }
    env->DeleteLocalRef(appClass);
    env->DeleteLocalRef(app);
    return name;
}

namespace {

// The field `name` of obj's class with signature sig; null (exception cleared) when missing.
jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* sig) {
    // The null checks here cover the field accessors below, which pass their arguments on
    // unchecked.
    if (!env || !obj || !name) return nullptr;
    jclass cls = env->GetObjectClass(obj);
    jfieldID field = env->GetFieldID(cls, name, sig);
    // The field ID does not depend on this reference; it stays valid as long as the class is
    // loaded.
    env->DeleteLocalRef(cls);
    if (!field) ClearJavaException(env);
    return field;
}

}  // namespace

// Copying stops at the first zero byte or when dest is full: with destSize 4, the bytes of "abcd"
// become "abc". Any dest with room for a byte ends up terminated, and is empty on failure.
void GetCharsFiledValue(JNIEnv* env, jobject obj, const char* name, char* dest, size_t destSize) {
    if (!dest || destSize == 0) return;
    dest[0] = 0;
    jfieldID field = FieldOf(env, obj, name, "[B");
    if (!field) return;
    auto array = static_cast<jbyteArray>(env->GetObjectField(obj, field));
    if (!array) return;
    const jsize n = env->GetArrayLength(array);
    jbyte* bytes = env->GetByteArrayElements(array, nullptr);
    if (bytes) {
        size_t i = 0;
        for (; i < static_cast<size_t>(n) && i + 1 < destSize && bytes[i] != 0; ++i) dest[i] = static_cast<char>(bytes[i]);
        dest[i] = 0;
        // JNI_ABORT releases the elements without copying them back, since they were only read.
        env->ReleaseByteArrayElements(array, bytes, JNI_ABORT);
    } else {
        ClearJavaException(env);
    }
    env->DeleteLocalRef(array);
}

void GetStringFieldValue(JNIEnv* env, jobject obj, const char* name, char* dest, size_t destSize) {
    if (!dest || destSize == 0) return;
    dest[0] = 0;
    jfieldID field = FieldOf(env, obj, name, "Ljava/lang/String;");
    if (!field) return;
    auto text = static_cast<jstring>(env->GetObjectField(obj, field));
    if (!text) return;
    if (const char* utf = env->GetStringUTFChars(text, nullptr)) {
        size_t n = strlen(utf);
        // With destSize 4, "abé" takes four bytes, so n starts at 3. Byte 3 is the second half of
        // "é", so n drops to 2 and dest receives "ab".
        if (n > destSize - 1) {
            n = destSize - 1;
            // Never end inside a character: back off over continuation bytes.
            while (n > 0 && (static_cast<unsigned char>(utf[n]) & 0xC0) == 0x80) --n;
        }
        memcpy(dest, utf, n);
        dest[n] = 0;
        env->ReleaseStringUTFChars(text, utf);
    } else {
        ClearJavaException(env);
    }
    env->DeleteLocalRef(text);
}

// A missing field gives false, which the caller cannot tell from a stored false. The signature
// matches a primitive boolean only, not a boxed one.
bool GetBoolFieldValue(JNIEnv* env, jobject obj, const char* name) {
    jfieldID field = FieldOf(env, obj, name, "Z");
    return field && env->GetBooleanField(obj, field);
}

int GetIntFieldValue(JNIEnv* env, jobject obj, const char* name) {
    jfieldID field = FieldOf(env, obj, name, "I");
    return field ? env->GetIntField(obj, field) : 0;
}

int64_t GetLongFieldValue(JNIEnv* env, jobject obj, const char* name) {
    jfieldID field = FieldOf(env, obj, name, "J");
    return field ? env->GetLongField(obj, field) : 0;
}

// A missing field is skipped without any sign to the caller. The signature is the one
// GetLongFieldValue uses, so a value stored here can be read back there.
void SetLongFieldValue(JNIEnv* env, jobject obj, const char* name, int64_t value) {
    if (jfieldID field = FieldOf(env, obj, name, "J")) env->SetLongField(obj, field, value);
}

}  // namespace zqktv
