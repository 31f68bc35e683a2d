// The recorder-player on the Java audio classes: a thread reads the microphone through
// CKAudioRecord at 24 kHz stereo, hands each buffer to the caller's callback and writes it to
// the speaker through CKAudioTrack.
// Threads: the recorder, the track, the buffer and the callback live on the player's own thread
// (attached to the Java VM); the caller's thread touches only the flags and the thread handle.
#pragma once

#include <atomic>
#include <thread>

#include "IRecPlayer.h"

namespace zqktv {

class CRecPlayer : public IRecPlayer {
public:
    CRecPlayer();
    ~CRecPlayer() override;
    CRecPlayer(const CRecPlayer&) = delete;
    CRecPlayer& operator=(const CRecPlayer&) = delete;

    unsigned int GetSampleRate() override { return kSampleRate; }
    short GetChannels() override { return 2; }
    // The larger of the track's and the recorder's minimum sizes (a Java-attached thread).
    int GetBufferSize() override;
    void SetSampleRate(unsigned int) override {}
    void SetChannels(short) override {}
    void SetBufferSize(int) override {}
    bool SupportPhoneMonitor() override { return true; }
    bool SupportSystemVolume() override { return true; }
    // Set before Open: the thread reads them.
    int SetAudioCallback(RecPlayerCallback callback, void* userData) override;
    // Starts the thread: 0 (also while one runs, which is left alone), 1 when it cannot start.
    int Open(bool start) override;
    int Close() override;  // 0; waits for the thread
    int Start() override { return 1; }
    int Stop() override { return 1; }
    bool IsRunning() override { return m_bRunning; }

    static const unsigned int kSampleRate = 24000;

private:
    void Run();
    void Loop();

    std::thread m_thread;
    std::atomic<bool> m_bRunning;
    std::atomic<bool> m_bStopRequested;
    std::atomic<RecPlayerCallback> m_callback;
    std::atomic<void*> m_userData;
};

}  // namespace zqktv
