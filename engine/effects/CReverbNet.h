// Late reverb: a feedback delay network of four lines, each with a one-pole low-pass in its
// loop, mixed back through a 4 x 4 Householder matrix (-0.5 on the diagonal, 0.5 elsewhere).
// Input: the delayed early reflections (two channels) and four sends; output: four channels
// (front left, front right, rear left, rear right). Line lengths follow size and diffusion with
// a random spread of +-5 %; loop gains lose 60 dB in the decay time. Not thread-safe; owned by
// the reverb. Only SetFormat allocates.
#pragma once

#include <memory>
#include <vector>

#include "CDelayBuffer.h"
#include "CProUnitBase2.h"

// How far each line stretches with the diffusion.
extern const float Random_delay_ratio[4];

class CReverbNet : public CProUnitBase2 {
public:
    using CProUnitBase2::SetFormat;  // the one-argument form stays callable beside ours
    CReverbNet();
    ~CReverbNet() override;

    using CProUnitBase2::Process;
    int Update() override;
    int GetFade() override;
    // The network without sends: in[0], in[1] -> out[0..3]; returns n.
    int Process(float** io, int n) override;
    int Process(float** in, float** out, int n) override;
    int Process(float* io, int n) override;              // does nothing
    int Process(float* in, float* out, int n) override;  // does nothing
    // in[0], in[1] plus sends[0..3] -> out[0..3]; returns n. out may be in (four buffers).
    virtual int ProcessNew(float** in, float** sends, int n);
    virtual int ProcessNew(float** in, float** sends, float** out, int n);
    // Sizes the four 1.2-s lines; -1 when one refuses.
    virtual int SetFormat(WAVEFORMATEXTENSIBLE* f, int frameLen);

    // Computes lengths, loop gains and damping, and empties the lines.
    // size 1..60, diffusion 0..1, decay time s, HF reference Hz, HF decay ratio.
    void SetParams(float size, float diffusion, float decayTime, float hfReference, float decayHFRatio);
    // Sets lengths (samples), damping and loop gains directly; the lines keep their contents.
    void SetCoef(int* lengths, float* damping, float* gains);

    int GetMinLen() const { return m_nMinLen; }
    int GetLineLen(int i) const { return m_nLen[i]; }
    float GetLoopGain(int i) const { return m_fK[i]; }
    float GetDamping(int i) const { return m_fB[i]; }

private:
    int Run(float** in, float** sends, float** out, int n, bool withSends);

    int m_nMinLen;                               // shortest line, samples
    std::unique_ptr<CDelayBuffer> m_pLine[4];    // one channel, 1.2 s each
    std::vector<float> m_Scratch;                // 4 loop-input and 4 delayed frames
    float* m_pLoopIn[4];
    float* m_pDelayed[4];
    int m_nFrame;                                // frame length, samples
    float m_fY[4];                               // low-pass states
    float m_fB[4];                               // damping coefficients
    float m_fK[4];                               // loop gains after damping
    int m_nLen[4];                               // line lengths, samples
};
