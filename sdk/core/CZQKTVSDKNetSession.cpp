/*
 * Builds request parameters and turns the room-connection reply into live-room addresses.
 * ParseRoomData deciphers the reply, parses it as JSON, checks its shape and only then hands the
 * addresses to CKAudio, which later builds the stream URLs from them. These routines are static
 * and use no session state. An instance serves as the registered native peer of a Java object,
 * which its global reference keeps alive.
 */
#include "CZQKTVSDKNetSession.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <exception>
#include <memory>

#include <json/json.h>

#include "CKAudio.h"
#include "CZQCryptor.h"
#include "CZQKTVSDKManager.h"
#include "JNITools.h"
#include "JavaBridge.h"
#include "PeerRegistry.h"

namespace zqktv {

CZQKTVSDKNetSession::CZQKTVSDKNetSession(jobject session) : m_session(nullptr) {
    JNIEnv* env = GetEnv();
    // The jobject passed to a native call is normally a local reference that dies when the call
    // returns, so a global one is kept.
    if (env && session) m_session = env->NewGlobalRef(session);
}

CZQKTVSDKNetSession::~CZQKTVSDKNetSession() {
    if (m_session) {
        if (JNIEnv* env = GetEnv()) env->DeleteGlobalRef(m_session);
    }
    __android_log_print(ANDROID_LOG_INFO, kSdkLogTag, "[%s:%d]回收 CZQKTVSDKNetSession", __func__, __LINE__);
}

std::string CZQKTVSDKNetSession::BaseParamText(const std::string& appId, const std::string& packageName,
                                               const std::string& operation) {
    return "appId=" + appId + "&sdkVersion=" + CZQKTVSDKManager::SDKVersion() + "&platform=2&timestamp=" +
           std::to_string(JNITools::GetCurrSysTimeMiniSec()) + "&rand=" + RandomStr() + "&pkgName=" + packageName +
           "&opration=" + operation;
}

std::string CZQKTVSDKNetSession::RandomStr() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    srand(static_cast<unsigned>(time(nullptr)));
    std::string text;
    // 62 is the alphabet's length, 26 + 26 + 10, so the index stays within 0..61.
    for (int i = 0; i < 32; ++i) text += kAlphabet[rand() % 62];
    return text;
}

namespace {

// A member that is absent or null reads as its default; any other type is a malformed reply.
bool IsStringOrAbsent(const Json::Value& v) { return v.isNull() || v.isString(); }

}  // namespace

int CZQKTVSDKNetSession::ParseRoomData(const char* data, int length) {
    char* plain = nullptr;
    // On failure plain is null, so returning early leaves nothing to free.
    if (CZQCryptor::DecryptHttpData(data, plain, length) <= 0) {
        CZQKTVSDKManager::ShowLog("K歌房连接数据解密失败");
        return 0;
    }
    std::unique_ptr<char[]> text(plain);

    Json::Value root;
    bool parsed = false;
    try {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        // The terminator added by deciphering bounds strlen; parsing stops at the first zero byte
        // in the text.
        parsed = reader->parse(text.get(), text.get() + strlen(text.get()), &root, &errors);
    } catch (const std::exception&) {
        parsed = false;   // the reader gives up on nesting deeper than its limit
    }
    // Typed reads of the wrong type would throw: a reply of another shape is malformed.
    if (!parsed || !root.isObject() || !(root["o"].isNull() || root["o"].isInt()) || !IsStringOrAbsent(root["m"]) ||
        !IsStringOrAbsent(root["b"]) || !IsStringOrAbsent(root["a"])) {
        CZQKTVSDKManager::ShowLog("K歌房连接数据json解析失败");
        return 0;
    }
    const std::string m = root["m"].asString();
    // An absent "o" reads as 0 and so takes the success path, just as an explicit 0 does.
    const int o = root["o"].asInt();
    int result = 0;
    if (o == 0) {
        // The order matters: "b" becomes the WebSocket base and "a" the RTMP base.
        CKAudio::Inst()->InitLiveBaseUrl(root["b"].asString(), root["a"].asString());
        result = 1;
    }
    CZQKTVSDKManager::ShowLog("K歌房连接服务结果:" + std::to_string(o) + " " + m);
    return result;
}

CZQKTVSDKNetSession* CreateCZQKTVSDKNetSession(JNIEnv* env, jobject obj) {
    auto* session = new CZQKTVSDKNetSession(obj);
    objPush(env, obj, session);
    return session;
}

// Only looks the peer up and files nothing, so CreateCZQKTVSDKNetSession must have run for obj
// first.
CZQKTVSDKNetSession* PushZQKTVSDKNetSession(JNIEnv* env, jobject obj) {
    return PeerOf<CZQKTVSDKNetSession>(env, obj);
}

}  // namespace zqktv
