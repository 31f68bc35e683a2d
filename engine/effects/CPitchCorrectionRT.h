// Real-time pitch corrector: pulls the singer's voice toward the sounding reference note while a
// take runs. Each block picks a target (the note at that moment, moved by whole octaves next to
// the sung pitch) and re-pitches the block with the streaming PSOLA engine; the corrected block
// comes back one call later. Pitches are eighth tones of the engine's scale, times ms, samples at
// the take's input rate. Writes "DebugLog.txt" in the working directory, one line per block.
// One process-wide object `pc`, driven from the scoring session's thread only: no lock, and
// start/stop must not overlap a block call. Block calls allocate nothing.
#pragma once

#include <stdint.h>

#include "SvRecords.h"

struct pcrt_State;

class CPitchCorrectionRT {
public:
    CPitchCorrectionRT();
    ~CPitchCorrectionRT();
    CPitchCorrectionRT(const CPitchCorrectionRT&) = delete;
    CPitchCorrectionRT& operator=(const CPitchCorrectionRT&) = delete;

    // Sizes the ring for `blockLen` samples per call at `sampleRate` Hz, builds the engine (again
    // when rate or block length changed) and opens the debug log. False when unusable.
    bool Start(int sampleRate, int blockLen);
    // One block of exactly the started block length, in place. pitch: sung eighth tones;
    // reliability: 0..1. 0 processed, 1 null samples or no rate, 2 not started or no notes.
    int Process(short* samples, int pitch, float reliability);
    int Process(float* samples, int pitch, float reliability);  // samples in -1..1, unscaled
    void Stop();
    // Pitch of the note sounding at `timeMs` (no delay applied), or -128.
    int PitchFromTime(unsigned long timeMs);

    // Borrowed notes sorted by start time (kept alive by the caller until the stop), their
    // count, and the delay in ms added to the take time when the sounding note is looked up.
    void SetNotes(NoteInfo* notes, int count, int delayMs);

    // Read-only views for the owner's diagnostics.
    const pcrt_State* Engine() const { return m_pEngine; }
    int BlockLength() const { return m_nBlockLen; }

private:
    // Index-walk from the cursor to the note sounding at t ms; its pitch or -128.
    int LookUpPitch(int64_t timeMs);
    // Target pitch (eighth tones) for note m against sung pitch p: m moved by octaves to within
    // half an octave of p, clamped to -127..127.
    static int MoveNextToSung(int m, int p);
    // Steps shared by both sample formats up to the engine's input; returns the note used.
    int Prepare(int pitch, float reliability, float& f0, float& target, int& targetPitch);

    pcrt_State* m_pEngine;   // owned; built by the first good start, kept for the process
    NoteInfo* m_pNotes;      // borrowed
    int m_nNotes;
    int m_nSampleRate;       // Hz; 16000 until the first start
    int m_nBlockLen;         // samples per call
    float* m_pRing;          // 2 x m_nBlockLen samples in -1..1, owned
    int m_nWritePos;         // samples, where the next input block goes (0 or block length)
    int m_nReadPos;          // samples, where the next output block is taken
    int m_nNoteCursor;       // note index where the next search starts
    uint64_t m_nSamplesDone; // samples since the start
    int m_bHolding;          // 1 while a rest is bridged by the previous note
    int m_nLastNote;         // eighth tones of the previous block's note; -128 none
    int m_nDelayMs;          // ms
};

extern CPitchCorrectionRT pc;

// Frequency in Hz of an eighth-tone pitch under g_fA4 and g_nPitchBase.
float PitchCorrectionRT_PitchToHz(int pitch);

// 16-bit value of a sample in -1..1 (x 32767, toward zero), saturated to -32768..32767.
short PitchCorrectionRT_FloatToPcm16(float x);

// Stores the notes, count and delay, then starts for `sampleRate` and `blockLen`. 0 or 1 (failed).
int PitchCorrectionRT_Start(NoteInfo* notes, int count, int sampleRate, int blockLen, int delayMs);
int PitchCorrectionRT_Process(short* samples, int pitch, float reliability);
int PitchCorrectionRT_Process(float* samples, int pitch, float reliability);
int PitchCorrectionRT_Stop();
