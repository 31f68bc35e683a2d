// Abstract processing unit: the Process family on planar float buffers (one buffer per
// channel, samples at 16-bit scale), plus the channel copy and the 5.1-to-stereo fold.
// Not thread-safe; the owner of the concrete unit deletes it.
#pragma once

#include "CAudUnitBase2.h"

class CProUnitBase2 : public CAudUnitBase2 {
public:
    ~CProUnitBase2() override;

    int Update() override = 0;
    virtual int Process(float** io, int n) = 0;               // n frames in place
    virtual int Process(float** in, float** out, int n) = 0;
    virtual int Process(float* io, int n) = 0;                // one channel in place
    virtual int Process(float* in, float* out, int n) = 0;
    virtual int GetFade() = 0;
    // One frame of the frame length; 0 unless a unit overrides them.
    virtual int Process(float** io);
    virtual int Process(float** in, float** out);
    virtual int Process(float* io);
    virtual int Process(float* in, float* out);
    // Folds front L/R, centre, LFE, back L/R to two channels; returns n.
    virtual int Process522(float** io, int n);
    virtual int Process522(float** in, float** out, int n);
    // Copies each input channel to the same output channel; output channels beyond the input
    // count get zeros. Returns n.
    virtual int CopyData(float** in, float** out, int n);
};
