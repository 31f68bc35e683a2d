// Base of the resampling stages that CSrc chains. A stage converts blocks of 1 to 3 float
// channels (16-bit scale) and keeps each channel's input history between blocks, so a stream
// can be cut into blocks of any length. The caller writes each block straight into the
// stage's input buffers (m_pIn) and then calls Process; the output buffers are the caller's.
// Not thread-safe: a stage belongs to the thread of its converter.
#pragma once

#include "SrcNamespace.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrcCommon {
public:
    static const long kMaxInputCapacity = 16384;  // frames per channel

    CSrcCommon();
    virtual ~CSrcCommon();

    // Fixed-ratio and fractional stages: direction (true = interpolate), output capacity in
    // frames per channel and the caller's output buffers (1 to 3; unused ones null).
    virtual bool Set(bool up, long outputCapacity, float** outputs);
    // Any-ratio stage: both rates in Hz.
    virtual bool Set(long inputRate, long outputRate, long outputCapacity, float** outputs);
    // Converts the `frames` frames the caller wrote to m_pIn (at most m_nInCap; a longer block
    // is cut to the capacity); returns the frames written to each output.
    virtual long Process(long frames) = 0;
    // Starts a new stream: histories zeroed, position and phase zero.
    virtual void Reset() = 0;

    float* m_pIn[3];     // where the caller writes a block, just behind each channel's history
    float* m_pBuf[3];    // owned channel buffers: history, then the input capacity
    float* m_pOut[3];    // the caller's output buffers
    float* m_pOutEnd;    // m_pOut[0] + output capacity
    long m_nInCap;       // input capacity, frames per channel
    long m_nOutCap;      // output capacity, frames per channel
    long m_nPos;         // input index of the next output, relative to the block; < 0 in history
    long m_nBlock;       // frames of the current Process call
    int m_nChannels;     // 1 to 3
    bool m_bUp;          // true = interpolate, false = decimate

protected:
    // Stores the outputs and counts the channels; frees an earlier set-up.
    void SetOutputs(long outputCapacity, float** outputs);
    // Allocates every channel's buffer of `history` + capacity floats, zeroed.
    void Allocate(long history, long inputCapacity);
    void FreeBuffers();
    // Zeroes histories and inputs, position and block length.
    void ResetBuffers();
    // Ends a block of n frames: keeps the last `history` samples of history + block and moves
    // the position back by n. `lowestPos` is the smallest position whose filter still reads
    // inside the history; a block cut short by a full output would otherwise leave the next
    // block reading before its buffer.
    void EndBlock(long n, long lowestPos);
    long ClampBlock(long frames) const;

    // Polyphase interpolation by L of the current block: output L*j + q of each channel is
    // gain * sum_k F[L*k + q] * x[p - k]; a group of L outputs is made only when it fits.
    long Interpolate(long n, int L, const float* F, int K, float gain);

    // Decimation by L: filter(x) at every L-th input, where x points at input p.
    template <class Filter>
    long Decimate(long n, int L, long reach, Filter filter) {
        long written = 0;
        while (m_nPos < n && written < m_nOutCap) {
            for (int c = 0; c < m_nChannels; ++c) m_pOut[c][written] = filter(m_pIn[c] + m_nPos);
            m_nPos += L;
            ++written;
        }
        EndBlock(n, reach - m_nHistory);
        return written;
    }

    long m_nHistory;  // history samples in front of each channel's input
};

SRC_FAMILY_NAMESPACE_END
