// The SDK's sample-rate converter: the engine's converter fixed at two work channels (left and
// right; a mono input uses the left), with a byte-stream interface for 16-bit PCM that the
// SDK's WAV reader and MP3 decoder use. Input and output have the same channel count (1 or 2).
// Not thread-safe: one converter per stream. A caller that changes rates makes a new converter.
#pragma once

#include <stdint.h>

#include "ZqSrcFamily.h"

namespace zqktv {

const int kSrcOk = 0;
const int kSrcBadSetup = 0x10000000;

// Shortest set-up block: the ring pointer and the first 16 bytes of the input WaveFormat.
const unsigned long kSrcShortSetupBytes = sizeof(SrcOutputRing*) + 16;

class CSrc {
public:
    CSrc();
    ~CSrc();
    CSrc(const CSrc&) = delete;
    CSrc& operator=(const CSrc&) = delete;

    // Block interface, as the engine's converter (0 configured or already configured;
    // 0x10000000 short block, channels other than 1 or 2, or a refused stage).
    int Set(const void* setup, unsigned long length);
    int Reset();
    int Process(const void* input, long frames);  // 0, or -1 when not configured
    int HardCopy(const void* input, long frames);
    int ConvertBitDepth(const void* input, long frames);
    void SplitChannels(const void* input, long frames);
    void CombineChannels(long frames);
    int Init(bool firstUp, bool secondUp, long capacity);
    int Init(bool up, long capacity);
    int Init(unsigned long inputRate, unsigned long outputRate, long capacity);

    // Byte-stream interface for 16-bit PCM. Set makes the converter's own ring, sized for one
    // 100-frame chunk at the ratio; returns the block Set's result (0 when ready; a configured
    // converter keeps its rates).
    int Set(long inputRate, long outputRate, short channels);
    // Converts one chunk; `result` becomes a malloc'ed array of the output bytes (null when
    // none). Returns the byte count.
    int InnerReSample(unsigned char* chunk, long byteCount, unsigned char*& result);
    // Converts any number of bytes in whole 100-frame chunks, keeping the tail for the next
    // call; `result` is malloc'ed (null when empty) and freed by the caller with free.
    int ReSample(unsigned char* data, long byteCount, unsigned char*& result);

    bool IsConfigured() const { return m_pWork[0] != nullptr; }
    long InputCapacity() const { return m_nInCap; }
    const CSrcCommon* FirstStage() const { return m_pStage1; }
    const CSrcCommon* SecondStage() const { return m_pStage2; }
    int RingBytes() const { return m_pOwnRing ? m_pOwnRing->nSize : 0; }

private:
    void CopyStageInputs();
    void Release();

    SrcOutputRing* m_pRing;   // caller's ring (or m_pOwnRing)
    CSrcCommon* m_pStage1;    // owned
    CSrcCommon* m_pStage2;    // owned; null on one-stage routes
    WaveFormat m_inFormat;    // first 16 bytes from the set-up block; cbSize 0
    float* m_pStageIn[2];     // first stage's left and right inputs
    float* m_pWork[3];        // last stage's left and right outputs, W floats each; [2] null
    long m_nInCap;            // first stage's input capacity, frames
    float* m_pWorkBuf;        // owned allocation behind m_pWork
    long m_nWorkFrames;       // W

    // Byte-stream state.
    float m_fRatio;             // output rate / input rate
    int m_nChunkBytes;          // channels x 200 (100 frames)
    unsigned char* m_pRemain;   // tail shorter than a chunk, kept for the next call
    int m_nRemain;              // bytes in m_pRemain
    short m_nStreamChannels;
    SrcOutputRing* m_pOwnRing;  // owned ring of the byte-stream interface
};

}  // namespace zqktv
