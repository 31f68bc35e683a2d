// A handle that forwards the processing calls to one effect unit. The derived wrapper creates
// and deletes the unit; this base only points at it. Not thread-safe.
#pragma once

#include "CProUnitBase2.h"

class CProWrap {
public:
    CProWrap();
    virtual ~CProWrap();

    // Each answers 0 without a unit.
    virtual int Process(float** io, int n);
    virtual int Process(float** in, float** out, int n);
    virtual int Process(float* io, int n);
    virtual int Process(float* in, float* out, int n);
    // 0 when the unit accepts the format; -1 when it refuses or there is no unit.
    virtual int SetFormat(WAVEFORMATEXTENSIBLE* f);
    virtual int GetFade();
    virtual WAVEFORMATEXTENSIBLE* GetFormat();   // null without a unit
    virtual WAVEFORMATEXTENSIBLE* GetInFormat(); // null without a unit

protected:
    CProUnitBase2* m_pUnit; // the unit served; owned by the derived wrapper
};
