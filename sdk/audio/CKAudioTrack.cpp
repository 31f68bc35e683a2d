/*
 * Plays PCM through a Java AudioTrack in streaming mode over JNI. InitClass looks up the class and
 * its methods once into the shared g_track, which the other methods use. Open creates the track
 * and starts it, Write copies each block into a Java array and hands it over, and GetPosition
 * turns the playback head into milliseconds. m_bStopped decides whether Write passes data on: Stop
 * and Close set it, while Open, Play and Pause clear it.
 */
#include "CKAudioTrack.h"

#include <mutex>

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

namespace {

const jint kStreamMusic = 3;
const jint kChannelOutMono = 4;
const jint kChannelOutStereo = 12;
const jint kEncodingPcm16 = 2;
const jint kModeStream = 1;

struct TrackClass {
    jclass cls = nullptr;
    jmethodID init = nullptr, minBufferSize = nullptr, play = nullptr, pause = nullptr, stop = nullptr,
              release = nullptr, write = nullptr, headPosition = nullptr;
};

std::mutex g_classLock;
TrackClass g_track;

// Any count other than 1 is opened as stereo.
jint ChannelConfig(int channels) { return channels == 1 ? kChannelOutMono : kChannelOutStereo; }

}  // namespace

void CKAudioTrack::InitClass() {
    std::lock_guard<std::mutex> lock(g_classLock);
    // A non-null class means the lookup is done. When the environment or the class was not
    // available, it stays null and the next call tries again.
    if (g_track.cls) return;
    JNIEnv* env = GetEnv();
    if (!env) return;
    jclass local = env->FindClass("android/media/AudioTrack");
    if (!local) {
        ClearJavaException(env, false);
        return;
    }
    TrackClass t;
    t.cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    // A stand-in without one of them leaves that call without effect.
    auto method = [&](const char* name, const char* sig) {
        jmethodID id = env->GetMethodID(t.cls, name, sig);
        ClearJavaException(env);
        return id;
    };
    t.init = method("<init>", "(IIIIII)V");
    t.minBufferSize = env->GetStaticMethodID(t.cls, "getMinBufferSize", "(III)I");
    ClearJavaException(env);
    t.play = method("play", "()V");
    t.pause = method("pause", "()V");
    t.stop = method("stop", "()V");
    t.release = method("release", "()V");
    t.write = method("write", "([BII)I");
    t.headPosition = method("getPlaybackHeadPosition", "()I");
    // The ids are gathered in a local record and published together, so an early return above
    // leaves g_track untouched.
    g_track = t;
}

int CKAudioTrack::GetMinBufSize(int sampleRate, int channels) {
    InitClass();
    JNIEnv* env = GetEnv();
    if (!env || !g_track.minBufferSize) return 0;
    const jint bytes = env->CallStaticIntMethod(g_track.cls, g_track.minBufferSize, sampleRate,
                                                ChannelConfig(channels), kEncodingPcm16);
    // An exception gives 0, but a negative error code from Java is passed on as it is, so callers
    // should check for a positive size.
    return ClearJavaException(env) ? 0 : bytes;
}

CKAudioTrack::CKAudioTrack() : m_track(nullptr), m_nSampleRate(0), m_bStopped(false) { InitClass(); }

CKAudioTrack::~CKAudioTrack() { Close(); }

int CKAudioTrack::Open(int sampleRate, int channels, int bufferBytes) {
    if (m_track) return 1;
    InitClass();
    JNIEnv* env = GetEnv();
    if (!env || !g_track.init) return 2;
    // Kept for GetPosition, which divides by it.
    m_nSampleRate = sampleRate;
    jobject local = env->NewObject(g_track.cls, g_track.init, kStreamMusic, sampleRate, ChannelConfig(channels),
                                   kEncodingPcm16, bufferBytes, kModeStream);
    if (ClearJavaException(env) || !local) return 2;
    // An uninitialised track throws at "play": it is released and the open fails.
    env->CallVoidMethod(local, g_track.play);
    if (ClearJavaException(env)) {
        env->CallVoidMethod(local, g_track.release);
        ClearJavaException(env);
        env->DeleteLocalRef(local);
        return 2;
    }
    m_track = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    // Close leaves the flag set, so without this reset a reopened track would have its writes
    // dropped.
    m_bStopped = false;
    return 0;
}

void CKAudioTrack::Play() {
    JNIEnv* env = GetEnv();
    if (!env || !m_track) return;
    env->CallVoidMethod(m_track, g_track.play);
    ClearJavaException(env);
    m_bStopped = false;
}

// Also clears the stopped flag, so a Write after Pause is handed to Java again, even if Stop came
// before.
void CKAudioTrack::Pause() {
    JNIEnv* env = GetEnv();
    if (!env || !m_track) return;
    env->CallVoidMethod(m_track, g_track.pause);
    ClearJavaException(env);
    m_bStopped = false;
}

void CKAudioTrack::Stop() {
    JNIEnv* env = GetEnv();
    if (!env || !m_track) return;
    // Set before the Java call, so writes are already being turned away when the track stops. The
    // track itself is kept, and Play lets data through again.
    m_bStopped = true;
    env->CallVoidMethod(m_track, g_track.stop);
    ClearJavaException(env);
}

// Returns the requested count in every case, also when the data is dropped or Java reports an
// error, so the result does not tell how much was played.
int CKAudioTrack::Write(const void* data, int bytes) {
    JNIEnv* env = GetEnv();
    if (!env || !m_track || m_bStopped || !data || bytes <= 0) return bytes;
    jbyteArray array = env->NewByteArray(bytes);
    if (ClearJavaException(env) || !array) return bytes;
    env->SetByteArrayRegion(array, 0, bytes, static_cast<const jbyte*>(data));
    env->CallIntMethod(m_track, g_track.write, array, 0, bytes);
    ClearJavaException(env);
    env->DeleteLocalRef(array);
    return bytes;
}

int CKAudioTrack::GetPosition() {
    JNIEnv* env = GetEnv();
    if (!env || !m_track || m_nSampleRate <= 0) return 0;
    // Java counts frames in a signed int that turns negative after 2^31 frames. Read as unsigned
    // it keeps rising: -2147483648 at 44100 Hz gives 48695774 ms, about 13.5 hours. The count
    // wraps to zero after 2^32 frames.
    const jint frames = env->CallIntMethod(m_track, g_track.headPosition);
    if (ClearJavaException(env, false)) return 0;
    // In 64 bits and without first dividing the rate by 1000, which ran ahead at 44.1 kHz.
    return static_cast<int>(static_cast<int64_t>(static_cast<uint32_t>(frames)) * 1000 / m_nSampleRate);
}

// Stops the Java track but, unlike Stop, leaves m_bStopped alone, so later writes are still passed
// to Java.
void CKAudioTrack::Interrupt() {
    JNIEnv* env = GetEnv();
    if (!env || !m_track) return;
    env->CallVoidMethod(m_track, g_track.stop);
    ClearJavaException(env);
}

void CKAudioTrack::Close() {
    JNIEnv* env = GetEnv();
    if (!env || !m_track) return;
    // Stays set until the next Open, as Play and Pause return early without a track.
    m_bStopped = true;
    env->CallVoidMethod(m_track, g_track.stop);
    ClearJavaException(env);
    env->CallVoidMethod(m_track, g_track.release);
    ClearJavaException(env);
    env->DeleteGlobalRef(m_track);
    m_track = nullptr;
}

}  // namespace zqktv
