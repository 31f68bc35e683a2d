// DC blocker of the scoring input: a first-order high-pass (pole 0.99905795, gain
// (1 + pole) / 2, corner about 2.4 Hz at 16 kHz) applied in place to interleaved samples.
// Units: samples on the 16-bit scale; the float form keeps values unclipped, the 16-bit form
// saturates. Threads: one instance per stream, used from its owner's thread only.
// Owner: the scoring session and the offline pitch run; Reset() must run before the first
// Process.
#pragma once

class CDC_Cancel {
public:
    // channels: 2 for interleaved stereo (second sample of each frame is channel 1), anything
    // else treats every sample as channel 0.
    explicit CDC_Cancel(int channels);
    ~CDC_Cancel() {}

    void Reset();
    // Filters `frames` frames in place; the return value carries nothing.
    int Process(short* pcm, long frames);
    int Process(float* pcm, long frames);

private:
    float Step(int channel, float x);

    int m_nChannels;       // 1 or 2
    float m_fPrevIn[2];    // previous input sample per channel
    float m_fPrevOut[2];   // previous (unclipped) output sample per channel
};
