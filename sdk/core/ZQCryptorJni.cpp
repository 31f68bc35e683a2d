// Native methods of com.tamrel.zqktvsdk.lyric.Parser and com.tamrel.utils.ZQCryptor.
#include <jni.h>

#include "CZQCryptor.h"
#include "JniArrays.h"

using zqktv::CipherArray;
using zqktv::CZQCryptor;

// A null array counts as not encrypted. The check runs on a native copy of the bytes; for an empty
// array it gets a length of 0.
extern "C" JNIEXPORT jboolean JNICALL Java_com_tamrel_zqktvsdk_lyric_Parser_isEncrypted(JNIEnv* env, jobject, jbyteArray data) {
    if (!data) return JNI_FALSE;
    const std::vector<char> bytes = zqktv::BytesOf(env, data);
    return CZQCryptor::IsEncrypted(bytes.data(), static_cast<int>(bytes.size())) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_tamrel_zqktvsdk_lyric_Parser_encrypt(JNIEnv* env, jobject, jbyteArray data) {
    // A null array gives null, and a routine result of 0 or less gives an empty array, so Java
    // sees the same value for a failure and for empty output.
    return CipherArray(env, data, CZQCryptor::Encrypt);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_tamrel_zqktvsdk_lyric_Parser_decrypt(JNIEnv* env, jobject, jbyteArray data) {
    return CipherArray(env, data, CZQCryptor::Decrypt);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_tamrel_utils_ZQCryptor_encodeAppData(JNIEnv* env, jobject, jbyteArray data) {
    // Uses the same routine as baseParamData and saveDataToFile of ZQNetSession, so their outputs
    // share one form.
    return CipherArray(env, data, CZQCryptor::EncryptHttpData);
}

// Lyric data is never checked here: always false.
extern "C" JNIEXPORT jboolean JNICALL Java_com_tamrel_utils_ZQCryptor_wjLrcIsValide(JNIEnv*, jobject, jbyteArray) {
    return JNI_FALSE;
}
