// The full-duplex monitor: the singer hears the microphone with low latency. Owns an output
// and an input stream of 16-bit frames on the same rate (240 frames per block, exclusive,
// low-latency), fills every output block with the newest microphone samples (FullDuplexPass),
// hands the block to the installed PCM callback to rewrite in place, and reopens both streams
// after the device disconnects.
// Threads: setEffectOn, setAudioApi, SetAudioCallback and the destructor on Java or work
// threads; onAudioReady on the output stream's audio thread; onErrorBeforeClose and
// onErrorAfterClose on the stream's error thread. Switching, the disconnect restart and the
// deletion are serialized by one lock, which the audio thread never takes: a restart never
// reopens a monitor that was switched off or is being deleted, and the destructor waits for a
// restart in flight. Once setEffectOn(false) or SetAudioCallback has returned, the callback
// it stopped or replaced does not run.
// Owner: the singing session; it removes the callback and switches the monitor off before
// deleting it (the destructor switches it off too).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "FullDuplexPass.h"
#include "PcmCallbackSlot.h"
#include "oboe/Oboe.h"

namespace zqktv {

class LiveEffectEngine : public oboe::AudioStreamCallback {
public:
    // The session's block callback: `samples` holds `sampleCount` 16-bit samples, all channels
    // interleaved, with the microphone (or silence while the streams settle); what it holds on
    // return is played. Called on the audio thread; its result is ignored.
    typedef PcmCallbackSlot::Callback PCMCallback;

    static constexpr int32_t kFramesPerCallback = 240;

    LiveEffectEngine();
    ~LiveEffectEngine() override;
    LiveEffectEngine(const LiveEffectEngine&) = delete;
    LiveEffectEngine& operator=(const LiveEffectEngine&) = delete;

    oboe::DataCallbackResult onAudioReady(oboe::AudioStream* stream, void* audioData, int32_t numFrames) override;
    void onErrorBeforeClose(oboe::AudioStream* stream, oboe::Result error) override;
    void onErrorAfterClose(oboe::AudioStream* stream, oboe::Result error) override;
    bool onError(oboe::AudioStream* stream, oboe::Result error) override;

    static bool isAAudioRecommended();
    // Stored for the next opening when the monitor is off (true); refused while on (false).
    bool setAudioApi(oboe::AudioApi api);
    oboe::AudioApi getAudioApi();
    // On: opens and starts both streams (the settling phases start again); false when they
    // cannot be opened or started, the monitor then stays off with no stream open.
    // Off: stops and closes them. True when already in the state asked.
    bool setEffectOn(bool on);
    bool isEffectOn() const { return m_bIsEffectOn.load(); }
    // Installs the PCM callback and its user data (null, null removes it); returns 0. Waits
    // for a block in flight with the old callback, so not from within it or under a lock it takes.
    int SetAudioCallback(PCMCallback callback, void* user);

    oboe::Result openStreams();
    void closeStreams();

    // For the next opening; the system itself never sets them.
    void setRecordingDeviceId(int32_t id);
    void setPlaybackDeviceId(int32_t id);

    // Stops (2-second time-out), closes and releases one stream.
    void closeStream(std::shared_ptr<oboe::AudioStream>& stream);
    void setupPlaybackStreamParameters(oboe::AudioStreamBuilder* builder);
    void setupRecordingStreamParameters(oboe::AudioStreamBuilder* builder, int32_t sampleRate);
    void setupCommonStreamParameters(oboe::AudioStreamBuilder* builder);
    void warnIfNotLowLatency(std::shared_ptr<oboe::AudioStream>& stream);

private:
    // With m_switchLock held.
    oboe::Result OpenStreamsLocked();
    void CloseStreamsLocked();
    bool SwitchOnLocked();
    void SwitchOffLocked();

    FullDuplexPass m_pass;
    std::atomic<bool> m_bIsEffectOn{false};         // running; read by the audio thread
    int32_t m_nRecordingDeviceId = oboe::kUnspecified;
    int32_t m_nPlaybackDeviceId = oboe::kUnspecified;
    oboe::AudioFormat m_format = oboe::AudioFormat::I16;
    oboe::AudioApi m_audioApi = oboe::AudioApi::AAudio;
    std::shared_ptr<oboe::AudioStream> m_recordingStream;
    std::shared_ptr<oboe::AudioStream> m_playStream;
    PcmCallbackSlot m_callback;
    std::atomic<bool> m_bBusy{false};               // a callback is running

    std::mutex m_switchLock;                         // switching, restart, deletion
    std::condition_variable m_errorDone;             // a disconnect's delivery has ended
    bool m_bClosing = false;                         // the destructor has begun
    std::atomic<int> m_nErrorsInFlight{0};           // disconnects between their two callbacks
};

}  // namespace zqktv
