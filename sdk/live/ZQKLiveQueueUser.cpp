/*
 * Turns one user record of a server frame into an object that owns a copy of the record's data,
 * and mirrors its id into a Java object on demand. NewUserByData checks the lengths before the
 * constructor copies anything, so the frame may go once it returns. JavaObj keeps one global
 * reference, which the destructor releases along with the copy.
 */
#include "ZQKLiveQueueUser.h"

#include <stdlib.h>
#include <string.h>


#include "JavaBridge.h"
#include "ZQKLiveBytes.h"
#include "ZQKLiveJava.h"

using namespace zqklive;

namespace {

JavaClassCache& Class() {
    static JavaClassCache c("com/tamrel/zqklivesdk/IZQKLiveQueueUser", {{"userId", "I"}});
    return c;
}

char* CopyBytes(const char* data, int length) {
    if (!data || length <= 0) return nullptr;
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (copy) memcpy(copy, data, static_cast<size_t>(length));
    return copy;
}

}  // namespace

void ZQKLiveQueueUser::InitClass() { Class().Init(); }

jclass ZQKLiveQueueUser::GetClass() { return Class().Class(); }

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
    jobject obj = Class().NewObject(env);
    // Index 0 is `userId`, by its place in the field list given to Class().
    if (obj) env->SetIntField(obj, Class().FieldId(0), m_nId);
    return obj;
}

jobject ZQKLiveQueueUser::JavaObj() {
    if (m_jObj) return m_jObj;
    JNIEnv* env = zqktv::GetEnv();
    jobject local = NewJavaObj();
    if (!local) return nullptr;
    m_jObj = env->NewGlobalRef(local);
    // A native thread attached for long has no return to Java that would free its local
    // references, so this one is dropped here.
    env->DeleteLocalRef(local);
    return m_jObj;
}

std::unique_ptr<ZQKLiveQueueUser> ZQKLiveQueueUser::NewUserByData(const char* bytes, int& length) {
    const int left = length;
    // Cleared first, so that every null return reports 0 bytes taken.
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
    // With 10 bytes left and a data length of 4, 6 are taken and 4 remain: it fits and `length`
    // becomes 10; a data length of 5 is refused.
    if (dataLength > left - taken) return nullptr;
    const char* data = dataLength > 0 ? bytes + taken : nullptr;
    if (dataLength > 0) taken += dataLength;
    length = taken;
    return std::unique_ptr<ZQKLiveQueueUser>(new ZQKLiveQueueUser(id, data, dataLength));
}
