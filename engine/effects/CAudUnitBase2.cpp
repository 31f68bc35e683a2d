/*
 * Stores the settings that effect units share and hands them back; no audio passes through here.
 * Derived units call SetFormat and SetFrameLen from their own setup, and GetFormat and GetInFormat
 * return pointers to the stored records, not copies.
 */
#include "CAudUnitBase2.h"

#include <string.h>

CAudUnitBase2::CAudUnitBase2() : m_nFrameLenSet(128), m_nFrameLen(128), m_dwUpdateFlags(0), m_State(kPlayStatusInitial) {
    memset(&m_InFormat, 0, sizeof(m_InFormat));
    m_InFormat.wFormatTag = kWaveFormatPcm;
    m_InFormat.nChannels = 2;
    m_InFormat.nSamplesPerSec = 44100;
    // 44,100 frames x 4 bytes, a frame being 2 channels x 2 bytes.
    m_InFormat.nAvgBytesPerSec = 176400;
    m_InFormat.nBlockAlign = 4;
    m_InFormat.wBitsPerSample = 16;
    m_OutFormat = m_InFormat;
}

CAudUnitBase2::~CAudUnitBase2() {}

int CAudUnitBase2::SetFrameLen(int len) {
    m_nFrameLenSet = len;
    m_nFrameLen = len;
    return len;
}

int CAudUnitBase2::GetFrameLen() { return m_nFrameLen; }

int CAudUnitBase2::SetFormat(WAVEFORMATEXTENSIBLE* f) {
    if (!f || f->nChannels < 1 || f->nChannels > kMaxUnitChannels) return -1;
    m_InFormat = *f;
    m_OutFormat = *f;
    return 0;
}

WAVEFORMATEXTENSIBLE* CAudUnitBase2::GetFormat() { return &m_OutFormat; }

WAVEFORMATEXTENSIBLE* CAudUnitBase2::GetInFormat() { return &m_InFormat; }

tPlayStatus CAudUnitBase2::SetState(tPlayStatus s) {
    m_State = s;
    return s;
}

tPlayStatus CAudUnitBase2::GetState() { return m_State; }

int CAudUnitBase2::Update() {
    m_dwUpdateFlags = 0;
    return 0;
}
