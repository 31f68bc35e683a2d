// Java glue shared by the live room's objects: server text handed to Java as UTF-16, and
// global references released from any thread.
#pragma once

#include <jni.h>
#include <stddef.h>

#include <string>

namespace zqklive {

// Decodes UTF-8 bytes; every ill-formed sequence (its longest valid prefix, or one stray
// byte) becomes one U+FFFD, so no server byte can make an invalid Java string.
std::u16string Utf8ToUtf16(const char* bytes, size_t length);

// A new local Java string of the decoded bytes (NewString, never NewStringUTF on server
// bytes); null when Java could not make it (its exception is described and cleared).
jstring NewJavaString(JNIEnv* env, const char* bytes, size_t length);

// Deletes a global reference on the calling thread, attaching it to the VM for the call when
// it is not attached; nothing without a VM.
void ReleaseGlobalRef(jobject ref);

// Describes and clears a pending Java exception; true when there was one.
bool ClearJavaException(JNIEnv* env);

}  // namespace zqklive
