#include "QuorvaneTdVAD.h"

#include <cmath>

QuorvaneTdVAD::QuorvaneTdVAD(int fs, float fullScale)
    : m_bValid(1),
      m_fEnvRelease(fs == 8000 ? 0.998002f : 0.999f),
      m_fStageRelease(fs == 8000 ? 0.992218f : 0.996101f),
      m_fFloorRise(0.999908f),
      m_fOnRatio(2.0f),
      m_fOffRatio(1.414f),
      m_fOffset(0.01f * fullScale),
      m_fEnv(0.0f),
      m_fStage(0.1f * fullScale),
      m_fFloor(0.1f * fullScale),
      m_fBlockMax(0.0f),
      m_nState(0) {}

int QuorvaneTdVAD::Step(float x) {
    const float r = std::fabs(x);
    m_fEnv = (m_fEnv > r) ? r + (m_fEnv - r) * m_fEnvRelease : r;
    m_fStage = (r < m_fStage) ? r + (m_fStage - r) * m_fStageRelease : r;
    // The floor follows the first stage down at once but up only slowly, so a steady
    // signal is eventually taken for background.
    m_fFloor = (m_fStage >= m_fFloor) ? m_fStage + (m_fFloor - m_fStage) * m_fFloorRise : m_fStage;
    if (m_fEnv > m_fOnRatio * m_fFloor + m_fOffset)
        m_nState = 1;
    else if (m_fEnv < m_fOffRatio * m_fFloor + m_fOffset)
        m_nState = 0;
    if (m_fEnv > m_fBlockMax) m_fBlockMax = m_fEnv;
    return m_nState;
}

void QuorvaneTdVAD::Process(const float* in, float* flags, int n) {
    m_fBlockMax = 0.0f;
    for (int i = 0; i < n; ++i) flags[i] = Step(in[i]) ? 1.0f : 0.0f;
}

void QuorvaneTdVAD::Process(const short* in, EVadFlag* flags, int n) {
    m_fBlockMax = 0.0f;
    for (int i = 0; i < n; ++i) flags[i] = Step(static_cast<float>(in[i])) ? VAD_ACTIVE : VAD_INACTIVE;
}

int QuorvaneTdVAD::Process(const float* in, int n) {
    m_fBlockMax = 0.0f;
    int active = 0;
    for (int i = 0; i < n; ++i) active += Step(in[i]);
    return active > (2 * n) / 3 ? 1 : 0;
}

int QuorvaneTdVAD::Process(float x) { return Step(x); }

int QuorvaneTdVAD::Process(short x) { return Step(static_cast<float>(x)); }
