/*
 * Marks samples active when a fast-attack, slow-release envelope stands above a tracked noise
 * floor. Every entry point loads the state, steps it per sample and stores it back. Envelope,
 * floor and decision thus carry over between calls; the block forms restart only the block
 * maximum.
 */
#include "QuorvaneTdVAD.h"

#include <cmath>

// Stage and floor start at 0.1 of full scale, so the first switch-on threshold is near 0.21 until
// quiet input pulls the floor down.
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

void QuorvaneTdVAD::Keep(const Track& t) {
    m_fEnv = t.env;
    m_fStage = t.stage;
    m_fFloor = t.floor;
    m_fBlockMax = t.blockMax;
    m_nState = t.state;
}

int QuorvaneTdVAD::Step(Track& t, float x) const {
    const float r = std::fabs(x);
    t.env = (t.env > r) ? r + (t.env - r) * m_fEnvRelease : r;
    t.stage = (r < t.stage) ? r + (t.stage - r) * m_fStageRelease : r;
    // The floor follows the first stage down at once but up only slowly, so a steady
    // signal is eventually taken for background.
    t.floor = (t.stage >= t.floor) ? t.stage + (t.floor - t.stage) * m_fFloorRise : t.stage;
    // Between the thresholds the state holds: with full scale 32768 and floor 1000, it switches on
    // above 2327.68 and off below 1741.68. The offset keeps faint noise over a zero floor
    // inactive.
    if (t.env > m_fOnRatio * t.floor + m_fOffset)
        t.state = 1;
    else if (t.env < m_fOffRatio * t.floor + m_fOffset)
        t.state = 0;
    if (t.env > t.blockMax) t.blockMax = t.env;
    return t.state;
}

int QuorvaneTdVAD::Step(float x) {
    Track t = Load();
    const int state = Step(t, x);
    Keep(t);
    return state;
}

void QuorvaneTdVAD::Process(const float* in, float* flags, int n) {
    Track t = Load();
    t.blockMax = 0.0f;
    for (int i = 0; i < n; ++i) flags[i] = Step(t, in[i]) ? 1.0f : 0.0f;
    Keep(t);
}

void QuorvaneTdVAD::Process(const short* in, EVadFlag* flags, int n) {
    Track t = Load();
    t.blockMax = 0.0f;
    for (int i = 0; i < n; ++i) flags[i] = Step(t, static_cast<float>(in[i])) ? VAD_ACTIVE : VAD_INACTIVE;
    Keep(t);
}

int QuorvaneTdVAD::Process(const float* in, int n) {
    Track t = Load();
    t.blockMax = 0.0f;
    int active = 0;
    for (int i = 0; i < n; ++i) active += Step(t, in[i]);
    Keep(t);
    // Integer division: 160 samples need 107 active; an empty block gives 0.
    return active > (2 * n) / 3 ? 1 : 0;
}

int QuorvaneTdVAD::Process(float x) { return Step(x); }

int QuorvaneTdVAD::Process(short x) { return Step(static_cast<float>(x)); }
