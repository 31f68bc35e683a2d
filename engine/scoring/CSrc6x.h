// Ratio-6 stage: interpolates 6x through the six 12-tap phases of h6 (gain 6) or decimates 6x
// through the 71-tap h6.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc6x : public CSrcRatioStage {
public:
    CSrc6x();
    ~CSrc6x() override = default;

    long Upsample(long frames) override;
    long Downsample(long frames) override;
};

SRC_FAMILY_NAMESPACE_END
