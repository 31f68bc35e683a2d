/*
 * Derives six tap positions and gains per side from a table of times and runs each side through
 * its own one-channel CDFIRFilter. SetFormat does the whole setup, and Process returns 0 until the
 * filters exist. Both arrays given to Process need two channels, whatever count the format holds.
 */
#include "CERFilter.h"

#include <string.h>

const float m_dwReflection_4[4][6] = {
    {4.0f, 5.5f, 8.0f, 9.8f, 11.7f, 13.6f},
    {5.0f, 7.7f, 9.0f, 11.0f, 13.4f, 15.0f},
    {4.2f, 5.8f, 8.0f, 9.3f, 12.7f, 14.6f},
    {6.0f, 7.2f, 9.5f, 10.5f, 12.4f, 14.0f},
};

namespace {

void PlaceTaps(const float* ms, unsigned rate, int* pos, float* gain) {
    // At 44,100 Hz row 0 runs from 176 to 599 samples; 5.5 ms lands on 242 and gets gain 1 - 0.5 x
    // 66 / 423, about 0.92.
    for (int j = 0; j < 6; ++j) pos[j] = (int)((double)(ms[j] * (float)rate) / 1000.0);
    const int span = pos[5] - pos[0];
    // At a rate so low that the first and last taps coincide, span is 0 and each gain is 1, which
    // avoids dividing by zero.
    for (int j = 0; j < 6; ++j) gain[j] = span > 0 ? 1.0f - 0.5f * (float)(pos[j] - pos[0]) / (float)span : 1.0f;
}

} // namespace

CERFilter::CERFilter() {
    memset(m_fGainL, 0, sizeof(m_fGainL));
    memset(m_fGainR, 0, sizeof(m_fGainR));
    memset(m_nPosL, 0, sizeof(m_nPosL));
    memset(m_nPosR, 0, sizeof(m_nPosR));
}

CERFilter::~CERFilter() {}

int CERFilter::Update() { return 0; }
int CERFilter::GetFade() { return 0; }
int CERFilter::Process(float*, int) { return 0; }
int CERFilter::Process(float*, float*, int) { return 0; }

int CERFilter::SetFormat(WAVEFORMATEXTENSIBLE* f, int frameLen) {
    if (CAudUnitBase2::SetFormat(f) != 0) return -1;
    SetFrameLen(frameLen);
    PlaceTaps(m_dwReflection_4[0], f->nSamplesPerSec, m_nPosL, m_fGainL);
    PlaceTaps(m_dwReflection_4[1], f->nSamplesPerSec, m_nPosR, m_fGainR);
    if (!m_pLeft) m_pLeft.reset(new CDFIRFilter());
    if (!m_pRight) m_pRight.reset(new CDFIRFilter());
    WAVEFORMATEXTENSIBLE mono = *f;
    mono.nChannels = 1;
    mono.nBlockAlign = (uint16_t)(f->nBlockAlign / (f->nChannels ? f->nChannels : 1));
    mono.nAvgBytesPerSec = mono.nBlockAlign * f->nSamplesPerSec;
    if (m_pLeft->SetFormat(&mono, frameLen) != 0 || m_pRight->SetFormat(&mono, frameLen) != 0) return -1;
    // SetCoef comes first because it clears the positions and sets how many SetPosBuffer copies.
    m_pLeft->SetCoef(6, m_fGainL);
    m_pLeft->SetPosBuffer(m_nPosL);
    m_pRight->SetCoef(6, m_fGainR);
    m_pRight->SetPosBuffer(m_nPosR);
    return 0;
}

int CERFilter::Process(float** in, float** out, int n) {
    if (!m_pLeft || !m_pRight) return 0;
    m_pLeft->Process(in[0], out[0], n);
    m_pRight->Process(in[1], out[1], n);
    return n;
}

int CERFilter::Process(float** io, int n) { return Process(io, io, n); }
