#include "ZQKLiveQueueUser.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "JavaBridge.h"
#include "ZQKLiveBytes.h"
#include "ZQKLiveJava.h"

using namespace zqklive;

namespace {

struct UserClass {
    std::mutex lock;
    jclass cls = nullptr;  // global reference, kept for the process
    jmethodID ctor = nullptr;
    jfieldID userId = nullptr;
};

UserClass& Class() {
    static UserClass c;
    return c;
}

char* CopyBytes(const char* data, int length) {
    if (!data || length <= 0) return nullptr;
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (copy) memcpy(copy, data, static_cast<size_t>(length));
    return copy;
}

}  // namespace

void ZQKLiveQueueUser::InitClass() {
    UserClass& c = Class();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.cls) return;
    JNIEnv* env = zqktv::GetEnv();
    if (!env) return;
    jclass local = env->FindClass("com/tamrel/zqklivesdk/IZQKLiveQueueUser");
    if (ClearJavaException(env) || !local) return;
    jmethodID ctor = env->GetMethodID(local, "<init>", "()V");
    jfieldID userId = ctor ? env->GetFieldID(local, "userId", "I") : nullptr;
    if (ClearJavaException(env) || !ctor || !userId) {
        env->DeleteLocalRef(local);
        return;
    }
    c.cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    c.ctor = ctor;
    c.userId = userId;
}

jclass ZQKLiveQueueUser::GetClass() {
    UserClass& c = Class();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.cls;
}

ZQKLiveQueueUser::ZQKLiveQueueUser(int32_t id, const char* data, int length)
    : m_nId(id), m_pData(CopyBytes(data, length)), m_nDataSize(length), m_jObj(nullptr) {
    InitClass();
}

ZQKLiveQueueUser::~ZQKLiveQueueUser() {
    free(m_pData);
    ReleaseGlobalRef(m_jObj);
}

jobject ZQKLiveQueueUser::NewJavaObj() {
    JNIEnv* env = zqktv::GetEnv();
    jclass cls = GetClass();
    if (!env || !cls) return nullptr;
    const UserClass& c = Class();
    jobject obj = env->NewObject(cls, c.ctor);
    if (ClearJavaException(env) || !obj) return nullptr;
    env->SetIntField(obj, c.userId, m_nId);
    return obj;
}

jobject ZQKLiveQueueUser::JavaObj() {
    if (m_jObj) return m_jObj;
    JNIEnv* env = zqktv::GetEnv();
    jobject local = NewJavaObj();
    if (!local) return nullptr;
    m_jObj = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    return m_jObj;
}

std::unique_ptr<ZQKLiveQueueUser> ZQKLiveQueueUser::NewUserByData(const char* bytes, int& length) {
    const int left = length;
    length = 0;
    if (!bytes || left <= 0) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    int taken = 0;
    int32_t id = 0;
    int dataLength = 0;
    if (left >= 4) {
        id = ReadI32LE(p);
        taken = 4;
    }
    if (left - taken >= 2) {
        dataLength = ReadI16LE(p + taken);
        taken += 2;
    }
    // A lone byte takes nothing: no user, and the list ends there.
    if (taken == 0) return nullptr;
    if (dataLength > left - taken) return nullptr;
    const char* data = dataLength > 0 ? bytes + taken : nullptr;
    if (dataLength > 0) taken += dataLength;
    length = taken;
    return std::unique_ptr<ZQKLiveQueueUser>(new ZQKLiveQueueUser(id, data, dataLength));
}
