// The low-latency audio stream interface the full-duplex monitor is written against, as our
// desktop stand-in provides it (platform/duplex). Only what the monitor relies on is here:
// a builder that opens output and input streams of 16-bit frames, a data callback on one audio
// thread per output stream, blocking reads of input streams, and error callbacks after a
// device disconnect. DuplexStandIn.h drives the stand-in (clock, microphone, failures).
// Time-outs are in nanoseconds; sizes in frames unless a name says samples or bytes.
#pragma once

#include <cstdint>
#include <memory>

namespace oboe {

constexpr int64_t kNanosPerMillisecond = 1000000;
constexpr int32_t kUnspecified = 0;

// Results of stream calls; 0 is success, errors are negative.
enum class Result : int32_t {
    OK = 0,
    ErrorDisconnected = -899,    // the device went away; the stream is closed for good
    ErrorIllegalArgument = -898,
    ErrorInternal = -896,
    ErrorInvalidState = -895,    // e.g. a read from an input stream that is not started
    ErrorUnavailable = -889,     // no such device, or the device is busy
    ErrorTimeout = -885,
    ErrorInvalidFormat = -883,
    ErrorClosed = -869,
};

// A short fixed text naming the result ("OK", "ErrorDisconnected", ...).
const char* convertToText(Result result);

enum class Direction { Output, Input };
enum class AudioFormat { Unspecified, I16, Float };
enum class SharingMode { Shared, Exclusive };
enum class PerformanceMode { None, PowerSaving, LowLatency };
enum class AudioApi { Unspecified, OpenSLES, AAudio };
enum class StreamState { Uninitialized, Open, Started, Stopping, Stopped, Closed, Disconnected };
enum class DataCallbackResult { Continue, Stop };

// Process-wide values the application sets from what the device reports, before it opens
// streams: native rate in Hz, frames per hardware burst, channels.
class DefaultStreamValues {
public:
    static int32_t SampleRate;
    static int32_t FramesPerBurst;
    static int32_t ChannelCount;
};

// A result that carries a value on success (a frame count for reads).
template <typename T>
class ResultWithValue {
public:
    ResultWithValue(T value) : m_value(value), m_error(Result::OK) {}  // NOLINT: implicit by design
    ResultWithValue(Result error) : m_value(), m_error(error) {}       // NOLINT
    explicit operator bool() const { return m_error == Result::OK; }
    Result error() const { return m_error; }
    T value() const { return m_value; }

private:
    T m_value;
    Result m_error;
};

class AudioStream;

// Called on the output stream's audio thread, once per block of `numFrames` interleaved frames
// that the callback fills; Stop stops the stream after this block.
class AudioStreamDataCallback {
public:
    virtual ~AudioStreamDataCallback() = default;
    virtual DataCallbackResult onAudioReady(AudioStream* stream, void* audioData, int32_t numFrames) = 0;
};

// Called on a thread of the stream's own after the device disconnected: onError first (true
// means the application handles everything itself), else onErrorBeforeClose, the stream is
// closed, then onErrorAfterClose. An onErrorBeforeClose that was delivered is always followed
// by onErrorAfterClose; an application close() of the stream either comes before both (then
// neither is delivered) or waits until onErrorBeforeClose has returned.
class AudioStreamErrorCallback {
public:
    virtual ~AudioStreamErrorCallback() = default;
    virtual bool onError(AudioStream* /*stream*/, Result /*error*/) { return false; }
    virtual void onErrorBeforeClose(AudioStream* /*stream*/, Result /*error*/) {}
    virtual void onErrorAfterClose(AudioStream* /*stream*/, Result /*error*/) {}
};

// Data callback first, error callback second.
class AudioStreamCallback : public AudioStreamDataCallback, public AudioStreamErrorCallback {};

// One open stream. Thread-safe: control calls may come from any thread; stop and close wait
// for a data callback in flight (except when called on the audio thread itself).
class AudioStream {
public:
    virtual ~AudioStream() = default;

    virtual Result requestStart() = 0;
    virtual Result requestStop() = 0;
    virtual Result start(int64_t timeoutNanoseconds = 2000 * kNanosPerMillisecond) = 0;
    virtual Result stop(int64_t timeoutNanoseconds = 2000 * kNanosPerMillisecond) = 0;
    virtual Result close() = 0;
    // Input streams: up to numFrames frames into buffer, waiting at most the time-out for them
    // (0: what is there now); the value is the number of frames read.
    virtual ResultWithValue<int32_t> read(void* buffer, int32_t numFrames, int64_t timeoutNanoseconds) = 0;

    virtual int32_t getBufferCapacityInFrames() const = 0;
    virtual int32_t getChannelCount() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual int32_t getFramesPerCallback() const = 0;
    virtual Direction getDirection() const = 0;
    virtual AudioApi getAudioApi() const = 0;
    virtual StreamState getState() const = 0;
};

// What a builder asks of a stream.
struct StreamSettings {
    Direction direction = Direction::Output;
    AudioApi audioApi = AudioApi::Unspecified;
    AudioFormat format = AudioFormat::Unspecified;
    bool formatConversionAllowed = false;
    int32_t sampleRate = kUnspecified;        // unspecified: DefaultStreamValues::SampleRate
    int32_t channelCount = kUnspecified;      // unspecified: DefaultStreamValues::ChannelCount
    SharingMode sharingMode = SharingMode::Shared;
    PerformanceMode performanceMode = PerformanceMode::None;
    int32_t framesPerCallback = kUnspecified; // unspecified: DefaultStreamValues::FramesPerBurst
    int32_t deviceId = kUnspecified;
    AudioStreamDataCallback* dataCallback = nullptr;
    AudioStreamErrorCallback* errorCallback = nullptr;
};

class AudioStreamBuilder {
public:
    AudioStreamBuilder& setDirection(Direction d) { m_settings.direction = d; return *this; }
    AudioStreamBuilder& setAudioApi(AudioApi api) { m_settings.audioApi = api; return *this; }
    AudioStreamBuilder& setFormat(AudioFormat f) { m_settings.format = f; return *this; }
    AudioStreamBuilder& setFormatConversionAllowed(bool on) { m_settings.formatConversionAllowed = on; return *this; }
    AudioStreamBuilder& setSampleRate(int32_t hz) { m_settings.sampleRate = hz; return *this; }
    AudioStreamBuilder& setChannelCount(int32_t n) { m_settings.channelCount = n; return *this; }
    AudioStreamBuilder& setSharingMode(SharingMode m) { m_settings.sharingMode = m; return *this; }
    AudioStreamBuilder& setPerformanceMode(PerformanceMode m) { m_settings.performanceMode = m; return *this; }
    AudioStreamBuilder& setFramesPerCallback(int32_t frames) { m_settings.framesPerCallback = frames; return *this; }
    AudioStreamBuilder& setDeviceId(int32_t id) { m_settings.deviceId = id; return *this; }
    AudioStreamBuilder& setDataCallback(AudioStreamDataCallback* cb) { m_settings.dataCallback = cb; return *this; }
    AudioStreamBuilder& setErrorCallback(AudioStreamErrorCallback* cb) { m_settings.errorCallback = cb; return *this; }
    // Both callbacks from one object (or none with null).
    AudioStreamBuilder& setCallback(AudioStreamCallback* cb) {
        m_settings.dataCallback = cb;
        m_settings.errorCallback = cb;
        return *this;
    }
    const StreamSettings& settings() const { return m_settings; }

    // Opens a stream with these settings; on failure the stream stays empty.
    Result openStream(std::shared_ptr<AudioStream>& stream);

    // Whether this device should use AAudio rather than OpenSL ES.
    static bool isAAudioRecommended();

private:
    StreamSettings m_settings;
};

}  // namespace oboe
