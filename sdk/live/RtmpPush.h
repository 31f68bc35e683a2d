// The live room's audio out: the singer's raw AAC-LC frames sent to an RTMP server as a live
// stream of FLV audio messages (one AAC sequence header, then one message per frame, time-stamped
// in ms since the stream was connected). librtmp does the RTMP work on a push thread of its own,
// fed through a packet queue; results reach the Java RTMP delegate on that thread.
//
// Threads: Java threads call init, setDelegate, pushAudioData and pushStop (frames come on the
// singing session's listener thread, the rest on others); the push thread connects, sends and
// reports. At most one push thread runs per object; pushStop joins it.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <librtmp/rtmp.h>

namespace zqklive {

// The log tag of the push's connection failures.
extern const char kRtmpLogTag[];   // "rtmplib"
extern const char kRtmpUrlFailed[];      // "can not connect the url"
extern const char kRtmpStreamFailed[];   // "can not connect the stream of service"

// Stream addresses hold at most this many characters.
const int kRtmpMaxUrlLength = 511;
// The link time-out of a connection attempt, in seconds.
const int kRtmpLinkTimeoutSec = 10;

// Packets waiting for the push thread, oldest first, with the stop flag of the push: both are
// tested under the one mutex, so a stop is never missed by a waiting push thread.
class MessageQueue {
public:
    MessageQueue() = default;
    ~MessageQueue();   // frees what is still queued
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends a packet (the queue owns it from now) and wakes the push thread.
    void putRtmpPacket(RTMPPacket* packet);
    // The oldest packet (the caller owns it), or, with the queue empty and no stop asked,
    // waits for one signal and returns null.
    RTMPPacket* getRtmpPacket();
    // Wakes a waiting push thread.
    void notifyQueue();
    // Frees every queued packet.
    void clearQueue();
    size_t size();

    // Asks the push thread to end (and wakes it); Restart clears the request for the next one.
    void Stop();
    void Restart();
    bool Stopped();

    // Frees a packet made by the builders below.
    static void FreePacket(RTMPPacket* packet);

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<RTMPPacket*> m_packets;
    bool m_stop = false;
};

// Wraps the Java RTMP delegate: a global reference and its three methods, looked up once. A
// null object or a missing method skips that call. Threads: any attached thread; the push
// thread keeps its own reference to the wrapper while it calls it. The calls are virtual so a
// native listener can take the Java one's place.
class ZQKLiveRTMPPushDelegate {
public:
    ZQKLiveRTMPPushDelegate(JNIEnv* env, jobject delegate);
    virtual ~ZQKLiveRTMPPushDelegate();
    ZQKLiveRTMPPushDelegate(const ZQKLiveRTMPPushDelegate&) = delete;
    ZQKLiveRTMPPushDelegate& operator=(const ZQKLiveRTMPPushDelegate&) = delete;

    virtual void zqkLiveRtmpConnectSuccess();
    virtual void zqkLiveRtmpDisConnected();
    virtual void zqKLiveRtmpConnectFail(const char* text);

private:
    void CallVoid(jmethodID method, jstring argument, bool withArgument);

    jobject m_delegate;   // global reference, or null
    jmethodID m_success;
    jmethodID m_disconnected;
    jmethodID m_fail;
};

// The MPEG-4 sampling-frequency index of a rate (96000 → 0 ... 7350 → 12), 15 for any other.
int GetSampleRateIndex(int sampleRate);

// Packets as the push queues them (bodies allocated by librtmp with its header room in front;
// free them with MessageQueue::FreePacket). timestamp: ms since the stream was connected.
RTMPPacket* NewAudioHeaderPacket(int sampleRate, int channels, uint32_t timestamp, int streamId);
RTMPPacket* NewAudioFramePacket(const char* frame, int length, uint32_t timestamp, int streamId);
RTMPPacket* NewMetaDataPacket(int sampleRate, int channels, int bitRate, uint32_t timestamp,
                              int streamId);

class RtmpPush {
public:
    // javaRef: the Java object that created the push (a global reference is kept), or null.
    RtmpPush(JNIEnv* env, jobject javaRef);
    // Stops the push thread when one runs, then frees the queue, the delegate and the reference.
    ~RtmpPush();
    RtmpPush(const RtmpPush&) = delete;
    RtmpPush& operator=(const RtmpPush&) = delete;

    // Keeps a copy of url (null or longer than 511 characters counts as unreachable) and the
    // audio numbers, and starts a push thread when none is connecting or streaming; a running
    // connection keeps the address it was started with and only sees the new numbers.
    void init(const char* url, int sampleRate, int channels, int bitRate);
    // Replaces the delegate wrapper (null: no reports).
    void setDelegate(std::shared_ptr<ZQKLiveRTMPPushDelegate> delegate);
    // Queues one AAC frame while streaming (the first one after the sequence header); drops it
    // otherwise. value is not used.
    void pushAudioData(const char* bytes, int length, int value);
    void SendAudioHeader();
    void SendMetaData();
    // Ends the push: the push thread stops after its current connect step or wait, closes the
    // connection and reports disconnection before this returns.
    void pushStop();

    bool Streaming() const { return m_running.load(std::memory_order_acquire); }
    size_t Queued() { return m_queue.size(); }

    // The push thread's phase: kIdle once it has closed its connection (or before the first).
    enum Phase { kIdle, kConnecting, kStreaming };
    Phase State() const { return m_phase.load(); }

private:
    void callBackPush(std::string address);
    std::shared_ptr<ZQKLiveRTMPPushDelegate> Delegate();
    uint32_t Elapsed() const;

    jobject m_javaRef;              // global reference, or null
    MessageQueue m_queue;

    std::mutex m_threadLock;        // init and pushStop: one push thread at a time
    std::thread m_thread;
    std::atomic<Phase> m_phase{kIdle};   // kIdle once the thread has closed its connection

    std::mutex m_lock;              // the fields below
    char m_address[kRtmpMaxUrlLength + 1];
    int m_sampleRate = 44100;
    int m_channels = 2;
    int m_bitRate = 32000;          // bit/s; only the metadata message carries it
    std::shared_ptr<ZQKLiveRTMPPushDelegate> m_delegate;

    std::mutex m_sendLock;          // keeps the sequence header before the first frame
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_headerSent{false};
    std::atomic<uint32_t> m_startTime{0};   // RTMP_GetTime() when the stream was connected
    std::atomic<int> m_streamId{0};
};

// The process-wide push object of the ZQKLiveRTMPPush natives. Each caller holds its own
// reference for the length of its call, so a deletion waits for the calls in progress.
std::shared_ptr<RtmpPush> CurrentPush();
// The current object, made first (javaRef kept) when there is none.
std::shared_ptr<RtmpPush> CurrentOrNewPush(JNIEnv* env, jobject javaRef);
// Removes the current object and hands it over (null when there is none).
std::shared_ptr<RtmpPush> TakePush();

}  // namespace zqklive
