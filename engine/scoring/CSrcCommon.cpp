/*
 * Holds the buffers and stream position that let a stage filter block by block. Each channel has
 * one allocation with new input right behind its history, so a filter reads back across a block
 * edge without a special case. Set-up calls SetOutputs before Allocate, because the channel count
 * found there decides how many buffers are made. Every filter loop finishes with EndBlock, which
 * turns the newest samples into the next block's history.
 */
#include "CSrcCommon.h"

#include "SrcFilterTables.h"

#include <new>
#include <string.h>

SRC_FAMILY_NAMESPACE_BEGIN

CSrcCommon::CSrcCommon()
    : m_pIn{nullptr, nullptr, nullptr},
      m_pBuf{nullptr, nullptr, nullptr},
      m_pOut{nullptr, nullptr, nullptr},
      m_pOutEnd(nullptr),
      m_nInCap(0),
      m_nOutCap(0),
      m_nPos(0),
      m_nBlock(0),
      m_nChannels(1),
      m_bUp(false),
      m_nHistory(0) {}

CSrcCommon::~CSrcCommon() { FreeBuffers(); }

bool CSrcCommon::Set(bool, long, float**) { return false; }

bool CSrcCommon::Set(long, long, long, float**) { return false; }

void CSrcCommon::SetOutputs(long outputCapacity, float** outputs) {
    // Build the shared tables here, so that the first Process does no design work.
    GetSrcFilterTables();
    FreeBuffers();
    for (int c = 0; c < 3; ++c) m_pOut[c] = outputs ? outputs[c] : nullptr;
    m_nOutCap = outputCapacity > 0 ? outputCapacity : 0;
    m_pOutEnd = m_pOut[0] ? m_pOut[0] + m_nOutCap : nullptr;
    // The highest output present sets the count, so outputs must fill the slots from 0 without
    // gaps.
    m_nChannels = m_pOut[2] ? 3 : (m_pOut[1] ? 2 : 1);
}

void CSrcCommon::Allocate(long history, long inputCapacity) {
    m_nHistory = history;
    // A converter feeds longer blocks in pieces, so the capacity needs no more than this; it
    // also keeps the any-ratio stage's 16-bit position in range.
    m_nInCap = inputCapacity < 0 ? 0 : (inputCapacity > kMaxInputCapacity ? kMaxInputCapacity : inputCapacity);
    for (int c = 0; c < m_nChannels; ++c) {
        m_pBuf[c] = new float[m_nHistory + m_nInCap]();
        m_pIn[c] = m_pBuf[c] + m_nHistory;
    }
}

void CSrcCommon::FreeBuffers() {
    for (int c = 0; c < 3; ++c) {
        delete[] m_pBuf[c];
        m_pBuf[c] = nullptr;
        m_pIn[c] = nullptr;
    }
    m_nInCap = 0;
}

void CSrcCommon::ResetBuffers() {
    for (int c = 0; c < m_nChannels; ++c)
        if (m_pBuf[c]) memset(m_pBuf[c], 0, sizeof(float) * (m_nHistory + m_nInCap));
    m_nPos = 0;
    m_nBlock = 0;
}

long CSrcCommon::ClampBlock(long frames) const {
    if (frames < 0) return 0;
    return frames > m_nInCap ? m_nInCap : frames;
}

void CSrcCommon::EndBlock(long n, long lowestPos) {
    // Source and destination overlap when n is below m_nHistory, hence memmove.
    for (int c = 0; c < m_nChannels; ++c) {
        // history + block is m_nHistory + n samples; its last m_nHistory start at offset n.
        if (n > 0) memmove(m_pBuf[c], m_pBuf[c] + n, sizeof(float) * m_nHistory);
    }
    // A decimator may stop past the block: position 101 after 100 frames becomes 1.
    m_nPos -= n;
    if (m_nPos < lowestPos) m_nPos = lowestPos;
}

long CSrcCommon::Interpolate(long n, int L, const float* F, int K, float gain) {
    long written = 0;
    while (m_nPos < n && written + L <= m_nOutCap) {
        for (int c = 0; c < m_nChannels; ++c) {
            const float* x = m_pIn[c] + m_nPos;
            float* y = m_pOut[c] + written;
            for (int q = 0; q < L; ++q) {
                float acc = 0.0f;
                // Phases are interleaved in F: with L = 2, output q = 1 uses F[1], F[3], F[5] and
                // so on.
                for (int k = 0; k < K; ++k) acc += F[L * k + q] * x[-k];
                y[q] = gain * acc;
            }
        }
        ++m_nPos;
        written += L;
    }
    // With K = 33 and 66 samples of history the limit is -34, where the last tap reads the
    // buffer's first float.
    EndBlock(n, (K - 1) - m_nHistory);
    return written;
}

SRC_FAMILY_NAMESPACE_END
