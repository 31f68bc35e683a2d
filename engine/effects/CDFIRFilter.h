// Sparse FIR filter: out[k] = sum over taps of c_i * x[k - p_i], for one or more channels,
// each channel with its own taps. Input is kept in a delay line of 0.05 s, so no tap may lie
// further back. Not thread-safe; owned by the early-reflection unit. Only SetFormat and SetCoef
// allocate.
#pragma once

#include <memory>
#include <vector>

#include "CDelayBuffer.h"
#include "CProUnitBase2.h"

class CDFIRFilter : public CProUnitBase2 {
public:
    using CProUnitBase2::SetFormat;  // the one-argument form stays callable beside ours
    CDFIRFilter();
    ~CDFIRFilter() override;

    using CProUnitBase2::Process;
    int Update() override;
    int GetFade() override;
    // Every channel with its own taps; returns n.
    int Process(float** io, int n) override;
    int Process(float** in, float** out, int n) override;
    // Channel 0's taps; returns n.
    int Process(float* io, int n) override;
    int Process(float* in, float* out, int n) override;
    // Sets format and frame length and sizes the 0.05 s delay line; -1 when it refuses.
    virtual int SetFormat(WAVEFORMATEXTENSIBLE* f, int frameLen);

    // Sets the tap count and channel 0's coefficients; returns 0.
    int SetCoef(int taps, float* coef);
    // One coefficient array per channel of the format; returns 0.
    int SetCoef(int taps, float** coef);
    void SetPosBuffer(int* pos);   // channel 0's tap positions (samples)
    void SetPosBuffer(int** pos);  // one array per channel

    int GetTapCount() const { return m_nTaps; }

private:
    void Resize(int taps);
    // Reads every channel of the delay line `delay` samples back into the scratch frames
    // (zeros when the delay lies beyond the line).
    void ReadDelayed(int m, int delay);

    std::vector<int> m_Pos;       // channel c's taps at c x m_nTaps
    std::vector<float> m_Coef;    // same layout
    int m_nTaps;
    int m_nChannels;              // channels of the format
    int m_nFrame;                 // frame length, samples
    std::vector<float> m_Scratch; // one frame per channel
    float* m_pScratch[kMaxUnitChannels];
    std::unique_ptr<CDelayBuffer> m_pDelay;
};
