// Pulse times (s) of the offline PSOLA corrector: glottal pulses of the source or the pulses
// wanted in the output; each value is 1. Not thread-safe; owned by one PC_PitchCorrection.
#pragma once

#include "PC_Point.h"

class PC_Pulse : public PC_Point {
public:
    explicit PC_Pulse(int capacity) : PC_Point(capacity) {}
    int AddPulse(float t) { return Add(t, 1.0f); }
};
