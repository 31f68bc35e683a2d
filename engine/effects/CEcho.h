// Feedback echo of one channel: the ring carries w[t] = x[t] + decay * LP(w[t - D]) and the
// output is x[t] + gain * decay * LP(w[t - D]), D the echo delay (20..250 ms). While the echo
// is off the output is dry and the ring keeps recirculating, so the tail is there when it is
// switched on again. Samples at 16-bit scale. Not thread-safe; the vocal chain owns one per
// channel. Only SetFormat allocates.
#pragma once

#include <stdint.h>

#include <vector>

#include "CLowPassFilter.h"

class CEcho {
public:
    CEcho();
    ~CEcho();

    // Stores the rate and replaces the ring (250 ms) with a zeroed one; the tail is lost.
    void SetFormat(unsigned sampleRate);
    int Enable(int on);
    int EnableLpf(int on);
    // Stores g when 0 <= g <= 2; other values are ignored.
    void SetGain(float g);
    float GetGain() const { return m_fGain; }
    void SetEchoDelay(int ms);          // clamped to 20..250 ms
    void SetDecayFactor(float f);       // clamped to 0.1..0.9
    void SetLpfCutoffFreq(int hz);      // also clears the low-pass state
    // Echoes n samples (in may be out). Nothing happens with a null buffer; before SetFormat
    // the input passes through unchanged.
    void Process(float* in, float* out, int n);
    // The same, and writes to `tap` the recirculating signal 16 x tapBlocks samples less
    // delayed than the main echo, scaled by decay x gain (zeros while the echo is off).
    void Process(float* in, float* out, int n, float* tap, int tapBlocks);

    uint32_t GetEchoDelay() const { return m_nDelayMs; }
    float GetDecayFactor() const { return m_fDecay; }
    int GetRingLength() const { return m_nRingLen; }

private:
    int DelaySamples();

    CLowPassFilter m_Lpf;     // feedback damping
    uint32_t m_nSampleRate;   // Hz, set by SetFormat
    uint32_t m_nLpfCutoff;    // Hz, 4,000 by default
    uint32_t m_nDelayMs;      // ms, 160 by default
    int m_nRingLen;           // samples: rate x 250 / 1000; 0 before SetFormat
    int m_nPos;               // ring position
    float m_fGain;            // 0.4 by default
    std::vector<float> m_Ring; // m_nRingLen samples
    float m_fDecay;           // 0.45 by default
    int m_bOn;                // echo on
    int m_bLpfOn;             // feedback low-pass on
};
