// Process-wide state of the echo-canceller interface (SvAec.cpp), visible to the engine's own
// code and tests. One thread drives it; nothing is locked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CAecApp.h"
#include "CEstDelay.h"
#include "CSrc.h"
#include "SrcRecords.h"

extern CAecApp* pAec;              // null before the first start and after a stop
extern CEstDelay* pEstDelay;       // null likewise
extern CSrc srcBG;                 // backing track to the engine rate (block form)
extern CSrc srcRec;                // microphone to the engine rate (block form)
extern SrcOutBuffer g_outBufBG;   // output of srcBG: g_fBufferBG, g_nBufLen*4+80 bytes;
                                   // its write position is the bytes filled
extern SrcOutBuffer g_outBufRec;  // output of srcRec: g_fBufferRec, g_nBufLen*4+40 bytes
extern float g_fBufferBG[276];
extern float g_fBufferRec[266];
extern int16_t* g_sBuffer;         // one frame of dump pairs
extern float* g_fTempBuffer;       // mono mix of the backing channels
extern int g_nTempBufferSize;      // its capacity in floats
extern FILE* fpDump;               // open dump file or null
extern int g_nSamplingRateBG;      // backing rate of the last start (24000 before any)
extern int g_nSamplingRateRec;     // microphone rate of the last start (44100 before any)

// The delay handed to the canceller for an estimate in samples (-1 while unknown):
// estimate - g_nSamplingRateBG/200, not below 0.
int SvAecCancellerDelay(int estimate);
