// 32 <-> 48 kHz stage, both directions designed from h3. Up: three 24-tap rows read in the
// order 0, 2, 1 (offsets 0, 2/3, 1/3 of an input sample). Down: two 36-tap rows, the input
// advancing 1 and 2 samples in turn.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc32_48 : public CSrcRatioStage {
public:
    CSrc32_48();
    ~CSrc32_48() override = default;

    void Reset() override;
    long Upsample(long frames) override;
    long Downsample(long frames) override;

    int m_nPhase = 0;  // up: row 0, 1 or 2; down: row 0 or 1
};

SRC_FAMILY_NAMESPACE_END
