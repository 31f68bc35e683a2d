/*
 * Keeps the recent past of up to eight channels in rings of equal length and copies out blocks
 * from a chosen distance back. Until SetFormat succeeds the ring length is 0 and writes and reads
 * return 0. The Process forms without an output write at a position common to the channels and
 * advance it; the GetData forms count back from that position without moving it.
 */
#include "CDelayBuffer.h"

#include <math.h>
#include <string.h>

CDelayBuffer::CDelayBuffer() : m_nLen(0), m_nWritePos(0), m_nChannels(0) {
    for (int i = 0; i < kMaxUnitChannels; ++i) m_pRing[i] = nullptr;
}

CDelayBuffer::~CDelayBuffer() {}

int CDelayBuffer::Update() { return 0; }
int CDelayBuffer::GetFade() { return 0; }
int CDelayBuffer::Process(float**, float**, int) { return 0; }
int CDelayBuffer::Process(float*, float*, int) { return 0; }

int CDelayBuffer::SetFormat(WAVEFORMATEXTENSIBLE* f, float maxDelaySeconds, int frameLen) {
    if (frameLen <= 0 || !f) return -1;
    const float longest = floorf((float)f->nSamplesPerSec * maxDelaySeconds);
    // The negated test also catches a NaN delay, and the upper bound keeps the cast to int in
    // range.
    if (!(longest >= 0.0f) || longest > 1.0e8f) return -1;
    if (CAudUnitBase2::SetFormat(f) != 0) return -1;
    SetFrameLen(frameLen);
    // At 44,100 Hz, 0.05 s and frames of 128, longest is 2205 and the ring is 128 x (17 + 1) =
    // 2304.
    m_nLen = frameLen * ((int)longest / frameLen + 1);
    m_nChannels = f->nChannels;
    m_Data.assign((size_t)m_nChannels * (size_t)m_nLen, 0.0f);
    for (int i = 0; i < kMaxUnitChannels; ++i) m_pRing[i] = i < m_nChannels ? m_Data.data() + (size_t)i * m_nLen : nullptr;
    m_nWritePos = 0;
    return 0;
}

int CDelayBuffer::Clear() {
    if (m_Data.empty()) return -1;
    memset(m_Data.data(), 0, sizeof(float) * m_Data.size());
    return 0;
}

// Writes n samples of one channel at the write position, wrapping at the ring end. Of a block
// longer than the ring only its last m_nLen samples survive, so only those are copied.
void CDelayBuffer::Write(int ch, const float* in, int n) {
    float* ring = m_pRing[ch];
    int p = m_nWritePos;
    if (n > m_nLen) {
        // With a ring of 8, position 6 and n = 11, the first 3 samples are skipped and the last 8
        // are written from p = 1, which is also where the caller's advance, (6 + 11) % 8, lands.
        p = (int)(((long long)p + (n - m_nLen)) % m_nLen);
        in += n - m_nLen;
        n = m_nLen;
    }
    int first = m_nLen - p;
    if (first > n) first = n;
    if (in) {
        memcpy(ring + p, in, sizeof(float) * (size_t)first);
        memcpy(ring, in + first, sizeof(float) * (size_t)(n - first));
    } else {
        memset(ring + p, 0, sizeof(float) * (size_t)first);
        memset(ring, 0, sizeof(float) * (size_t)(n - first));
    }
}

// Copies n <= m_nLen samples of one channel from `start` (0 .. m_nLen - 1), wrapping once.
void CDelayBuffer::Read(int ch, float* out, int n, int start) const {
    const float* ring = m_pRing[ch];
    int first = m_nLen - start;
    if (first > n) first = n;
    memcpy(out, ring + start, sizeof(float) * (size_t)first);
    memcpy(out + first, ring, sizeof(float) * (size_t)(n - first));
}

int CDelayBuffer::Process(float** in, int n) {
    if (m_nLen <= 0 || n <= 0) return 0;
    for (int c = 0; c < m_nChannels; ++c) Write(c, in[c], n);
    // Advanced only after the loop, since Write starts each channel at m_nWritePos.
    m_nWritePos = (int)(((long long)m_nWritePos + n) % m_nLen);
    return n;
}

int CDelayBuffer::Process(float* in, int n) {
    if (m_nLen <= 0 || n <= 0) return 0;
    Write(0, in, n);
    m_nWritePos = (int)(((long long)m_nWritePos + n) % m_nLen);
    return n;
}

int CDelayBuffer::Process(int n) {
    if (m_nLen <= 0 || n <= 0) return 0;
    for (int c = 0; c < m_nChannels; ++c) Write(c, nullptr, n);
    m_nWritePos = (int)(((long long)m_nWritePos + n) % m_nLen);
    return n;
}

int CDelayBuffer::GetData(float** out, int n, int delay) {
    if (m_nLen <= 0 || n <= 0 || n > m_nLen || delay < 0 || delay > m_nLen) return 0;
    // The start is reduced into the ring however far back it lies, so no read begins before
    // the ring's first sample.
    int start = (int)(((long long)m_nWritePos - delay - n) % m_nLen);
    // The remainder of a negative number is negative or 0. In a ring of 2304, position 128, n =
    // 128 and delay 10 give -10, so the read takes 10 samples from 2294 and 118 from the ring's
    // beginning.
    if (start < 0) start += m_nLen;
    for (int c = 0; c < m_nChannels; ++c) Read(c, out[c], n, start);
    return n;
}

int CDelayBuffer::GetData(float* out, int n, int delay) {
    if (m_nLen <= 0 || n <= 0 || n > m_nLen || delay < 0 || delay > m_nLen) return 0;
    // Here n is not subtracted, because the block is not in the ring yet.
    int start = (m_nWritePos - delay) % m_nLen;
    if (start < 0) start += m_nLen;
    Read(0, out, n, start);
    return n;
}
