// Building blocks of the MFCC front end (see SvMfcc.h).
#pragma once

#include "SvMfcc.h"

// Sets up the filter bank for the given sample period (100 ns), frame size and warping.
void Wav2MFCC_BuildFilterBank(MfccFilterBank* fb, int sampPeriod, int frameSize, float alpha);
// Windowed frame (frameSize samples) to the log channel outputs in fb->fbank.
void Wav2MFCC_FilterBank(const float* frame, MfccFilterBank* fb);
// In-place real FFT of x[1..n] (n a power of two): afterwards x[1] = X_0, x[2] = X_{n/2} and
// x[2k + 1], x[2k + 2] = real and imaginary part of X_k for 0 < k < n/2 (X_k = sum x e^{-2 pi i k t / n}).
void Wav2MFCC_Fft(float* x, int n);
