// Pairs an input stream with an output stream so that every output block can carry the newest
// input: before the first real block it drains the input, lets it refill by a cushion of
// blocks and discards some more, so that the two settle at a steady distance; then each output
// callback reads one block of input and hands both to onBothStreamsReady.
// Threads: start and stop on the owner's thread, with the streams opened and not yet started
// (start) or about to be closed (stop); onAudioReady on the output stream's audio thread. The
// audio path allocates nothing and reads the input with a time-out of 0.
#pragma once

#include <cstdint>
#include <memory>

#include "oboe/Oboe.h"

namespace zqktv {

class FullDuplexStream : public oboe::AudioStreamCallback {
public:
    FullDuplexStream() = default;
    ~FullDuplexStream() override = default;
    FullDuplexStream(const FullDuplexStream&) = delete;
    FullDuplexStream& operator=(const FullDuplexStream&) = delete;

    // The phases; called with the output stream, its block and its frame count.
    oboe::DataCallbackResult onAudioReady(oboe::AudioStream* outputStream, void* audioData,
                                          int32_t numFrames) override;

    // Restarts the phases, sizes the input buffer from the output stream, starts the input
    // stream and then the output stream; the first failure is returned.
    virtual oboe::Result start();
    // Requests both streams to stop (output first); the first failure, else OK.
    virtual oboe::Result stop();

    // One block of input (inputFrames frames read) and the output block to fill.
    virtual oboe::DataCallbackResult onBothStreamsReady(std::shared_ptr<oboe::AudioStream> input,
                                                        const void* inputData, int inputFrames,
                                                        std::shared_ptr<oboe::AudioStream> output,
                                                        void* outputData, int outputFrames) = 0;

    void setInputStream(std::shared_ptr<oboe::AudioStream> stream) { m_inputStream = std::move(stream); }
    void setOutputStream(std::shared_ptr<oboe::AudioStream> stream) { m_outputStream = std::move(stream); }
    const std::shared_ptr<oboe::AudioStream>& getInputStream() const { return m_inputStream; }
    const std::shared_ptr<oboe::AudioStream>& getOutputStream() const { return m_outputStream; }

    int getNumInputBurstsCushion() const { return m_nInputBurstsCushion; }
    void setNumInputBurstsCushion(int blocks) { m_nInputBurstsCushion = blocks; }

    static constexpr int kCallbacksToDrain = 20;
    static constexpr int kCallbacksToDiscard = 30;

private:
    // Frames one read may ask for: what the input buffer holds at the wider of the two
    // streams' channel counts, so neither the read nor the copy to the output runs past it.
    int32_t ReadableFrames(int32_t numFrames, int32_t outputChannels) const;

    int m_nInputBurstsCushion = 1;                    // blocks the input refills before discarding
    int m_nCallbacksToDrain = kCallbacksToDrain;      // drain callbacks left
    int m_nInputBurstsCushionLeft = 1;                // cushion blocks left
    int m_nCallbacksToDiscard = kCallbacksToDiscard;  // discard callbacks left
    std::shared_ptr<oboe::AudioStream> m_inputStream;
    std::shared_ptr<oboe::AudioStream> m_outputStream;
    int32_t m_nInputBufferSize = 0;                   // samples
    std::unique_ptr<int16_t[]> m_inputBuffer;
};

}  // namespace zqktv
