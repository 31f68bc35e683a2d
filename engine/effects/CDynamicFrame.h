// An effect unit that accepts buffers of any length and feeds its derived unit fixed frames of
// its frame length F.
// Direct mode (while every block is a multiple of F): frames are processed in place in the
// caller's buffers, no latency. The first block that is not a multiple of F switches, until the
// next SetFormat, to buffered mode: input is gathered into frame buffers and the output is
// delayed by F - 1 samples. The switch allocates the frame buffers once; nothing else allocates.
// Not thread-safe; owned and deleted by the concrete unit's owner.
#pragma once

#include "CProUnitBase2.h"

class CDynamicFrame : public CProUnitBase2 {
public:
    CDynamicFrame();
    ~CDynamicFrame() override;

    using CProUnitBase2::Process;

    int SetFrameLen(int len) override;
    // Leaves buffered mode, then sets the format (see CAudUnitBase2::SetFormat).
    int SetFormat(WAVEFORMATEXTENSIBLE* f) override;
    int Update() override;
    int Process(float** io, int n) override;
    int Process(float** in, float** out, int n) override;
    int Process(float* io, int n) override;
    int Process(float* in, float* out, int n) override;
    // The per-frame entry points the derived unit overrides; 0 here.
    int Process(float** io) override;
    int Process(float** in, float** out) override;
    int Process(float* io) override;
    int Process(float* in, float* out) override;
    virtual int Process(int** io);
    virtual int Process(int** in, int** out);

    // True once a block that is not a multiple of the frame length has switched the unit.
    bool IsBuffered() const { return m_bBuffered != 0; }

private:
    void EnterBufferedMode();

    float* m_pInFrame[kMaxUnitChannels];  // F floats each, allocated at the first switch
    float* m_pOutFrame[kMaxUnitChannels]; // F floats each
    int m_nDynFrameLen;                   // F, samples (1 at construction)
    int m_nOutPending;                    // processed samples waiting in the output frames
    int m_nInFill;                        // samples gathered in the input frames
    int m_bBuffered;                      // 0 direct mode, 1 buffered mode
    int m_nAllocLen;                      // length of the frame buffers as allocated
};
