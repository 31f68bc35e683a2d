// Ratio-4 stage: interpolates 4x through the four 33-tap phases of h4 (gain 4) or decimates 4x
// through all 132 taps of h4.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc4x : public CSrcRatioStage {
public:
    CSrc4x();
    ~CSrc4x() override = default;

    long Upsample(long frames) override;
    long Downsample(long frames) override;
};

SRC_FAMILY_NAMESPACE_END
