// One user present in the live room, read from a user record of a server frame, and the Java
// object (com.tamrel.zqklivesdk.IZQKLiveQueueUser) the app sees for it.
// Threads: built and deleted by the user manager on the socket's event thread; the Java object
// is made on whichever attached thread first asks for it. Owner: the manager's list.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <memory>

class ZQKLiveQueueUser {
public:
    // Looks the Java class up once (constructor and `userId`). Needs a thread that sees the
    // app's classes; without a VM, or when the class is missing, it does nothing.
    static void InitClass();
    static jclass GetClass();

    // Copies `length` bytes of user data when length > 0; keeps length as the data size.
    ZQKLiveQueueUser(int32_t id, const char* data, int length);
    ~ZQKLiveQueueUser();
    ZQKLiveQueueUser(const ZQKLiveQueueUser&) = delete;
    ZQKLiveQueueUser& operator=(const ZQKLiveQueueUser&) = delete;

    // The kept Java object, made with `userId` set on first use; null without a VM or class.
    jobject JavaObj();
    // A new local Java object on every call (not kept); null without a VM or class.
    jobject NewJavaObj();

    // Reads one user record from `bytes`, `length` bytes being left in the frame; sets
    // `length` to the bytes taken. Null when the record's data do not fit, or when nothing
    // could be taken (a lone stray byte): either ends a list.
    static std::unique_ptr<ZQKLiveQueueUser> NewUserByData(const char* bytes, int& length);

    int32_t GetId() const { return m_nId; }
    const char* GetData() const { return m_pData; }
    int GetDataSize() const { return m_nDataSize; }

private:
    int32_t m_nId;
    char* m_pData;       // copy of the record's data, null when its length is 0 or below
    int m_nDataSize;     // the record's length value
    jobject m_jObj;      // global reference, made on first use
};
