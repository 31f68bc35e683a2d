/*
 * Copies microphone sound to the speaker on its own thread, with the caller's callback in between.
 * Open starts the thread and Close asks it to stop and joins it; one atomic flag carries the
 * request, another tells whether the thread is still at work. One buffer, sized for both devices,
 * serves every round.
 */
#include "CRecPlayer.h"

#include <string.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "CKAudioRecord.h"
#include "CKAudioTrack.h"
#include "JavaBridge.h"

namespace zqktv {

CRecPlayer::CRecPlayer() : m_bRunning(false), m_bStopRequested(false), m_callback(nullptr), m_userData(nullptr) {}

CRecPlayer::~CRecPlayer() { Close(); }

int CRecPlayer::GetBufferSize() {
    return std::max(CKAudioTrack::GetMinBufSize(kSampleRate, 2), CKAudioRecord::GetMinBufSize(kSampleRate, 2));
}

int CRecPlayer::SetAudioCallback(RecPlayerCallback callback, void* userData) {
    m_callback = callback;
    m_userData = userData;
    return 0;
}

int CRecPlayer::Open(bool) {
    if (m_bRunning) return 0;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (m_thread.joinable()) m_thread.join();  // a thread that ended by itself
    // Set before the thread exists: a loop that ends at once clears it in Run, and a later store
    // here would undo that.
    m_bRunning = true;
    m_bStopRequested = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_bRunning = false;
        return 1;
    }
    return 0;
}

int CRecPlayer::Close() {
    m_bStopRequested = true;
    if (m_thread.joinable()) m_thread.join();
    return 0;
}

void CRecPlayer::Run() {
    {
        // The inner scope ends the attachment before the running flag drops.
        JvmThreadAttachment attachment;
        Loop();
    }
    m_bRunning = false;
}

void CRecPlayer::Loop() {
    const int size = GetBufferSize();
    // A platform error (negative) or no answer: nothing to record into.
    if (size <= 0) return;
    std::vector<char> buffer(size_t(size), 0);
    CKAudioTrack track;
    CKAudioRecord recorder;
    track.Open(kSampleRate, 2, size);
    recorder.Open(kSampleRate, 2, size);
    while (!m_bStopRequested) {
        // If a read delivers less than a full buffer, the rest is silence and not the previous
        // round's sound.
        memset(buffer.data(), 0, buffer.size());
        recorder.Read(buffer.data(), size);
        RecPlayerCallback callback = m_callback;
        void* userData = m_userData;
        // Without user data the callback is skipped, but the sound is still played.
        if (callback && userData) callback(buffer.data(), size, userData);
        track.Write(buffer.data(), size);
    }
    track.Close();
    recorder.Close();
}

}  // namespace zqktv
