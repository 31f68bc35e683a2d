/*
 * Switches the monitor on and off by opening an output and an input stream and handing both to
 * m_pass. The switching calls take m_switchLock and delegate to the Locked methods, which expect
 * it held and so can call one another. Of the two streams only the output has a callback:
 * onAudioReady lets m_pass fill the block from the input, then gives it to m_callback. The audio
 * thread learns of a switch through m_bIsEffectOn alone.
 */
#include "LiveEffectEngine.h"

namespace zqktv {
namespace {

constexpr int64_t kStopTimeoutNanos = 2000 * oboe::kNanosPerMillisecond;

}  // namespace

LiveEffectEngine::LiveEffectEngine() = default;

LiveEffectEngine::~LiveEffectEngine() {
    std::unique_lock<std::mutex> lock(m_switchLock);
    // The wait below gives up the lock while it sleeps, so an onErrorAfterClose blocked on it can
    // enter; this flag, set first, keeps that call from reopening the streams.
    m_bClosing = true;
    // The else branch covers streams opened through openStreams without a switch-on.
    if (m_bIsEffectOn.load()) SwitchOffLocked();
    else CloseStreamsLocked();
    // Every stream is closed now, so no disconnect can begin; wait for those under way.
    m_errorDone.wait(lock, [&] { return m_nErrorsInFlight.load() == 0; });
}

bool LiveEffectEngine::isAAudioRecommended() { return oboe::AudioStreamBuilder::isAAudioRecommended(); }

bool LiveEffectEngine::setAudioApi(oboe::AudioApi api) {
    std::lock_guard<std::mutex> lock(m_switchLock);
    // Checked under the lock, so the API cannot change between the openings of the two streams.
    if (m_bIsEffectOn.load()) return false;
    m_audioApi = api;
    return true;
}

oboe::AudioApi LiveEffectEngine::getAudioApi() {
    std::lock_guard<std::mutex> lock(m_switchLock);
    return m_audioApi;
}

bool LiveEffectEngine::setEffectOn(bool on) {
    std::lock_guard<std::mutex> lock(m_switchLock);
    if (on == m_bIsEffectOn.load()) return true;
    if (on) return SwitchOnLocked();
    SwitchOffLocked();
    return true;
}

int LiveEffectEngine::SetAudioCallback(PCMCallback callback, void* user) {
    // Does without m_switchLock, so the callback can be replaced while the monitor runs or a
    // switch is in progress.
    m_callback.Set(callback, user);
    return 0;
}

bool LiveEffectEngine::SwitchOnLocked() {
    if (OpenStreamsLocked() != oboe::Result::OK) return false;
    if (m_pass.start() != oboe::Result::OK) {
        // Counting as on without callbacks would leave the session silent for good.
        CloseStreamsLocked();
        return false;
    }
    // Set only after a successful start; blocks that arrive earlier leave onAudioReady at once,
    // before m_pass sees them.
    m_bIsEffectOn.store(true);
    return true;
}

void LiveEffectEngine::SwitchOffLocked() {
    // Cleared before stopping: a block that begins now skips the pass, and one already inside the
    // pass skips the PCM callback at the second check.
    m_bIsEffectOn.store(false);
    m_pass.stop();
    CloseStreamsLocked();
}

oboe::Result LiveEffectEngine::openStreams() {
    std::lock_guard<std::mutex> lock(m_switchLock);
    return OpenStreamsLocked();
}

void LiveEffectEngine::closeStreams() {
    std::lock_guard<std::mutex> lock(m_switchLock);
    CloseStreamsLocked();
}

oboe::Result LiveEffectEngine::OpenStreamsLocked() {
    oboe::AudioStreamBuilder output;
    setupPlaybackStreamParameters(&output);
    oboe::Result result = output.openStream(m_playStream);
    if (result != oboe::Result::OK) return result;
    warnIfNotLowLatency(m_playStream);

    oboe::AudioStreamBuilder input;
    setupRecordingStreamParameters(&input, oboe::DefaultStreamValues::SampleRate);
    result = input.openStream(m_recordingStream);
    if (result != oboe::Result::OK) {
        // SwitchOnLocked returns on a failed opening without closing anything, so the output must
        // be released here.
        closeStream(m_playStream);
        return result;
    }
    warnIfNotLowLatency(m_recordingStream);

    m_pass.setInputStream(m_recordingStream);
    m_pass.setOutputStream(m_playStream);
    return oboe::Result::OK;
}

// The output goes first because its callback is what reads the input stream.
void LiveEffectEngine::CloseStreamsLocked() {
    // Stopping waits for a callback in flight, so the pass's references go only once the
    // audio thread is done with them.
    closeStream(m_playStream);
    m_pass.setOutputStream(nullptr);
    closeStream(m_recordingStream);
    m_pass.setInputStream(nullptr);
}

// Takes the pointer by reference so that the reset empties the caller's member; a second call then
// finds null and returns.
void LiveEffectEngine::closeStream(std::shared_ptr<oboe::AudioStream>& stream) {
    if (!stream) return;
    stream->stop(kStopTimeoutNanos);
    stream->close();
    stream.reset();
}

void LiveEffectEngine::setRecordingDeviceId(int32_t id) {
    std::lock_guard<std::mutex> lock(m_switchLock);
    m_nRecordingDeviceId = id;
}

void LiveEffectEngine::setPlaybackDeviceId(int32_t id) {
    std::lock_guard<std::mutex> lock(m_switchLock);
    m_nPlaybackDeviceId = id;
}

void LiveEffectEngine::setupCommonStreamParameters(oboe::AudioStreamBuilder* builder) {
    builder->setAudioApi(m_audioApi)
        .setFormat(m_format)
        .setFormatConversionAllowed(true)
        .setSharingMode(oboe::SharingMode::Exclusive)
        .setPerformanceMode(oboe::PerformanceMode::LowLatency)
        .setFramesPerCallback(kFramesPerCallback)
        .setSampleRate(oboe::DefaultStreamValues::SampleRate)
        .setChannelCount(oboe::DefaultStreamValues::ChannelCount);
}

void LiveEffectEngine::setupPlaybackStreamParameters(oboe::AudioStreamBuilder* builder) {
    setupCommonStreamParameters(builder);
    // With the callback on the output alone, playback sets the pace and the input is read from
    // within that callback.
    builder->setCallback(this)
        .setDeviceId(m_nPlaybackDeviceId)
        .setDirection(oboe::Direction::Output);
}

void LiveEffectEngine::setupRecordingStreamParameters(oboe::AudioStreamBuilder* builder, int32_t sampleRate) {
    // Must come first: the sample rate set below replaces the common one.
    setupCommonStreamParameters(builder);
    builder->setCallback(nullptr)
        .setDeviceId(m_nRecordingDeviceId)
        .setDirection(oboe::Direction::Input)
        .setSampleRate(sampleRate);
}

void LiveEffectEngine::warnIfNotLowLatency(std::shared_ptr<oboe::AudioStream>& /*stream*/) {}

oboe::DataCallbackResult LiveEffectEngine::onAudioReady(oboe::AudioStream* stream, void* audioData,
                                                        int32_t numFrames) {
    if (!m_bIsEffectOn.load()) return oboe::DataCallbackResult::Continue;
    // A callback that overlaps another returns with its block untouched, so the pass never runs
    // twice at once.
    if (m_bBusy.exchange(true)) return oboe::DataCallbackResult::Continue;
    m_pass.onAudioReady(stream, audioData, numFrames);
    if (m_bIsEffectOn.load()) {
        // Bytes halved give 16-bit samples over all channels: 240 frames of 2 channels at 2 bytes
        // are 240 * 2 * 2 / 2 = 480.
        const int samples = numFrames * stream->getChannelCount() * stream->getBytesPerSample() / 2;
        m_callback.Call(static_cast<short*>(audioData), samples);
    }
    m_bBusy.store(false);
    // The pass's own result is dropped; the stream keeps running until it is stopped or fails.
    return oboe::DataCallbackResult::Continue;
}

void LiveEffectEngine::onErrorBeforeClose(oboe::AudioStream* /*stream*/, oboe::Result /*error*/) {
    // Counted without the lock: a switch that holds it may be waiting for this call to return.
    m_nErrorsInFlight.fetch_add(1);
}

void LiveEffectEngine::onErrorAfterClose(oboe::AudioStream* stream, oboe::Result error) {
    std::lock_guard<std::mutex> lock(m_switchLock);
    // Only the streams running now are reopened: not after a switch-off, during the deletion,
    // or for a stream that a later switch has already replaced.
    if (error == oboe::Result::ErrorDisconnected && !m_bClosing && m_bIsEffectOn.load() &&
        stream == m_playStream.get()) {
        // Off first, so that the old pair is released and the flag is down while reopening; if
        // that fails, the monitor stays off.
        SwitchOffLocked();
        SwitchOnLocked();
    }
    // Lowered and signalled under the lock, so the destructor cannot test the count and then miss
    // the wake-up.
    m_nErrorsInFlight.fetch_sub(1);
    m_errorDone.notify_all();
}

// False tells Oboe that the error was not handled here, so it closes the stream itself and
// delivers the two calls above.
bool LiveEffectEngine::onError(oboe::AudioStream* /*stream*/, oboe::Result /*error*/) { return false; }

}  // namespace zqktv
