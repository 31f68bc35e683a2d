// Ratio-4 stage: interpolates 4x through the four 33-tap phases of h4 (gain 4) or decimates 4x
// through all 132 taps of h4.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc4x : public CSrcCommon {
public:
    CSrc4x() = default;
    ~CSrc4x() override = default;

    using CSrcCommon::Set;
    bool Set(bool up, long outputCapacity, float** outputs) override;
    long Process(long frames) override;
    void Reset() override;

    long Upsample(long frames);
    long Downsample(long frames);
};

SRC_FAMILY_NAMESPACE_END
