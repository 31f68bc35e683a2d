// Native side of a Java HTTP connection object (the MP3 download path): connect, response
// code, content length, disconnect, and reads of its input stream.
// Threads: every call runs on a thread attached to the Java VM. One mutex serialises
// "connect", "disconnect", the queries, the replacement of the input stream and reads from it,
// so a disconnect from another thread never frees the stream under a read. The listener has a
// lock of its own: the download calls it only under that lock, so an owner that clears it
// knows no call is in flight once SetListener(nullptr) returns.
#pragma once

#include <jni.h>
#include <pthread.h>

namespace zqktv {

// Receiver of one download, called on the download thread.
class CKHttpListener {
public:
    virtual void OnHttpFailed() = 0;
    virtual void OnHttpComplete() = 0;
    virtual void OnHttpContentLen(int bytes) = 0;
    virtual void OnHttpReaded(char* data, int count) = 0;

protected:
    ~CKHttpListener() {}
};

// A java.io.InputStream's "read([B)I".
class CInputStream {
public:
    explicit CInputStream(jobject stream);
    ~CInputStream();
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;

    // Bytes read into dest (at most count), -1 at the end of the stream, on an exception
    // (described and cleared) or without a stream.
    int Read(char* dest, int count);

private:
    jobject m_stream;   // global reference, or null
    jmethodID m_read;   // null without a stream
};

class CKHttp {
public:
    explicit CKHttp(jobject connection);
    ~CKHttp();
    CKHttp(const CKHttp&) = delete;
    CKHttp& operator=(const CKHttp&) = delete;

    // True whenever "connect" returned normally (its input stream may still be missing).
    bool Connect();
    void Disconnect();
    int GetResponseCode();   // 0 without the method or on an exception
    int GetContentLength();  // 0 without the method or on an exception
    jobject GetInputStream();  // a local reference, or null
    int Read(char* dest, int count);  // -1 without a stream

    void SetListener(CKHttpListener* listener);
    // Runs f(listener) under the listener lock; false (and f not run) without a listener.
    template <class F>
    bool WithListener(F f) {
        pthread_mutex_lock(&m_listenerMutex);
        CKHttpListener* l = m_pListener;
        if (l) f(l);
        pthread_mutex_unlock(&m_listenerMutex);
        return l != nullptr;
    }

private:
    void DropStream();
    int CallInt(jmethodID method);

    jobject m_connection;   // global reference
    CInputStream* m_pStream;
    jmethodID m_connect, m_disconnect, m_responseCode, m_contentLength, m_inputStream;
    CKHttpListener* m_pListener;
    pthread_mutex_t m_mutex;
    pthread_mutex_t m_listenerMutex;
};

}  // namespace zqktv
