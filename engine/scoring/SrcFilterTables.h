// Filter tables of the resampling stages. The symmetric prototypes are stored as their first
// half and mirrored once; the fractional interpolators' tables are designed once at start-up
// (first use) and then only read, so every stage can share them from any thread.
#pragma once

#include "SrcNamespace.h"

SRC_FAMILY_NAMESPACE_BEGIN

struct SrcFilterTables {
    float h2[66];        // 2x prototype, 66 taps, symmetric; taps sum to 1.001
    float h3[72];        // 3x prototype, 71 symmetric taps (centre 1 at 35) and h3[71] = 0
    float h4[132];       // 4x prototype, 132 taps, symmetric; taps sum to 1.001
    float h6[72];        // 6x prototype, 71 symmetric taps (centre 1/6 at 35) and h6[71] = 0
    float u[160][20];    // 44.1 -> 48 kHz: row r interpolates r/160 of a sample, delay 10
    float d[147][24];    // 48 -> 44.1 kHz: row r interpolates r/147 of a sample, low-pass 22.05 kHz
    float e[2][36];      // 48 -> 32 kHz: even and odd taps of h3
    float r[3][24];      // 32 -> 48 kHz: row q interpolates q/3 of a sample (three phases of h3)
};

// The shared tables, built on first use (thread-safe static initialisation).
const SrcFilterTables& GetSrcFilterTables();

// The designs behind the generated rows (row r of the 44.1 -> 48 and 48 -> 44.1 kHz tables).
void DesignSrcURow(int r, float row[20]);
void DesignSrcDRow(int r, float row[24]);

// The rows given verbatim by the design, kept so that tests can compare the generated rows.
extern const float kSrcURow1[20];
extern const float kSrcURow80Half[10];
extern const float kSrcDRow0[24];

SRC_FAMILY_NAMESPACE_END
