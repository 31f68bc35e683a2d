// The monitor's pass: copies each block of input into the output block, so that the output
// carries the microphone; a short input leaves the rest of the block silent.
// Threads: the output stream's audio thread (through FullDuplexStream).
#pragma once

#include "FullDuplexStream.h"

namespace zqktv {

class FullDuplexPass : public FullDuplexStream {
public:
    FullDuplexPass() = default;
    ~FullDuplexPass() override = default;

    // Copies min(inputFrames, outputFrames) frames at the output's channel count and zeroes
    // the frames the input did not deliver.
    oboe::DataCallbackResult onBothStreamsReady(std::shared_ptr<oboe::AudioStream> input, const void* inputData,
                                                int inputFrames, std::shared_ptr<oboe::AudioStream> output,
                                                void* outputData, int outputFrames) override;
};

}  // namespace zqktv
