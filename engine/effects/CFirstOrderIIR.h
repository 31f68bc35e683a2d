// One-pole filter unit, y = a * s + g * x per channel (up to eight channels), programmed from
// a DC gain and a gain at a reference angle. The reverb's room and direct filters.
// A new unit passes its input unchanged. Not thread-safe; owned by the reverb.
#pragma once

#include "CProUnitBase2.h"

class CFirstOrderIIR : private CProUnitBase2 {
public:
    CFirstOrderIIR();
    ~CFirstOrderIIR() override;

    // Sets input gain and feedback and clears every channel's state; returns the unit.
    CFirstOrderIIR* SetFilter(float gain, float feedback);
    int SetFormat(WAVEFORMATEXTENSIBLE* f) override;
    int Update() override;
    int GetFade() override;
    // Every channel of the output format; returns n.
    int Process(float** in, float** out, int n) override;
    int Process(float** io, int n) override;
    // One buffer with channel 0's state; returns n.
    int Process(float* in, float* out, int n) override;
    int Process(float* io, int n) override;

    // Pole `feedback` of a unit-DC-gain one-pole low-pass whose magnitude at w (radians per
    // sample) is refGain / dcGain, and gain = dcGain, both limited to 1 and refGain <= dcGain.
    // Program the unit with SetFilter((1 - feedback) * gain, feedback).
    static void ComputeCoef(float dcGain, float refGain, float w, float& gain, float& feedback);

    float GetFeedback() const { return m_fA; }
    float GetGain() const { return m_fG; }
    using CAudUnitBase2::GetFormat;

private:
    float m_fA;                         // feedback coefficient
    float m_fG;                         // input gain
    float m_fState[kMaxUnitChannels];   // last output per channel
};
