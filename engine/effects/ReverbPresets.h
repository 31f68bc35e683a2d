// The reverb's listener presets: 25 rows of I3DL2 listener properties, shared and writable.
// Row 24 ("KTV") is rewritten by the vocal chain's effects level. The table has no lock: it is
// read and written from the thread that processes audio.
#pragma once

#include <stdint.h>

// One preset; mB = millibel (a hundredth of a decibel).
struct ReverbDetail {
    int32_t lRoom;              // mB, room effect level at low frequencies
    int32_t lRoomHF;            // mB, high-frequency attenuation relative to lRoom
    float flRoomRolloffFactor;  // stored and reported only
    float flDecayTime;          // s, late reverb decay at low frequencies
    float flDecayHFRatio;       // high-frequency decay time relative to flDecayTime
    int32_t lReflections;       // mB, early reflections level relative to lRoom
    float flReflectionsDelay;   // s, first reflection after the direct path
    int32_t lReverb;            // mB, late reverb level relative to lRoom
    float flReverbDelay;        // s, late reverb after the first reflection
    float flDiffusion;          // %, echo density of the late reverb
    float flDensity;            // %, modal density of the late reverb
    float flHFReference;        // Hz, reference high frequency
};
static_assert(sizeof(ReverbDetail) == 48, "ReverbDetail is twelve 4-byte values");

enum : int {
    kReverbPresetCount = 25,
    kReverbPresetDefault = 0,
    kReverbPresetKTV = 24,
};

extern ReverbDetail GReverbParam[kReverbPresetCount];

// Name of preset `index`, or "" outside 0..24.
const char* GetReverbPresetName(int index);
