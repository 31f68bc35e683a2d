// Native methods of com.tamrel.network.ZQNetSession: argument conversion and the peer lookup
// (each method creates the object's peer when it has none).
#include <jni.h>

#include <memory>
#include <string>

#include "CZQCryptor.h"
#include "CZQKTVSDKNetSession.h"
#include "JNITools.h"
#include "JniArrays.h"
#include "JniStrings.h"

using namespace zqktv;

namespace {

// Looks the peer up first and creates one only when the lookup gives null, so repeated calls on
// one Java object go on using the peer it already has.
CZQKTVSDKNetSession* SessionOf(JNIEnv* env, jobject self) {
    CZQKTVSDKNetSession* session = PushZQKTVSDKNetSession(env, self);
    return session ? session : CreateCZQKTVSDKNetSession(env, self);
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_tamrel_network_ZQNetSession_baseParamData(JNIEnv* env, jobject self,
                                                                                           jstring appId, jstring operation) {
    // Called only so that the peer exists afterwards; the text itself is built by static
    // functions.
    SessionOf(env, self);
    jstring package = getPackageName(env);
    // TextOf turns a null string into an empty text, so a missing package name or a null argument
    // still gives a parameter block.
    const std::string text = CZQKTVSDKNetSession::BaseParamText(TextOf(env, appId), TextOf(env, package), TextOf(env, operation));
    if (package) env->DeleteLocalRef(package);
    char* out = nullptr;
    // The routine hands back its buffer through out, and the buffer is released below once the
    // bytes are in the Java array.
    const int n = CZQCryptor::EncryptHttpData(text.data(), out, static_cast<int>(text.size()));
    jbyteArray result = NewByteArrayOf(env, out, n);
    delete[] out;
    return result;
}

// Answers 0 for a null array and for one that cannot be copied, without calling the parser.
extern "C" JNIEXPORT jint JNICALL Java_com_tamrel_network_ZQNetSession_parserRoomData(JNIEnv* env, jobject self, jbyteArray reply) {
    SessionOf(env, self);
    if (!reply) return 0;
    std::unique_ptr<char[]> data(JNITools::ConvertJByteaArrayToChars(env, reply));
    if (!data) return 0;
    // The length leaves out the terminating zero that the copy adds: a reply of 5 bytes sits in a
    // 6-byte buffer and 5 is passed.
    return CZQKTVSDKNetSession::ParseRoomData(data.get(), env->GetArrayLength(reply));
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_tamrel_network_ZQNetSession_loadLocData(JNIEnv* env, jobject self, jbyteArray blob) {
    SessionOf(env, self);
    // Applies DecryptHttpData, where saveDataToFile applies EncryptHttpData; a null blob gives
    // null.
    return CipherArray(env, blob, CZQCryptor::DecryptHttpData);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_tamrel_network_ZQNetSession_saveDataToFile(JNIEnv* env, jobject self, jbyteArray data) {
    SessionOf(env, self);
    return CipherArray(env, data, CZQCryptor::EncryptHttpData);
}

extern "C" JNIEXPORT jobjectArray JNICALL Java_com_tamrel_network_ZQNetSession_currUrlHeadArray(JNIEnv* env, jobject self) {
    const std::vector<std::string>& heads = SessionOf(env, self)->UrlHeads();
    jclass stringClass = env->FindClass("java/lang/String");
    // A failed class lookup, array or string leaves its Java exception pending, so the caller sees
    // the exception rather than the null.
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(heads.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (!array) return nullptr;
    for (size_t i = 0; i < heads.size(); ++i) {
        jstring s = env->NewStringUTF(heads[i].c_str());
        if (!s) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
        // The array holds its own reference to the string. Dropping the local one on each pass
        // keeps a long list from filling the local reference table.
        env->DeleteLocalRef(s);
    }
    return array;
}
