/*
 * Runs samples in place through a first-order recursive high-pass whose history per channel
 * carries over between Process calls, so a stream cut into chunks is filtered as if it came in one
 * piece.
 */
#include "CDC_Cancel.h"

namespace {
const float kGain = 0.999529f;     // (1 + pole) / 2: unit gain at Nyquist
const float kPole = 0.99905795f;
}  // namespace

CDC_Cancel::CDC_Cancel(int channels) : m_nChannels(channels) { Reset(); }

void CDC_Cancel::Reset() {
    m_fPrevIn[0] = m_fPrevIn[1] = 0.0f;
    m_fPrevOut[0] = m_fPrevOut[1] = 0.0f;
}

float CDC_Cancel::Step(int channel, float x) {
    // Only changes of the input pass at nearly full gain; the old output fades by the pole. A
    // constant 1000 after Reset gives about 999.5, then 998.6, and sinks toward 0.
    float y = (x - m_fPrevIn[channel]) * kGain + m_fPrevOut[channel] * kPole;
    m_fPrevIn[channel] = x;
    m_fPrevOut[channel] = y;
    return y;
}

int CDC_Cancel::Process(short* pcm, long frames) {
    if (!pcm || frames <= 0) return 0;
    const int stride = m_nChannels == 2 ? 2 : 1;
    for (long f = 0; f < frames; ++f) {
        for (int c = 0; c < stride; ++c) {
            float y = Step(c, static_cast<float>(pcm[f * stride + c]));
            short out;
            if (y >= 32767.0f)
                out = 32767;
            else if (y <= -32768.0f)
                out = -32768;
            else
                out = static_cast<short>(y);  // truncation toward zero
            pcm[f * stride + c] = out;
        }
    }
    return 0;
}

int CDC_Cancel::Process(float* pcm, long frames) {
    if (!pcm || frames <= 0) return 0;
    const int stride = m_nChannels == 2 ? 2 : 1;
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < stride; ++c) pcm[f * stride + c] = Step(c, pcm[f * stride + c]);
    return 0;
}
