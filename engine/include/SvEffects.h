// Records of the engine's voice effects that cross to the SDK and the Java binding.
#pragma once

#include <stdint.h>

#include "SvExport.h"

enum : int32_t {
    kEQTypeLowShelf = 0,
    kEQTypeBandPass = 1,
    kEQTypeHighShelf = 2,
};

// One equaliser band, 16 bytes, passed as an array.
struct EQConfig {
    int32_t nIndex; // band number
    int32_t nType;  // kEQType*
    int32_t nFreq;  // centre (band-pass) or corner (shelf) frequency, Hz
    float fQ;       // band-pass quality factor
};
static_assert(sizeof(EQConfig) == 16, "EQConfig is four 32-bit words");
