// Small signal-processing routines shared by the engine: window generators, radix-2 FFTs over
// fixed 2048-entry sine/cosine tables, an averaged (Welch) spectrum, a 16-bit clipper and a
// float swap.
// Units: samples are plain floats on whatever scale the caller uses (the engine's 16-bit scale);
// transforms are unscaled unless said otherwise. Transform lengths are powers of two from 2 to
// 2048 (CpxFFT: up to 4096 floats, i.e. 2048 complex points); a call with any other length
// leaves its arrays untouched rather than reading past the tables.
// Threads: every function works only on its arguments and the read-only tables, so any thread
// may call them. Nothing here allocates, and no transform evaluates sin or cos at run time.
#pragma once

// Entry k is sin(2*pi*k/2048) and cos(2*pi*k/2048); the twiddle of angle 2*pi*m/N is entry
// m * 2048 / N.
extern const float fSinTable2048[2048];
extern const float fCosTable2048[2048];

// ---- windows ------------------------------------------------------------------------------
// w[i] = 0.5 - 0.5 cos(2 pi (i + 1) / (n + 1)): neither end is 0.
void HanningWindow(float* w, int n);
// w[i] = 0.54 - 0.46 cos(2 pi i / n), the periodic form.
void HammingWindow(float* w, int n);
// Square-root raised-cosine ramps of n samples around a flat top, total samples in all
// (power-complementary for half overlap when total == 2n). Returns total - n.
int CreatOlaWin(float* w, int n, int total);
// Like CreatOlaWin, with ramps shortened to total - n when that is below n; returns the gain
// that makes such shortened overlaps sum to unit power (1 when the ramps are n long).
float CreatOlaWin2(float* w, int n, int total);

// ---- transforms ---------------------------------------------------------------------------
// In-place forward DFT of n / 2 complex points stored interleaved (re, im) in data[0..n-1].
// The second argument is not read.
void CpxFFT(float* data, float* unused, int n);
// Forward DFT of n real samples in x: afterwards x[k] = Re X(k), im[k] = Im X(k) for
// k = 0..n/2; both arrays need n floats, and the entries above n/2 are left as working data.
void RealCFFT(float* x, float* im, int n);
// Forward DFT of n real samples in x: im is cleared, then x/im hold the full spectrum
// (k = 0..n-1, conjugate-symmetric).
void RealFFT(float* x, float* im, int n);
// Inverse of RealFFT, scaled by 1/n: re receives the real signal; im receives -(1/n) times the
// imaginary part of the forward transform of the input (about 0 for a real signal's spectrum).
void RealInvFFT(float* re, float* im, int n);
// Radix-2 transform on separate arrays (imaginary first), positive exponent, unscaled, in place.
void FftCore(float* im, float* re, int n);

// ---- averaged spectra ---------------------------------------------------------------------
// Averages 2k - 1 half-overlapped windowed segments of n samples of x, so x holds k * n
// samples; out[0..n/2] receives, in the
// magnitude form (work holds 2n floats): mean of |X(b)| / n, times sqrt(n);
void RealWelchPsdEst(float* out, float* x, float* window, float* work, int n, int k);
// power form (re and im hold n floats each): mean of |X(b)|^2.
void RealWelchPsdEst(float* out, float* x, float* window, float* re, float* im, int n, int k);

// ---- others -------------------------------------------------------------------------------
// Saturates to -32768..32767 and truncates toward zero.
void clipTo16bit(short* out, float* in, int count);
void swap(float* a, float* b);
