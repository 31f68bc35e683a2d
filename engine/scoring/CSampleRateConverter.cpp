/*
 * Converts a buffer of interleaved PCM of any length by cutting it into steps of at most 128
 * frames. Init builds both formats and the output ring and hands them to the inner converter;
 * until it has succeeded, Process refuses to work. For each step Process rewinds the ring, lets
 * the converter fill it and appends the ring's bytes to the caller's output.
 */
#include "CSampleRateConverter.h"

#include <new>
#include <string.h>

namespace {

const int kStepFrames = 128;

WaveFormat MakeFormat(int channels, int rate, bool pcm16) {
    WaveFormat f{};
    f.wFormatTag = pcm16 ? kWaveFormatPcm : kWaveFormatFloat;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.wBitsPerSample = pcm16 ? 16 : 32;
    // The byte rate is built from this value, so it has to be set first: stereo 16-bit gives 2 *
    // 16 / 8 = 4 bytes, hence 192000 bytes per second at 48000 Hz.
    f.nBlockAlign = static_cast<uint16_t>(channels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}

}  // namespace

CSampleRateConverter::CSampleRateConverter() : m_setup{}, m_bInit(false) {}

CSampleRateConverter::~CSampleRateConverter() { FreeRing(); }

void CSampleRateConverter::FreeRing() {
    if (m_setup.pRing) {
        delete[] m_setup.pRing->pData;
        delete m_setup.pRing;
        m_setup.pRing = nullptr;
    }
}

int CSampleRateConverter::Init(int channels, int inputRate, int outputRate, bool pcm16) {
    if (m_bInit) return 1;
    if (channels < 1 || channels > 3 || inputRate <= 0 || outputRate <= 0) return 2;
    m_setup.format = MakeFormat(channels, inputRate, pcm16);
    FreeRing();
    SrcOutputRing* ring = new (std::nothrow) SrcOutputRing{};
    if (!ring) return 2;
    m_setup.pRing = ring;
    ring->format = MakeFormat(channels, outputRate, pcm16);
    // Room for one 128-frame step's output plus 10 frames.
    const int frames = static_cast<int>(static_cast<float>(outputRate) * kStepFrames / inputRate + 10.0f);
    // For 16000 to 48000 Hz, frames is 48000 * 128 / 16000 + 10 = 394, so 16-bit mono needs 788
    // bytes.
    ring->nSize = ring->format.nBlockAlign * frames;
    ring->pData = new (std::nothrow) uint8_t[ring->nSize];
    ring->nWritePos = 0;
    if (!ring->pData || m_src.Set(&m_setup, sizeof(m_setup)) != kSrcOk) {
        FreeRing();
        return 2;
    }
    m_bInit = true;
    return 0;
}

int CSampleRateConverter::Process(void* input, void* output, int frames, int* outputFrames) {
    if (outputFrames) *outputFrames = 0;
    if (!m_bInit || (frames > 0 && (!input || !output))) return 1;
    SrcOutputRing* ring = m_setup.pRing;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    long total = 0;
    while (frames > 0) {
        const int step = frames < kStepFrames ? frames : kStepFrames;
        // Rewinding puts each step's output at the start of pData, where the copy below reads it;
        // 300 input frames go through as 128, 128 and 44.
        ring->nWritePos = 0;
        m_src.Process(in, step);
        memcpy(out, ring->pData, static_cast<size_t>(ring->nWritePos));
        total += ring->nWritePos;
        out += ring->nWritePos;
        in += static_cast<long>(step) * m_setup.format.nBlockAlign;
        frames -= step;
    }
    if (outputFrames) *outputFrames = static_cast<int>(total / ring->format.nBlockAlign);
    return 0;
}

void CSampleRateConverter::Release() { delete this; }

// When the formats are refused the object still reaches *result with code 2, so the caller has to
// Release it; after a failed allocation *result is null.
int SvCreateSampleRateConverter(ISampleRateConverter** result, int channels, int inputRate, int outputRate,
                                bool pcm16) {
    if (!result) return 2;
    CSampleRateConverter* c = new (std::nothrow) CSampleRateConverter();
    *result = c;
    if (!c) return 2;
    return c->Init(channels, inputRate, outputRate, pcm16);
}
