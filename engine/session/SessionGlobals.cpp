/*
 * Defines the session's shared state as it stands before any start: no take running, debug log
 * off, blocks counted valid.
 */
#include "SessionGlobals.h"

FILE* g_pLogFile = nullptr;
int g_bSilentBuffer = 0;
CInvalidBlockList* g_pInvBlkList = nullptr;
int32_t g_nSysDelayOffset = 0;
int32_t g_bStarted = 0;
int32_t g_nLongGapCount = 0;
int32_t g_nVibratoWeight = 0;
int32_t g_nSampleRate = 0;
int32_t g_nAccumSamps = 0;
int32_t g_nNoteIdx1 = 0;
int32_t g_nNoteIdx2 = 0;
int32_t g_bValidBlock = 1;
int32_t g_bDebugLog = 0;
char g_logFileName[500] = {0};
