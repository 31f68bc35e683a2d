// Converts blocks of interleaved audio (1 to 3 channels) from one sample rate, sample format and
// bit depth to another: splits the block into float channels (16-bit scale), runs one or two
// ratio stages and interleaves their output into the caller's ring in the output format.
// Equal rates skip the stages (copy or bit-depth change only).
// Not thread-safe: one converter per stream; the ring is the caller's between calls.
// Process allocates nothing; Set allocates the work buffer and the stages once.
#pragma once

#include <stdint.h>

#include "CSrcCommon.h"
#include "SrcRecords.h"

// Result codes of Set.
const int kSrcOk = 0;
const int kSrcBadSetup = 0x10000000;                           // short block, channels, refused stage
const int kSrcFloatMismatch = static_cast<int>(0xC000000Du);   // one side float, the other not

class CSrc {
public:
    CSrc();
    ~CSrc();
    CSrc(const CSrc&) = delete;
    CSrc& operator=(const CSrc&) = delete;

    // Configures from a SrcSetup of `length` bytes (at least kSrcSetupBytes); a configured
    // converter returns 0 and keeps its configuration.
    int Set(const void* setup, unsigned long length);
    // Starts a new stream in both stages; the ring's write position stays the caller's.
    int Reset();
    // Converts `frames` interleaved input frames and appends them to the ring. A null input
    // runs the stages on what their inputs hold. Returns 0, or -1 when not configured.
    int Process(const void* input, long frames);

    // The steps of Process.
    int HardCopy(const void* input, long frames);         // returns the new write position
    int ConvertBitDepth(const void* input, long frames);  // returns the new write position
    void SplitChannels(const void* input, long frames);
    void CombineChannels(long frames);

    // Re-configure existing stages (two stages; one stage; one any-ratio stage). Nonzero on
    // success, 0 when a stage is missing or refused.
    int Init(bool firstUp, bool secondUp, long capacity);
    int Init(bool up, long capacity);
    int Init(unsigned long inputRate, unsigned long outputRate, long capacity);

    bool IsConfigured() const { return m_pWork[0] != nullptr; }
    long InputCapacity() const { return m_nInCap; }
    const CSrcCommon* FirstStage() const { return m_pStage1; }
    const CSrcCommon* SecondStage() const { return m_pStage2; }

private:
    void CopyStageInputs();
    void Release();

    SrcOutputRing* m_pRing;   // caller's ring
    CSrcCommon* m_pStage1;    // owned
    CSrcCommon* m_pStage2;    // owned; null on one-stage routes
    WaveFormat m_inFormat;    // input format from the set-up block
    float* m_pStageIn[3];     // first stage's input channels (split target)
    float* m_pWork[3];        // last stage's output channels, W floats each; [0] marks configured
    long m_nInCap;            // first stage's input capacity, frames
    int m_nChannels;          // 1 to 3
    float* m_pWorkBuf;        // owned allocation behind m_pWork
    long m_nWorkFrames;       // W: frames per work channel (what one ring channel holds)
};
