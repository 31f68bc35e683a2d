// The recorder-player on the embedded-audio buffer queues (SLES/OpenSLES.h): eleven buffers
// pass from the free list to the recorder, the recorded list, the caller's callback on the
// callback thread, the to-play list and the player, and back to the free list; the recorder is
// paused while fewer than 2 buffers are free and resumed once more than 5 are.
// Threads: the caller's thread (Open, Close, Start, Stop, setters), the callback thread (the
// user callback, outside the list lock) and the device threads of the recorder and the player
// (their callbacks). The lists and the audio handles are guarded by one mutex; the flags are
// atomic. Nothing is allocated after construction.
// Lifecycle: one open-close cycle per instance (Close ends the callback thread for good).
#pragma once

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "IRecPlayer.h"

namespace zqktv {

// One pooled buffer and list node.
struct AudioBuffer_tag {
    char* data;              // buffer-size bytes
    AudioBuffer_tag* next;
};

// A node with a buffer of `bytes` bytes and no next node.
AudioBuffer_tag* newAudioBuf(int bytes);
// Releases a whole list.
void freeAudiobuf(AudioBuffer_tag* list);

class CSLRecPlayer : public IRecPlayer {
public:
    CSLRecPlayer();
    ~CSLRecPlayer() override;
    CSLRecPlayer(const CSLRecPlayer&) = delete;
    CSLRecPlayer& operator=(const CSLRecPlayer&) = delete;

    unsigned int GetSampleRate() override { return m_nSampleRate; }
    short GetChannels() override { return m_nChannels; }
    int GetBufferSize() override { return int(m_nBufferSize); }
    void SetSampleRate(unsigned int rate) override { m_nSampleRate = rate; }  // used by the next Open
    void SetChannels(short channels) override { m_nChannels = channels; }
    // Caps the size at 1536 bytes and rebuilds the pool when it changes. Refused for a size of 0
    // or less and while audio objects exist or a buffer is out of the free list.
    void SetBufferSize(int bytes) override;
    bool SupportPhoneMonitor() override { return true; }
    bool SupportSystemVolume() override { return true; }
    int SetAudioCallback(RecPlayerCallback callback, void* userData) override;
    // 0, or the first failing step: 1 engine or output mix, 2 recorder, 3 player, 4 the first
    // recorder enqueue, 5 playing, 6 recording (5 and 6 only when asked to start). A failure
    // leaves what was made for the next Open or Close.
    int Open(bool start) override;
    int Close() override;  // 0; ends the callback thread, destroys the audio objects
    int Start() override;  // 0: playing and recording
    int Stop() override;   // 0: recording paused, then playing paused
    bool IsRunning() override { return m_bAlive && !m_bIdle; }

    static int BufQueueSize(AudioBuffer_tag* list);

    // Where the eleven buffers are (tests check that each is in exactly one place).
    struct PoolCounts {
        int free, toPlay, recorded, recorderSlot, playerSlot, inCallback;
        int Total() const { return free + toPlay + recorded + recorderSlot + playerSlot + inCallback; }
    };
    PoolCounts Pool();

    static constexpr int kPoolBuffers = 11;
    static constexpr uint32_t kMaxBufferSize = 1536;

private:
    void CreateBuf();
    void ReleaseBuf();
    void ClearBuf();
    SLresult CreateEngine();
    SLresult CreateRecorder();
    SLresult CreatePlayer();
    int Shutdown();
    void CallbackRun();
    void FlowControl();

    static void RecorderCallback(SLAndroidSimpleBufferQueueItf queue, void* context);
    static void PlayerCallback(SLAndroidSimpleBufferQueueItf queue, void* context);
    void DoRecorderCallback();
    void DoPlayerCallback();

    // List operations, under m_lock.
    static AudioBuffer_tag* TakeHead(AudioBuffer_tag*& list);
    static void Append(AudioBuffer_tag*& list, AudioBuffer_tag* node);
    void EnqueueToRecorder();  // free head into the recorder slot, when both are there
    SLresult EnqueueToPlayer();

    RecPlayerCallback m_callback;
    void* m_userData;
    std::thread m_thread;
    std::atomic<bool> m_bAlive;  // the callback thread runs while set
    std::atomic<bool> m_bIdle;   // until the first recorded buffer is taken, and after the thread ends

    // Audio handles: written by the caller's thread under m_lock; the device and callback
    // threads read them under it.
    SLObjectItf m_engineObj;
    SLEngineItf m_engine;
    SLObjectItf m_outputMixObj;
    SLObjectItf m_playerObj;
    SLPlayItf m_play;
    SLBufferQueueItf m_playerQueue;
    SLObjectItf m_recorderObj;
    SLRecordItf m_record;
    SLAndroidSimpleBufferQueueItf m_recorderQueue;

    AudioBuffer_tag* m_free;
    AudioBuffer_tag* m_toPlay;
    AudioBuffer_tag* m_recorded;
    AudioBuffer_tag* m_recorderSlot;
    AudioBuffer_tag* m_playerSlot;
    AudioBuffer_tag* m_inCallback;  // the buffer the user callback holds (callback thread)
    std::mutex m_lock;

    std::atomic<uint32_t> m_nSampleRate;  // Hz
    std::atomic<int16_t> m_nChannels;
    std::atomic<uint32_t> m_nBufferSize;  // bytes
    bool m_bRecorderHeld;                 // flow control paused the recorder (callback thread)
};

// A new CSLRecPlayer.
CSLRecPlayer* CreateSLRecPlayerInst();

}  // namespace zqktv
