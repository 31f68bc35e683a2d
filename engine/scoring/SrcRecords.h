// Records of the sample-rate converter: the input format and the caller's output ring.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "SrcNamespace.h"

SRC_FAMILY_NAMESPACE_BEGIN

// The layout of a WAV file's format chunk with its extra-size field: 18 bytes, little-endian.
#pragma pack(push, 1)
struct WaveFormat {
    uint16_t wFormatTag;       // 1 integer PCM, 3 IEEE float
    uint16_t nChannels;
    uint32_t nSamplesPerSec;   // Hz
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;      // bytes per frame
    uint16_t wBitsPerSample;
    uint16_t cbSize;           // extra size, 0
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18, "WaveFormat is the 18-byte format chunk");

enum : uint16_t {
    kWaveFormatPcm = 1,
    kWaveFormatFloat = 3,
};

// 16-bit integer PCM with `channels` channels at `rate` Hz.
inline WaveFormat Pcm16Format(int channels, long rate) {
    WaveFormat f{};
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<uint16_t>(channels * 2);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

// The output ring: built and owned by the caller, read and updated by the converter. It has no
// read position: a caller takes the bytes between the write position before and after a call.
struct SrcOutputRing {
    uint8_t* pData;      // the ring's bytes (caller-owned)
    int32_t nSize;       // bytes; a whole number of output frames
    int32_t nWritePos;   // byte offset of the next output byte
    WaveFormat format;   // output format: tag, rate and bits are read; channels follow the input
};
// The scoring session and the echo canceller call the ring their output buffer.
typedef SrcOutputRing SrcOutBuffer;

// The set-up block handed to CSrc::Set with its length.
struct SrcSetup {
    SrcOutputRing* pRing;
    WaveFormat format;   // input format
    uint8_t reserved[2];
};

// Shortest set-up block CSrc::Set accepts: every member up to the unused bytes.
const size_t kSrcSetupBytes = offsetof(SrcSetup, reserved) + 2;

SRC_FAMILY_NAMESPACE_END
