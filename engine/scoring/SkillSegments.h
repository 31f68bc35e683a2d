// Segments found by the portamento and vibrato detectors. The skill object owns the lists
// (growable arrays); the detectors append to them, the note scorer and the skill report read them.
#pragma once

#include <stdint.h>

enum : int32_t {
    kPortUp = 1,
    kPortDown = 2,
    kPortRiffsAndRuns = 3,
};

// One portamento segment.
struct port_seg_output {
    int32_t nType;   // kPortUp, kPortDown or kPortRiffsAndRuns
    float fStart;    // ms from the start of the take
    float fEnd;      // ms
    int32_t bGood;   // 1 good, 0 not good
};
static_assert(sizeof(port_seg_output) == 16, "port_seg_output is four 32-bit fields");

enum : int32_t {
    kVibByWindow = 1,    // found by the regular-peak window search
    kVibByTwoPeaks = 2,  // found by the two-peak rule
};

// One vibrato segment.
struct vib_seg_output {
    int32_t nKind;        // kVibByWindow or kVibByTwoPeaks
    int32_t nPeaks;       // peaks in the segment; 0 for the two-peak rule
    float fHeightStd;     // eighth tones; 0 for the two-peak rule
    float fPromMean;      // eighth tones; 0 for the two-peak rule
    float fPromStd;       // eighth tones; 0 for the two-peak rule
    int32_t bGood;        // 1 good
    int32_t bLong;        // 1 for the window search, 0 for the two-peak rule
    float fStart;         // ms from the start of the take
    float fEnd;           // ms
};
static_assert(sizeof(vib_seg_output) == 36, "vib_seg_output is nine 32-bit fields");
