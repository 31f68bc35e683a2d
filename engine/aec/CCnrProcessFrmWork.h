// Frame framework under the echo canceller: collects up to three input streams (channel 0 the
// microphone) into frames of one hop, runs the derived class's frame processing, and returns
// the processed output one hop later (or, in the short-delay loop, as soon as it is ready).
// Around that it offers DC removal on every input, analog and digital gain control, comfort
// noise, and it owns the time-domain post filter.
// Samples on the 16-bit scale of `fullScale`; hop and window in ms at construction.
// Not thread-safe: one owner drives it from one thread; nothing is allocated per call.
#pragma once

#include <algorithm>

#include "AecBuffer.h"
#include "CAgcBase.h"
#include "CGenCNG.h"
#include "CQuorvTdiPostF.h"

class CCnrProcessFrmWork {
public:
    CCnrProcessFrmWork(int fs, int channels, int postFilterMode, float windowMs, float hopMs, float fullScale);
    virtual ~CCnrProcessFrmWork();

    // Appends n samples of each input, writes n output samples; returns the frames completed.
    int Process(int n, float* out, const float* in0, const float* in1, const float* in2);
    int ShortDelayProcess(int n, float* out, const float* in0, const float* in1, const float* in2);
    virtual void FrameProcess(float* out, float* ch0, float* ch1, float* ch2);

    void DCRemove();
    void AnalogAgcProcess(float* frame);
    void DigitalAgcProcess(float* frame);
    void AddCNG(float* frame);
    void Reset();
    void SetAGCOption(int analogOn, int digitalOn, float digitalMaxGainDb);
    void SetCNGCoef(float dB);
    void SetMaxNR(float dB);
    int SetPostFilterMode(int mode);
    void EnableSpeakerGainControl(int on);
    void CalRxGain(float* frame, int n);
    float GetRxGain(float* frame, int n);
    void SetRxGainCoef(float loLevelDb, float hiLevelDb, float maxGainDb, float minGainDb, float riseDbPerS,
                       float fallDbPerS);

    int GetHop() const { return m_nHop; }
    int GetWindow() const { return m_nWindow; }
    int GetPhase() const { return m_nPhase; }
    int GetPostFilterMode() const { return m_nPostFilterMode; }
    float GetFarEndSilence() const { return m_fFarEndSilence; }
    float GetCNGCoef() const { return m_fCNGCoef; }
    int IsAnalogAgcOn() const { return m_bAnalogAgcOn; }
    int IsDigitalAgcOn() const { return m_bDigitalAgcOn; }
    float GetAnalogAgcGain() const { return m_fAnalogAgcGain; }
    CQuorvTdiPostF* GetTdiPostF() { return m_pTdiPostF; }
    CAgcBase* GetAgc() { return m_pAgc; }
    int IsValid() const { return m_bValid; }

protected:
    // The frame loop shared by every Process form: step(out frame) runs the per-frame chain.
    template <typename Step>
    int FrameLoop(int n, float* out, const float* in0, const float* in1, const float* in2, bool shortDelay,
                  Step&& step);
    void CopyOutput(float*& out, int e, bool shortDelay);
    float* Channel(int c) { return c < m_nChannels ? m_pFrames[c].get() : nullptr; }
    float* OutFrame() { return m_pFrames[m_nChannels].get(); }

    int m_bValid;
    float m_fFarEndSilence;  // 1.0 while the far end is mostly silent; written by the derived class
    float m_fHopMs;
    int m_nRate;
    int m_nWindow;           // W samples
    int m_nHop;              // H samples
    int m_nPhase;            // position within a frame after the last call
    int m_nChannels;         // C
    AecArray<float> m_pFrames[4];  // C input frames, then the output frame
    int m_nFill;             // samples of the current frame collected
    int m_nShortRead;        // read position of the short-delay loop
    const float* m_pIn[3];   // current read positions in the caller's inputs
    float m_fPowerFloor;     // F^2 1e-5
    float m_fFullScale;
    int m_bDCRemove;
    float m_fDcA, m_fDcB;
    float m_fDcState[3][2];
    int m_bAnalogAgcOn, m_bDigitalAgcOn;
    float m_fAnalogAgcGain;
    CAgcBase* m_pAgc;
    int m_bPostFilterOn;
    int m_nPostFilterMode;
    CQuorvTdiPostF* m_pTdiPostF;
    int m_bSpeakerGainOn;
    CGenCNG* m_pCNG;
    AecArray<float> m_pNoise;  // H samples of comfort noise
    int m_bCNGOn;
    float m_fCNGCoef;
};

template <typename Step>
int CCnrProcessFrmWork::FrameLoop(int n, float* out, const float* in0, const float* in1, const float* in2,
                                  bool shortDelay, Step&& step) {
    if (!m_bValid || n <= 0) return 0;
    const int H = m_nHop;
    m_pIn[0] = in0;
    m_pIn[1] = in1;
    m_pIn[2] = in2;
    const int oldPhase = m_nPhase;
    int left = n;
    while (left > 0) {
        const int e = std::min(left, H - m_nFill);
        for (int c = 0; c < m_nChannels && c < 3; ++c) {
            float* dst = m_pFrames[c].get() + m_nFill;
            if (m_pIn[c] != nullptr) {
                std::copy_n(m_pIn[c], e, dst);
                m_pIn[c] += e;
            } else {
                std::fill_n(dst, e, 0.0f);  // a missing input counts as silence
            }
        }
        if (!shortDelay) CopyOutput(out, e, false);
        m_nFill += e;
        left -= e;
        if (m_nFill == H) {
            DCRemove();
            AnalogAgcProcess(Channel(0));
            step(OutFrame());
            DigitalAgcProcess(OutFrame());
            AddCNG(OutFrame());
            m_nFill = 0;
        }
        if (shortDelay) CopyOutput(out, e, true);
    }
    m_nPhase = (n + oldPhase) % H;
    return (n + oldPhase) / H;
}
