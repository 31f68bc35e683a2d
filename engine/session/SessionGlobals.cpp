#include "SessionGlobals.h"

FILE* g_pLogFile = nullptr;
int g_bSilentBuffer = 0;
CInvalidBlockList* g_pInvBlkList = nullptr;
int32_t g_nSysDelayOffset = 0;
int32_t g_bStarted = 0;
int32_t g_nLongGapCount = 0;
