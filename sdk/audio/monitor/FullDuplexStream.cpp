/*
 * Drives an input stream from the output stream's callback, so that both advance on one audio
 * thread. After start, onAudioReady passes through three silent phases set by counters: draining
 * old input, letting a cushion build up, and discarding some blocks. From then on each callback
 * reads input without waiting and hands it to onBothStreamsReady with the output block to fill.
 */
#include "FullDuplexStream.h"

#include <android/log.h>

#include <algorithm>
#include <cstring>

namespace zqktv {
namespace {

const char kTag[] = "OboeAudio";
constexpr int64_t kStartTimeoutNanos = 2000 * oboe::kNanosPerMillisecond;

}  // namespace

oboe::Result FullDuplexStream::start() {
    if (!m_inputStream || !m_outputStream) return oboe::Result::ErrorInvalidState;
    // All three counters are reset, so a restart goes through the whole warm-up again.
    m_nCallbacksToDrain = kCallbacksToDrain;
    m_nInputBurstsCushionLeft = m_nInputBurstsCushion;
    m_nCallbacksToDiscard = kCallbacksToDiscard;

    // Counted in samples: a capacity of 1,920 stereo frames needs 3,840. The buffer only grows, so
    // a restart with a smaller output reuses it.
    const int32_t wanted = m_outputStream->getBufferCapacityInFrames() * m_outputStream->getChannelCount();
    if (wanted > m_nInputBufferSize) {
        m_inputBuffer.reset(new int16_t[size_t(wanted)]());
        m_nInputBufferSize = wanted;
    }

    const oboe::Result input = m_inputStream->requestStart();
    if (input != oboe::Result::OK) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "FullDuplexStream::start result:%s",
                            oboe::convertToText(input));
        return input;
    }
    return m_outputStream->requestStart();
}

oboe::Result FullDuplexStream::stop() {
    oboe::Result output = oboe::Result::OK, input = oboe::Result::OK;
    // Output first, because its callback reads the input. Both are asked to stop even if one
    // fails, and the output's error takes precedence.
    if (m_outputStream) output = m_outputStream->requestStop();
    if (m_inputStream) input = m_inputStream->requestStop();
    return output != oboe::Result::OK ? output : input;
}

int32_t FullDuplexStream::ReadableFrames(int32_t numFrames, int32_t outputChannels) const {
    // The larger channel count is used so that neither side's view of the block passes the
    // buffer's end: 3,840 samples allow 1,920 frames if either stream is stereo. The 1 rules out a
    // division by zero.
    const int32_t channels = std::max({m_inputStream->getChannelCount(), outputChannels, int32_t(1)});
    return std::min(numFrames, m_nInputBufferSize / channels);
}

oboe::DataCallbackResult FullDuplexStream::onAudioReady(oboe::AudioStream* outputStream, void* audioData,
                                                        int32_t numFrames) {
    const int32_t channels = outputStream->getChannelCount();
    // Silence is written first, so each early return below leaves a valid block to play.
    std::memset(audioData, 0, size_t(numFrames) * size_t(channels) * size_t(outputStream->getBytesPerSample()));
    if (!m_inputStream || numFrames <= 0) return oboe::DataCallbackResult::Continue;
    const int32_t frames = ReadableFrames(numFrames, channels);

    if (m_nCallbacksToDrain > 0) {
        // Empty whatever the input gathered before the output started.
        int64_t total = 0;
        for (;;) {
            const oboe::ResultWithValue<int32_t> r = m_inputStream->read(m_inputBuffer.get(), frames, 0);
            if (!r || r.value() <= 0) break;
            total += r.value();
        }
        // Callbacks that found no input do not count, so this phase lasts until the input really
        // delivers.
        if (total > 0) --m_nCallbacksToDrain;
        return oboe::DataCallbackResult::Continue;
    }

    if (m_nInputBurstsCushionLeft > 0) {
        // Let the input run ahead of the output.
        --m_nInputBurstsCushionLeft;
        return oboe::DataCallbackResult::Continue;
    }

    if (m_nCallbacksToDiscard > 0) {
        const oboe::ResultWithValue<int32_t> r = m_inputStream->read(m_inputBuffer.get(), frames, 0);
        // One block is read and dropped per callback. A read error in this phase stops the output,
        // whereas one in normal running is logged and the silent block is played.
        --m_nCallbacksToDiscard;
        if (!r) {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "FullDuplexStream::onAudioReady stop 1");
            return oboe::DataCallbackResult::Stop;
        }
        return oboe::DataCallbackResult::Continue;
    }

    const oboe::ResultWithValue<int32_t> r = m_inputStream->read(m_inputBuffer.get(), frames, 0);
    if (!r) {
        if (r.error() == oboe::Result::ErrorDisconnected) m_inputStream->start(kStartTimeoutNanos);
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "FullDuplexStream::onAudioReady stop 2 result:%d mInputStream->getState():%d",
                            static_cast<int>(r.error()), static_cast<int>(m_inputStream->getState()));
        return oboe::DataCallbackResult::Continue;
    }
    // The read does not wait, so r.value() may be below numFrames, even 0; the pass receives both
    // counts and must handle the difference.
    const oboe::DataCallbackResult result =
        onBothStreamsReady(m_inputStream, m_inputBuffer.get(), r.value(), m_outputStream, audioData, numFrames);
    if (result != oboe::DataCallbackResult::Continue) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "FullDuplexStream::onAudioReady stop 3");
        return result;
    }
    return oboe::DataCallbackResult::Continue;
}

}  // namespace zqktv
