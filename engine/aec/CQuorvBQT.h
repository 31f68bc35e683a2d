// Maps a linear power spectrum of W/2+1 bins to a compressed band scale (full resolution up to
// 1 kHz, half the resolution in each octave above, smoothed by a kernel per octave) and expands
// band values back to linear bins. Not thread-safe; owned by the frequency-domain post filter.
#pragma once

#include "AecBuffer.h"

class CQuorvBQT {
public:
    CQuorvBQT(int fs, int window);
    ~CQuorvBQT() = default;

    int GetBQBin(float hz) const;                         // band of a frequency in Hz
    void LineFdToBQ(float* bands, const float* linear);   // B linear values -> Q bands
    void BQToLineFD(float* linear, const float* bands) const;  // Q bands -> B linear values
    // out[i] = sum_l kernel[l] x[padding - (length-1)/2 + i + l], i < count.
    void circle_conv(float* out, const float* kernel, const float* x, int length, int count) const;
    void circle_conv2(float& out, int index, const float* kernel, const float* x, int length, int) const;

    int GetBandCount() const { return m_nBands; }
    int GetLinearBins() const { return m_nBins; }
    int IsValid() const { return m_bValid; }

    static const int m_pTmpwinIndexAndLenBuf[8];  // (start, length) per octave step 1, 2, 4, 8
    static const float m_pTmpwin[56];             // smoothing kernels

private:
    static constexpr int kFullResBands = 32;  // linear bins 0..31, up to 1 kHz
    static constexpr int kBandsPerOctave = 16;

    int m_bValid;
    int m_nWindow;    // W
    int m_nRate;      // fs
    int m_nBins;      // B = W/2 + 1
    int m_nOctaves;   // 4 at 16 kHz, 3 otherwise
    int m_nMaxStep;   // 8 or 4
    int m_nBands;     // Q
    int m_nPadding;   // (longest kernel - 1) / 2
    AecArray<float> m_pPadded;  // B + 2 padding mirrored spectrum
};
