// 44.1 <-> 48 kHz stage. Up: 160 polyphase rows of 20 taps, the input advancing 147/160 of a
// sample per output. Down: 147 rows of 24 taps of a 22.05 kHz low-pass, the input advancing
// 160/147 of a sample per output.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc44_48 : public CSrcRatioStage {
public:
    CSrc44_48();
    ~CSrc44_48() override = default;

    void Reset() override;
    long Upsample(long frames) override;
    long Downsample(long frames) override;

    int m_nPhase = 0;  // up: 0..159 in 1/160 of an input sample; down: 0..146 in 1/147
};

SRC_FAMILY_NAMESPACE_END
