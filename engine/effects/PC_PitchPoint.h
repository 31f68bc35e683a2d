// Target frequency points (time in s, frequency in Hz) of the offline PSOLA corrector.
// Not thread-safe; owned by one PC_PitchCorrection.
#pragma once

#include "PC_Point.h"

class PC_PitchPoint : public PC_Point {
public:
    explicit PC_PitchPoint(int capacity) : PC_Point(capacity) {}
};
