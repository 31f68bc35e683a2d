// Ratio-3 stage: interpolates 3x through the three 24-tap phases of h3 or decimates 3x through
// the 71-tap h3 (scaled by 1/3 for unity gain).
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc3x : public CSrcRatioStage {
public:
    CSrc3x();
    ~CSrc3x() override = default;

    long Upsample(long frames) override;
    long Downsample(long frames) override;
};

SRC_FAMILY_NAMESPACE_END
