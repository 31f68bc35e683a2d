// Byte-array conversions shared by the SDK's native methods.
#pragma once

#include <jni.h>

#include <vector>

namespace zqktv {

// The bytes of a Java array (empty for an empty array); the caller has checked it is not null.
inline std::vector<char> BytesOf(JNIEnv* env, jbyteArray array) {
    std::vector<char> bytes(static_cast<size_t>(env->GetArrayLength(array)));
    if (!bytes.empty()) env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

// A new Java array holding n bytes of data (an empty array for n <= 0); null when the VM
// cannot make one (its OutOfMemoryError stays pending for the caller's Java code).
inline jbyteArray NewByteArrayOf(JNIEnv* env, const char* data, int n) {
    if (n < 0) n = 0;
    jbyteArray array = env->NewByteArray(n);
    if (array && n > 0) env->SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(data));
    return array;
}

// Runs a cipher routine (data, out, n) over a Java array and returns its output as a new
// array, empty when the routine gives nothing; null for a null array.
template <class Routine>
jbyteArray CipherArray(JNIEnv* env, jbyteArray input, Routine routine) {
    if (!input) return nullptr;
    const std::vector<char> bytes = BytesOf(env, input);
    char* out = nullptr;
    const int n = routine(bytes.data(), out, static_cast<int>(bytes.size()));
    jbyteArray result = NewByteArrayOf(env, out, n);
    delete[] out;
    return result;
}

}  // namespace zqktv
