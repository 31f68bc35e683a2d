// Offline PSOLA pitch correction of a recording, fed one frame at a time. Frames outside
// corrected stretches come back one frame late; a corrected stretch (up to 10 s) is collected
// and re-pitched as a whole when it ends: glottal pulses are marked by cross-correlation, target
// pulses are generated from the target frequencies, and the stretch is rebuilt from two-sided
// raised-cosine bells, cross-faded from the uncorrected input at its start. A stretch longer
// than the buffer is processed in parts that carry their last 4 frames over.
// Units: samples at fs in any scale, frequencies in Hz, times in s. Not thread-safe: one object
// per recording, created and destroyed by its caller (the offline correction driver).
#pragma once

#include <stdio.h>

#include "PC_Pitch.h"
#include "PC_PitchPoint.h"
#include "PC_Pulse.h"
#include "PC_Sound.h"

class PC_PitchCorrection {
public:
    PC_PitchCorrection(float fs, float frameMs);
    ~PC_PitchCorrection();
    PC_PitchCorrection(const PC_PitchCorrection&) = delete;
    PC_PitchCorrection& operator=(const PC_PitchCorrection&) = delete;

    int Init(float fs, float frameMs);  // builds everything, then Reset; 1
    int Free();                         // releases everything; 1
    int Reset();                        // empties all state; 1

    // Consumes one frame of FrameLength() samples with its measured f0, its target frequency,
    // a reliability (unused) and whether it is to be corrected. Returns the output buffer with
    // outCount samples ready, or null with outCount 0.
    float* Process(const float* frame, float f0, float target, float reliability, int correct, int* outCount);

    // Delay-line and fill helpers.
    int cb_Init(int slots);
    void cb_Free();
    void cb_Reset();
    int cb_Push(const float* frame, float f0, float target);  // frames held, or -1 when full
    int cb_Pop(float** frame, float* f0, float* target);      // frames left, or -1 when empty
    int isBufferFull(int frames) const;

    // Pulse marking, target pulses and resynthesis (public for the owner's diagnostics).
    void Sound_Pitch_to_Pulse_cc(const PC_Sound& sound, const PC_Pitch& f0, float& lastPulse, PC_Pulse& pulses);
    void PitchPoint_to_Pulse(const PC_PitchPoint& tier, float& phase, int start, int end, PC_Pulse& pulses);
    void PitchPoint_Pitch_to_Pulse(const PC_PitchPoint& tier, const PC_Pitch& target, int start, int end,
                                   PC_Pulse& pulses);
    void Sound_Pulse_Pulse_to_Sound(const PC_Sound& sound, const PC_Pulse& source, const PC_Pulse& target,
                                    float maxT, PC_Sound& out);
    // Writes a plotting script of one processed stretch to `path`; 0, or -1 when it cannot be opened.
    int DEBUG_(const char* path, const PC_Sound& source, const PC_Pitch& f0, const PC_Pulse& sourcePulses,
               const PC_Pulse& targetPulses, const PC_Sound& out, float fs, float frameMs, float minPitchHz);

    int FrameLength() const { return m_nFrame; }
    int BufferLength() const { return m_nBuffer; }

private:
    void copyFlat(const PC_Sound& src, float t0, float t1, float dest, PC_Sound& out);
    void copyRise(const PC_Sound& src, float t0, float t1, float destEnd, PC_Sound& out);
    void copyFall(const PC_Sound& src, float t0, float t1, float dest, PC_Sound& out);
    void copyBell(const PC_Sound& src, float tSrc, float lw, float rw, float tDest, PC_Sound& out);
    void copyBell2(const PC_Sound& src, const PC_Pulse& source, int s0, float maxT, float lw, float rw,
                   float tDest, PC_Sound& out);
    void CopyWeighted(const PC_Sound& src, float t0, float t1, int destStart, int kind, PC_Sound& out);
    void AppendFrame(const float* frame, float f0, float target);
    float* ProcessStretch(int* outCount);
    void ResetStretch();

    float m_fs;              // Hz
    int m_nFrame;            // samples per frame, d
    int m_nFrames;           // frames per buffer, F (625 for 16 ms: 10 s)
    int m_nBuffer;           // samples per buffer, N = F x d
    int m_nPulsesPerFrame;   // Q
    float m_fFrameMs;        // ms

    // Two-frame delay line for frames that are not corrected.
    float* m_pSlots;         // slots x d samples
    float* m_pSlotF0;        // Hz per slot
    float* m_pSlotTarget;    // Hz per slot
    int m_nSlots;            // 2
    int m_nWriteSlot;        // next slot to fill
    int m_nReadSlot;         // oldest slot held; -1 empty

    float* m_pCarry;         // 4 x d samples of a continued stretch's output
    int m_nCarryFill;        // complete samples in the carry
    int m_nCarryLen;         // 4 x d

    int m_nStretch;          // -1 no stretch, 0 collecting
    int m_bBufferFull;       // the stretch is processed because the buffer is full
    int m_nHandledPoints;    // target points integrated by the previous part; -1 none
    int m_nLastPoint;        // last target point to integrate; -1 through the end
    float m_fLastPulse;      // s, last source pulse carried over; -1 none
    float m_fPhase;          // target phase in periods

    float* m_pOut;           // N samples handed to the caller
    int m_nOutCount;
    int m_nOutCapacity;

    float* m_pRise;          // d-sample rising half of the start cross-fade
    float* m_pFall;          // d-sample falling half

    PC_Sound* m_pInput;      // the stretch being collected
    PC_Sound* m_pOutput;     // its resynthesis
    PC_Pitch* m_pF0;         // measured f0 per frame
    PC_Pitch* m_pTarget;     // target frequency per frame
    PC_PitchPoint* m_pTier;  // voiced target frequencies
    PC_Pulse* m_pSource;     // source pulses
    PC_Pulse* m_pTargetPulses;
    PC_Pulse* m_pScratch;    // target pulses before the voicing filter
};
