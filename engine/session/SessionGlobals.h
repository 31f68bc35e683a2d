// Process-wide state of the scoring session that the scorers read or write.
// The session defines and owns these; nothing here is locked.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "SvSession.h"  // g_pLogFile, g_bSilentBuffer, g_pInvBlkList, g_bStarted and the rest

extern int32_t g_nSysDelayOffset;         // ms added to the measured delay (default 0)
extern int32_t g_nLongGapCount;           // scored notes followed by a gap over 1499 ms
extern int32_t g_nVibratoWeight;          // vibrato weight the last note start derived from its notes

// Time in ms of `samples` input frames at `rate` Hz; 0 while no valid rate is known.
inline int TakeTimeMs(int32_t samples, int32_t rate) {
    return rate > 0 ? static_cast<int>(samples * 1000.0 / rate) : 0;
}
