// Plays a song through an Android audio track: one file (a recording or an accompaniment), or
// a vocal recording with its accompaniment mixed on the fly, with separate volumes, the
// engine's voice effects on the vocal and the engine's key shift on the accompaniment. Seeks
// in whole seconds; reports states, errors, the end and every buffer played to a listener.
//
// States reported: 0 closed, 1 opening, 2 opened, 3 playing, 4 paused.
// Threads: the Java callers (opens, close, seek, the setters) and the play thread, which is
// attached to the VM and reports state 0, errors, the end and every buffer.
//   - m_mutex (readers and seek): around every reader read and the whole of a seek.
//   - m_trackLock: around every use of the track (writes, pause, position, open, close);
//     opening or closing the track takes m_mutex first, so the track a close interrupts
//     stays the one being written to.
//   - m_controlLock: one open, close or release at a time (they start and join the thread).
//   - the listener is shared: a callback holds its own reference, so a replacement never frees
//     the listener a callback is running on.
// A listener may close from any callback and open from those that follow the song's last block
// (the play thread then ends on its own after the callback; an open from "onPlayBuffer" or
// during playback answers 202); it may not release the player from one.
// Owner: the Java KPlayer's native method `release` (through the peer registry).
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "readers/CAudioReader2.h"
#include "CKAudioTrack.h"
#include "engine/Engine.h"

namespace zqktv {

// The Java listener: "onPlayerStateChanged" (I)V, "onPlayFinished" ()V, "onPlayError" (I)V and
// "onPlayBuffer" ([SI)V, each called only when found. Calls run on the calling thread's
// environment; an exception the listener throws is described and cleared.
class CKPlayerListener {
public:
    explicit CKPlayerListener(jobject listener);
    ~CKPlayerListener();
    CKPlayerListener(const CKPlayerListener&) = delete;
    CKPlayerListener& operator=(const CKPlayerListener&) = delete;

    void OnPlayerStateChanged(int state);
    void OnPlayFinished();
    void OnFailed(int code);
    // A new short array of bytes / 2 samples; nothing for null or bytes <= 0.
    void OnPlayBuffer(char const* data, int bytes);

private:
    jobject m_listener;  // global reference
    jmethodID m_stateChanged, m_finished, m_error, m_buffer;
};

class CKPlayer {
public:
    enum : int {
        kStateClosed = 0, kStateOpening = 1, kStateOpened = 2, kStatePlaying = 3, kStatePaused = 4,
        kNullArgument = -1, kNoStorage = -3, kNoThread = 202,
        kFirstFileFailed = 1001, kSecondFileFailed = 1003, kTrackFailed = 2
    };

    explicit CKPlayer(jobject self);
    ~CKPlayer();
    CKPlayer(const CKPlayer&) = delete;
    CKPlayer& operator=(const CKPlayer&) = delete;

    void SetListener(jobject listener);  // null: no listener

    // Open forms: 0, -1 (null path or connection), -3 (no storage) or 202.
    int Open(char const* path, bool effects);
    int OpenFrom(char const* path, long startMs);
    int Open(jobject connection);
    int Open(char const* vocal, char const* accompaniment, long offsetMs);
    int OpenFrom(char const* vocal, char const* accompaniment, long startMs, bool accompanimentOnlyStart,
                 long offsetMs);

    int Close();
    int Play();
    int Pause();
    // Whole seconds: ms becomes the time used. Only while running.
    void Seek(long& ms);
    void Offset(long) {}
    long GetDuration();
    long GetCurPos();
    long GetStartTime() const { return static_cast<long>(m_nStartMs.load()); }
    long GetContentSize();
    bool GetIsPlaying() const { return m_bRunning.load(); }

    void SetReverbGain(float gain) { m_engine.SetReverbGain(gain); }
    float GetReverbGain() const { return m_engine.GetReverbGain(); }
    void SetVolume(float v) { m_fVocalVolume.store(v); }
    float GetVolume() const { return m_fVocalVolume.load(); }
    void SetAccpVolume(float v) { m_fAccpVolume.store(v); }
    float GetAccpVolume() const { return m_fAccpVolume.load(); }
    void SetKey(int key) { m_engine.SetKey(key); }
    int GetKey() const { return m_engine.GetKey(); }
    void SetEQ(float level) { m_engine.SetEQ(level); }
    float GetEQ() const { return m_engine.GetEQ(); }

    jobject JavaObject() const { return m_self; }

    // One block of two-file play, n samples of whole frames: the voice effects on the vocal
    // (with effects), the key shift on the accompaniment's n samples, of which got were read,
    // then block = vocal × vocal volume + accompaniment × its volume, truncated and saturated.
    // Past the accompaniment's end the vocal keeps its volume.
    static void MixTwoFileBlock(const Engine& engine, bool effects, short* block, short* accompaniment, int n,
                                int got, int channels, float vocalVolume, float accompanimentVolume);

private:
    // What an open form asks for; applied once the previous song has stopped.
    struct Request {
        std::string first, second;
        bool effects = false;
        bool twoFiles = false;
        int64_t startMs = 0;
        bool setAccompanimentOnly = false;  // false: the flag is kept
        bool accompanimentOnly = false;
        int64_t offsetMs = 0;
        jobject connection = nullptr;       // global reference, handed over
    };

    int DoOpen(Request& request);
    int OpenAudioReader();
    void DoPlay();
    void DoCloseAll();
    bool OnPlayThread() const;  // a listener callback calling back
    void RequestStop();
    void StopPlayThread();
    static void PlayFunc(CKPlayer* self);

    std::shared_ptr<CKPlayerListener> Listener();
    void ReportState(int state);
    void ReportError(int code);
    int TrackMinBuffer() const { return CKAudioTrack::GetMinBufSize(m_nRate, m_nChannels); }

    jobject m_self;  // global reference to the Java KPlayer
    std::mutex m_listenerLock;
    std::shared_ptr<CKPlayerListener> m_listener;

    CKAudioTrack m_track;
    std::thread m_thread;
    std::atomic<std::thread::id> m_playThread;  // the newest play thread's id
    std::atomic<bool> m_bInPlayLoop;             // the play thread reads and writes blocks
    std::mutex m_controlLock;
    std::mutex m_mutex;
    std::mutex m_trackLock;

    std::atomic<bool> m_bStop, m_bFinished, m_bRunning, m_bPaused, m_bSeeking;
    std::atomic<uint32_t> m_nSeekCount;  // moves on at every seek; a block read before one is dropped

    // Settings of the song being played: written by an open while no play thread runs.
    std::string m_firstPath, m_secondPath;
    bool m_bEffects;
    bool m_bTwoFiles;
    bool m_bAccompanimentOnly;
    int64_t m_nOffsetMs;
    jobject m_connection;  // global reference, or null

    CAudioReader2 m_first, m_second;
    int32_t m_nRate, m_nChannels;  // output format, from the first file
    std::atomic<float> m_fVocalVolume, m_fAccpVolume;
    std::atomic<int64_t> m_nPosBaseMs;  // where the track's position 0 lies in the song
    std::atomic<int64_t> m_nStartMs;
    Engine m_engine;
};

// The peer of a Java KPlayer, or null.
CKPlayer* PushedKPlayerInst(JNIEnv* env, jobject obj);
// Creates the peer of obj and registers it.
CKPlayer* CreateAKPlayer(JNIEnv* env, jobject obj);
// Unregisters and deletes the peer; player becomes null.
void DeleteAKPlayer(CKPlayer*& player);

}  // namespace zqktv
