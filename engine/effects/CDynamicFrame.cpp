/*
 * Turns blocks of any length into calls of the derived unit's per-frame Process. Blocks that
 * divide evenly are processed in place; otherwise input collects in m_pInFrame, a full frame is
 * processed into m_pOutFrame, and output is handed out from there. Between calls in buffered mode
 * m_nInFill + m_nOutPending equals F - 1, the constant delay. A derived unit needs both frame
 * forms: direct mode calls the one-array form, buffered mode the two-array form.
 */
#include "CDynamicFrame.h"

#include <string.h>

CDynamicFrame::CDynamicFrame() : m_nDynFrameLen(1), m_nOutPending(0), m_nInFill(0), m_bBuffered(0), m_nAllocLen(0) {
    for (int i = 0; i < kMaxUnitChannels; ++i) {
        m_pInFrame[i] = nullptr;
        m_pOutFrame[i] = nullptr;
    }
}

CDynamicFrame::~CDynamicFrame() {
    for (int i = 0; i < kMaxUnitChannels; ++i) {
        delete[] m_pInFrame[i];
        delete[] m_pOutFrame[i];
    }
}

int CDynamicFrame::SetFrameLen(int len) {
    CAudUnitBase2::SetFrameLen(len);
    m_nDynFrameLen = len;
    return len;
}

int CDynamicFrame::SetFormat(WAVEFORMATEXTENSIBLE* f) {
    // Cleared before the format is checked, so a refused format also ends buffered mode; samples
    // still held in the frames are lost.
    m_bBuffered = 0;
    return CAudUnitBase2::SetFormat(f);
}

int CDynamicFrame::Update() { return 0; }

int CDynamicFrame::Process(float** io, int n) { return Process(io, io, n); }

void CDynamicFrame::EnterBufferedMode() {
    const int F = m_nDynFrameLen;
    if (F <= 0) return; // Process never asks for it then
    if (m_nAllocLen != F) {
        // A new frame length since the last switch: the old buffers are too short or too long.
        for (int i = 0; i < kMaxUnitChannels; ++i) {
            delete[] m_pInFrame[i];
            delete[] m_pOutFrame[i];
            m_pInFrame[i] = nullptr;
            m_pOutFrame[i] = nullptr;
        }
        m_nAllocLen = F;
    }
    // Buffers for all eight channels are made, so a later format with more channels needs no
    // allocation at the same frame length.
    for (int i = 0; i < kMaxUnitChannels; ++i) {
        if (!m_pInFrame[i]) m_pInFrame[i] = new float[F];
        if (!m_pOutFrame[i]) m_pOutFrame[i] = new float[F];
        memset(m_pInFrame[i], 0, sizeof(float) * (size_t)F);
        memset(m_pOutFrame[i], 0, sizeof(float) * (size_t)F);
    }
    // These zeros cover the outputs due before the first full frame. With F = 4, a block of 3
    // returns 3 zeros and holds 3 inputs; a following block of 2 completes the frame, returns its
    // first 2 results and leaves 1 input and 2 outputs, again 3 in all.
    m_nOutPending = F - 1;
    m_nInFill = 0;
    m_bBuffered = 1;
}

int CDynamicFrame::Process(float** in, float** out, int n) {
    const int F = m_nDynFrameLen;
    if (n <= 0 || F <= 0) return n;
    const int inCh = GetInFormat()->nChannels;
    const int outCh = GetFormat()->nChannels;

    if (!m_bBuffered && n % F == 0) {
        float* frame[kMaxUnitChannels];
        for (int pos = 0; pos < n; pos += F) {
            for (int c = 0; c < inCh; ++c) frame[c] = in[c] + pos;
            Process(frame);
            for (int c = 0; c < outCh; ++c) {
                if (c < inCh) {
                    // The frame was processed inside the input buffer, so the input is overwritten
                    // even when a separate output gets the copy.
                    if (out[c] != in[c]) memcpy(out[c] + pos, in[c] + pos, sizeof(float) * (size_t)F);
                } else {
                    // Direct mode has no buffer for an output channel beyond the inputs.
                    memset(out[c] + pos, 0, sizeof(float) * (size_t)F);
                }
            }
        }
        return n;
    }

    // A frame length changed while buffered would not fit the frame buffers: switch afresh.
    if (!m_bBuffered || m_nAllocLen != F) EnterBufferedMode();

    int t = 0; // input frames consumed
    int s = 0; // output frames delivered
    while (t < n || s < n) {
        int m = n - t;
        if (m > F - m_nInFill) m = F - m_nInFill;
        if (m > 0) {
            // Input is copied away before output is written over the same range, so in and out may
            // be the same buffers.
            for (int c = 0; c < inCh; ++c) memcpy(m_pInFrame[c] + m_nInFill, in[c] + t, sizeof(float) * (size_t)m);
            m_nInFill += m;
            t += m;
        }
        int m2 = n - s;
        if (m2 > m_nOutPending) m2 = m_nOutPending;
        if (m2 > 0) {
            m_nOutPending -= m2;
            for (int c = 0; c < outCh; ++c) {
                memcpy(out[c] + s, m_pOutFrame[c], sizeof(float) * (size_t)m2);
                memmove(m_pOutFrame[c], m_pOutFrame[c] + m2, sizeof(float) * (size_t)m_nOutPending);
            }
            s += m2;
        }
        if (m_nInFill == F) {
            // m_nOutPending is 0 by now, so the new frame overwrites nothing undelivered.
            Process(m_pInFrame, m_pOutFrame);
            m_nOutPending = F;
            m_nInFill = 0;
        }
    }
    return n;
}

int CDynamicFrame::Process(float*, int) { return 0; }
int CDynamicFrame::Process(float*, float*, int) { return 0; }
int CDynamicFrame::Process(float**) { return 0; }
int CDynamicFrame::Process(float**, float**) { return 0; }
int CDynamicFrame::Process(float*) { return 0; }
int CDynamicFrame::Process(float*, float*) { return 0; }
int CDynamicFrame::Process(int**) { return 0; }
int CDynamicFrame::Process(int**, int**) { return 0; }
