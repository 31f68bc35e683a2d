// Renders a finished recording to a WAV file without playing it: the vocal with the engine's
// voice effects, the accompaniment with the engine's key shift, mixed with separate volumes
// into 16-bit PCM at the vocal's rate and channel count. Also splices a new part into a
// recording with a 60-ms crossfade (Replace).
// Threads: the Java callers (Start, Stop, SetListener), one mix or splice thread (attached to
// the VM; it reports progress, completion and failure), and the release thread that deletes
// the mixer. m_controlLock keeps starts and stops apart; the running flag is polled by the
// mix thread once per block. A callback holds its own reference to the listener, so a
// replacement never frees the listener a callback is running on.
// An observer may stop or start a mix from its callbacks; it may not delete the mixer there.
// Owner: the Java ZQAudioMixer's native method `release` (through the peer registry).
#pragma once

#include <jni.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zqktv {

class CAudioReader;

// The Java observer: "onAudioMixComplete" ()V, "onAudioMixProgress" (I)V and
// "onAudioMixFailed" (I)V, each called only when found, on the calling thread's environment;
// an exception the observer throws is described and cleared.
class CKWavMixerListener {
public:
    explicit CKWavMixerListener(jobject observer);
    ~CKWavMixerListener();
    CKWavMixerListener(const CKWavMixerListener&) = delete;
    CKWavMixerListener& operator=(const CKWavMixerListener&) = delete;

    void OnProgress(int percent);
    void OnComplete();
    void OnFailed(int code);

private:
    jobject m_observer;  // global reference
    jmethodID m_complete, m_progress, m_failed;
};

class CWavMixer {
public:
    enum : int {
        kNullPath = -1, kNoStorage = -3, kNoThread = 1, kBusy = 7, kNoPeer = 101,
        kVocalFailed = 1001, kAccompanimentFailed = 1002, kOutputFailed = 1003,
        kBlockSamples = 480, kCrossfadeMs = 60, kHeaderBytes = 44
    };

    // self: a global reference, owned by the mixer from here on (may be null).
    explicit CWavMixer(jobject self);
    ~CWavMixer();
    CWavMixer(const CWavMixer&) = delete;
    CWavMixer& operator=(const CWavMixer&) = delete;

    void SetListener(jobject observer);  // null: no listener

    // 0 started; -1 a null path; -3 no storage ("onAudioMixFailed" -3 too); 7 busy; 1 no thread.
    int Start(char const* vocal, char const* accompaniment, char const* output, float reverb, float vocalVolume,
              float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel);
    // The same mix on the calling thread, without the storage check, for callers that run it
    // on a thread of their own (and the benchmarks): 0 when it ran, -1 a null path, 7 busy.
    int MixHere(char const* vocal, char const* accompaniment, char const* output, float reverb, float vocalVolume,
                float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel);
    // Ends a mix after its current block and waits for it.
    void Stop();
    // Splices newPart into base at spliceMs with a 60-ms crossfade: 0, 7 busy, 1 no thread.
    int Replace(char const* newPart, char const* base, char const* output, long spliceMs);

    bool IsRunning() const { return m_bRunning.load(); }

    // Writes the 44-byte header of a 16-bit PCM file of dataBytes sample bytes.
    static void MakeHeader(uint8_t header[kHeaderBytes], int rate, int channels, uint32_t dataBytes);

private:
    int StartThread(void (*body)(CWavMixer*));
    static void ThreadFunc(CWavMixer* self);
    static void ThreadReplaceFunc(CWavMixer* self);
    void DoMix();
    void DoReplace();
    void JoinEnded();
    bool OnMixThread() const;  // an observer callback calling back
    bool LockControl(std::unique_lock<std::mutex>& control);
    // Writes what the reader delivers to out while running, counting and reporting progress.
    void CopyToEnd(CAudioReader& reader, FILE* out, int64_t& written, int64_t expected, int& last);
    void Store(char const* vocal, char const* accompaniment, char const* output, float reverb, float vocalVolume,
               float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel);

    std::shared_ptr<CKWavMixerListener> Listener();
    void ReportProgress(int64_t written, int64_t expected, int& last);
    void ReportFailed(int code);
    void Finish();

    jobject m_self;
    std::mutex m_listenerLock;
    std::shared_ptr<CKWavMixerListener> m_listener;
    std::mutex m_controlLock;
    std::thread m_thread;
    std::atomic<std::thread::id> m_mixThread;  // the newest mix thread's id
    std::atomic<uint32_t> m_nStops;            // stop requests so far
    std::atomic<bool> m_bRunning;

    // Settings of the mix under way, written by Start while no thread runs.
    float m_fVocalVolume, m_fAccpVolume;
    float m_fReverb;
    int32_t m_nOffsetMs;
    int32_t m_nKey;
    float m_fEQ;
    std::string m_firstPath, m_secondPath, m_outputPath;
    int32_t m_nSpliceMs;
};

// The peer of a Java ZQAudioMixer, or null.
CWavMixer* PushedWavMixer(JNIEnv* env, jobject obj);

}  // namespace zqktv
