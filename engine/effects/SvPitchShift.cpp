// The process-wide key shifter and its exported controls.
#include "SvPitchShift.h"

#include "CPitchShifter.h"

int32_t g_nKey = 0;

namespace {

int32_t g_bPitchShifterOn = 0;   // any non-zero value means on
CPitchShifter g_PitchShifter;    // lives from load to unload

}  // namespace

int SvInitializePitchShifter(int channels) {
    if (channels < 1 || channels > 3) return 1;
    g_PitchShifter.Initialize(static_cast<unsigned long>(channels));
    return 0;
}

int SvEnablePitchShifter(int on) {
    g_bPitchShifterOn = on;
    return 0;
}

int SvSetPitchShifterLevel(int key) {
    CPitchShifter::SetKeyShiftLevel(key);
    return 0;
}

int SvPitchShift(short* pcm, int frames) {
    if (pcm == nullptr || frames <= 0) return 0;
    if (g_bPitchShifterOn) g_PitchShifter.Process(pcm, static_cast<unsigned long>(frames));
    return 0;
}

int SvPitchShifterChannels() { return g_PitchShifter.IsInitialized() ? static_cast<int>(g_PitchShifter.Channels()) : 0; }
