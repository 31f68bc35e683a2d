/*
 * Runs two gain stages, analog and digital, behind one shared presence probability.
 * CalTargetPresentProb stores that probability, and each FrameProcess call hands it to its stage
 * ahead of the frame, so it has to be updated first to influence that frame.
 */
#include "CAgcBase.h"

#include <new>

namespace {
// 1 above hi, 0 below lo, linear in between.
inline float Rise(float x, float lo, float hi) {
    if (x > hi) return 1.0f;
    if (x < lo) return 0.0f;
    return (x - lo) / (hi - lo);
}
}  // namespace

CAgcBase::CAgcBase(int fs, float hopMs, float fullScale)
    : m_bValid(1),
      m_fFullScale(fullScale),
      m_fProb(0.0f),
      m_fDigitalGain(1.0f),
      m_fAnalogGain(1.0f),
      m_pAnalog(new (std::nothrow) CQuorvFrmAGC(fs, 0, hopMs, fullScale)),
      m_pDigital(new (std::nothrow) CQuorvFrmAGC(fs, 1, hopMs, fullScale)) {
    // One missing or invalid stage disables the pair; the destructor still frees whichever one was
    // created.
    if (m_pAnalog == nullptr || m_pDigital == nullptr || !m_pAnalog->IsValid() || !m_pDigital->IsValid()) {
        m_bValid = 0;
        return;
    }
    Reset();
}

CAgcBase::~CAgcBase() {
    delete m_pAnalog;
    delete m_pDigital;
}

void CAgcBase::Reset() {
    if (!m_bValid) return;
    m_pAnalog->Reset();
    m_pDigital->Reset();
    m_fSnrHi = 9.0f;
    m_fSnrLo = 3.0f;
    m_fTbrrHi = 10.0f;
    m_fTbrrLo = 6.0f;
    m_fProb = 0.0f;
}

void CAgcBase::SetAGCOption(int analogOn, int digitalOn, float digitalMaxGainDb) {
    if (!m_bValid) return;
    m_pAnalog->SetAGCOption(analogOn, -12.0f, 3.0f, -6.0f, 30.0f, 32768.0f);
    m_pDigital->SetAGCOption(digitalOn, -9.0f, 6.0f, -6.0f, digitalMaxGainDb, m_fFullScale);
    m_pDigital->SetAGCRate(10.0f, 27.8454f);
}

void CAgcBase::CalTargetPresentProb(float p, float snrDb, float tbrrDb) {
    // The factors multiply, so one at zero vetoes the rest. With p = 1, an SNR of 6 dB gives (6 -
    // 3) / (9 - 3) = 0.5 and a TBRR of 8 dB gives 0.5, hence 0.25.
    m_fProb = p * Rise(snrDb, m_fSnrLo, m_fSnrHi) * Rise(tbrrDb, m_fTbrrLo, m_fTbrrHi);
}

float CAgcBase::FrameProcess_Analog(float* frame) {
    if (!m_bValid) return m_fAnalogGain;
    m_pAnalog->SetFrmSignalExistProb(m_fProb);
    m_pAnalog->FrmAGCProcess(frame);
    m_pAnalog->GetAGCGain(m_fAnalogGain);
    return m_fAnalogGain;
}

float CAgcBase::FrameProcess_Digital(float* frame) {
    if (!m_bValid) return m_fDigitalGain;
    m_pDigital->SetFrmSignalExistProb(m_fProb);
    m_pDigital->FrmAGCProcess(frame);
    m_pDigital->GetAGCGain(m_fDigitalGain);
    return m_fDigitalGain;
}

float CAgcBase::GetNewDigiVolMic() const {
    // Unity is the answer when there is no valid digital stage to ask.
    float g = 1.0f;
    if (m_bValid) m_pDigital->GetAGCGain(g);
    return g;
}
