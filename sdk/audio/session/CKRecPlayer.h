// The singing session, native peer of com.tamrel.zqktvsdk.kRecPlayer.KRecPlayer. The singer
// sings along to an accompaniment (and optionally a guide) through the full-duplex monitor; the
// audio callback mixes what the singer hears and what is recorded, writes the mix and raw-voice
// WAV files and feeds two caches; the work thread scores the cached voice, hands voice, mix and
// AAC frames to the Java listener and tears the take down when it is closed or the
// accompaniment has run out.
// Threads: Open, Close, Pause, Play and the setters on Java threads (Open and Close are
// serialized by the control lock); the audio callback on the monitor's audio thread, which takes
// only the cache lock; the work thread runs the listener's calls, the scoring and the teardown.
// A listener callback may call Close or Release (they set closing and return without joining
// their own thread) but not Open (refused with 202).
// What the three threads share (volumes, ear return, headset, closing, finished, bytes played,
// the encoder, the listener) is atomic; the monitor pointer is guarded by its own lock, which
// the audio thread never takes.
// Ownership: the peer owns the engine, the monitor (rebuilt by Open after a teardown), the
// readers of one take, both WAV writers, the encoder and the listener wrapper.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CKRecPlayerListener.h"
#include "recording/CRecordFileWriter.h"

namespace zqktv {

class CAudioReader2;
class Engine;
class LiveEffectEngine;
class ZQAudioAACEncoder;

class CKRecPlayer {
public:
    // Results of Open.
    enum : int {
        kOpenOk = 0,
        kOpenNoStorage = -3,
        kOpenNoMicrophone = -1,
        kOpenNoAccompaniment = 101,
        kOpenNoWorkThread = 202,
        kOpenNoMonitor = 303,
    };
    // Statuses reported to the listener.
    enum : int { kClosed = 0, kOpening = 1, kOpened = 2, kPlaying = 3, kPaused = 4 };

    static constexpr int kBlockSamples = 40960;       // samples processed per piece of a block
    static constexpr int kMinTakeBytes = 1024;        // a cache is taken from this fill on
    static constexpr int kWorkSleepMs = 5;
    static constexpr int kHeadsetPollMs = 1000;
    static constexpr int kFadeMs = 500;
    static constexpr float kGuideFactor = 0.5f;

    explicit CKRecPlayer(jobject javaObject);
    virtual ~CKRecPlayer();
    CKRecPlayer(const CKRecPlayer&) = delete;
    CKRecPlayer& operator=(const CKRecPlayer&) = delete;

    int Open(char const* accompaniment, char const* mixPath, char const* voicePath, char const* guide,
             float startSeconds, bool play);
    void Close();
    void DoClose();
    // Close (when a take runs) and the join of the work thread; from the work thread itself only
    // marks the peer to be deleted when its thread ends. True when the caller may delete it now.
    bool PrepareRelease();

    void Pause();
    void Play();
    int64_t Seek(int ms);
    int GetCurPos() const;             // song position in ms
    float GetDuration();               // seconds
    float GetRealStartTime() const { return 0.0f; }

    void SetSysVolume(float v) { m_fSysVolume.store(v); }
    void SetAccompVolume(float v) { m_fAccompVolume.store(v); }
    float GetAccompVolume() const { return m_fAccompVolume.load(); }
    void SetRecordVolume(float v) { m_fRecordVolume.store(v); }
    float GetRecordVolume() const { return m_fRecordVolume.load(); }
    void SetGuideVolume(float v) { m_fGuideVolume.store(v); }
    float GetGuideVolume() const { return m_fGuideVolume.load(); }
    void SetOnErBack(bool on) { m_bEarReturn.store(on); }
    bool GetOnErBack() const { return m_bEarReturn.load(); }
    float GetSysVolume() const { return m_fSysVolume.load(); }

    Engine& GetEngine() { return *m_pEngine; }
    void SetReverbGain(float gain);
    float GetReverbGain() const;
    void SetKey(int semitones);
    int GetKey() const;
    void SetEQLevel(float level);
    float GetEQLevel() const;
    void SetNote(int const* values, int length, int step);
    int UseEncodeAAC(bool on, int bitRate);
    void SetListener(JNIEnv* env, jobject listener);

    int GetSampleRate() const { return m_nSampleRate; }
    int GetChannels() const { return m_nChannels; }
    int GetBitRate() const { return m_nBitRate.load(); }

    // The monitor's PCM callback (user: the peer) and its body: on entry the microphone, on
    // return what the speaker plays. Returns count, 0 for a block not processed (silence).
    static int PCMAudioDataCallbackFunc(short* samples, int count, void* user);
    int DoPCMAudioDataCallbackFunc(short* buffer, int count);
    // The byte-buffer form of the callback (count in bytes); returns 0. Nothing installs it.
    static int AudioDataCallbackFunc(char* bytes, int len, void* user);
    int DoAudioDataCallbackFunc(char* bytes, int len);

    void CacheRaw(char* bytes, int len);
    void CacheRec(char* bytes, int len);
    void ClearBuf();
    void Fade();
    static bool CheckHeadSet();

    static int WorkFunc(void* peer);
    void DoWork();
    // One pass of the work thread (headset poll, voice and scores, mix, one AAC frame), on the
    // work thread's own buffers.
    struct WorkBuffers {
        std::vector<char> voice;
        std::vector<char> mix;
        std::vector<char> frame;
    };
    void InitWorkBuffers(WorkBuffers& buffers) const;
    void WorkPass(WorkBuffers& buffers);
    // While held, work threads run no passes, so a benchmark can run them itself.
    static void HoldWorkThreads(bool hold) { s_holdWork.store(hold); }
    // The test feed: 480-sample blocks of silence through the audio callback every 10 ms while
    // the test-feed flag is set, until the take ends. Nothing starts it.
    static int TestRecFunc(void* peer);
    void DoTestRecFunc();
    void SetTestFeed(bool on) { m_bTestFeed.store(on); }

    // For checks.
    bool IsClosing() const { return m_bClosing.load(); }
    bool IsFinished() const { return m_bFinished.load(); }
    bool HasMonitor();
    bool IsMonitorOn();
    bool IsHeadset() const { return m_bHeadset.load(); }
    int64_t BytesPlayed() const { return m_nBytesPlayed.load(); }
    int StartTime() const { return m_nStartTime.load(); }
    bool HasEncoder() const { return m_pEncoder.load() != nullptr; }
    bool HasWorkThread();
    const std::string& AccompanimentPath() const { return m_accompanimentPath; }
    // Makes the next work-thread start fail, as a system out of threads would (tests).
    static void FailNextThreadStart() { s_failNextThreadStart.store(true); }
    // Forgets the process-wide headset poll (tests).
    static void ResetHeadsetPoll();
    // What the device helper answers, for tests that run without the app's Java classes; null
    // (the default) asks the helper. The record must outlive every session using it.
    struct DeviceAnswers {
        int sampleRate = 48000;
        int framesPerBuffer = 192;
        std::atomic<bool> headset{false};
        bool authorizeMic = true;
        bool canWriteFile = true;
    };
    static void SetDeviceAnswers(const DeviceAnswers* answers) { s_device.store(answers); }

private:
    struct Cache {
        std::vector<char> bytes;
        void Append(const char* data, int len) { bytes.insert(bytes.end(), data, data + len); }
    };

    void BuildMonitor();
    void ResetMonitorLocked();
    std::shared_ptr<CKRecPlayerListener> Listener() const { return std::atomic_load(&m_listener); }
    void ReportStatus(int status);
    bool OnWorkThread() const;
    void JoinWorkThread();
    int ProcessPiece(short* buffer, int n);
    bool ReadAccompaniment(short* block, int n, const char* where, int line);
    bool TakeCache(Cache& cache, std::vector<char>& out);
    void ApplyOutputGain(short* buffer, int n);
    void ApplyFade(short* buffer, int n);
    // The guide block of n samples and its gain; false without a guide (or at its end, when
    // `dropAtEnd`).
    bool ReadGuide(int n, bool dropAtEnd, float& gain);

    int m_nSampleRate;
    short m_nChannels;
    std::atomic<int> m_nBitRate;
    jobject m_javaObject;                                  // global reference
    std::shared_ptr<CKRecPlayerListener> m_listener;       // atomic_load / atomic_store
    std::string m_accompanimentPath;
    std::atomic<bool> m_bGuideOpen;
    CAudioReader2* m_pGuide;
    CAudioReader2* m_pAccomp;
    std::atomic<bool> m_bTestFeed;
    std::thread m_workThread;
    std::atomic<std::thread::id> m_workThreadId;
    std::mutex m_cacheLock;                                // the two caches only
    std::atomic<bool> m_bClosing;
    std::atomic<bool> m_bFinished;
    std::atomic<float> m_fSysVolume;
    std::atomic<float> m_fRecordVolume;
    std::atomic<float> m_fAccompVolume;
    std::atomic<float> m_fGuideVolume;
    short* m_pAccompBlock;                                 // kBlockSamples
    short* m_pRecordBlock;                                 // kBlockSamples
    short* m_pGuideBlock;                                  // kBlockSamples
    std::atomic<int64_t> m_nBytesPlayed;
    Cache m_mixCache;
    bool m_bMixFileWanted;
    CRecordFileWriter m_mixWriter;
    Cache m_voiceCache;
    bool m_bVoiceFileWanted;
    CRecordFileWriter m_voiceWriter;
    std::atomic<int> m_nStartTime;
    float m_fFadeGain;                                     // audio thread from open on
    int64_t m_nLastFadeStep;
    std::atomic<bool> m_bHeadset;
    std::atomic<bool> m_bEarReturn;
    Engine* m_pEngine;
    LiveEffectEngine* m_pMonitor;                          // guarded by m_monitorLock
    std::mutex m_monitorLock;
    std::atomic<bool> m_bAacOn;
    std::atomic<ZQAudioAACEncoder*> m_pEncoder;
    std::recursive_mutex m_controlLock;                    // Open, Close, release
    std::atomic<bool> m_bDeleteWhenDone;                   // released from its own work thread
    bool m_bGuideEndLogged;

    static std::atomic<bool> s_failNextThreadStart;
    static std::atomic<bool> s_holdWork;
    static std::atomic<const DeviceAnswers*> s_device;
};

// The registry of peers by their Java object, as functions: the peer of obj or null; a new peer
// filed for obj; removal, the close of a running take and the deletion (pointer nulled, 0).
CKRecPlayer* PushedKRecPlayerInst(JNIEnv* env, jobject obj);
CKRecPlayer* CreateAKRecPlayer(JNIEnv* env, jobject obj);
int DeleteAKRecPlayer(CKRecPlayer*& peer);

}  // namespace zqktv
