// The device bridge: asks the application's static helper class
// com/tamrel/zqktvsdk/kAudio/KAudio about the device (sample rate, burst size, headset,
// permissions, application id), and keeps the live room's WebSocket and RTMP base addresses.
// A missing class or method, a thread without a Java environment, or a Java call that throws
// (described and cleared) gives the fallback value of each getter.
// Threads: any thread; Java calls run on the calling thread's environment, so native threads
// must be attached (JvmThreadAttachment). The application id and the base addresses are
// guarded; the class and its methods are bound once.
// Owner: one instance for the process (Inst), never freed.
#pragma once

#include <jni.h>

#include <mutex>
#include <string>

namespace zqktv {

class CKAudio {
public:
    // The single instance; the first call creates it and binds the Java class (see InitClass).
    static CKAudio* Inst();

    // Device output rate in Hz; 0 without an answer.
    int GetPropertySampleRate();
    // Device burst size in frames at `rate`; 0 without an answer.
    int GetPropertyFramesPerBuffer(int rate);
    // True without an answer: a device is taken to have a headset.
    bool IsHeadSetOn();
    // False without an answer.
    bool IsAuthorizeMic();
    bool IsCanWriteFile();
    // The application's id at the service, asked of Java until it gives a non-empty one;
    // empty without an answer.
    std::string GetAppId();

    // Replaces both base addresses (set by the room-connection reply).
    void InitLiveBaseUrl(const std::string& wsBase, const std::string& rtmpBase);
    std::string GetLiveWsUrl();
    // rtmpBase + "/" + appId + "_" + room + "_" + user; with the token flag
    // "?password=" + the enciphered "appId+<ms time>" in upper-case hexadecimal.
    std::string GetLiveRtmpUrl(int room, int user, bool withToken);

private:
    CKAudio();
    ~CKAudio();
    CKAudio(const CKAudio&) = delete;
    CKAudio& operator=(const CKAudio&) = delete;

    // Binds the class and its methods on the calling thread's environment, once: a missing
    // class stays missing for the process. A call without an environment binds nothing and
    // leaves the binding to a later call that has one.
    static void InitClass();

    static CKAudio* sInst;
    // The Java class (global reference) and its static methods; null when not found.
    static jclass cAudio;
    static jmethodID mGetPropertySampleRate;
    static jmethodID mGetPropertyFramesPerBuffer;
    static jmethodID mIsHeadSetOn;
    static jmethodID mIsAuthorizeMic;
    static jmethodID mIsCanWriteFile;
    static jmethodID mGetAppId;

    std::mutex m_lock;          // guards the three texts
    std::string m_appId;        // cached application id
    std::string m_liveWsUrl;    // live-room WebSocket base address
    std::string m_liveRtmpUrl;  // live-room RTMP base address
};

// Two upper-case hexadecimal digits per byte, high digit first.
std::string dump_block(const char* data, int length);

}  // namespace zqktv
