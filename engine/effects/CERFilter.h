// Early reflections of the reverb: six discrete reflections per side, 4 to 15 ms after the
// send, falling linearly from gain 1 to 0.5. Left send in[0] -> out[0], right in[1] -> out[1].
// The pattern depends only on the sample rate. Not thread-safe; owned by the reverb.
#pragma once

#include <memory>

#include "CDFIRFilter.h"

// Reflection times (ms): rows 0 and 1 give the left and right patterns.
extern const float m_dwReflection_4[4][6];

class CERFilter : public CProUnitBase2 {
public:
    using CProUnitBase2::SetFormat;  // the one-argument form stays callable beside ours
    CERFilter();
    ~CERFilter() override;

    using CProUnitBase2::Process;
    int Update() override;
    int GetFade() override;
    int Process(float** io, int n) override;
    int Process(float** in, float** out, int n) override;
    int Process(float* io, int n) override;               // does nothing
    int Process(float* in, float* out, int n) override;   // does nothing
    // Places the taps for the format's rate; -1 when a filter refuses.
    virtual int SetFormat(WAVEFORMATEXTENSIBLE* f, int frameLen);
    // Position of the last right reflection, samples (15 ms).
    int GetReflectionLen() const { return m_nPosR[5]; }

    const int* GetLeftPositions() const { return m_nPosL; }
    const int* GetRightPositions() const { return m_nPosR; }
    const float* GetLeftGains() const { return m_fGainL; }
    const float* GetRightGains() const { return m_fGainR; }

private:
    std::unique_ptr<CDFIRFilter> m_pLeft;
    std::unique_ptr<CDFIRFilter> m_pRight;
    float m_fGainL[6];
    float m_fGainR[6];
    int m_nPosL[6]; // samples
    int m_nPosR[6];
};
