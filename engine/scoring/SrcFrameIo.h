// Frame plumbing shared by the engine's converter and the SDK's two-channel one: interleaved
// bytes into the first stage's float channels (16-bit scale), the last stage's channels back
// into the output ring, bit-depth changes and the ring writes themselves.
// Units: frames are interleaved samples of every channel; byte counts and ring positions in
// bytes. Not thread-safe: the ring and the stages belong to the calling converter.
// Nothing here allocates, so a converter's Process stays allocation-free.
#pragma once

#include <stdint.h>

#include "CSrcCommon.h"
#include "SrcRecords.h"

SRC_FAMILY_NAMESPACE_BEGIN

// Appends `count` bytes at the ring's write position, wrapping at its end; a write position
// outside the ring is first folded into it.
void SrcRingWrite(SrcOutputRing& ring, const uint8_t* bytes, long count);

// Rewrites `samples` integer PCM samples of `inBits` (16 or 32) as `outBits` (16, 24 or 32)
// into the ring; the caller has checked that the pair is one it supports.
void SrcChangeBitDepth(SrcOutputRing& ring, const uint8_t* in, long samples, int inBits, int outBits);

// Splits `frames` interleaved frames of `channels` samples into `channelsOut`: 32-bit float as
// it is, 32-bit PCM scaled by 1/65536, 16-bit PCM as it is, any other depth as silence. Of more
// than `capacity` frames only the newest `capacity` fit.
void SrcSplitFrames(const uint8_t* in, long frames, long capacity, int channels, int bits, bool isFloat,
                    float* const* channelsOut);

// Interleaves `frames` frames of `channels` float channels into the ring: as float when
// `isFloat`, else as the ring's 16, 24 or 32-bit PCM, clipped; any other depth writes nothing.
void SrcCombineFrames(SrcOutputRing& ring, const float* const* channelsIn, long frames, int channels, bool isFloat);

// Runs `frames` frames through the first stage and, on two-stage routes, the second; returns
// the frames the last stage wrote.
long SrcRunStages(CSrcCommon& first, CSrcCommon* second, long frames);

// Converts a block of `frames` interleaved input frames of `frameBytes` bytes: split(in, n)
// fills the first stage's inputs and combine(n) writes the last stage's n output frames. A block
// longer than `capacity` goes through in capacity-sized pieces, so no frame is lost; a null
// input runs the stages once on what their inputs hold.
template <class Split, class Combine>
void SrcConvertBlock(CSrcCommon& first, CSrcCommon* second, long capacity, const uint8_t* in, long frames,
                     long frameBytes, Split split, Combine combine) {
    if (!in) {
        combine(SrcRunStages(first, second, frames < capacity ? frames : capacity));
        return;
    }
    while (frames > 0 && capacity > 0) {
        const long n = frames < capacity ? frames : capacity;
        split(in, n);
        combine(SrcRunStages(first, second, n));
        in += n * frameBytes;
        frames -= n;
    }
}

SRC_FAMILY_NAMESPACE_END
