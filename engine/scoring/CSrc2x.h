// Ratio-2 stage: interpolates 2x through the two 33-tap phases of h2 (gain 2) or decimates 2x
// through all 66 taps of h2.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc2x : public CSrcRatioStage {
public:
    CSrc2x();
    ~CSrc2x() override = default;

    long Upsample(long frames) override;
    long Downsample(long frames) override;
};

SRC_FAMILY_NAMESPACE_END
