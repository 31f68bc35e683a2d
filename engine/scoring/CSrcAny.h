// Any-ratio stage: linear interpolation between neighbouring input samples, the position kept
// in 16.16 fixed point. One sample of history carries the stream across blocks.
// Units: float samples on the 16-bit scale; rates in Hz; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include <stdint.h>

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrcAny : public CSrcCommon {
public:
    CSrcAny() = default;
    ~CSrcAny() override = default;

    using CSrcCommon::Set;
    // Refuses (false) a rate that is not positive.
    bool Set(long inputRate, long outputRate, long outputCapacity, float** outputs) override;
    long Process(long frames) override;
    void Reset() override;

    long m_nInRate = 0;    // Hz
    long m_nOutRate = 0;   // Hz
    int32_t m_nAcc = 0;    // upper 16 bits: signed input position; lower 16 bits: fraction
    int32_t m_nStep = 0;   // input advance per output, 16.16
};

SRC_FAMILY_NAMESPACE_END
