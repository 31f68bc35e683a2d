/*
 * Converts between linear spectrum bins and a coarser band scale. LineFdToBQ mirrors the spectrum
 * into a padded buffer and takes a kernel-weighted sum per band above 1 kHz; BQToLineFD spreads
 * band values over the bins they stand for, so a round trip gives a stepped, smoothed curve and
 * not the input. Both walk the same octave layout, which GetBQBin repeats in Hz, so the three must
 * change together.
 */
#include "CQuorvBQT.h"

const int CQuorvBQT::m_pTmpwinIndexAndLenBuf[8] = {0, 3, 3, 7, 10, 15, 25, 31};

// The weights of each kernel sum to about 1, so a flat spectrum keeps its level in the bands.
const float CQuorvBQT::m_pTmpwin[56] = {
    // step 1
    0.0f, 1.0f, 0.0f,
    // step 2
    0.04122f, 0.12446f, 0.21329f, 0.25195f, 0.21329f, 0.12446f, 0.04122f,
    // step 4
    0.00676f, 0.01997f, 0.03891f, 0.06192f, 0.08596f, 0.10716f, 0.12175f, 0.12695f, 0.12175f, 0.10716f,
    0.08596f, 0.06192f, 0.03891f, 0.01997f, 0.00676f,
    // step 8
    0.00079f, 0.00286f, 0.00569f, 0.00932f, 0.01372f, 0.01882f, 0.02450f, 0.03057f, 0.03683f, 0.04301f,
    0.04884f, 0.05407f, 0.05843f, 0.06172f, 0.06376f, 0.06445f, 0.06376f, 0.06172f, 0.05843f, 0.05407f,
    0.04884f, 0.04301f, 0.03683f, 0.03057f, 0.02450f, 0.01882f, 0.01372f, 0.00932f, 0.00569f, 0.00286f,
    0.00079f};

CQuorvBQT::CQuorvBQT(int fs, int window) : m_bValid(1), m_nWindow(window), m_nRate(fs) {
    m_nBins = window / 2 + 1;
    m_nOctaves = (fs == 16000) ? 4 : 3;
    m_nMaxStep = 1 << (m_nOctaves - 1);
    // 16 kHz gives 32 + 16 * 3 + 1 = 81 bands, other rates 32 + 16 * 2 + 1 = 65; the extra one is
    // the Nyquist bin.
    m_nBands = kFullResBands + kBandsPerOctave * (m_nOctaves - 1) + 1;
    m_nPadding = (m_pTmpwinIndexAndLenBuf[2 * (m_nOctaves - 1) + 1] - 1) / 2;
    m_pPadded = AecAlloc<float>(m_nBins + 2 * m_nPadding);
    // The band layout covers exactly the bins of a 32 ms window (1 kHz at bin 32, the last
    // octave ending at the Nyquist bin); any other window would leave bins unmapped.
    if (!m_pPadded || m_nBins != kFullResBands * m_nMaxStep + 1) m_bValid = 0;
}

int CQuorvBQT::GetBQBin(float hz) const {
    // Bins per Hz. With fs 16000 and a window of 512, 3000 Hz gives 48 + int(1000 * 0.032 / 4 +
    // 0.5) = 56.
    const float a = static_cast<float>(m_nWindow) / m_nRate;
    if (hz <= 1000.0f) return static_cast<int>(a * hz + 0.5f);
    if (hz <= 2000.0f) return 32 + static_cast<int>((hz - 1000.0f) * a / 2.0f + 0.5f);
    if (hz <= 4000.0f) return 48 + static_cast<int>((hz - 2000.0f) * a / 4.0f + 0.5f);
    return 64 + static_cast<int>((hz - 4000.0f) * a / 8.0f + 0.5f);
}

void CQuorvBQT::circle_conv(float* out, const float* kernel, const float* x, int length, int count) const {
    for (int i = 0; i < count; ++i) circle_conv2(out[i], i, kernel, x, length, 0);
}

void CQuorvBQT::circle_conv2(float& out, int index, const float* kernel, const float* x, int length, int) const {
    // Centres the odd-length kernel on linear bin index; the padding gives it room to reach below
    // bin 0.
    const float* p = x + m_nPadding - (length - 1) / 2 + index;
    float s = 0.0f;
    for (int l = 0; l < length; ++l) s += kernel[l] * p[l];
    out = s;
}

void CQuorvBQT::LineFdToBQ(float* bands, const float* linear) {
    if (!m_bValid) return;
    const int B = m_nBins, P = m_nPadding;
    float* pad = m_pPadded.get();
    // Mirror images at both ends, without repeating the edge bins.
    for (int i = 0; i < P; ++i) pad[i] = linear[P - i];
    for (int i = 0; i < B; ++i) pad[P + i] = linear[i];
    for (int i = 0; i < P; ++i) pad[P + B + i] = linear[B - 2 - i];

    for (int k = 0; k < kFullResBands; ++k) bands[k] = linear[k];
    int band = kFullResBands;
    for (int j = 1; j < m_nOctaves; ++j) {
        const int step = 1 << j;
        const float* kernel = m_pTmpwin + m_pTmpwinIndexAndLenBuf[2 * j];
        const int len = m_pTmpwinIndexAndLenBuf[2 * j + 1];
        // First bin of the octave: 32, 64, 128. Band 49 has j = 2 and i = 1, so its kernel is
        // centred on bin 64 + 4 = 68.
        const int base = kFullResBands << (j - 1);
        for (int i = 0; i < kBandsPerOctave; ++i) circle_conv2(bands[band++], base + step * i, kernel, pad, len, 0);
    }
    const int last = m_nOctaves - 1;
    circle_conv2(bands[band], B - 1, m_pTmpwin + m_pTmpwinIndexAndLenBuf[2 * last], pad,
                 m_pTmpwinIndexAndLenBuf[2 * last + 1], 0);
}

void CQuorvBQT::BQToLineFD(float* linear, const float* bands) const {
    if (!m_bValid) return;
    for (int k = 0; k < kFullResBands; ++k) linear[k] = bands[k];
    int band = kFullResBands;
    for (int j = 1; j < m_nOctaves; ++j) {
        const int step = 1 << j;
        const int base = kFullResBands << (j - 1);
        for (int i = 0; i < kBandsPerOctave; ++i, ++band)
            for (int s = 0; s < step; ++s) linear[base + step * i + s] = bands[band];
    }
    linear[m_nBins - 1] = bands[band];
}
