// Small helpers for the SDK's Java glue: wall-clock time, byte-array copies, the application's
// package name, field accessors of Java objects and the clearing of Java exceptions.
// Threads: all functions are stateless; the JNIEnv passed must be the calling thread's.
#pragma once

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

namespace zqktv {

// Milliseconds since 1970 (gettimeofday): seconds * 1000 + microseconds / 1000.
int64_t GetSysTime();

class JNITools {
public:
    // The same clock as GetSysTime, in milliseconds.
    static int64_t GetCurrSysTimeMiniSec();
    // Seconds since 1970.
    static int64_t GetCurrSysTimeSec();
    // A new buffer of length + 1 bytes: the array's bytes and a terminating zero. The caller
    // frees it with delete[]. Null for a null array (or when the array cannot be read).
    static char* ConvertJByteaArrayToChars(JNIEnv* env, jbyteArray array);
};

// When a Java exception is pending: describes it on the VM's error stream when `describe` is
// set, clears it and returns true. False when none was pending.
bool ClearJavaException(JNIEnv* env, bool describe = true);

// android.app.ActivityThread.currentActivityThread().getApplication(), as a local reference;
// null when the class, a method or the thread is missing, or a call throws (cleared).
jobject getApplication(JNIEnv* env);
// The application's getPackageName(), as a local reference; null when it cannot be had.
jstring getPackageName(JNIEnv* env);

// Field accessors, each looking the field up by name on the object's class. A missing field,
// a null object or a null value gives the neutral result (an empty text, false, 0).
// Copies the byte array of field `name` ("[B") into dest up to its first zero byte, at most
// destSize - 1 bytes, and always ends the text inside dest (nothing when destSize is 0).
void GetCharsFiledValue(JNIEnv* env, jobject obj, const char* name, char* dest, size_t destSize);
// Copies the modified UTF-8 text of the String field `name` into dest, cut at a character
// boundary to fit destSize - 1 bytes, and always ends the text inside dest.
void GetStringFieldValue(JNIEnv* env, jobject obj, const char* name, char* dest, size_t destSize);
bool GetBoolFieldValue(JNIEnv* env, jobject obj, const char* name);
int GetIntFieldValue(JNIEnv* env, jobject obj, const char* name);
int64_t GetLongFieldValue(JNIEnv* env, jobject obj, const char* name);
void SetLongFieldValue(JNIEnv* env, jobject obj, const char* name, int64_t value);

}  // namespace zqktv
