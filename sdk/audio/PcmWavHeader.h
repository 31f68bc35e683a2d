// The canonical 44-byte header of a 16-bit PCM WAV file, shared by the SDK's WAV writers
// (recordings, the offline mixer, the MP3 decoder's WAV output).
#pragma once

#include <stdint.h>
#include <string.h>

namespace zqktv {

enum : int { kPcmWavHeaderBytes = 44 };

// Fills h with the header of a file holding dataBytes sample bytes at rate and channels.
inline void MakePcmWavHeader(uint8_t h[kPcmWavHeaderBytes], uint32_t rate, uint32_t channels, uint32_t dataBytes) {
    auto put = [](uint8_t* p, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    memcpy(h, "RIFF", 4);
    put(h + 4, dataBytes + kPcmWavHeaderBytes - 8, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put(h + 16, 16, 4);
    put(h + 20, 1, 2);
    put(h + 22, channels, 2);
    put(h + 24, rate, 4);
    put(h + 28, rate * channels * 2u, 4);
    put(h + 32, channels * 2u, 2);
    put(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    put(h + 40, dataBytes, 4);
}

}  // namespace zqktv
