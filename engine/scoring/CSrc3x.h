// Ratio-3 stage: interpolates 3x through the three 24-tap phases of h3 or decimates 3x through
// the 71-tap h3 (scaled by 1/3 for unity gain).
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc3x : public CSrcCommon {
public:
    CSrc3x() = default;
    ~CSrc3x() override = default;

    using CSrcCommon::Set;
    bool Set(bool up, long outputCapacity, float** outputs) override;
    long Process(long frames) override;
    void Reset() override;

    long Upsample(long frames);
    long Downsample(long frames);
};

SRC_FAMILY_NAMESPACE_END
