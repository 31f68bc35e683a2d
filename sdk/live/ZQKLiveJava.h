// Java glue shared by the live room's objects: server text handed to Java as UTF-16, and
// global references released from any thread.
#pragma once

#include <jni.h>
#include <stddef.h>

#include <mutex>
#include <string>
#include <vector>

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

// A Java class of the app that native code creates with its no-argument constructor and
// fills: found once by name, kept as a global reference for the process with the constructor
// and field ids. Threads: any; the lookup needs a thread that sees the app's classes.
class JavaClassCache {
public:
    struct Field {
        const char* name;
        const char* signature;
    };
    JavaClassCache(const char* className, std::vector<Field> fields);

    // Looks the class up when it is not known yet; nothing without a VM, and nothing kept
    // when the class, its constructor or a field is missing (the exception is cleared).
    void Init();
    // The class, or null while it is not known.
    jclass Class();
    // A new local object of the class, or null (no class, or Java refused).
    jobject NewObject(JNIEnv* env);
    // The id of the i-th field given to the constructor; valid once Class() is not null.
    jfieldID FieldId(size_t i) const { return m_fieldIds[i]; }

private:
    std::mutex m_lock;
    const char* m_name;
    std::vector<Field> m_fields;
    jclass m_class;
    jmethodID m_ctor;
    std::vector<jfieldID> m_fieldIds;
};

}  // namespace zqklive
