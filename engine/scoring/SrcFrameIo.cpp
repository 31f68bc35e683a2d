/*
 * Turns interleaved PCM or float bytes into separate float channels in 16-bit scale, and float
 * channels back into bytes in a wrapping output ring. SrcSplitFrames feeds a converter's first
 * stage, SrcRunStages drives one or two stages, and SrcCombineFrames packs what the last one
 * wrote. SrcChangeBitDepth goes from bytes to bytes without any stage. Both writers build one
 * sample or frame in a small local buffer and hand it to SrcRingWrite, which alone moves the write
 * position.
 */
#include "SrcFrameIo.h"

#include <string.h>

#include "SvSampleRate.h"

SRC_FAMILY_NAMESPACE_BEGIN

namespace {

// Low byte first; bits 24 to 31 are dropped, so v must already lie in the 24-bit range.
void Put24(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace

void SrcRingWrite(SrcOutputRing& ring, const uint8_t* bytes, long count) {
    const long size = ring.nSize;
    long pos = ring.nWritePos;
    // The second remainder is for negative positions, since % keeps the sign: with size 100, -30
    // becomes 70 and 250 becomes 50. The size must not be 0.
    if (pos < 0 || pos >= size) pos = ((pos % size) + size) % size;
    while (count > 0) {
        // With size 100, position 90 and 25 bytes, 10 go to the end and 15 to the start, leaving
        // position 15.
        const long chunk = count < size - pos ? count : size - pos;
        memcpy(ring.pData + pos, bytes, static_cast<size_t>(chunk));
        bytes += chunk;
        count -= chunk;
        pos += chunk;
        if (pos >= size) pos = 0;
    }
    ring.nWritePos = static_cast<int32_t>(pos);
}

void SrcChangeBitDepth(SrcOutputRing& ring, const uint8_t* in, long samples, int inBits, int outBits) {
    for (long i = 0; i < samples; ++i) {
        uint8_t out[4];
        if (inBits == 16) {
            int16_t v;
            memcpy(&v, in + 2 * i, 2);
            if (outBits == 32) {
                // Shifted as unsigned because a left shift of a negative int was undefined before
                // C++20; -1 becomes -65536.
                const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << 16);
                memcpy(out, &w, 4);
            } else {
                Put24(out, static_cast<int32_t>(v) * 256);
            }
        } else {
            int32_t v;
            memcpy(&v, in + 4 * i, 4);
            if (outBits == 16) {
                // Drops the low 16 bits without rounding, so 65535 becomes 0.
                const int16_t w = static_cast<int16_t>(v >> 16);
                memcpy(out, &w, 2);
            } else {
                Put24(out, v >> 8);
            }
        }
        SrcRingWrite(ring, out, outBits / 8);
    }
}

void SrcSplitFrames(const uint8_t* in, long frames, long capacity, int channels, int bits, bool isFloat,
                    float* const* channelsOut) {
    const int inBytes = isFloat ? 4 : bits / 8;
    const long frameBytes = static_cast<long>(channels) * inBytes;
    if (frames > capacity) {
        in += (frames - capacity) * frameBytes;  // only the newest capacity frames fit
        frames = capacity;
    }
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const uint8_t* s = in + i * frameBytes + c * inBytes;
            float v = 0.0f;  // an unsupported depth converts to silence
            if (isFloat) {
                memcpy(&v, s, 4);
            } else if (bits == 32) {
                int32_t x;
                memcpy(&x, s, 4);
                v = static_cast<float>(x) * (1.0f / 65536.0f);
            } else if (bits == 16) {
                int16_t x;
                memcpy(&x, s, 2);
                v = static_cast<float>(x);
            }
            channelsOut[c][i] = v;
        }
    }
}

void SrcCombineFrames(SrcOutputRing& ring, const float* const* channelsIn, long frames, int channels, bool isFloat) {
    const int bits = ring.format.wBitsPerSample;
    if (!isFloat && bits != 16 && bits != 24 && bits != 32) return;  // other depths write nothing
    const int outBytes = isFloat ? 4 : bits / 8;
    for (long i = 0; i < frames; ++i) {
        uint8_t frame[12];  // up to three channels of four bytes
        for (int c = 0; c < channels; ++c) {
            const float x = channelsIn[c][i];
            uint8_t* p = frame + c * outBytes;
            if (isFloat) {
                memcpy(p, &x, 4);
            } else if (bits == 32) {
                const int32_t v = ClipToInt32(x);
                memcpy(p, &v, 4);
            } else if (bits == 24) {
                Put24(p, ClipToInt24(x));
            } else {
                const int16_t v = ClipToInt16(x);
                memcpy(p, &v, 2);
            }
        }
        SrcRingWrite(ring, frame, channels * outBytes);
    }
}

long SrcRunStages(CSrcCommon& first, CSrcCommon* second, long frames) {
    long out = first.Process(frames);
    // Only the frame count is passed on: the first stage must already write into the second's
    // inputs, as SetSrcStageChain arranges.
    if (second) out = second->Process(out);
    return out;
}

SRC_FAMILY_NAMESPACE_END
