// 44.1 <-> 48 kHz stage. Up: 160 polyphase rows of 20 taps, the input advancing 147/160 of a
// sample per output. Down: 147 rows of 24 taps of a 22.05 kHz low-pass, the input advancing
// 160/147 of a sample per output.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrc44_48 : public CSrcCommon {
public:
    CSrc44_48() = default;
    ~CSrc44_48() override = default;

    using CSrcCommon::Set;
    bool Set(bool up, long outputCapacity, float** outputs) override;
    long Process(long frames) override;
    void Reset() override;

    long Upsample(long frames);
    long Downsample(long frames);

    int m_nPhase = 0;  // up: 0..159 in 1/160 of an input sample; down: 0..146 in 1/147
};

SRC_FAMILY_NAMESPACE_END
