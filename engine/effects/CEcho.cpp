/*
 * Adds decaying repeats to one channel by feeding a ring back into itself. SetFormat sizes the
 * ring for the longest delay; each Process call works out the current delay D and loops over the
 * first D samples only, so a new delay takes effect at the next block without allocating. With the
 * default gain and decay and the low-pass off, an impulse of 1000 returns as 180, then 81.
 */
#include "CEcho.h"

#include <stddef.h>

CEcho::CEcho()
    : m_nSampleRate(0), m_nLpfCutoff(4000), m_nDelayMs(160), m_nRingLen(0), m_nPos(0), m_fGain(0.4f),
      m_fDecay(0.45f), m_bOn(1), m_bLpfOn(1) {}

CEcho::~CEcho() {}

void CEcho::SetFormat(unsigned sampleRate) {
    m_nSampleRate = sampleRate;
    m_nRingLen = (int)((uint32_t)sampleRate * 250u / 1000u);
    m_Ring.assign((size_t)m_nRingLen, 0.0f);
    m_nPos = 0;
    m_Lpf.Set((int)sampleRate, (int)m_nLpfCutoff);
}

int CEcho::Enable(int on) {
    m_bOn = on;
    return on;
}

int CEcho::EnableLpf(int on) {
    m_bLpfOn = on;
    return on;
}

void CEcho::SetGain(float g) {
    // A NaN fails the comparison and is ignored too.
    if (g >= 0.0f && g <= 2.0f) m_fGain = g;
}

void CEcho::SetEchoDelay(int ms) {
    if (ms < 20) ms = 20;
    if (ms > 250) ms = 250;
    m_nDelayMs = (uint32_t)ms;
}

void CEcho::SetDecayFactor(float f) {
    if (f < 0.1f) f = 0.1f;
    if (f > 0.9f) f = 0.9f;
    m_fDecay = f;
}

void CEcho::SetLpfCutoffFreq(int hz) {
    m_nLpfCutoff = (uint32_t)hz;
    m_Lpf.Set((int)m_nSampleRate, hz);
}

// Delay in samples, never longer than the ring. A position at or beyond it (the delay was
// shortened) restarts at 0, so the ring is never indexed past its end.
int CEcho::DelaySamples() {
    uint32_t d = m_nDelayMs * m_nSampleRate / 1000u;
    if (d > (uint32_t)m_nRingLen) d = (uint32_t)m_nRingLen;
    if (m_nPos >= (int)d) m_nPos = 0;
    return (int)d;
}

void CEcho::Process(float* in, float* out, int n) {
    if (!in || !out) return;
    Process(in, out, n, nullptr, 0);
}

void CEcho::Process(float* in, float* out, int n, float* tap, int tapBlocks) {
    if (n <= 0) return;
    const int D = DelaySamples();
    if (D <= 0) {
        // No ring yet: nothing to echo.
        for (int i = 0; i < n; ++i) {
            out[i] = in[i];
            if (tap) tap[i] = 0.0f;
        }
        return;
    }
    float* ring = m_Ring.data();
    // Reading ahead of pos shortens the delay: with D = 7056 and tapBlocks = 10 the tap lies 160
    // samples ahead, a delay of 6896. Adding D before the second remainder turns a negative
    // tapBlocks into a valid offset.
    const int tapOffset = (int)((16LL * tapBlocks) % D + D) % D;
    int pos = m_nPos;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        float v = ring[pos] * m_fDecay;
        if (m_bLpfOn) v = m_Lpf.FilterSample(v);
        out[i] = m_bOn ? x + m_fGain * v : x;
        if (tap) {
            int tp = pos + tapOffset;
            if (tp >= D) tp -= D;
            tap[i] = m_bOn ? ring[tp] * m_fDecay * m_fGain : 0.0f;
        }
        // Stored only after the echo and the tap have read the ring, since this slot still held
        // the sample from D steps ago.
        ring[pos] = x + v;
        if (++pos == D) pos = 0;
    }
    m_nPos = pos;
}
