// Mel-frequency cepstral front end: 16-bit PCM to 12 cepstra plus log energy per frame, with
// mean and variance normalisation, energy normalisation, deltas and accelerations (39 values
// per frame); also the linear magnitude spectrum of a frame and cepstra from such a spectrum.
// Self-contained (own window, FFT and filter bank), no global state, diagnostics on stderr.
// An MfccInfo belongs to one thread at a time.
#pragma once

#include <stdint.h>

#include "SvExport.h"

// Triangular mel filter bank over the bins of one FFT.
struct MfccFilterBank {
    int frameSize;       // samples per frame
    int numChans;        // 26 channels
    int sampPeriod;      // sample period in 100 ns (625 at 16 kHz)
    int fftN;            // FFT length: smallest power of two >= frame size, at least 2
    int klo;             // lowest bin used
    int khi;             // highest bin used
    int usePower;        // 0: channel inputs are magnitudes, else powers
    int takeLogs;        // 1: channel outputs become ln(max(1, value))
    float fres;          // 1e7 / (sampPeriod x fftN x 700): bin spacing over 700 Hz
    float cf[27];        // channel centres on the mel scale; cf[26] is the top edge
    int16_t* loChan;     // per bin 0 .. fftN/2 - 1: lower channel, -1 below channel 0 or outside klo..khi
    float* loWt;         // per bin: weight of the lower channel
    float* x;            // FFT buffer, fftN + 1 floats used from index 1
    float fbank[26];     // channel outputs of the latest frame
};

struct MfccInfo {
    int frameSize;       // samples per frame
    float* hamWin;       // frameSize floats, 0.54 - 0.46 cos(2 pi i / N)
    float preEmph;       // 0.97
    MfccFilterBank fb;
    int numCeps;         // 12
    int cepLifter;       // 22
    int firstLifter;     // index of the first liftered coefficient: 1
    float lifter[12];    // 1 + 11 sin(pi n / 22), n = 1..12
    int lifterCount;     // 12
};

// Builds the front end for frames of frameSize samples at sampleRate; alpha warps the
// frequency axis (1.0: none). Returns null for a rate outside 1..10^7 Hz, a non-positive frame
// size or a non-positive alpha.
SV_API MfccInfo* Wav2MFCC_Init(float alpha, int sampleRate, int frameSize);
SV_API void Wav2MFCC_Free(MfccInfo* info);
// Rebuilds the filter bank with a new warping factor.
SV_API void Wav2MFCC_SetAlpha(float alpha, MfccInfo* info);

// One frame (n = frame size samples, changed in place) to ceps[0..numCeps] (numCeps = 12,
// ceps[0] the zeroth cepstrum) and, when logE is not null, its log energy.
SV_API void Wav2MFCC(float* frame, int n, float* ceps, int numCeps, float* logE, MfccInfo* info);
// The same without mean removal and pre-emphasis.
SV_API void Wav2MFCC_debug(float* frame, int n, float* ceps, int numCeps, float* logE, MfccInfo* info);
// One frame to its magnitude spectrum: nBins = fftN / 2; bins[klo..khi] get the magnitudes,
// the rest 0. Returns khi, or -1 for a wrong frame size or bin count.
SV_API int Wav2LFB(float* frame, int n, float* bins, int nBins, float* logE, MfccInfo* info);
// A magnitude spectrum as Wav2LFB gives it to ceps[0..numCeps].
SV_API void LFB2MFCC(float* bins, int unused, float* ceps, int numCeps, MfccInfo* info);

// A whole signal to 39-value vectors (12 cepstra, normalised log energy, deltas, accelerations).
// out may be null (then malloc'ed; the caller frees it). Returns out, or null when the buffer
// is too short, the signal is shorter than one window or shift <= 0.
SV_API float* Wav2MFCC_HCopy(short* pcm, int nSamples, int unused, int winLen, int shift, float* out, int outLen,
                             int* vecSize, int* nFrames, MfccInfo* info);
// 13 values per frame (12 cepstra, log energy) at a stride of 13 m floats; no normalisation.
SV_API float* Wav2MFCC_MFCC_E(short* pcm, int nSamples, int unused, int winLen, int shift, float* out, int outLen,
                              int* vecSize, int* nFrames, int m, MfccInfo* info);
// Normalisation and deltas in place on nFrames vectors of vecSize (39); returns data.
SV_API float* Wav2MFCC_D_A(float* data, int nFrames, int vecSize);
// A whole signal to per-frame magnitude spectra (nSamples / shift frames of fftN / 2 values,
// malloc'ed). Needs a 512-point info, winLen >= 512 and 0 < shift <= winLen; else null.
SV_API float* Wav2LFB_Hcopy(short* pcm, int nSamples, int unused, int winLen, int shift, int unused2, int unused3,
                            MfccInfo* info);

// Maps log energies to 1 - (max - value) with a floor 50 dB below the maximum.
SV_API void NormaliseLogE(float* e, int nFrames, int step);
// Cepstral mean removal and variance normalisation of nCoefs coefficients per vector.
SV_API void CMN(float* data, int nCoefs, int nFrames, int step);
SV_API void CVN(float* data, int nCoefs, int nFrames, int step);
// Regression deltas of nCoefs coefficients from srcOffset into dstOffset over +-window frames.
SV_API void AddDiff(float* data, int nFrames, int step, int srcOffset, int dstOffset, int nCoefs, int window,
                    int head, int tail);
