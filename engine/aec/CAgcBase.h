// Automatic gain control of the frame framework: an analog stage that proposes a microphone
// volume and a digital stage that scales the output, both adapting only while a near-end signal
// is judged present (from the far-end silence value and the post filter's sub-band SNR and
// echo ratio). Samples on the 16-bit scale of `fullScale`. Not thread-safe; owned by the framework.
#pragma once

#include "CQuorvFrmAGC.h"

class CAgcBase {
public:
    CAgcBase(int fs, float hopMs, float fullScale);
    ~CAgcBase();

    void SetAGCOption(int analogOn, int digitalOn, float digitalMaxGainDb);
    // probability = p x ramp(SNR; 3..9 dB) x ramp(TBRR; 6..10 dB).
    void CalTargetPresentProb(float p, float snrDb, float tbrrDb);
    float FrameProcess_Analog(float* frame);
    float FrameProcess_Digital(float* frame);
    float GetNewDigiVolMic() const;
    void Reset();

    float GetProbability() const { return m_fProb; }
    CQuorvFrmAGC* GetAnalogStage() { return m_pAnalog; }
    CQuorvFrmAGC* GetDigitalStage() { return m_pDigital; }
    int IsValid() const { return m_bValid; }

private:
    int m_bValid;
    float m_fFullScale;
    float m_fProb;
    float m_fDigitalGain, m_fAnalogGain;
    CQuorvFrmAGC* m_pAnalog;
    CQuorvFrmAGC* m_pDigital;
    float m_fSnrHi, m_fSnrLo;    // dB
    float m_fTbrrHi, m_fTbrrLo;  // dB
};
