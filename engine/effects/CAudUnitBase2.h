// Root of the effect units: frame length, input and output format, pending-change mask and
// play state. Not thread-safe: a unit is driven by one thread at a time; its owner deletes it.
#pragma once

#include <stdint.h>

#include "AudioUnitFormat.h"

class CAudUnitBase2 {
public:
    CAudUnitBase2();
    virtual ~CAudUnitBase2();

    // Sets the frame length (samples per channel); returns len.
    virtual int SetFrameLen(int len);
    virtual int GetFrameLen();
    // Copies the record into both the input and the output format. Returns 0, or -1 (and
    // changes nothing) for a null record or a channel count outside 1..8, which no unit can
    // address.
    virtual int SetFormat(WAVEFORMATEXTENSIBLE* f);
    virtual WAVEFORMATEXTENSIBLE* GetFormat();   // output format, inside the unit
    virtual WAVEFORMATEXTENSIBLE* GetInFormat(); // input format, inside the unit
    virtual tPlayStatus SetState(tPlayStatus s);
    virtual tPlayStatus GetState();
    // Clears the pending-change mask; returns 0.
    virtual int Update();

protected:
    int m_nFrameLenSet;               // frame length as last set (samples)
    int m_nFrameLen;                  // frame length reported by GetFrameLen (samples)
    WAVEFORMATEXTENSIBLE m_InFormat;  // default: PCM, 2 channels, 44,100 Hz, 16 bits
    WAVEFORMATEXTENSIBLE m_OutFormat; // same default
    uint32_t m_dwUpdateFlags;         // parameter-change bits of the derived unit
    tPlayStatus m_State;
};
