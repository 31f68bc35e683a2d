// The singer's voice-effects chain for one or two channels of float samples at 16-bit scale:
// parametric equaliser, optional fold of two channels to one, 150 Hz low cut, feedback echo and
// the environmental reverb, each with its own switch, and one effects level 0..100 that sets
// the reverb's room level and decay time and the echo's gain and delay together.
// The scoring session owns the one instance, formats it at every session start and runs the
// voice through it from its own thread; setters and Process must not run at the same time.
// Process allocates nothing; SetFormat rebuilds the equalisers and echo rings.
#pragma once

#include <memory>

#include "CEcho.h"
#include "CHighPassFilter.h"
#include "CReverbWrap.h"
#include "Cquorv_EQ.h"
#include "ReverbPresets.h"
#include "SvEffects.h"

// The default band list: band-pass bands at 400 Hz and 4 kHz, Q 1.
extern const EQConfig g_EQConfig[2];

class CVocalEffects {
public:
    enum : int { kMaxEQEntries = 10, kWetBufLen = 768, kLowCutHz = 150 };

    CVocalEffects();
    ~CVocalEffects();
    CVocalEffects(const CVocalEffects&) = delete;
    CVocalEffects& operator=(const CVocalEffects&) = delete;

    // Reverb, echo, EQ and low cut together; 0 when the units exist, else 1.
    int EnableVocalEffects(int on);
    int EnableReverb(int on);
    int EnableEcho(int on);
    int EnableEchoLpf(int on);
    int EnableEQ(int on);
    int EnableLowFreqCut(int on);
    // 2 outside 0..100, 1 without a reverb or echo, else 0.
    int SetVocalEffectsLevel(int level);
    // Passes the twelve listener properties of p to the reverb; 1 without a reverb.
    int SetReverbParam(ReverbDetail* p);
    int SetEchoGain(float g);        // 2 outside 0..1.6
    int SetEchoDelay(int ms);
    int SetEchoDecayFactor(float f);
    int SetReverbGain(float g);      // 2 outside 0..1
    int SetReverbEnv(int preset);
    int SetEchoLpfCutoffFreq(int hz);
    // Band list of channel 1 or 2: at most one low and one high shelf, 0..10 entries of types
    // 0..2. Band-pass entries are numbered in list order (the first is band 0). Returns 1 for
    // a list it refuses (changing nothing), else 0.
    int ConfigureEQ(int count, EQConfig* list, int channel);
    int ConfigureEQ(int count, EQConfig* list); // channel 1, then channel 2
    // Gain of band-list entry `band` (0..9) of channel 1 or 2, -12..+12 dB. An entry beyond
    // the configured list is stored and used once a list reaches it. 2 for a bad entry or
    // channel, 3 for a bad gain.
    int SetEQBandGain(int band, float dB, int channel);
    int SetEQBandGain(int band, float dB);
    // 1 or 2 channels at a positive rate (2 otherwise); stereo: channel 2 is processed on its
    // own; fold: the two channels are mixed to one. 0, or -1 when the reverb refuses.
    int SetFormat(int channels, int rate, int stereo, int fold);
    // Runs the chain in place on ch[0] (and ch[1]); returns 0.
    int Process(float** ch, int n);
    // Like Process, but echo and reverb deliver the wet signal apart: ch gets the dry chain
    // plus the wet signal, wet the reverb of the echoed voice plus the echo tap.
    int Process(float** ch, int n, float** wet);

    // Read access for the session and checks; channel is 1 or 2, band and entry 0..9
    // (0 or null outside).
    int GetVocalEffectsLevel() const { return m_nLevel; }
    float GetEchoGain() const { return m_fEchoGain; }
    int GetEchoDelay() const { return m_nEchoDelay; }
    float GetEchoDecayFactor() const { return m_fEchoDecay; }
    float GetEQBandGain(int band, int channel) const {
        return ValidChannel(channel) && band >= 0 && band < kMaxEQEntries ? m_fBandGain[channel - 1][band] : 0.0f;
    }
    const EQConfig* GetEQEntry(int i, int channel) const {
        return ValidChannel(channel) && i >= 0 && i < kMaxEQEntries ? &m_EQList[channel - 1][i] : nullptr;
    }
    int GetEQBandPassCount(int channel) const { return ValidChannel(channel) ? m_nBandPass[channel - 1] : 0; }
    const Cquorv_EQ* GetEQ(int channel) const { return ValidChannel(channel) ? m_pEQ[channel - 1].get() : nullptr; }
    const CEcho* GetEcho(int channel) const { return ValidChannel(channel) ? m_pEcho[channel - 1].get() : nullptr; }
    CReverbWrap* GetReverb() { return m_pReverb.get(); }

private:
    static bool ValidChannel(int channel) { return channel == 1 || channel == 2; }
    int EntryCount(int slot) const { return m_nBandPass[slot] + m_nLowShelf[slot] + m_nHighShelf[slot]; }
    void ProgramEQ(int slot);
    void ProgramEntry(int slot, int i);
    void ApplyEchoSettings(CEcho& e);
    // Equaliser, fold mix and low cut: the part both Process variants share.
    void RunDryStages(float** ch, int n);
    void ProcessWetPiece(float** ch, int n, float** wet);

    std::unique_ptr<CReverbWrap> m_pReverb;
    std::unique_ptr<CEcho> m_pEcho[2];
    std::unique_ptr<Cquorv_EQ> m_pEQ[2];
    EQConfig m_EQList[2][kMaxEQEntries];
    std::unique_ptr<CHighPassFilter> m_pLowCut[2];
    int m_bReverbOn;
    int m_bEchoOn;
    int m_bEchoLpfOn;
    int m_bEQOn;
    int m_bLowCutOn;
    int m_bStereo;
    int m_bFold;
    int m_nLevel;                         // effects level 0..100
    float m_fReverbGain;
    float m_fEchoGain;
    float m_fEchoDecay;
    float m_fBandGain[2][kMaxEQEntries];  // dB, entry i of the band list
    float m_fWork[2][kWetBufLen];         // wet variant's echo/reverb buffers
    int m_nBandPass[2];                   // band-pass entries of each list
    int m_nLowShelf[2];
    int m_nHighShelf[2];
    int m_nEchoDelay;                     // ms
    int m_nEchoLpfCutoff;                 // Hz
    int m_nChannels;
};
