/*
 * Fills an output block from the input that FullDuplexStream::onAudioReady has just read, once its
 * warm-up is over; returning Continue keeps the output stream running.
 */
#include "FullDuplexPass.h"

#include <algorithm>
#include <cstring>

namespace zqktv {

oboe::DataCallbackResult FullDuplexPass::onBothStreamsReady(std::shared_ptr<oboe::AudioStream> /*input*/,
                                                            const void* inputData, int inputFrames,
                                                            std::shared_ptr<oboe::AudioStream> output,
                                                            void* outputData, int outputFrames) {
    const size_t channels = size_t(output->getChannelCount());
    // Kept at 0 or more, as a negative count would become huge in the size_t casts below. With 96
    // frames in and 192 out, 96 are copied and 96 zeroed.
    const int frames = std::max(0, std::min(inputFrames, outputFrames));
    auto* out = static_cast<int16_t*>(outputData);
    std::memcpy(out, inputData, size_t(frames) * channels * sizeof(int16_t));
    if (frames < outputFrames)
        std::memset(out + size_t(frames) * channels, 0, size_t(outputFrames - frames) * channels * sizeof(int16_t));
    return oboe::DataCallbackResult::Continue;
}

}  // namespace zqktv
