/*
 * Passes processing and format calls on to the unit that a derived class puts in m_pUnit, and
 * gives a fixed answer while that pointer is null.
 */
#include "CProWrap.h"

CProWrap::CProWrap() : m_pUnit(nullptr) {}

CProWrap::~CProWrap() {}

int CProWrap::Process(float** io, int n) { return m_pUnit ? m_pUnit->Process(io, n) : 0; }
int CProWrap::Process(float** in, float** out, int n) { return m_pUnit ? m_pUnit->Process(in, out, n) : 0; }
int CProWrap::Process(float* io, int n) { return m_pUnit ? m_pUnit->Process(io, n) : 0; }
int CProWrap::Process(float* in, float* out, int n) { return m_pUnit ? m_pUnit->Process(in, out, n) : 0; }

int CProWrap::SetFormat(WAVEFORMATEXTENSIBLE* f) {
    if (!m_pUnit) return -1;
    // Any refusal code of the unit becomes -1, so callers see just two results.
    return m_pUnit->SetFormat(f) == 0 ? 0 : -1;
}

int CProWrap::GetFade() { return m_pUnit ? m_pUnit->GetFade() : 0; }
WAVEFORMATEXTENSIBLE* CProWrap::GetFormat() { return m_pUnit ? m_pUnit->GetFormat() : nullptr; }
WAVEFORMATEXTENSIBLE* CProWrap::GetInFormat() { return m_pUnit ? m_pUnit->GetInFormat() : nullptr; }
