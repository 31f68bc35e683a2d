// The native peer of a Java com.tamrel.network.ZQNetSession: builds the common request text of
// the service, unpacks the room-connection reply into the device bridge's base addresses.
// Threads: runs on the calling Java thread; ParseRoomData may be called from any thread.
// Owner: filed in the peer registry by the first native call on its Java object, never
// released.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace zqktv {

class CZQKTVSDKNetSession {
public:
    explicit CZQKTVSDKNetSession(jobject session);   // keeps a global reference
    virtual ~CZQKTVSDKNetSession();
    CZQKTVSDKNetSession(const CZQKTVSDKNetSession&) = delete;
    CZQKTVSDKNetSession& operator=(const CZQKTVSDKNetSession&) = delete;

    // "appId=..&sdkVersion=2.3.1&platform=2&timestamp=<ms>&rand=<32>&pkgName=..&opration=..";
    // values as given, not escaped.
    static std::string BaseParamText(const std::string& appId, const std::string& packageName,
                                     const std::string& operation);
    // 32 characters of [a-zA-Z0-9], from the C generator seeded with the current second.
    static std::string RandomStr();
    // Deciphers the room-connection reply (length bytes) and, when its "o" is 0, stores its
    // "b" and "a" as the live room's base addresses. 1 when they were stored, else 0; the
    // outcome is logged through ShowLog.
    static int ParseRoomData(const char* data, int length);

    const std::vector<std::string>& UrlHeads() const { return m_urlHeads; }

private:
    std::vector<std::string> m_urlHeads;   // nothing fills it
    jobject m_session;                      // global reference to the Java object
};

// Creates a peer for obj and files it in the registry.
CZQKTVSDKNetSession* CreateCZQKTVSDKNetSession(JNIEnv* env, jobject obj);
// The peer filed for obj, or null.
CZQKTVSDKNetSession* PushZQKTVSDKNetSession(JNIEnv* env, jobject obj);

}  // namespace zqktv
