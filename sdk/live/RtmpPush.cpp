/*
 * Streams AAC frames to an RTMP server from a background thread and reports the outcome to a Java
 * delegate. init stores the settings and starts callBackPush, which connects and then sends what
 * it takes from the MessageQueue. pushAudioData wraps frames as FLV audio packets on the caller's
 * thread and queues them, or drops them while no stream is up. pushStop raises the queue's stop
 * flag, which ends the send loop. m_threadLock serialises start and stop, m_lock guards the
 * settings and the delegate, and g_pushLock guards the process-wide instance.
 */
#include "RtmpPush.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <librtmp/amf.h>

#include "JavaBridge.h"
#include "ZQKLiveJava.h"
#include "android/log.h"

namespace zqklive {

const char kRtmpLogTag[] = "rtmplib";
const char kRtmpUrlFailed[] = "can not connect the url";
const char kRtmpStreamFailed[] = "can not connect the stream of service";

namespace {

const int kAudioChannel = 4;      // chunk stream of the audio messages
const int kMetaDataChannel = 3;
// Room reserved while the body is written; NewMetaDataPacket then lowers m_nBodySize to the bytes
// really used.
const int kMetaDataBodyBytes = 2048;
const uint8_t kFlvAacTag = 0xAF;  // AAC, 44 kHz, 16-bit, stereo: what FLV requires for AAC
const uint8_t kAacSequenceHeader = 0x00;
const uint8_t kAacRawFrame = 0x01;

// The struct and its body are two allocations, which MessageQueue::FreePacket releases again. When
// the body cannot be had the struct is freed here, so a null result leaves nothing behind.
RTMPPacket* NewPacket(uint32_t bodySize, uint8_t type, int channel, uint8_t headerType,
                      uint32_t timestamp, bool absolute, int streamId) {
    RTMPPacket* packet = static_cast<RTMPPacket*>(calloc(1, sizeof(RTMPPacket)));
    if (!packet) return nullptr;
    RTMPPacket_Reset(packet);
    if (!RTMPPacket_Alloc(packet, bodySize)) {
        free(packet);
        return nullptr;
    }
    packet->m_packetType = type;
    packet->m_nChannel = channel;
    packet->m_headerType = headerType;
    packet->m_nTimeStamp = timestamp;
    packet->m_hasAbsTimestamp = absolute ? 1 : 0;
    packet->m_nInfoField2 = streamId;
    // RTMPPacket_Alloc only reserves the body; the number of bytes to send has to be set
    // separately.
    packet->m_nBodySize = bodySize;
    return packet;
}

// Borrows s without copying it, so s must outlive the AVal.
AVal Text(const char* s) {
    AVal v;
    v.av_val = const_cast<char*>(s);
    v.av_len = static_cast<int>(strlen(s));
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MessageQueue

MessageQueue::~MessageQueue() { clearQueue(); }

void MessageQueue::FreePacket(RTMPPacket* packet) {
    if (!packet) return;
    RTMPPacket_Free(packet);
    free(packet);
}

// The queue owns the packet from here on. Null is skipped, so the result of a failed packet
// builder can be passed straight in.
void MessageQueue::putRtmpPacket(RTMPPacket* packet) {
    if (!packet) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_packets.push_back(packet);
    m_wake.notify_one();
}

// Hands the oldest packet to the caller, who must free it. Packets still queued are returned even
// after Stop; null means that the queue was empty after a wake-up or a stop.
RTMPPacket* MessageQueue::getRtmpPacket() {
    std::unique_lock<std::mutex> guard(m_lock);
    // Waits once and not in a loop, so a notifyQueue or a spurious wake-up also ends the wait.
    // Callers must take null as a reason to check Stopped and ask again.
    if (m_packets.empty() && !m_stop) m_wake.wait(guard);
    if (m_packets.empty()) return nullptr;
    RTMPPacket* packet = m_packets.front();
    m_packets.pop_front();
    return packet;
}

// Wakes the waiters without setting the stop flag; with an empty queue they come back with null.
void MessageQueue::notifyQueue() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_wake.notify_all();
}

void MessageQueue::clearQueue() {
    // The packets are swapped out under the lock and freed after it, so producers are not held up
    // by the freeing.
    std::deque<RTMPPacket*> packets;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        packets.swap(m_packets);
    }
    for (RTMPPacket* p : packets) FreePacket(p);
}

size_t MessageQueue::size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets.size();
}

// The flag changes under the lock, so a consumer cannot test it, miss this notification and then
// sleep on. It stays set until Restart.
void MessageQueue::Stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
    m_wake.notify_all();
}

void MessageQueue::Restart() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = false;
}

bool MessageQueue::Stopped() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stop;
}

// ---------------------------------------------------------------------------------------------
// ZQKLiveRTMPPushDelegate

ZQKLiveRTMPPushDelegate::ZQKLiveRTMPPushDelegate(JNIEnv* env, jobject delegate)
    : m_delegate(nullptr), m_success(nullptr), m_disconnected(nullptr), m_fail(nullptr) {
    if (!env || !delegate) return;
    // A global reference, because the reports come from the push thread, where the caller's local
    // reference is not valid. It also keeps the class loaded, and with it the method ids.
    m_delegate = env->NewGlobalRef(delegate);
    jclass cls = env->GetObjectClass(delegate);
    // Each method is looked up on its own, so one that the app's class lacks skips only itself.
    m_success = env->GetMethodID(cls, "zqkLiveRtmpConnectSuccess", "()V");
    ClearJavaException(env);
    m_disconnected = env->GetMethodID(cls, "zqkLiveRtmpDisConnected", "()V");
    ClearJavaException(env);
    m_fail = env->GetMethodID(cls, "zqKLiveRtmpConnectFail", "(Ljava/lang/String;)V");
    ClearJavaException(env);
    env->DeleteLocalRef(cls);
}

ZQKLiveRTMPPushDelegate::~ZQKLiveRTMPPushDelegate() { ReleaseGlobalRef(m_delegate); }

// Drops the call when the thread is not attached, there is no delegate, or the method was not
// found in its class.
void ZQKLiveRTMPPushDelegate::CallVoid(jmethodID method, jstring argument, bool withArgument) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !m_delegate || !method) return;
    if (withArgument)
        env->CallVoidMethod(m_delegate, method, argument);
    else
        env->CallVoidMethod(m_delegate, method);
    // An exception thrown by the app's method must be cleared here, since the thread goes on
    // making JNI calls.
    ClearJavaException(env);
}

void ZQKLiveRTMPPushDelegate::zqkLiveRtmpConnectSuccess() { CallVoid(m_success, nullptr, false); }

void ZQKLiveRTMPPushDelegate::zqkLiveRtmpDisConnected() { CallVoid(m_disconnected, nullptr, false); }

void ZQKLiveRTMPPushDelegate::zqKLiveRtmpConnectFail(const char* text) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !m_delegate || !m_fail) return;
    jstring s = env->NewStringUTF(text);
    if (ClearJavaException(env) || !s) return;
    CallVoid(m_fail, s, true);
    // The push thread is a native one, so no return to Java frees its local references for it.
    env->DeleteLocalRef(s);
}

// ---------------------------------------------------------------------------------------------
// Packets

int GetSampleRateIndex(int sampleRate) {
    // The position in the table is the index that AudioSpecificConfig uses: 44100 gives 4 and
    // 48000 gives 3.
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == sampleRate) return i;
    // 15 is the escape value that tells NewAudioHeaderPacket to write the rate itself.
    return 15;
}

RTMPPacket* NewAudioHeaderPacket(int sampleRate, int channels, uint32_t timestamp, int streamId) {
    // AudioSpecificConfig: object type 2 (AAC LC) in 5 bits, the rate's index in 4 (15: the
    // rate itself follows in 24 bits), the channel configuration in 4, then 3 zero bits.
    const int index = GetSampleRateIndex(sampleRate);
    // The field has 4 bits; the mask keeps a larger count from spilling into the rate's bits.
    const uint32_t channelBits = static_cast<uint32_t>(channels) & 0x0F;
    uint8_t config[5];
    int configBytes;
    if (index != 15) {
        // For 44100 Hz stereo: 0x1000 | 4 << 7 | 2 << 3 = 0x1210, sent as the bytes 12 10.
        const uint32_t bits = (2u << 11) | (static_cast<uint32_t>(index) << 7) | (channelBits << 3);
        config[0] = static_cast<uint8_t>(bits >> 8);
        config[1] = static_cast<uint8_t>(bits);
        configBytes = 2;
    } else {
        // The fields now fill 5 + 4 + 24 + 4 + 3 = 40 bits, so the sum needs 64-bit arithmetic.
        // 44000 Hz mono gives the bytes 17 80 55 F0 08, highest first.
        const uint64_t bits = (uint64_t{2} << 35) | (uint64_t{15} << 31) |
                              (uint64_t{static_cast<uint32_t>(sampleRate) & 0xFFFFFFu} << 7) |
                              (uint64_t{channelBits} << 3);
        for (int i = 0; i < 5; ++i) config[i] = static_cast<uint8_t>(bits >> (8 * (4 - i)));
        configBytes = 5;
    }
    // The two FLV tag bytes come before the config, so the body is 4 or 7 bytes long. The large
    // header carries the stream id, which the medium headers of the frames leave out.
    RTMPPacket* packet = NewPacket(2 + configBytes, RTMP_PACKET_TYPE_AUDIO, kAudioChannel,
                                   RTMP_PACKET_SIZE_LARGE, timestamp, false, streamId);
    if (!packet) return nullptr;
    uint8_t* body = reinterpret_cast<uint8_t*>(packet->m_body);
    body[0] = kFlvAacTag;
    body[1] = kAacSequenceHeader;
    memcpy(body + 2, config, configBytes);
    return packet;
}

// Copies the frame behind the two tag bytes, so the caller may reuse its buffer at once. Null for
// a null or empty frame.
RTMPPacket* NewAudioFramePacket(const char* frame, int length, uint32_t timestamp, int streamId) {
    if (!frame || length <= 0) return nullptr;
    RTMPPacket* packet = NewPacket(static_cast<uint32_t>(length) + 2, RTMP_PACKET_TYPE_AUDIO,
                                   kAudioChannel, RTMP_PACKET_SIZE_MEDIUM, timestamp, false,
                                   streamId);
    if (!packet) return nullptr;
    packet->m_body[0] = static_cast<char>(kFlvAacTag);
    packet->m_body[1] = static_cast<char>(kAacRawFrame);
    memcpy(packet->m_body + 2, frame, static_cast<size_t>(length));
    return packet;
}

// Builds the @setDataFrame message: two AMF strings, then one object with the stream's properties.
// The video fields are zero apart from the codec name, and only the bit rate, the sample rate and
// the stereo flag come from the arguments.
RTMPPacket* NewMetaDataPacket(int sampleRate, int channels, int bitRate, uint32_t timestamp,
                              int streamId) {
    RTMPPacket* packet = NewPacket(kMetaDataBodyBytes, RTMP_PACKET_TYPE_INFO, kMetaDataChannel,
                                   RTMP_PACKET_SIZE_LARGE, timestamp, true, streamId);
    if (!packet) return nullptr;
    char* p = packet->m_body;
    char* end = p + kMetaDataBodyBytes;
    AVal setDataFrame = Text("@setDataFrame"), onMetaData = Text("onMetaData");
    p = AMF_EncodeString(p, end, &setDataFrame);
    p = AMF_EncodeString(p, end, &onMetaData);
    *p++ = AMF_OBJECT;
    struct Number {
        const char* name;
        double value;
    };
    // Both helpers move p forward by reference, so the order of the calls is the order of the
    // properties in the message.
    auto numbers = [&](std::initializer_list<Number> list) {
        for (const Number& n : list) {
            AVal name = Text(n.name);
            p = AMF_EncodeNamedNumber(p, end, &name, n.value);
        }
    };
    auto string = [&](const char* name, const char* value) {
        AVal n = Text(name), v = Text(value);
        p = AMF_EncodeNamedString(p, end, &n, &v);
    };
    numbers({{"duration", 0}, {"fileSize", 0}, {"width", 0}, {"height", 0}});
    string("videocodecid", "avc1");
    numbers({{"videodatarate", 0}, {"framerate", 0}});
    string("audiocodecid", "mp4a");
    numbers({{"audiodatarate", static_cast<double>(bitRate)},
             {"audiosamplerate", static_cast<double>(sampleRate)},
             {"audiosamplesize", 16}});
    AVal stereo = Text("stereo");
    // True for exactly two channels; mono and any other count are written as false.
    p = AMF_EncodeNamedBoolean(p, end, &stereo, channels == 2);
    string("encoder", "ZQLiveKit 2.4.0");
    *p++ = 0;
    *p++ = 0;
    *p++ = AMF_OBJECT_END;
    // Only the written part is sent. The names and texts are fixed and each number takes 8 bytes,
    // so the message stays near 300 bytes, well inside the buffer.
    packet->m_nBodySize = static_cast<uint32_t>(p - packet->m_body);
    return packet;
}

// ---------------------------------------------------------------------------------------------
// RtmpPush

RtmpPush::RtmpPush(JNIEnv* env, jobject javaRef)
    : m_javaRef(env && javaRef ? env->NewGlobalRef(javaRef) : nullptr) {
    m_address[0] = '\0';
}

RtmpPush::~RtmpPush() {
    // The thread is stopped before the queue is emptied, as its loop takes packets from it.
    // Packets left unsent are freed here.
    pushStop();
    m_queue.notifyQueue();
    m_queue.clearQueue();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_delegate.reset();
    }
    ReleaseGlobalRef(m_javaRef);
}

// Stores the settings, then starts a push thread unless one is connecting or streaming. The
// settings are stored even in that case, so an audio header built later takes the new rate and
// channel count, while the connection keeps the address it started with.
void RtmpPush::init(const char* url, int sampleRate, int channels, int bitRate) {
    std::lock_guard<std::mutex> threads(m_threadLock);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An address that cannot be kept whole is stored empty: the push thread then reports
        // it as a URL it cannot connect to.
        if (url && strlen(url) <= static_cast<size_t>(kRtmpMaxUrlLength))
            strcpy(m_address, url);
        else
            m_address[0] = '\0';
        m_sampleRate = sampleRate;
        m_channels = channels;
        m_bitRate = bitRate;
    }
    if (m_thread.joinable()) {
        if (m_phase.load() != kIdle) return;   // connecting or streaming: keeps its address
        // The last attempt has closed its connection and is ending (or has ended).
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();   // asked from its own disconnection report
        else
            m_thread.join();
    }
    // The thread gets its own copy, so a later init can overwrite m_address while librtmp still
    // points into the old text.
    std::string address;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        address = m_address;
    }
    // librtmp sets up its process-wide TLS context in the first RTMP_Init, without a lock:
    // two push threads of the process doing their first one together would make two.
    static std::once_flag librtmpReady;
    std::call_once(librtmpReady, [] {
        RTMP* rtmp = RTMP_Alloc();
        if (!rtmp) return;
        RTMP_Init(rtmp);
        RTMP_Free(rtmp);
    });
    // What a previous stream left queued belongs to its stream id and clock.
    m_queue.clearQueue();
    // pushStop leaves the stop flag set; unless it is lowered before the thread starts, the new
    // push would end without streaming.
    m_queue.Restart();
    // Set before the thread exists, so an init that follows at once finds the push busy and
    // returns.
    m_phase = kConnecting;
    m_thread = std::thread(&RtmpPush::callBackPush, this, std::move(address));
}

void RtmpPush::setDelegate(std::shared_ptr<ZQKLiveRTMPPushDelegate> delegate) {
    // Holds the previous delegate past the locked block, so its destructor, which calls into the
    // VM, does not run under m_lock.
    std::shared_ptr<ZQKLiveRTMPPushDelegate> old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = std::move(m_delegate);
        m_delegate = std::move(delegate);
    }
    // old is freed here, or by the push thread when it is calling it right now.
}

// Returns a shared copy, so the delegate outlives its call even if it is replaced meanwhile. The
// lock is free again during the Java call, which may therefore call setDelegate itself.
std::shared_ptr<ZQKLiveRTMPPushDelegate> RtmpPush::Delegate() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_delegate;
}

// Milliseconds since the stream came up. The unsigned difference stays right when the clock wraps:
// 5 - 0xFFFFFFFB gives 10.
uint32_t RtmpPush::Elapsed() const { return RTMP_GetTime() - m_startTime.load(); }

// Frames are dropped, not kept, until the stream is running. The acquire load pairs with the
// release store in callBackPush, so a caller that sees true also sees that stream's start time and
// id.
void RtmpPush::pushAudioData(const char* bytes, int length, int /*value*/) {
    if (!bytes || length <= 0 || !m_running.load(std::memory_order_acquire)) return;
    // Held across both stamping and queueing, so two callers cannot queue frames with their times
    // in reverse order. librtmp sends medium headers with the difference to the previous time on
    // the channel.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_headerSent.exchange(true)) SendAudioHeader();
    m_queue.putRtmpPacket(NewAudioFramePacket(bytes, length, Elapsed(), m_streamId.load()));
}

void RtmpPush::SendAudioHeader() {
    // The settings are copied under m_lock and the packet is built after it, so the lock is not
    // held while allocating.
    int rate, channels;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        rate = m_sampleRate;
        channels = m_channels;
    }
    m_queue.putRtmpPacket(NewAudioHeaderPacket(rate, channels, Elapsed(), m_streamId.load()));
}

void RtmpPush::SendMetaData() {
    int rate, channels, bitRate;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        rate = m_sampleRate;
        channels = m_channels;
        bitRate = m_bitRate;
    }
    m_queue.putRtmpPacket(NewMetaDataPacket(rate, channels, bitRate, Elapsed(), m_streamId.load()));
}

void RtmpPush::pushStop() {
    std::lock_guard<std::mutex> threads(m_threadLock);
    // Cleared first, so new frames are refused before the queue stops. Frames already queued are
    // not waited for: the send loop checks the stop flag before taking each one.
    m_running = false;
    m_queue.Stop();
    // Without a thread there is nothing to wait for, so stopping twice or before the first init
    // does no harm.
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();   // asked from its own disconnection report: it ends by itself
    else
        m_thread.join();
}

// One whole attempt: connect, stream until stopped, close, report. Success or failure is reported
// at most once, and the disconnection report follows in either case when a delegate is set.
void RtmpPush::callBackPush(std::string address) {
    // Declared first and so destroyed last: the delegate copies below are released while the
    // thread still has its JNI environment.
    zqktv::JvmThreadAttachment attachment;
    // librtmp writes to its socket without MSG_NOSIGNAL: a server that goes away must not
    // end the process through SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    m_running = false;

    // librtmp keeps pointers into the address: this thread's own copy lives as long as it.
    std::vector<char> url(address.begin(), address.end());
    url.push_back('\0');
    RTMP* rtmp = RTMP_Alloc();
    const char* failure = nullptr;
    bool connected = false;
    if (!rtmp) {
        failure = kRtmpUrlFailed;
    } else {
        RTMP_Init(rtmp);
        rtmp->Link.timeout = kRtmpLinkTimeoutSec;
        rtmp->Link.lFlags |= RTMP_LF_LIVE;
        if (url[0] == '\0' || !RTMP_SetupURL(rtmp, url.data())) {
            failure = kRtmpUrlFailed;
        } else {
            // Has to come before the connect, because librtmp then asks the server to publish a
            // stream and not to play one.
            RTMP_EnableWrite(rtmp);
            // A stop that arrives during the connect skips the stream request. That is neither a
            // failure nor a connection, so only the disconnection is reported.
            if (!RTMP_Connect(rtmp, nullptr))
                failure = kRtmpUrlFailed;
            else if (!m_queue.Stopped() && !RTMP_ConnectStream(rtmp, 0))
                failure = kRtmpStreamFailed;
            else
                connected = !m_queue.Stopped();
        }
    }
    if (failure) {
        __android_log_print(ANDROID_LOG_ERROR, kRtmpLogTag, "%s", failure);
        if (auto delegate = Delegate()) delegate->zqKLiveRtmpConnectFail(failure);
    }
    if (connected) {
        // The start time and stream id must be in place before m_running is raised, since
        // pushAudioData stamps its packets with both.
        m_startTime = RTMP_GetTime();
        m_streamId = rtmp->m_stream_id;
        m_phase = kStreaming;
        // Streaming before the report, so a frame pushed as soon as Java hears it is kept.
        m_running.store(true, std::memory_order_release);
        if (auto delegate = Delegate()) delegate->zqkLiveRtmpConnectSuccess();
        while (!m_queue.Stopped()) {
            RTMPPacket* packet = m_queue.getRtmpPacket();
            // A wake-up without a packet: the loop condition decides whether this was a stop.
            if (!packet) continue;
            RTMP_SendPacket(rtmp, packet, 1);   // a send error is not an end of the stream
            // RTMP_SendPacket does not take the packet over, so it is freed here whether or not
            // the send worked.
            MessageQueue::FreePacket(packet);
        }
        m_running = false;
    }
    if (rtmp) {
        // The connection is closed before m_phase turns idle, because init takes idle to mean that
        // the old connection is gone.
        RTMP_Close(rtmp);
        RTMP_Free(rtmp);
    }
    // Fetched while the object is certain to be there; the local copy is all that the last report
    // needs.
    std::shared_ptr<ZQKLiveRTMPPushDelegate> delegate = Delegate();
    m_phase = kIdle;
    // Nothing of this object is touched from here: the report may stop or restart the push.
    if (delegate) delegate->zqkLiveRtmpDisConnected();
}

// ---------------------------------------------------------------------------------------------
// The process-wide object

namespace {
std::mutex g_pushLock;
std::shared_ptr<RtmpPush> g_push;   // guarded by g_pushLock
}  // namespace

// The returned copy keeps the object alive for the caller even if TakePush empties the slot
// meanwhile.
std::shared_ptr<RtmpPush> CurrentPush() {
    std::lock_guard<std::mutex> guard(g_pushLock);
    return g_push;
}

// The check and the creation share one lock, so two callers cannot make two objects. When one
// exists already, env and javaRef are ignored.
std::shared_ptr<RtmpPush> CurrentOrNewPush(JNIEnv* env, jobject javaRef) {
    std::lock_guard<std::mutex> guard(g_pushLock);
    if (!g_push) g_push = std::make_shared<RtmpPush>(env, javaRef);
    return g_push;
}

// Empties the slot and gives its share to the caller. If that is the last one, the destructor,
// which can wait for the push thread, runs outside g_pushLock, so a report that calls CurrentPush
// in that time is not blocked.
std::shared_ptr<RtmpPush> TakePush() {
    std::shared_ptr<RtmpPush> push;
    std::lock_guard<std::mutex> guard(g_pushLock);
    push.swap(g_push);
    return push;
}

}  // namespace zqklive
