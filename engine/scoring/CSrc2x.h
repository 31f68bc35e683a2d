// Ratio-2 stage: interpolates 2x through the two 33-tap phases of h2 (gain 2) or decimates 2x
// through all 66 taps of h2.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc2x : public CSrcCommon {
public:
    CSrc2x() = default;
    ~CSrc2x() override = default;

    using CSrcCommon::Set;
    bool Set(bool up, long outputCapacity, float** outputs) override;
    long Process(long frames) override;
    void Reset() override;

    long Upsample(long frames);
    long Downsample(long frames);
};

SRC_FAMILY_NAMESPACE_END
