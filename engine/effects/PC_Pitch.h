// Frequency track of the offline PSOLA corrector: one value in Hz per frame, voiced when it lies
// within [floor, ceiling]. Not thread-safe; owned by one PC_PitchCorrection.
#pragma once

#include "PC_Sampled.h"

class PC_Pitch : public PC_Sampled {
public:
    PC_Pitch(float framesPerSecond, int capacity, float x1, float floorHz, float ceilingHz)
        : PC_Sampled(framesPerSecond, capacity, x1), m_fFloor(floorHz), m_fCeiling(ceilingHz) {}

    bool isVoicedValue(float hz) const { return hz >= m_fFloor && hz <= m_fCeiling; }
    bool isVoiced(float t) const { return isVoicedValue(getValueAtTime(t, 0)); }
    // First run of voiced frames from the high index of t on, as [time of its first frame -
    // dt / 2, time of its last frame + dt / 2] clipped to the bounds. False when there is none.
    bool getVoicedIntervalAfter(float t, float& left, float& right) const;

private:
    float m_fFloor;    // Hz
    float m_fCeiling;  // Hz
};
