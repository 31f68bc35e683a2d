// Plays 16-bit PCM through android.media.AudioTrack (stream type music, 16-bit PCM, streaming
// mode). The class and its eight method ids are looked up once per process and kept.
// Threads: every call runs on a thread attached to the Java VM; the object takes no lock, its
// owner calls it from one thread at a time.
#pragma once

#include <jni.h>
#include <stdint.h>

namespace zqktv {

class CKAudioTrack {
public:
    CKAudioTrack();
    ~CKAudioTrack();
    CKAudioTrack(const CKAudioTrack&) = delete;
    CKAudioTrack& operator=(const CKAudioTrack&) = delete;

    // Finds the class and its methods once; a missing class is tried again at the next call.
    static void InitClass();
    // The platform's minimum buffer in bytes, negative error values included.
    static int GetMinBufSize(int sampleRate, int channels);

    // 0 playing, 1 a track is already open, 2 the track could not be made or started.
    int Open(int sampleRate, int channels, int bufferBytes);
    void Play();
    void Pause();  // a paused track still takes writes
    void Stop();
    // Blocks until the track has taken the bytes; nothing is written once stopped or closed.
    // Always returns `bytes`.
    int Write(const void* data, int bytes);
    int GetPosition();  // ms played since the track was made
    void Close();
    // Calls the Java track's "stop" so that a Write blocked on another thread returns; no state
    // of this object changes. The owner keeps Open and Close from running meanwhile.
    void Interrupt();
    bool Running() const { return m_track != nullptr; }

private:
    jobject m_track;  // global reference, or null
    int32_t m_nSampleRate;
    bool m_bStopped;
};

}  // namespace zqktv
