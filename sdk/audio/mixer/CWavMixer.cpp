/*
 * Renders a mix, or a recording with a new part laid over it, into a WAV file whose header is
 * completed when the file is closed. Start and Replace take the control lock, join the previous
 * thread, store the settings and launch a thread for DoMix or DoReplace; MixHere runs DoMix on the
 * caller's thread. The settings are read without a lock, so they may change only while nothing
 * runs. Stop clears the running flag, the loops poll it, and Finish reports completion only if it
 * was still set.
 */
#include "mixer/CWavMixer.h"

#include <sched.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "readers/CAudioReader.h"
#include "CKAudio.h"
#include "engine/Engine.h"
#include "JNITools.h"
#include "JavaBridge.h"
#include "PcmMix.h"
#include "PcmWavHeader.h"
#include "PeerRegistry.h"

namespace zqktv {

namespace {

// Reads up to want samples, repeating reads of 0, until the reader ends (-1) or running is
// cleared; the samples obtained.
int FillFrom(CAudioReader& reader, short* out, int want, const std::atomic<bool>& running) {
    int got = 0;
    while (got < want && running.load()) {
        const int r = reader.Read(out + got, want - got);
        if (r < 0) break;
        if (r == 0) sched_yield();
        got += r;
    }
    return got;
}

// Rewrites the header with the file's length and closes it.
void CloseOutput(FILE* f, int rate, int channels) {
    fflush(f);
    // The length comes from the end of the file, not the current position, because DoReplace may
    // finish writing in the middle. A file of 17,644 bytes holds 17,600 bytes of samples.
    fseek(f, 0, SEEK_END);
    const long length = ftell(f);
    uint8_t header[CWavMixer::kHeaderBytes];
    CWavMixer::MakeHeader(header, rate, channels,
                          static_cast<uint32_t>(std::max(length - CWavMixer::kHeaderBytes, 0L)));
    fseek(f, 0, SEEK_SET);
    fwrite(header, 1, sizeof(header), f);
    fclose(f);
}

// The header first goes out with a data length of 0 to reserve its 44 bytes, so that CloseOutput
// can overwrite it in place. Null when the file cannot be opened.
FILE* CreateOutput(const std::string& path, const char* mode, int rate, int channels) {
    FILE* f = fopen(path.c_str(), mode);
    if (!f) return nullptr;
    uint8_t header[CWavMixer::kHeaderBytes];
    CWavMixer::MakeHeader(header, rate, channels, 0);
    fwrite(header, 1, sizeof(header), f);
    return f;
}

}  // namespace

// ---- listener ----

CKWavMixerListener::CKWavMixerListener(jobject observer)
    : m_observer(nullptr), m_complete(nullptr), m_progress(nullptr), m_failed(nullptr) {
    JNIEnv* env = GetEnv();
    if (!env || !observer) return;
    m_observer = env->NewGlobalRef(observer);
    jclass cls = env->GetObjectClass(observer);
    auto method = [&](const char* name, const char* sig) {
        // A method the observer lacks gives a null id and leaves a Java exception pending, which
        // must be cleared before the next lookup. The null id then silences that one callback.
        jmethodID id = env->GetMethodID(cls, name, sig);
        ClearJavaException(env, false);
        return id;
    };
    m_complete = method("onAudioMixComplete", "()V");
    m_progress = method("onAudioMixProgress", "(I)V");
    m_failed = method("onAudioMixFailed", "(I)V");
    env->DeleteLocalRef(cls);
}

CKWavMixerListener::~CKWavMixerListener() {
    JNIEnv* env = GetEnv();
    if (env && m_observer) env->DeleteGlobalRef(m_observer);
}

void CKWavMixerListener::OnProgress(int percent) {
    JNIEnv* env = GetEnv();
    if (!env || !m_progress) return;
    env->CallVoidMethod(m_observer, m_progress, percent);
    ClearJavaException(env);
}

void CKWavMixerListener::OnComplete() {
    JNIEnv* env = GetEnv();
    if (!env || !m_complete) return;
    env->CallVoidMethod(m_observer, m_complete);
    ClearJavaException(env);
}

void CKWavMixerListener::OnFailed(int code) {
    JNIEnv* env = GetEnv();
    if (!env || !m_failed) return;
    env->CallVoidMethod(m_observer, m_failed, code);
    ClearJavaException(env);
}

// ---- mixer ----

void CWavMixer::MakeHeader(uint8_t h[kHeaderBytes], int rate, int channels, uint32_t dataBytes) {
    MakePcmWavHeader(h, static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), dataBytes);
}

CWavMixer::CWavMixer(jobject self)
    : m_self(self), m_mixThread(std::thread::id()), m_nStops(0), m_bRunning(false), m_fVocalVolume(1.0f), m_fAccpVolume(1.0f), m_fReverb(0.0f),
      m_nOffsetMs(0), m_nKey(0), m_fEQ(0.0f), m_nSpliceMs(0) {}

CWavMixer::~CWavMixer() {
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        m_listener.reset();
    }
    JNIEnv* env = GetEnv();
    if (env && m_self) env->DeleteGlobalRef(m_self);
}

std::shared_ptr<CKWavMixerListener> CWavMixer::Listener() {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    return m_listener;
}

void CWavMixer::SetListener(jobject observer) {
    std::shared_ptr<CKWavMixerListener> next;
    if (observer) next = std::make_shared<CKWavMixerListener>(observer);
    // Declared outside the locked block, so that if this is the last reference, the old listener's
    // destructor with its JNI call runs after the lock is released.
    std::shared_ptr<CKWavMixerListener> old;
    {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        old.swap(m_listener);
        m_listener = next;
    }
}

void CWavMixer::ReportFailed(int code) {
    if (auto listener = Listener()) listener->OnFailed(code);
}

// Progress in percent of the expected size, never past 100; 0 while nothing is expected.
void CWavMixer::ReportProgress(int64_t written, int64_t expected, int& last) {
    auto listener = Listener();
    if (!listener) return;
    // The quotient is cut, not rounded: with 1,760,000 bytes expected, 17,600 written is 1 percent
    // and 17,599 still 0. As last starts at 0, a leading 0 is not reported.
    const int percent = expected > 0 ? std::min(static_cast<int>(written * 100.0 / expected), 100) : 0;
    if (percent == last) return;
    last = percent;
    listener->OnProgress(percent);
}

// Idle before the observer hears of the end, so that it may start the next mix from there.
void CWavMixer::Finish() {
    // The exchange settles the race with Stop: whoever clears the flag first decides, so a stopped
    // mix reports no completion. The 100 is sent even if ReportProgress already reached it.
    if (!m_bRunning.exchange(false)) return;  // stopped
    if (auto listener = Listener()) {
        listener->OnProgress(100);
        listener->OnComplete();
    }
}

void CWavMixer::JoinEnded() {
    if (!m_thread.joinable()) return;
    // From an observer callback on the mix thread itself: it ends on its own after the callback.
    if (m_mixThread.load() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}

int CWavMixer::StartThread(void (*body)(CWavMixer*)) {
    // Set before the thread exists, since its loops end at once on a cleared flag. Callers run
    // JoinEnded first, because assigning to a joinable std::thread terminates the process.
    m_bRunning = true;
    try {
        m_thread = std::thread([this, body] { body(this); });
    } catch (const std::system_error&) {
        m_bRunning = false;
        return kNoThread;
    }
    return 0;
}

int CWavMixer::Start(char const* vocal, char const* accompaniment, char const* output, float reverb,
                     float vocalVolume, float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel) {
    if (!vocal || !accompaniment || !output) return kNullPath;
    if (!CKAudio::Inst()->IsCanWriteFile()) {
        ReportFailed(kNoStorage);
        return kNoStorage;
    }
    std::unique_lock<std::mutex> control;
    if (!LockControl(control)) return kBusy;
    if (m_bRunning.load()) return kBusy;
    JoinEnded();  // a mix that ended by itself
    Store(vocal, accompaniment, output, reverb, vocalVolume, accompanimentVolume, vocalOffsetMs, key, eqLevel);
    return StartThread(ThreadFunc);
}

bool CWavMixer::OnMixThread() const { return m_mixThread.load() == std::this_thread::get_id(); }

// On the mix thread (an observer callback) a Java thread may hold the lock while it waits for
// this thread to end: give up once a stop has been asked for meanwhile.
bool CWavMixer::LockControl(std::unique_lock<std::mutex>& control) {
    control = std::unique_lock<std::mutex>(m_controlLock, std::defer_lock);
    if (!OnMixThread()) {
        control.lock();
        return true;
    }
    const uint32_t stops = m_nStops.load();
    while (!control.try_lock()) {
        if (m_nStops.load() != stops) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int CWavMixer::MixHere(char const* vocal, char const* accompaniment, char const* output, float reverb,
                       float vocalVolume, float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel) {
    if (!vocal || !accompaniment || !output) return kNullPath;
    std::unique_lock<std::mutex> control;
    if (!LockControl(control)) return kBusy;
    if (m_bRunning.load()) return kBusy;
    JoinEnded();
    Store(vocal, accompaniment, output, reverb, vocalVolume, accompanimentVolume, vocalOffsetMs, key, eqLevel);
    // The lock stays held through DoMix, so a Stop from another thread clears the flag and then
    // waits for the mix to wind up. A failure inside DoMix reaches only the listener; the result
    // is still 0.
    m_bRunning = true;
    DoMix();
    return 0;
}

void CWavMixer::Store(char const* vocal, char const* accompaniment, char const* output, float reverb,
                      float vocalVolume, float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel) {
    m_firstPath = vocal;
    m_secondPath = accompaniment;
    m_outputPath = output;
    m_fReverb = reverb;
    m_fVocalVolume = vocalVolume;
    m_fAccpVolume = accompanimentVolume;
    m_nOffsetMs = static_cast<int32_t>(vocalOffsetMs);
    m_nKey = key;
    m_fEQ = eqLevel;
}

int CWavMixer::Replace(char const* newPart, char const* base, char const* output, long spliceMs) {
    if (!newPart || !base || !output) return kNullPath;
    std::unique_lock<std::mutex> control;
    if (!LockControl(control)) return kBusy;
    if (m_bRunning.load()) return kBusy;
    JoinEnded();
    m_firstPath = newPart;
    m_secondPath = base;
    m_outputPath = output;
    m_nSpliceMs = static_cast<int32_t>(spliceMs);
    // An earlier mix may have left its offset here, and DoReplace adds it to the splice point.
    m_nOffsetMs = 0;
    return StartThread(ThreadReplaceFunc);
}

void CWavMixer::Stop() {
    // Counted before the lock is requested, so a callback already polling in LockControl sees the
    // stop and gives up instead of waiting for the thread that waits for it.
    m_nStops.fetch_add(1);
    m_bRunning = false;
    if (OnMixThread()) return;  // from a callback: the mix ends after it, joined later
    std::lock_guard<std::mutex> control(m_controlLock);
    // A start that held the lock while this call waited has set the flag again; without this
    // second clearing the join would last for its whole mix.
    m_bRunning = false;
    JoinEnded();
}

void CWavMixer::ThreadFunc(CWavMixer* self) {
    // Stored before any callback can run, so that OnMixThread recognises calls the observer makes
    // from this thread. The attachment spans the whole mix for the callbacks' sake.
    self->m_mixThread = std::this_thread::get_id();
    JvmThreadAttachment attachment;
    self->DoMix();
}

void CWavMixer::ThreadReplaceFunc(CWavMixer* self) {
    self->m_mixThread = std::this_thread::get_id();
    JvmThreadAttachment attachment;
    self->DoReplace();
}

void CWavMixer::DoMix() {
    std::unique_ptr<CAudioReader> vocal(new CAudioReader), accompaniment(new CAudioReader);
    std::unique_ptr<Engine> engine(new Engine);
    // Idle before the observer hears of it, so a mix started from there is not refused as busy.
    auto fail = [&](int code) {
        engine->Stop(nullptr);
        m_bRunning = false;
        ReportFailed(code);
    };
    if (vocal->Open(m_firstPath.c_str(), 0, 0, 2) != 0 || vocal->GetSamprate() <= 0 || vocal->GetChannels() <= 0)
        return fail(kVocalFailed);
    const int rate = vocal->GetSamprate();
    const int channels = vocal->GetChannels();
    if (m_nOffsetMs != 0) vocal->Offset(m_nOffsetMs);
    if (accompaniment->Open(m_secondPath.c_str(), rate, static_cast<short>(channels), 2) != 0)
        return fail(kAccompanimentFailed);
    FILE* out = CreateOutput(m_outputPath, "wb", rate, channels);
    if (!out) return fail(kOutputFailed);

    engine->Start(rate, channels);
    engine->SetReverbGain(m_fReverb);
    engine->SetKey(m_nKey);
    engine->SetEQ(m_fEQ);

    // The vocal's silence before a negative offset counts, the part a positive one skips not.
    const int64_t perMs = static_cast<int64_t>(channels) * rate / 500;
    // At 44,100 Hz stereo a ms is 176 bytes (176.4 cut). A 10,000 ms vocal with offset 500 expects
    // 9,500 * 176 = 1,672,000 bytes, with offset -500 it expects 1,848,000.
    const int64_t expected = std::max<int64_t>(static_cast<int64_t>(vocal->GetDuration()) - m_nOffsetMs, 0) * perMs;
    short voice[kBlockSamples] = {};
    short accp[kBlockSamples] = {};
    int64_t written = 0;
    int last = 0;
    while (m_bRunning.load()) {
        const int n = vocal->Read(voice, kBlockSamples);
        if (n < 0) break;
        if (n == 0) {
            sched_yield();
            continue;
        }
        // Asking for as many samples as the vocal gave keeps the two aligned. Fewer mean the
        // accompaniment ended or a stop came: they are still mixed and written, then the loop
        // ends.
        const int g = FillFrom(*accompaniment, accp, n, m_bRunning);
        if (g > 0) engine->PitchShift(accp, g / channels);
        engine->VocalEffects(voice, voice, n / channels);
        for (int i = 0; i < g; ++i) accp[i] = TruncSat16(accp[i] * m_fAccpVolume + voice[i] * m_fVocalVolume);
        fwrite(accp, sizeof(short), static_cast<size_t>(g), out);
        written += 2 * g;
        ReportProgress(written, expected, last);
        if (g < n) break;
    }
    // Reached after a stop too, so a mix cut short still gets a header matching its length. File
    // and engine are done with before Finish, whose callbacks may start the next mix.
    CloseOutput(out, rate, channels);
    engine->Stop(nullptr);
    Finish();
}

void CWavMixer::CopyToEnd(CAudioReader& reader, FILE* out, int64_t& written, int64_t expected, int& last) {
    short block[kBlockSamples];
    while (m_bRunning.load()) {
        const int n = reader.Read(block, kBlockSamples);
        if (n < 0) break;
        if (n == 0) {
            sched_yield();
            continue;
        }
        fwrite(block, sizeof(short), static_cast<size_t>(n), out);
        written += 2 * n;
        ReportProgress(written, expected, last);
    }
}

void CWavMixer::DoReplace() {
    std::unique_ptr<CAudioReader> part(new CAudioReader), base(new CAudioReader);
    auto fail = [&](int code) {
        m_bRunning = false;
        ReportFailed(code);
    };
    if (base->Open(m_secondPath.c_str(), 0, 0, 2) != 0 || base->GetSamprate() <= 0 || base->GetChannels() <= 0)
        return fail(kAccompanimentFailed);
    const int rate = base->GetSamprate();
    const int channels = base->GetChannels();
    if (part->Open(m_firstPath.c_str(), rate, static_cast<short>(channels), 2) != 0) return fail(kVocalFailed);
    part->SeekToTime(m_nOffsetMs);
    FILE* out = CreateOutput(m_outputPath, "w+b", rate, channels);
    if (!out) return fail(kOutputFailed);

    // Bytes per ms in whole frames, so the splice lands on a frame.
    const int frameBytes = 2 * channels;
    const int perMs = channels * rate / 500 / frameBytes * frameBytes;
    // Both durations count, as the base is copied whole and then overwritten from the splice on.
    // With a 10,000 ms base and a 4,000 ms part, the base copy ends near 71 percent. The
    // crossfade's bytes are not counted.
    const int64_t expected =
        (static_cast<int64_t>(part->GetDuration()) - m_nOffsetMs + base->GetDuration()) * static_cast<int64_t>(perMs);
    int64_t written = 0;
    int last = 0;
    CopyToEnd(*base, out, written, expected, last);

    // At 176 bytes per ms, a splice at 2,000 ms lies at byte 44 + 352,000 = 352,044.
    const long at = kHeaderBytes + static_cast<long>(m_nOffsetMs + m_nSpliceMs) * perMs;
    std::vector<short> fresh(static_cast<size_t>(perMs / 2)), old(static_cast<size_t>(perMs / 2));
    long position = at;
    for (int step = 0; step < kCrossfadeMs && m_bRunning.load(); ++step) {
        // Cleared each time, so that when the part ends within the crossfade the base fades into
        // silence, not into the previous step's samples.
        std::fill(fresh.begin(), fresh.end(), 0);
        FillFrom(*part, fresh.data(), perMs / 2, m_bRunning);
        // What the base does not hold there counts as silence.
        std::fill(old.begin(), old.end(), 0);
        fseek(out, position, SEEK_SET);
        if (fread(old.data(), sizeof(short), old.size(), out) < old.size()) clearerr(out);
        // The weight is constant within a step and runs from 0 to 59/60: the first step keeps the
        // base unchanged, and step 30 turns a base sample of 1000 and a part sample of 3000 into
        // 2000.
        const float w = step / static_cast<float>(kCrossfadeMs);
        for (size_t i = 0; i < old.size(); ++i) old[i] = TruncSat16(old[i] * (1.0f - w) + fresh[i] * w);
        // Returns to the start of this millisecond after the read; C also requires a seek between
        // reading and writing the same stream.
        fseek(out, position, SEEK_SET);
        fwrite(old.data(), sizeof(short), old.size(), out);
        position += perMs;
    }
    // After 60 steps of 176 bytes the part goes on 10,560 bytes past the splice, at 362,604 in the
    // example above. The file is not truncated, so base audio beyond the part's end remains.
    fseek(out, position, SEEK_SET);
    CopyToEnd(*part, out, written, expected, last);
    CloseOutput(out, rate, channels);
    Finish();
}

CWavMixer* PushedWavMixer(JNIEnv* env, jobject obj) { return PeerOf<CWavMixer>(env, obj); }

}  // namespace zqktv
