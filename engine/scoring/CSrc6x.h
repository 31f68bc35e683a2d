// Ratio-6 stage: interpolates 6x through the six 12-tap phases of h6 (gain 6) or decimates 6x
// through the 71-tap h6.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc6x : public CSrcCommon {
public:
    CSrc6x() = default;
    ~CSrc6x() override = default;

    using CSrcCommon::Set;
    bool Set(bool up, long outputCapacity, float** outputs) override;
    long Process(long frames) override;
    void Reset() override;

    long Upsample(long frames);
    long Downsample(long frames);
};

SRC_FAMILY_NAMESPACE_END
