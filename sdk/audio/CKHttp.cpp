/*
 * Drives a Java connection object through JNI: the constructor looks up its methods, Connect opens
 * it and keeps its input stream in a CInputStream, and Read pulls bytes from that stream until
 * Disconnect or the next Connect drops it. Java exceptions are cleared after the calls that raise
 * them, so failures show up as false, 0, -1 or null. Global references keep the Java objects alive
 * between calls and are released in the destructors.
 */
#include "CKHttp.h"

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

CInputStream::CInputStream(jobject stream) : m_stream(nullptr), m_read(nullptr) {
    JNIEnv* env = GetEnv();
    if (!env || !stream) return;
    m_stream = env->NewGlobalRef(stream);
    jclass cls = env->GetObjectClass(stream);
    // A failed lookup leaves m_read null with an exception pending; it is cleared because further
    // JNI calls must not run under one, and Read then answers -1.
    m_read = env->GetMethodID(cls, "read", "([B)I");
    ClearJavaException(env);
    env->DeleteLocalRef(cls);
}

CInputStream::~CInputStream() {
    JNIEnv* env = GetEnv();
    if (env && m_stream) env->DeleteGlobalRef(m_stream);
}

int CInputStream::Read(char* dest, int count) {
    JNIEnv* env = GetEnv();
    if (!env || !m_read || !dest || count <= 0) return -1;
    jbyteArray array = env->NewByteArray(count);
    if (ClearJavaException(env) || !array) return -1;
    int n = env->CallIntMethod(m_stream, m_read, array);
    if (ClearJavaException(env)) {
        n = -1;
    } else if (n > 0) {
        // The count is capped at the array length, so the copy can overrun neither the array nor
        // dest; a count of 0 or -1 copies nothing and is returned as it came.
        if (n > count) n = count;
        env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(dest));
    }
    env->DeleteLocalRef(array);
    return n;
}

CKHttp::CKHttp(jobject connection)
    : m_connection(nullptr), m_pStream(nullptr), m_connect(nullptr), m_disconnect(nullptr),
      m_responseCode(nullptr), m_contentLength(nullptr), m_inputStream(nullptr), m_pListener(nullptr) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_mutex_init(&m_listenerMutex, nullptr);
    JNIEnv* env = GetEnv();
    if (!env || !connection) return;
    m_connection = env->NewGlobalRef(connection);
    jclass cls = env->GetObjectClass(connection);
    // Each lookup on its own: a missing method leaves only that call without effect.
    auto find = [&](const char* name, const char* sig) {
        jmethodID id = env->GetMethodID(cls, name, sig);
        ClearJavaException(env);
        return id;
    };
    m_connect = find("connect", "()V");
    m_disconnect = find("disconnect", "()V");
    m_responseCode = find("getResponseCode", "()I");
    m_contentLength = find("getContentLength", "()I");
    m_inputStream = find("getInputStream", "()Ljava/io/InputStream;");
    env->DeleteLocalRef(cls);
}

CKHttp::~CKHttp() {
    // Must come first: it calls through m_connection and locks m_mutex, and both go away below.
    Disconnect();
    JNIEnv* env = GetEnv();
    if (env && m_connection) env->DeleteGlobalRef(m_connection);
    pthread_mutex_destroy(&m_listenerMutex);
    pthread_mutex_destroy(&m_mutex);
}

// The caller holds m_mutex, since Read uses the same pointer under it.
void CKHttp::DropStream() {
    delete m_pStream;
    m_pStream = nullptr;
}

bool CKHttp::Connect() {
    JNIEnv* env = GetEnv();
    pthread_mutex_lock(&m_mutex);
    DropStream();
    if (!env || !m_connect) {
        pthread_mutex_unlock(&m_mutex);
        return false;
    }
    env->CallVoidMethod(m_connection, m_connect);
    if (ClearJavaException(env)) {
        pthread_mutex_unlock(&m_mutex);
        return false;
    }
    if (m_inputStream) {
        jobject stream = env->CallObjectMethod(m_connection, m_inputStream);
        if (!ClearJavaException(env) && stream) m_pStream = new CInputStream(stream);
        // CInputStream has taken its own global reference, so the local one can go; on a
        // long-lived attached thread it would otherwise keep its place in the local reference
        // table.
        if (stream) env->DeleteLocalRef(stream);
    }
    pthread_mutex_unlock(&m_mutex);
    return true;
}

void CKHttp::Disconnect() {
    JNIEnv* env = GetEnv();
    pthread_mutex_lock(&m_mutex);
    DropStream();
    if (env && m_disconnect) {
        env->CallVoidMethod(m_connection, m_disconnect);
        ClearJavaException(env);
    }
    pthread_mutex_unlock(&m_mutex);
}

int CKHttp::CallInt(jmethodID method) {
    JNIEnv* env = GetEnv();
    if (!env || !method) return 0;
    pthread_mutex_lock(&m_mutex);
    int v = env->CallIntMethod(m_connection, method);
    // After an exception the returned value means nothing, so 0 replaces it.
    if (ClearJavaException(env)) v = 0;
    pthread_mutex_unlock(&m_mutex);
    return v;
}

int CKHttp::GetResponseCode() { return CallInt(m_responseCode); }
int CKHttp::GetContentLength() { return CallInt(m_contentLength); }

jobject CKHttp::GetInputStream() {
    JNIEnv* env = GetEnv();
    if (!env || !m_inputStream) return nullptr;
    jobject stream = env->CallObjectMethod(m_connection, m_inputStream);
    if (ClearJavaException(env)) return nullptr;
    return stream;
}

int CKHttp::Read(char* dest, int count) {
    pthread_mutex_lock(&m_mutex);
    const int n = m_pStream ? m_pStream->Read(dest, count) : -1;
    pthread_mutex_unlock(&m_mutex);
    return n;
}

void CKHttp::SetListener(CKHttpListener* listener) {
    // Not to be called from inside a WithListener callback, which already holds this lock; the
    // mutex has default attributes and is not recursive.
    pthread_mutex_lock(&m_listenerMutex);
    m_pListener = listener;
    pthread_mutex_unlock(&m_listenerMutex);
}

}  // namespace zqktv
