// The exported converter object: 16-bit or float interleaved PCM between two rates, through a
// CSrc whose ring holds one 128-frame step's output, so any input length is served without
// allocation. Not thread-safe: one caller at a time. Created by SvCreateSampleRateConverter
// and ended by Release.
#pragma once

#include "CSrc.h"
#include "SvSampleRate.h"

class CSampleRateConverter final : public ISampleRateConverter {
public:
    CSampleRateConverter();
    ~CSampleRateConverter();
    CSampleRateConverter(const CSampleRateConverter&) = delete;
    CSampleRateConverter& operator=(const CSampleRateConverter&) = delete;

    // 0 initialised, 1 already initialised, 2 the formats were refused.
    int Init(int channels, int inputRate, int outputRate, bool pcm16);
    // 0 done; 1 not initialised (or a null buffer with frames to convert).
    int Process(void* input, void* output, int frames, int* outputFrames) override;
    void Release() override;

private:
    void FreeRing();

    CSrc m_src;
    SrcSetup m_setup;  // points at the owned ring; the input format
    bool m_bInit;
};
