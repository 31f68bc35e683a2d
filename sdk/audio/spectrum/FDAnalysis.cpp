/*
 * Computes windows, Fourier transforms and power spectra on float arrays owned by the caller.
 * BuildSinCosTable must run first for the size in use, because Transformable checks each transform
 * against that size and a mismatch returns silently. The real transforms and the power spectrum
 * all run through comFFT and then correct its sign, order or scale. The windows and the 16-bit
 * conversion do not use the tables.
 */
#include "FDAnalysis.h"

#include <math.h>

namespace zqktv {

namespace {

const float kTwoPi = 6.2831855f;
const float kPi = 3.1415927f;

int g_nTableSize = 0;


}  // namespace

float FDAnalysis::CosTable[FDAnalysis::kMaxSize];
float FDAnalysis::SinTable[FDAnalysis::kMaxSize];

void FDAnalysis::BuildSinCosTable(int n) {
    if (n < 1 || n > kMaxSize) return;
    const float x = kTwoPi / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        // Each angle comes from the index rather than a running sum, so rounding errors do not
        // build up.
        const float angle = static_cast<float>(i) * x;
        CosTable[i] = cosf(angle);
        SinTable[i] = sinf(angle);
    }
    g_nTableSize = n;
}

int FDAnalysis::TableSize() { return g_nTableSize; }

bool FDAnalysis::Transformable(int n) {
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 12 & 11 is 8. Before the
    // first build the table size is 0, which no n >= 1 equals.
    return n >= 1 && n <= kMaxSize && (n & (n - 1)) == 0 && n == g_nTableSize;
}

void FDAnalysis::HanningWindow(float* window, int n) {
    for (int i = 1; i <= n; ++i) {
        // Dividing by n + 1 keeps both ends above zero: n = 3 gives 0.5, 1, 0.5.
        const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(n + 1);
        window[i - 1] = static_cast<float>(0.5 - 0.5 * static_cast<double>(cosf(angle)));
    }
}

void FDAnalysis::HammingWindow(float* window, int n) {
    for (int i = 0; i < n; ++i) {
        const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        window[i] = static_cast<float>(0.54 - 0.46 * static_cast<double>(cosf(angle)));
    }
}

// The edges are complementary: at the same offset, the squares of the rising and falling values
// add up to 1, so windows overlapped by m keep constant power. For m = 2, n = 6 the values are
// 0.707, 1, 1, 1, 0.707, 0. With m = 0 neither edge loop runs, so nothing is divided by zero and
// the window is flat.
void FDAnalysis::CreatOlaWin(float* window, int m, int n) {
    if (n <= 0) return;
    // Rising edge: ends at exactly 1 at index m - 1 (nothing is written past n).
    for (int i = 1; i <= m && i <= n; ++i) {
        const float angle = kPi * static_cast<float>(i) / static_cast<float>(m);
        window[i - 1] = static_cast<float>(sqrt((1.0 - static_cast<double>(cosf(angle))) / 2.0));
    }
    const int middleEnd = n - m - 1 < n - 1 ? n - m - 1 : n - 1;
    for (int i = m < 1 ? 0 : m; i <= middleEnd; ++i) window[i] = 1.0f;
    // Falling edge: reaches 0 at the last index.
    for (int k = m > n - m ? m : n - m; k < n; ++k) {
        const float angle = kPi * static_cast<float>(n - 1 - k) / static_cast<float>(m);
        window[k] = static_cast<float>(sqrt((1.0 - static_cast<double>(cosf(angle))) / 2.0));
    }
}

void FDAnalysis::clipTo16bit(short* out, float* in, int n) {
    for (int i = 0; i < n; ++i) {
        const float v = in[i];
        // The limits are tested before the cast, which is undefined for values out of range; the
        // rest truncates toward zero, so -1.9 becomes -1.
        out[i] = v >= 32767.0f ? 32767 : (v <= -32768.0f ? -32768 : static_cast<short>(v));
    }
}

void FDAnalysis::comFFT(float* re, float* im, int n) {
    if (!Transformable(n)) return;
    // Bit-reversal permutation.
    int j = 0;
    // j counts in bit-reversed order by carrying from the top bit down: for n = 8 it runs 4, 2, 6,
    // 1 and so on. The i < j test swaps each pair once; without it a second swap would undo the
    // first.
    for (int i = 1; i < n; ++i) {
        int bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        if (i < j) {
            float t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    for (int b = 1; b < n; b <<= 1) {
        for (int i = 0; i < b; ++i) {
            // Scales the angle to the full-size table: n = 8, b = 2, i = 1 gives entry 2, a
            // quarter turn. The index stays below n / 2.
            const int t = i * n / (2 * b);
            const float c = CosTable[t];
            const float s = SinTable[t];
            for (int p = i; p < n; p += 2 * b) {
                const int q = p + b;
                const float g = c * re[q] - s * im[q];
                const float h = c * im[q] + s * re[q];
                // The q outputs are written first because they need re[p] and im[p] before these
                // are updated.
                re[q] = re[p] - g;
                im[q] = im[p] - h;
                re[p] += g;
                im[p] += h;
            }
        }
    }
}

void FDAnalysis::RealFFT(float* re, float* im, int n) {
    if (!Transformable(n)) return;
    for (int i = 0; i < n; ++i) im[i] = 0.0f;
    comFFT(re, im, n);
    // For real input, conjugating the result turns the positive exponent into the negative one.
    for (int i = 0; i < n; ++i) im[i] = -im[i];
}

void FDAnalysis::RealInvFFT(float* re, float* im, int n) {
    if (!Transformable(n)) return;
    // With the parts exchanged the positive-exponent transform runs backwards in time; the
    // reversal below puts the samples in order.
    comFFT(im, re, n);
    const float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        re[i] *= scale;
        im[i] *= -scale;
    }
    if (n >= 4) {
        // Index 0 and n / 2 are their own mirror images and stay put; for n = 8 the swaps are 1
        // with 7, 2 with 6 and 3 with 5.
        for (int k = 1; k < n / 2; ++k) {
            const float t = re[k];
            re[k] = re[n - k];
            re[n - k] = t;
        }
    }
}

void FDAnalysis::PowerSpectrum(float* buffer, int n) {
    if (!Transformable(n)) return;
    float* re = buffer;
    float* im = buffer + n;
    for (int i = 0; i < n; ++i) im[i] = 0.0f;
    comFFT(re, im, n);
    const int n2 = n * n;
    // Overwriting is possible because bin k is read before it is stored and im lies in the upper
    // half. A constant signal of 1 gives 1 in bin 0. At the largest n, n * n is 67108864, which
    // fits an int.
    for (int k = 0; k < n; ++k) buffer[k] = (re[k] * re[k] + im[k] * im[k]) / static_cast<float>(n2);
}

}  // namespace zqktv
