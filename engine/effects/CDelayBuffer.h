// Multichannel circular delay line (up to eight channels) of float samples.
// The ring length is the smallest multiple of the frame length above the longest delay.
// Not thread-safe; owned by the unit that keeps it.
#pragma once

#include <vector>

#include "CProUnitBase2.h"

class CDelayBuffer : private CProUnitBase2 {
public:
    CDelayBuffer();
    ~CDelayBuffer() override;

    int Update() override;
    int GetFade() override;
    // Writes n frames of every channel at the write position; returns n (0 without a ring).
    int Process(float** in, int n) override;
    int Process(float** in, float** out, int n) override; // does nothing
    // Writes n frames of channel 0; returns n.
    int Process(float* in, int n) override;
    int Process(float* in, float* out, int n) override;   // does nothing
    // Writes n zero frames; returns n.
    virtual int Process(int n);
    // Called after a block of n was written: copies that block delayed by `delay` frames,
    // every channel. Returns n, or 0 (copying nothing) when the delay or n lies outside the
    // ring.
    virtual int GetData(float** out, int n, int delay);
    // Called before a block of n is written: copies channel 0's block delayed by `delay`.
    virtual int GetData(float* out, int n, int delay);
    // Sets the format and frame length and allocates a zeroed ring for maxDelaySeconds.
    // Returns 0, or -1 for a format, frame length or delay that gives no ring.
    virtual int SetFormat(WAVEFORMATEXTENSIBLE* f, float maxDelaySeconds, int frameLen);
    // Zeroes the ring; -1 when there is none.
    virtual int Clear();

    int GetLength() const { return m_nLen; }
    using CAudUnitBase2::GetFormat;
    using CAudUnitBase2::GetFrameLen;

private:
    // The base forms stay private: a delay buffer is set up and fed only through its own forms.
    using CProUnitBase2::Process;
    using CProUnitBase2::SetFormat;
    void Write(int ch, const float* in, int n);
    void Read(int ch, float* out, int n, int start) const;

    int m_nLen;                           // ring length, frames
    int m_nWritePos;                      // 0 .. m_nLen - 1
    float* m_pRing[kMaxUnitChannels];     // channel k at k x m_nLen in m_Data
    int m_nChannels;                      // channels in the ring
    std::vector<float> m_Data;            // all channels, owned
};
