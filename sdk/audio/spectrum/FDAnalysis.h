// Frequency-domain analysis routines: a shared sine/cosine table, Hann, Hamming and
// overlap-add windows, an in-place radix-2 complex FFT with real forward and inverse
// transforms on it, a power spectrum and a float-to-16-bit conversion.
// The tables are process-wide: every transform in use must share the size they were last
// built for. A transform whose size is not a power of two, is above kMaxSize or differs from
// the tables' size leaves its arrays untouched.
// Threads: BuildSinCosTable must not run while a transform reads the tables.
#pragma once

namespace zqktv {

class FDAnalysis {
public:
    static const int kMaxSize = 8192;

    static float CosTable[kMaxSize];
    static float SinTable[kMaxSize];

    // Tables for n points (1..kMaxSize; anything else changes nothing).
    static void BuildSinCosTable(int n);
    static int TableSize();  // the n of the last build, 0 before any

    static void HanningWindow(float* window, int n);  // no zero end points
    static void HammingWindow(float* window, int n);  // starts at 0.08
    // Square-root Hann edges of m samples around a flat middle, n values in all.
    static void CreatOlaWin(float* window, int m, int n);
    static void clipTo16bit(short* out, float* in, int n);

    // In place, positive exponent, unscaled: X[k] = sum x[m] e^(+2 pi i km / n).
    static void comFFT(float* re, float* im, int n);
    // Forward transform of the real signal in re: re + i im = sum x[m] e^(-2 pi i km / n).
    static void RealFFT(float* re, float* im, int n);
    // Inverse of RealFFT, scaled by 1/n: the real signal back in re, ~0 in im.
    static void RealInvFFT(float* re, float* im, int n);
    // buffer[0..n) the signal, buffer[n..2n) scratch; leaves |X[k]|^2 / n^2 in buffer[0..n).
    static void PowerSpectrum(float* buffer, int n);

private:
    static bool Transformable(int n);
};

}  // namespace zqktv
