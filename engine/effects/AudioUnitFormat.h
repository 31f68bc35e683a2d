// The two types every effect unit takes: the audio format record and the play state.
#pragma once

#include <stdint.h>

#include "SrcRecords.h"  // kWaveFormatPcm, kWaveFormatFloat

// Audio format of an effect unit, laid out like the Windows record of the same name
// (40 bytes, naturally aligned). The units read only nChannels and nSamplesPerSec.
struct WAVEFORMATEXTENSIBLE {
    uint16_t wFormatTag;          // 1 integer PCM, 3 IEEE float
    uint16_t nChannels;           // channel count
    uint32_t nSamplesPerSec;      // frames per second
    uint32_t nAvgBytesPerSec;     // nSamplesPerSec x nBlockAlign
    uint16_t nBlockAlign;         // bytes per frame
    uint16_t wBitsPerSample;      // sample width
    uint16_t cbSize;              // size of the extension below
    uint16_t wValidBitsPerSample; // valid bits, or samples per block
    uint32_t dwChannelMask;       // speaker positions
    uint8_t SubFormat[16];        // sub-format identifier
};
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");

// The format of `channels` interleaved 32-bit samples at `rate`, all other fields 0; the effect
// units process floats whatever the tag says.
inline WAVEFORMATEXTENSIBLE MakeFormat32(uint16_t formatTag, int channels, int rate) {
    WAVEFORMATEXTENSIBLE f{};
    f.wFormatTag = formatTag;
    f.nChannels = (uint16_t)channels;
    f.nSamplesPerSec = (uint32_t)rate;
    f.nBlockAlign = (uint16_t)(4 * channels);
    f.nAvgBytesPerSec = 4u * (uint32_t)channels * (uint32_t)rate;
    f.wBitsPerSample = 32;
    return f;
}

// Play state of a unit. The framework only stores and returns it.
enum tPlayStatus : int32_t {
    kPlayStatusInitial = 2, // the state of a new unit
};
static_assert(sizeof(tPlayStatus) == 4, "tPlayStatus is a 32-bit enumeration");

// The most channels a unit can address: its per-channel buffers and states hold eight.
enum : int { kMaxUnitChannels = 8 };
