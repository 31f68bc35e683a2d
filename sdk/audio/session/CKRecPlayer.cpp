/*
 * Runs a karaoke take: the monitor's audio callback turns microphone blocks into speaker blocks in
 * place, adding accompaniment and guide, while the raw voice and the mix go to the file writers
 * and two caches. A work thread drains the caches for scoring, listener callbacks and AAC
 * encoding, and tears the take down once m_bClosing or m_bFinished is set. Open and Close are
 * serialised by m_controlLock, the monitor and reader pointers are changed under m_monitorLock,
 * and the caches have m_cacheLock. The audio thread uses the readers without m_monitorLock, so the
 * monitor must be off and gone before a reader is deleted.
 */
#include "CKRecPlayer.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "CKAudio.h"
#include "CZQKTVSDKManager.h"
#include "JNITools.h"
#include "JavaBridge.h"
#include "PeerRegistry.h"
#include "android/log.h"
#include "engine/Engine.h"
#include "monitor/LiveEffectEngine.h"
#include "readers/CAudioReader2.h"
#include "recplayer/IRecPlayer.h"
#include "recording/ZQAudioAACEncoder.h"

namespace zqktv {

// Consumed by the next Open that gets as far as starting its thread, which then fails with
// kOpenNoWorkThread.
std::atomic<bool> CKRecPlayer::s_failNextThreadStart{false};
// While set, DoWork skips its passes but still watches the end flags, so the caches keep growing.
std::atomic<bool> CKRecPlayer::s_holdWork{false};
// When not null, its answers replace CKAudio's for sample rate, burst size, file and microphone
// permission, and headset state.
std::atomic<const CKRecPlayer::DeviceAnswers*> CKRecPlayer::s_device{nullptr};

namespace {

// The process-wide headset poll: all sessions share its time and answer.
std::atomic<int64_t> g_lastHeadsetPoll{0};
std::atomic<bool> g_headsetOn{false};

constexpr int kFrameBufferBytes = 8192;       // above any encoder's largest frame
// Interleaved samples, not frames: with two channels one feed is 240 frames.
constexpr int kTestFeedSamples = 480;

// Toward zero, clamped to the int range; NaN gives 0.
inline int32_t Trunc(float x) {
    // NaN is the one value that differs from itself.
    if (!(x == x)) return 0;
    // 2147483520 is the largest float below 2^31. Casting a float outside the int range is
    // undefined, so both ends are caught before the cast.
    if (x >= 2147483520.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and an
// audible click.
inline short Clip16(int32_t x) {
    if (x >= 32767) return 32767;
    if (x <= -32768) return -32768;
    return static_cast<short>(x);
}

// Chosen whenever a float takes part in the sum. The fraction is dropped toward zero before
// clamping, so -1.9 gives -1.
inline short Clip16(float x) { return Clip16(Trunc(x)); }

void SleepMicros(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

}  // namespace

// m_bFinished starts true, so a session never opened counts as ended and the first Open skips
// Close. The sample rate must be known before BuildMonitor, which passes it to the stream
// defaults.
CKRecPlayer::CKRecPlayer(jobject javaObject)
    : m_nSampleRate(0), m_nChannels(2), m_nBitRate(32000), m_javaObject(nullptr), m_bGuideOpen(false),
      m_pGuide(nullptr), m_pAccomp(nullptr), m_bTestFeed(false), m_workThreadId(std::thread::id()), m_bClosing(false),
      m_bFinished(true), m_fSysVolume(1.0f), m_fRecordVolume(0.7f), m_fAccompVolume(0.5f), m_fGuideVolume(0.0f),
      m_pAccompBlock(new short[kBlockSamples]()), m_pRecordBlock(new short[kBlockSamples]()),
      m_pGuideBlock(new short[kBlockSamples]()), m_nBytesPlayed(0), m_bMixFileWanted(false),
      m_bVoiceFileWanted(false), m_nStartTime(0), m_fFadeGain(1.0f), m_nLastFadeStep(0), m_bHeadset(false),
      m_bEarReturn(false), m_pEngine(new Engine()), m_pMonitor(nullptr), m_bAacOn(false), m_pEncoder(nullptr),
      m_bDeleteWhenDone(false), m_bGuideEndLogged(false) {
    if (javaObject) {
        // A local reference dies when the native call returns; the global one lasts until the
        // destructor deletes it.
        if (JNIEnv* env = GetEnv()) m_javaObject = env->NewGlobalRef(javaObject);
    }
    const DeviceAnswers* device = s_device.load();
    m_nSampleRate = device ? device->sampleRate : CKAudio::Inst()->GetPropertySampleRate();
    std::lock_guard<std::mutex> guard(m_monitorLock);
    BuildMonitor();
}

// No take may be running once members are freed. PrepareRelease joins the work thread; on the work
// thread itself DoWork has already returned, and the std::thread is detached because destroying a
// joinable one terminates the process.
CKRecPlayer::~CKRecPlayer() {
    if (OnWorkThread()) {
        // Deleted at the end of its own work thread (released from a listener callback).
        if (m_workThread.joinable()) m_workThread.detach();
    } else {
        PrepareRelease();
    }
    delete[] m_pAccompBlock;
    delete[] m_pRecordBlock;
    delete[] m_pGuideBlock;
    std::atomic_store(&m_listener, std::shared_ptr<CKRecPlayerListener>());
    if (m_javaObject) {
        if (JNIEnv* env = GetEnv()) env->DeleteGlobalRef(m_javaObject);
    }
    IRecPlayerHelper::ReleaseInst();   // the older recorder-player, when anything made one
    delete m_pEngine;
    {
        // Finds objects when DoClose has not run since they were made, as in a session never
        // opened; DoClose leaves all three pointers null.
        std::lock_guard<std::mutex> guard(m_monitorLock);
        if (m_pMonitor) {
            m_pMonitor->setEffectOn(false);
            m_pMonitor->SetAudioCallback(nullptr, nullptr);
            delete m_pMonitor;
            m_pMonitor = nullptr;
        }
        if (m_pGuide) m_pGuide->Close();
        delete m_pGuide;
        if (m_pAccomp) m_pAccomp->Close();
        delete m_pAccomp;
    }
    // An encoder made by UseEncodeAAC with no take afterwards is still here. DoWork uses the same
    // exchange, so an encoder is deleted once.
    delete m_pEncoder.exchange(nullptr);
    // The writers (voice, then mix) finish a file still open as they are destroyed.
}

// The caller holds m_monitorLock. The Oboe defaults are process-wide statics, so they are set
// before the engine is made. The audio callback is attached later, by Open.
void CKRecPlayer::BuildMonitor() {
    const DeviceAnswers* device = s_device.load();
    const int burst = device ? device->framesPerBuffer : CKAudio::Inst()->GetPropertyFramesPerBuffer(m_nSampleRate);
    oboe::DefaultStreamValues::SampleRate = m_nSampleRate;
    oboe::DefaultStreamValues::FramesPerBurst = burst;
    oboe::DefaultStreamValues::ChannelCount = 2;
    m_pMonitor = new LiveEffectEngine();
    m_pMonitor->setAudioApi(LiveEffectEngine::isAAudioRecommended() ? oboe::AudioApi::AAudio : oboe::AudioApi::OpenSLES);
}

// Compares an atomic copy of the id, because m_workThread itself may be reassigned by Open on
// another thread.
bool CKRecPlayer::OnWorkThread() const { return m_workThreadId.load() == std::this_thread::get_id(); }

// A thread joining itself would throw. After the join m_workThread can take a new thread;
// assigning over a joinable one would terminate the process.
void CKRecPlayer::JoinWorkThread() {
    if (m_workThread.joinable() && m_workThread.get_id() != std::this_thread::get_id()) m_workThread.join();
}

// Also true for a thread that has ended but has not been joined yet.
bool CKRecPlayer::HasWorkThread() {
    std::lock_guard<std::recursive_mutex> guard(m_controlLock);
    return m_workThread.joinable();
}

// False from DoClose until the next Open builds a new monitor.
bool CKRecPlayer::HasMonitor() {
    std::lock_guard<std::mutex> guard(m_monitorLock);
    return m_pMonitor != nullptr;
}

bool CKRecPlayer::IsMonitorOn() {
    std::lock_guard<std::mutex> guard(m_monitorLock);
    return m_pMonitor && m_pMonitor->isEffectOn();
}

// Listener() hands out a reference of its own, so the wrapper outlives the call even if
// SetListener swaps it meanwhile.
void CKRecPlayer::ReportStatus(int status) {
    if (auto listener = Listener()) listener->OnStatusChanged(status);
}

void CKRecPlayer::SetListener(JNIEnv* env, jobject listener) {
    std::shared_ptr<CKRecPlayerListener> wrapper;
    if (listener) wrapper = std::make_shared<CKRecPlayerListener>(env, listener);
    // A call running on another thread keeps its own reference to the old wrapper.
    std::atomic_store(&m_listener, wrapper);
}

// Closes a running take first, then builds in order: writers, readers, work thread, engine,
// monitor. A failure before the work thread exists is undone here by DoClose; a later one sets
// m_bClosing and lets that thread do it. m_controlLock is recursive, so a listener told of a
// status may call back into the session on the same thread.
int CKRecPlayer::Open(char const* accompaniment, char const* mixPath, char const* voicePath, char const* guide,
                      float startSeconds, bool play) {
    // Tested before taking m_controlLock: Close holds that lock while it joins this very thread,
    // so waiting for it here would deadlock.
    if (OnWorkThread()) {
        __android_log_print(ANDROID_LOG_ERROR, kSdkLogTag, "[%s:%d]open from the session's own work thread refused",
                            __func__, __LINE__);
        return kOpenNoWorkThread;
    }
    std::lock_guard<std::recursive_mutex> control(m_controlLock);
    ReportStatus(kOpening);
    const DeviceAnswers* device = s_device.load();
    if (!(device ? device->canWriteFile : CKAudio::Inst()->IsCanWriteFile())) {
        ReportStatus(kClosed);
        if (auto listener = Listener()) listener->OnFailed(kOpenNoStorage);
        return kOpenNoStorage;
    }
    if (!(device ? device->authorizeMic : CKAudio::Inst()->IsAuthorizeMic())) {
        ReportStatus(kClosed);
        if (auto listener = Listener()) listener->OnFailed(kOpenNoMicrophone);
        return kOpenNoMicrophone;
    }
    // A take already told to close, or ended by itself, needs just the join below.
    if (!m_bClosing.load() && !m_bFinished.load()) Close();
    JoinWorkThread();   // a take that ended by itself
    {
        std::lock_guard<std::mutex> guard(m_monitorLock);
        if (!m_pMonitor) BuildMonitor();
    }
    // Cleared after the join; cleared earlier, the old work thread could miss its end and run on.
    m_bClosing.store(false);
    m_bFinished.store(false);
    // A negative gain tells Fade that this take's fade has not begun.
    m_fFadeGain = -1.0f;
    m_bGuideEndLogged = false;
    m_accompanimentPath = accompaniment ? accompaniment : "";

    // The wanted flags also open the caches. Without a voice path the work thread gets no voice to
    // score or hand out, and without a mix path no mix to encode.
    m_bMixFileWanted = false;
    if (mixPath) {
        m_mixWriter.Open(mixPath, m_nSampleRate, m_nChannels);
        m_bMixFileWanted = true;
    }
    m_bVoiceFileWanted = false;
    if (voicePath) {
        m_voiceWriter.Open(voicePath, m_nSampleRate, m_nChannels);
        m_bVoiceFileWanted = true;
    }
    {
        // Two seconds ahead, so the audio thread does not grow them while the work thread keeps up.
        const size_t ahead = size_t(std::max(m_nSampleRate, 8000)) * size_t(m_nChannels) * 2 * 2;
        std::lock_guard<std::mutex> guard(m_cacheLock);
        m_mixCache.bytes.reserve(ahead);
        m_voiceCache.bytes.reserve(ahead);
    }
    // A start of zero or less means the beginning; 12.3456 seconds gives 12345 ms.
    const int startMs = startSeconds > 0 ? Trunc(startSeconds * 1000.0f) : 0;

    m_bGuideOpen.store(false);
    // The guide is optional: one that cannot be opened is dropped and the take goes on without it.
    // The reader is opened and positioned before it is shown in m_pGuide.
    if (guide) {
        CAudioReader2* reader = new CAudioReader2();
        if (reader->Open(guide, m_nSampleRate, m_nChannels, 3) == 0) {
            if (startSeconds > 0) {
                long ms = startMs;
                reader->SeekToTime(ms);
            }
            std::lock_guard<std::mutex> guard(m_monitorLock);
            m_pGuide = reader;
            m_bGuideOpen.store(true);
        } else {
            delete reader;
        }
    }
    // With an empty path m_pAccomp stays null, and ReadAccompaniment delivers silence for the
    // whole take.
    if (!m_accompanimentPath.empty()) {
        CAudioReader2* reader = new CAudioReader2();
        {
            std::lock_guard<std::mutex> guard(m_monitorLock);
            m_pAccomp = reader;
        }
        if (reader->Open(m_accompanimentPath.c_str(), m_nSampleRate, m_nChannels, 2) != 0) {
            // There is no work thread yet, so the teardown runs here. With m_bClosing left set, a
            // later Close returns at once.
            m_bClosing.store(true);
            DoClose();
            return kOpenNoAccompaniment;
        }
    }
    m_nStartTime.store(0);
    if (startSeconds > 0 && m_pAccomp) {
        long ms = startMs;
        m_pAccomp->SeekToTime(ms);
        m_nStartTime.store(static_cast<int>(ms));
    }

    bool started = false;
    // std::thread throws system_error when the system has no thread to give. The thread starts
    // before the monitor goes on, so the first cached blocks already have a reader.
    if (!s_failNextThreadStart.exchange(false)) {
        try {
            m_workThread = std::thread(WorkFunc, static_cast<void*>(this));
            m_workThreadId.store(m_workThread.get_id());
            started = true;
        } catch (const std::system_error&) {
        }
    }
    if (!started) {
        m_bClosing.store(true);
        DoClose();
        return kOpenNoWorkThread;
    }
    m_pEngine->Start(m_nSampleRate, m_nChannels);
    // DoWork deletes the encoder at the end of a take, so a reopened session needs a new one.
    // UseEncodeAAC may publish one at the same moment; the exchange keeps the first and the loser
    // deletes its own.
    if (m_bAacOn.load() && !m_pEncoder.load()) {
        ZQAudioAACEncoder* encoder = new ZQAudioAACEncoder();
        encoder->CreateEecoder(m_nSampleRate, m_nChannels, m_nBitRate.load());
        ZQAudioAACEncoder* none = nullptr;
        if (!m_pEncoder.compare_exchange_strong(none, encoder)) delete encoder;
    }
    // Reset before the callback is attached, since the audio thread adds to it from its first
    // block.
    m_nBytesPlayed.store(0);
    bool on = false;
    {
        std::lock_guard<std::mutex> guard(m_monitorLock);
        m_pMonitor->SetAudioCallback(PCMAudioDataCallbackFunc, this);
        on = m_pMonitor->setEffectOn(true);
    }
    if (!on) {
        // The work thread tears the take down as a close does.
        m_bClosing.store(true);
        // Must stay outside m_monitorLock, which DoClose takes on the work thread.
        JoinWorkThread();
        return kOpenNoMonitor;
    }
    ReportStatus(kOpened);
    ReportStatus(play ? kPlaying : kPaused);
    return kOpenOk;
}

// Sets the flag and waits while the work thread runs DoClose, so after a normal close the monitor
// and readers are gone on return. On the work thread itself it just leaves the flag.
void CKRecPlayer::Close() {
    if (OnWorkThread()) {
        // From a listener callback: the work thread sees the flag after the callback.
        m_bClosing.store(true);
        return;
    }
    std::lock_guard<std::recursive_mutex> control(m_controlLock);
    // The first caller does the closing. A take that ended by itself has set the flag too, and its
    // thread is joined by the next Open or PrepareRelease.
    if (m_bClosing.exchange(true)) return;
    if (m_workThread.joinable()) {
        JoinWorkThread();
        return;
    }
    // Reached without a work thread, as in a session never opened, where m_bFinished is still true
    // from the constructor and OnFinished is reported as well.
    DoClose();
    if (m_bFinished.load()) {
        if (auto listener = Listener()) listener->OnFinished();
    }
}

// True tells the caller that no work thread is left and it may delete the session. False means the
// call came from the work thread, and WorkFunc deletes the session after DoWork returns.
bool CKRecPlayer::PrepareRelease() {
    if (OnWorkThread()) {
        m_bDeleteWhenDone.store(true);
        m_bClosing.store(true);
        return false;
    }
    std::lock_guard<std::recursive_mutex> control(m_controlLock);
    if (!m_bClosing.load() && !m_bFinished.load()) Close();
    JoinWorkThread();
    return true;
}

// Runs on the work thread, or on the caller's when there is none. The order matters: monitor,
// readers, writers and caches, engine, then the listener.
void CKRecPlayer::DoClose() {
    {
        std::lock_guard<std::mutex> guard(m_monitorLock);
        // A null monitor marks a finished teardown, so a second call reports nothing twice.
        if (!m_pMonitor) return;
        // Off first: the speaker never gets a block the callback did not write.
        m_pMonitor->setEffectOn(false);
        m_pMonitor->SetAudioCallback(nullptr, nullptr);
        delete m_pMonitor;
        m_pMonitor = nullptr;
        // Possible only now that the monitor is deleted: the audio callback reads both readers
        // without this lock.
        if (m_bGuideOpen.exchange(false) || m_pGuide) {
            if (m_pGuide) m_pGuide->Close();
            delete m_pGuide;
            m_pGuide = nullptr;
        }
        if (m_pAccomp) {
            m_pAccomp->Close();
            delete m_pAccomp;
            m_pAccomp = nullptr;
        }
    }
    m_nBytesPlayed.store(0);
    m_nStartTime.store(0);
    ClearBuf();
    float total = 0.0f;
    m_pEngine->Stop(&total);
    // Called after m_monitorLock is released, so the listener may use methods that take it, such
    // as GetDuration.
    if (auto listener = Listener()) {
        listener->OnDidCallbackTotalScore(total);
        listener->OnStatusChanged(kClosed);
    }
}

// The take stays open: work thread, readers, writers and position are left alone, so Play can
// carry on from the same place. The status goes out after the lock is released.
void CKRecPlayer::Pause() {
    {
        std::lock_guard<std::mutex> guard(m_monitorLock);
        if (!m_pMonitor) return;
        m_pMonitor->setEffectOn(false);
    }
    ReportStatus(kPaused);
}

void CKRecPlayer::Play() {
    {
        std::lock_guard<std::mutex> guard(m_monitorLock);
        if (!m_pMonitor) return;
        m_pMonitor->setEffectOn(true);
    }
    ReportStatus(kPlaying);
}

void CKRecPlayer::SetReverbGain(float gain) { m_pEngine->SetReverbGain(gain); }
float CKRecPlayer::GetReverbGain() const { return m_pEngine->GetReverbGain(); }
void CKRecPlayer::SetKey(int semitones) { m_pEngine->SetKey(semitones); }
int CKRecPlayer::GetKey() const { return m_pEngine->GetKey(); }
void CKRecPlayer::SetEQLevel(float level) { m_pEngine->SetEQ(level); }
float CKRecPlayer::GetEQLevel() const { return m_pEngine->GetEQ(); }
void CKRecPlayer::SetNote(int const* values, int length, int step) { m_pEngine->SetNote(values, length, step); }

// Bytes to milliseconds: two bytes per sample, hence 500 instead of 1000. At 44100 Hz stereo,
// 176400 bytes * 500 / 88200 is 1000 ms, to which the start offset is added.
int CKRecPlayer::GetCurPos() const {
    const int64_t perMs = int64_t(m_nSampleRate) * m_nChannels;
    if (perMs <= 0) return 0;
    return static_cast<int>(m_nBytesPlayed.load() * 500 / perMs + m_nStartTime.load());
}

int64_t CKRecPlayer::Seek(int ms) { return GetCurPos() < ms ? ms : 0; }

// Seconds, from the reader's milliseconds; 0 without accompaniment. The lock keeps DoClose from
// deleting the reader during the call.
float CKRecPlayer::GetDuration() {
    std::lock_guard<std::mutex> guard(m_monitorLock);
    return m_pAccomp ? m_pAccomp->GetDuration() / 1000.0f : 0.0f;
}

// Returns the encoder's set-up result when it makes one, otherwise the bit rate. An encoder
// already there keeps its rate; the new one applies to the next encoder. Switching off leaves the
// encoder in place, unfed, until the take ends.
int CKRecPlayer::UseEncodeAAC(bool on, int bitRate) {
    m_bAacOn.store(on);
    m_nBitRate.store(bitRate);
    if (on && !m_pEncoder.load()) {
        ZQAudioAACEncoder* encoder = new ZQAudioAACEncoder();
        const int result = encoder->CreateEecoder(m_nSampleRate, m_nChannels, bitRate);
        // Shown to the work thread only now that it is set up.
        ZQAudioAACEncoder* none = nullptr;
        if (!m_pEncoder.compare_exchange_strong(none, encoder)) delete encoder;
        return result;
    }
    return bitRate;
}

// ---- audio thread ----

int CKRecPlayer::PCMAudioDataCallbackFunc(short* samples, int count, void* user) {
    if (!user) return 0;
    return static_cast<CKRecPlayer*>(user)->DoPCMAudioDataCallbackFunc(samples, count);
}

// Fills the block from as many reads as it takes: for 960 samples, 600 and then 360. A read of 0
// is tried again, a negative one ends the take and returns false. Without a reader, or when
// closing, the rest is silence and the result is true.
bool CKRecPlayer::ReadAccompaniment(short* block, int n, const char* where, int line) {
    int fill = 0;
    // m_bClosing is tested on each round so that a reader that keeps giving 0 cannot hold the
    // audio thread during a close.
    while (m_pAccomp && fill < n && !m_bClosing.load()) {
        const int got = m_pAccomp->Read(block + fill, n - fill);
        SleepMicros(1);
        if (got > 0) {
            fill += std::min(got, n - fill);
            continue;
        }
        if (CZQKTVSDKManager::Instance()->IsDebugMode()) {
            if (line == 926)
                __android_log_print(ANDROID_LOG_DEBUG, kSdkLogTag, "[%s:%d]UserClose:%d K歌-读取伴奏readed:%d pos:%f dur:%f",
                                    where, line, m_bClosing.load() ? 1 : 0, got, GetCurPos() * 0.001,
                                    m_pAccomp->GetDuration() * 0.001);
            else
                __android_log_print(ANDROID_LOG_DEBUG, kSdkLogTag, "[%s:%d]K歌-读取伴奏readed:%d pos:%f dur:%f", where, line,
                                    got, GetCurPos() * 0.001, m_pAccomp->GetDuration() * 0.001);
        }
        if (got < 0) {
            // The end of the accompaniment ends the take.
            m_bFinished.store(true);
            return false;
        }
    }
    if (fill < n) memset(block + fill, 0, sizeof(short) * size_t(n - fill));
    return true;
}

// Touches the speaker block after the mix has been cached, so recordings do not follow this
// volume. A value of 1 or more leaves the block as it is.
void CKRecPlayer::ApplyOutputGain(short* buffer, int n) {
    const float sys = m_fSysVolume.load();
    if (sys < 1.0f)
        for (int i = 0; i < n; ++i) buffer[i] = Clip16(buffer[i] * sys);
}

// Advances by elapsed time, not by block count: a step that comes a quarter of kFadeMs after the
// last adds 0.25, up to 1. The first step of a take sets 0 and just notes the time.
void CKRecPlayer::Fade() {
    if (!(m_fFadeGain < 1.0f)) return;
    const int64_t now = GetSysTime();
    if (m_fFadeGain < 0.0f || m_nLastFadeStep == 0)
        m_fFadeGain = 0.0f;
    else
        m_fFadeGain = std::min(1.0f, m_fFadeGain + static_cast<int32_t>(now - m_nLastFadeStep) / float(kFadeMs));
    m_nLastFadeStep = now;
}

// One gain serves the whole block, so a take's first block is silent. With a gain from 0 to 1 no
// sample can overflow, hence no clipping.
void CKRecPlayer::ApplyFade(short* buffer, int n) {
    if (!(m_fFadeGain < 1.0f)) return;
    Fade();
    const float gain = m_fFadeGain;
    for (int i = 0; i < n; ++i) buffer[i] = static_cast<short>(Trunc(buffer[i] * gain));
}

// Returns whether the guide is to be mixed, with its gain, which follows the accompaniment volume
// too. Unlike the accompaniment it is read once and never waited for: if 700 of 960 samples come,
// the last 260 are zeroed. At the end (-1) it gives false or a silent block, as dropAtEnd says.
bool CKRecPlayer::ReadGuide(int n, bool dropAtEnd, float& gain) {
    if (!m_bGuideOpen.load() || !m_pGuide) return false;
    gain = m_fAccompVolume.load() * kGuideFactor * m_fGuideVolume.load();
    const int got = m_pGuide->Read(m_pGuideBlock, n);
    if (got == -1) {
        if (dropAtEnd) return false;
        if (!m_bGuideEndLogged) {
            m_bGuideEndLogged = true;
            __android_log_print(ANDROID_LOG_DEBUG, kSdkLogTag, "[%s:%d]导唱已读完", "DoPCMAudioDataCallbackFunc", 952);
        }
    }
    const int kept = std::max(0, std::min(got, n));
    if (kept < n) memset(m_pGuideBlock + kept, 0, sizeof(short) * size_t(n - kept));
    return true;
}

// The buffer brings microphone samples and leaves with speaker samples. n must not exceed
// kBlockSamples, the size of the work blocks. Returns 0 when the accompaniment has ended.
int CKRecPlayer::ProcessPiece(short* buffer, int n) {
    // Before anything else, because the effects and the mixing loop overwrite the raw voice that
    // scoring needs.
    CacheRaw(reinterpret_cast<char*>(buffer), 2 * n);
    if (!ReadAccompaniment(m_pAccompBlock, n, "DoPCMAudioDataCallbackFunc", 926)) return 0;
    float g = 0.0f;
    const bool guided = ReadGuide(n, false, g);
    const int frames = n / m_nChannels;
    m_pEngine->PitchShift(m_pAccompBlock, frames);

    const bool headset = m_bHeadset.load();
    const bool ear = m_bEarReturn.load();
    const float voiceVolume = m_fRecordVolume.load();
    const float accompVolume = m_fAccompVolume.load();
    if (headset) m_pEngine->VocalEffects(buffer, buffer, frames);
    for (int i = 0; i < n; ++i) {
        const float accomp = m_pAccompBlock[i] * accompVolume;
        int32_t speaker;
        // Say the voice is 10000 at volume 0.7 and the accompaniment 8000 at 0.5. With a headset
        // the recording gets 11000 and the speaker 11000 with ear return, 4000 without. With no
        // headset the recording gets the voice alone, 7000, and the speaker 4000, so the
        // microphone is not played back into itself.
        if (headset) {
            const int32_t v = Trunc(buffer[i] * voiceVolume);
            m_pRecordBlock[i] = Clip16(v + accomp);
            speaker = ear ? m_pRecordBlock[i] : Trunc(accomp);
        } else {
            m_pRecordBlock[i] = Clip16(buffer[i] * voiceVolume);
            speaker = Trunc(accomp);
        }
        // Added to the speaker sample alone; the recorded block is already written and stays free
        // of the guide.
        if (guided) speaker = Trunc(speaker + m_pGuideBlock[i] * g);
        buffer[i] = Clip16(speaker);
    }
    // Taken before output gain and fade, so the recording has neither.
    CacheRec(reinterpret_cast<char*>(m_pRecordBlock), 2 * n);
    ApplyOutputGain(buffer, n);
    ApplyFade(buffer, n);
    m_nBytesPlayed.fetch_add(2 * int64_t(n));
    return n;
}

// Cuts the device's block into pieces that fit the work blocks and tests the end flags before
// each. Returns count when all pieces were processed, otherwise 0.
int CKRecPlayer::DoPCMAudioDataCallbackFunc(short* buffer, int count) {
    if (!buffer || count < 1) return 0;
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, int(kBlockSamples));
        if (m_bFinished.load() || m_bClosing.load() || ProcessPiece(buffer + done, n) == 0) {
            // Not processed: the singer hears silence, never the raw microphone.
            memset(buffer + done, 0, sizeof(short) * size_t(count - done));
            return 0;
        }
        done += n;
    }
    return count;
}

int CKRecPlayer::AudioDataCallbackFunc(char* bytes, int len, void* user) {
    if (user) static_cast<CKRecPlayer*>(user)->DoAudioDataCallbackFunc(bytes, len);
    return 0;
}

// Works in place on 16-bit samples given as bytes; an odd last byte is left alone. Unlike
// ProcessPiece, without a headset it records the raw voice before any volume, and it drops the
// guide at its end.
int CKRecPlayer::DoAudioDataCallbackFunc(char* bytes, int len) {
    if (!bytes || len < 2) return 0;
    const int count = len / 2;
    short* samples = reinterpret_cast<short*>(bytes);
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, int(kBlockSamples));
        short* buffer = samples + done;
        bool processed = !m_bFinished.load() && !m_bClosing.load();
        const bool headset = m_bHeadset.load();
        if (processed) {
            CacheRaw(reinterpret_cast<char*>(buffer), 2 * n);
            if (!headset) CacheRec(reinterpret_cast<char*>(buffer), 2 * n);
            processed = ReadAccompaniment(m_pAccompBlock, n, "DoAudioDataCallbackFunc", 1099) && !m_bFinished.load();
        }
        if (!processed) {
            memset(buffer, 0, sizeof(short) * size_t(count - done));
            return 0;
        }
        float g = 0.0f;
        const bool guided = ReadGuide(n, true, g);
        const int frames = n / m_nChannels;
        m_pEngine->PitchShift(m_pAccompBlock, frames);
        const bool ear = m_bEarReturn.load();
        const float voiceVolume = m_fRecordVolume.load();
        const float accompVolume = m_fAccompVolume.load();
        if (headset) {
            m_pEngine->VocalEffects(buffer, buffer, frames);
            for (int i = 0; i < n; ++i)
                buffer[i] = Clip16(Trunc(buffer[i] * voiceVolume) + m_pAccompBlock[i] * accompVolume);
            // The buffer holds voice plus accompaniment just here; without ear return the next
            // step overwrites it with accompaniment alone.
            CacheRec(reinterpret_cast<char*>(buffer), 2 * n);
            if (!ear)
                for (int i = 0; i < n; ++i) buffer[i] = Clip16(m_pAccompBlock[i] * accompVolume);
        } else {
            for (int i = 0; i < n; ++i) buffer[i] = Clip16(m_pAccompBlock[i] * accompVolume);
        }
        if (guided)
            for (int i = 0; i < n; ++i) buffer[i] = Clip16(buffer[i] + m_pGuideBlock[i] * g);
        ApplyOutputGain(buffer, n);
        ApplyFade(buffer, n);
        m_nBytesPlayed.fetch_add(2 * int64_t(n));
        done += n;
    }
    return 0;
}

// The writer is called outside m_cacheLock, so the work thread does not wait for it when taking
// the cache.
void CKRecPlayer::CacheRaw(char* bytes, int len) {
    if (!m_bVoiceFileWanted || len <= 0) return;
    m_voiceWriter.WriteData(reinterpret_cast<short*>(bytes), len / 2);
    std::lock_guard<std::mutex> guard(m_cacheLock);
    m_voiceCache.Append(bytes, len);
}

void CKRecPlayer::CacheRec(char* bytes, int len) {
    if (!m_bMixFileWanted || len <= 0) return;
    m_mixWriter.WriteData(reinterpret_cast<short*>(bytes), len / 2);
    std::lock_guard<std::mutex> guard(m_cacheLock);
    m_mixCache.Append(bytes, len);
}

// Called once the monitor is gone, so no block can arrive behind FinishWrite. Swapping with empty
// vectors gives the memory back, which clear() would keep; Open reserves it again.
void CKRecPlayer::ClearBuf() {
    if (m_bMixFileWanted) m_mixWriter.FinishWrite();
    if (m_bVoiceFileWanted) m_voiceWriter.FinishWrite();
    std::lock_guard<std::mutex> guard(m_cacheLock);
    std::vector<char>().swap(m_mixCache.bytes);
    std::vector<char>().swap(m_voiceCache.bytes);
}

// ---- work thread ----

void CKRecPlayer::ResetHeadsetPoll() {
    // Zero means never polled, so the next CheckHeadSet asks at once.
    g_lastHeadsetPoll.store(0);
    g_headsetOn.store(false);
}

// Asks the device when kHeadsetPollMs have passed since the last poll by any session, otherwise
// repeats the last answer. The answer is stored before the time, so a thread that sees the new
// time also sees the new answer.
bool CKRecPlayer::CheckHeadSet() {
    const int64_t now = GetSysTime();
    const int64_t last = g_lastHeadsetPoll.load();
    if (last == 0 || now - last >= kHeadsetPollMs) {
        const DeviceAnswers* device = s_device.load();
        g_headsetOn.store(device ? device->headset.load() : CKAudio::Inst()->IsHeadSetOn());
        g_lastHeadsetPoll.store(now);
    }
    return g_headsetOn.load();
}

int CKRecPlayer::WorkFunc(void* peer) {
    // Declared first so that it is destroyed last: the listener calls and the destructor run by
    // delete below still need this thread's JNI environment.
    JvmThreadAttachment attachment;
    if (!peer) return 0;
    CKRecPlayer* self = static_cast<CKRecPlayer*>(peer);
    // Stored here as well as in Open, whose store may come after DoWork has begun calling
    // listeners.
    self->m_workThreadId.store(std::this_thread::get_id());
    self->DoWork();
    if (self->m_bDeleteWhenDone.load()) delete self;
    return 0;
}

// Swapping holds the lock briefly and copies nothing. Fewer than kMinTakeBytes stay to build up.
// What is still cached when the take ends is not handed out, though the writer already has it.
bool CKRecPlayer::TakeCache(Cache& cache, std::vector<char>& out) {
    out.clear();
    std::lock_guard<std::mutex> guard(m_cacheLock);
    if (cache.bytes.size() < size_t(kMinTakeBytes)) return false;
    out.swap(cache.bytes);   // the cache keeps the work thread's buffer and its capacity
    return true;
}

void CKRecPlayer::InitWorkBuffers(WorkBuffers& buffers) const {
    // Rate, channels, 2 bytes and 2 seconds: 44100 Hz stereo gives 352800 bytes. Rates below 8000,
    // 0 included, count as 8000. The vectors are swapped with the caches, so they need the same
    // capacity.
    const size_t ahead = size_t(std::max(m_nSampleRate, 8000)) * size_t(m_nChannels) * 2 * 2;
    buffers.voice.reserve(ahead);
    buffers.mix.reserve(ahead);
    buffers.frame.assign(kFrameBufferBytes, 0);
}

// One listener reference serves the whole pass, so a SetListener during it takes effect from the
// next pass.
void CKRecPlayer::WorkPass(WorkBuffers& buffers) {
    std::vector<char>& voice = buffers.voice;
    std::vector<char>& mix = buffers.mix;
    m_bHeadset.store(CheckHeadSet());
    std::shared_ptr<CKRecPlayerListener> listener = Listener();
    if (TakeCache(m_voiceCache, voice)) {
        const int bytes = static_cast<int>(voice.size());
        const int frames = bytes / 2 / m_nChannels;
        int pitch = 0, event = 0, level = 0;
        // -1 stands for no score: a value is reported only if GetScore has set it to 0 or more.
        float sentence = -1.0f, total = -1.0f;
        const int result = m_pEngine->GetScore(reinterpret_cast<short*>(voice.data()), frames, GetCurPos(), &pitch, &event,
                                               &level, &sentence, &total);
        if (listener) {
            if (result == 0) {
                listener->OnDidCallbackScoreInfo(0.0f, pitch);
                if (sentence >= 0.0f) listener->OnDidCallbackSingleScore(sentence);
                if (total >= 0.0f) listener->OnDidCallbackTotalScore(total);
            }
            // Outside the score test: the listener gets the voice even when scoring returned
            // nothing.
            listener->OnDidCallbackPCM(voice.data(), bytes);
        }
    }
    // The pointer stays valid through the pass, because during a take only this thread deletes the
    // published encoder.
    ZQAudioAACEncoder* encoder = m_pEncoder.load();
    const bool aac = m_bAacOn.load() && encoder;
    if (TakeCache(m_mixCache, mix)) {
        if (listener) listener->OnDidCallbackMixPCM(mix.data(), static_cast<int>(mix.size()));
        if (aac) encoder->PutData(mix.data(), static_cast<int>(mix.size()));
    }
    // Runs on passes without new mix data too, so input the encoder still holds can come out; a
    // pass yields at most one frame.
    if (aac) {
        short length = 0;
        encoder->Encode(&length, buffers.frame.data());
        if (length > 0 && listener) listener->OnDidCallFLAData(buffers.frame.data(), length);
    }
}

// Repeats passes until a close is asked for or the accompaniment ends, then tears the take down on
// this thread. OnFinished comes last, after the closed status, and not for a take closed before
// its accompaniment ended.
void CKRecPlayer::DoWork() {
    WorkBuffers buffers;
    InitWorkBuffers(buffers);
    while (!m_bClosing.load() && !m_bFinished.load()) {
        if (!s_holdWork.load()) WorkPass(buffers);
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkSleepMs));
    }
    // For a take that ended by itself: a Close arriving from now on returns at once instead of
    // starting a second teardown.
    m_bClosing.store(true);
    DoClose();
    if (ZQAudioAACEncoder* encoder = m_pEncoder.exchange(nullptr)) {
        encoder->CloseEecoder();
        delete encoder;
    }
    if (m_bFinished.load()) {
        if (auto listener = Listener()) listener->OnFinished();
    }
}

int CKRecPlayer::TestRecFunc(void* peer) {
    JvmThreadAttachment attachment;
    if (peer) static_cast<CKRecPlayer*>(peer)->DoTestRecFunc();
    return 0;
}

// Drives the audio callback from a plain thread with silent microphone blocks, about one every 10
// ms while m_bTestFeed is set, until the take ends.
void CKRecPlayer::DoTestRecFunc() {
    std::vector<short> block(kTestFeedSamples, 0);
    while (!m_bClosing.load() && !m_bFinished.load()) {
        if (m_bTestFeed.load()) {
            // Cleared each time because the callback leaves its speaker output in the same block.
            std::fill(block.begin(), block.end(), 0);
            DoPCMAudioDataCallbackFunc(block.data(), kTestFeedSamples);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

CKRecPlayer* PushedKRecPlayerInst(JNIEnv* env, jobject obj) { return PeerOf<CKRecPlayer>(env, obj); }

// Registered after construction, so a lookup from Java finds a complete peer.
CKRecPlayer* CreateAKRecPlayer(JNIEnv* env, jobject obj) {
    CKRecPlayer* peer = new CKRecPlayer(obj);
    objPush(env, obj, peer);
    return peer;
}

// The peer leaves the registry before the wait in PrepareRelease, so Java calls made meanwhile no
// longer find it. The caller's pointer is nulled in both cases; after a false result the work
// thread owns the peer and it must not be touched here.
int DeleteAKRecPlayer(CKRecPlayer*& peer) {
    if (!peer) return 0;
    objRemove(peer);
    // From a listener callback the work thread deletes its peer once it ends.
    if (peer->PrepareRelease()) delete peer;
    peer = nullptr;
    return 0;
}

}  // namespace zqktv
