// Process-wide state of the scoring session that the scorers read or write.
// The session defines and owns these; nothing here is locked.
#pragma once

#include <stdint.h>
#include <stdio.h>

class CInvalidBlockList;

extern FILE* g_pLogFile;                  // session debug log; null while none is open
extern int g_bSilentBuffer;               // non-zero while the block being scored is inserted silence
extern CInvalidBlockList* g_pInvBlkList;  // newest node of the invalid-stretch list, or null
extern int32_t g_nSysDelayOffset;         // ms added to the measured delay (default 0)
extern int32_t g_bStarted;                // non-zero between a take's start and its stop
extern int32_t g_nLongGapCount;           // scored notes followed by a gap over 1499 ms
