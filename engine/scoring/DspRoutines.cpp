#include "DspRoutines.h"

#include <math.h>

namespace {

bool IsPow2InRange(int n, int maxN) {
    return n >= 2 && n <= maxN && (n & (n - 1)) == 0;
}

// Reorders n complex points (separate arrays) into bit-reversed order.
void BitReverse(float* re, float* im, int n) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            float t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
    }
}

}  // namespace

// ---- windows ------------------------------------------------------------------------------

void HanningWindow(float* w, int n) {
    if (!w || n <= 0) return;
    for (int i = 0; i < n; ++i)
        w[i] = 0.5f - 0.5f * cosf(2.0f * static_cast<float>(M_PI) * (i + 1) / (n + 1));
}

void HammingWindow(float* w, int n) {
    if (!w || n <= 0) return;
    for (int i = 0; i < n; ++i) w[i] = 0.54f - 0.46f * cosf(2.0f * static_cast<float>(M_PI) * i / n);
}

namespace {
// Rise of length r over w[0..r-1], ones up to total - r - 1, fall to 0 over the rest.
void FillOlaRamps(float* w, int r, int total) {
    const float pi = static_cast<float>(M_PI);
    for (int i = 0; i < r && i < total; ++i) w[i] = sqrtf((1.0f - cosf((i + 1) * pi / r)) * 0.5f);
    for (int i = r; i < total - r; ++i) w[i] = 1.0f;
    int fallStart = total - r > r ? total - r : r;
    for (int i = fallStart; i < total; ++i) w[i] = sqrtf((1.0f - cosf((total - 1 - i) * pi / r)) * 0.5f);
}
}  // namespace

int CreatOlaWin(float* w, int n, int total) {
    if (w && n > 0 && total > 0) FillOlaRamps(w, n, total);
    return total - n;
}

float CreatOlaWin2(float* w, int n, int total) {
    int d = total - n;
    if (!w || n <= 0 || total <= 0) return 1.0f;
    if (d <= 0) {
        // No overlap to speak of: plain ramps, unit gain.
        FillOlaRamps(w, n, total);
        return 1.0f;
    }
    int r = n;
    float gain = 1.0f;
    if (d < n) {
        // Frames overlap by more than half: shorter ramps, and a gain for the extra overlap.
        r = d;
        gain = 1.0f / sqrtf(static_cast<float>(total / d - 1));
    }
    FillOlaRamps(w, r, total);
    return gain;
}

// ---- transforms ---------------------------------------------------------------------------

void CpxFFT(float* data, float* /*unused*/, int n) {
    if (!data || !IsPow2InRange(n, 4096)) return;
    const int points = n / 2;
    // Bit reversal over the interleaved complex points.
    for (int i = 1, j = 0; i < points; ++i) {
        int bit = points >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            float t = data[2 * i]; data[2 * i] = data[2 * j]; data[2 * j] = t;
            t = data[2 * i + 1]; data[2 * i + 1] = data[2 * j + 1]; data[2 * j + 1] = t;
        }
    }
    // Decimation-in-time butterflies with e^(-2 pi i j / len).
    for (int len = 2; len <= points; len <<= 1) {
        const int half = len >> 1;
        const int step = 2048 / len;
        for (int j = 0; j < half; ++j) {
            const float wr = fCosTable2048[j * step];
            const float wi = -fSinTable2048[j * step];
            for (int s = j; s < points; s += len) {
                float* a = data + 2 * s;
                float* b = data + 2 * (s + half);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

void FftCore(float* im, float* re, int n) {
    if (!im || !re || !IsPow2InRange(n, 2048)) return;
    BitReverse(re, im, n);
    // Butterflies with e^(+i pi j / half), the positive-exponent sum.
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len >> 1;
        const int step = 2048 / len;
        for (int j = 0; j < half; ++j) {
            const float wr = fCosTable2048[j * step];
            const float wi = fSinTable2048[j * step];
            for (int s = j; s < n; s += len) {
                const int t = s + half;
                const float tr = re[t] * wr - im[t] * wi;
                const float ti = re[t] * wi + im[t] * wr;
                re[t] = re[s] - tr;
                im[t] = im[s] - ti;
                re[s] += tr;
                im[s] += ti;
            }
        }
    }
}

void RealCFFT(float* x, float* im, int n) {
    if (!x || !im || !IsPow2InRange(n, 2048)) return;
    CpxFFT(x, nullptr, n);
    const int half = n / 2;
    // Both real end values come from Z(0) before anything is overwritten.
    const float x0 = x[0] + x[1];
    const float xNyq = x[0] - x[1];
    // X(k) for k = 1..half-1 is built from Z(k) and Z(half - k). The results are parked in im:
    // Im X(k) at im[k], Re X(k) at im[half + k], so that x can still be read as Z.
    const int step = 2048 / n;
    for (int k = 1; k < half; ++k) {
        const float s = fSinTable2048[k * step];
        const float c = fCosTable2048[k * step];
        const float ar = x[2 * k], ai = x[2 * k + 1];
        const float br = x[2 * (half - k)], bi = x[2 * (half - k) + 1];
        im[half + k] = ar * (1.0f - s) * 0.5f + br * (1.0f + s) * 0.5f + (ai + bi) * c * 0.5f;
        im[k] = ai * (1.0f - s) * 0.5f - bi * (1.0f + s) * 0.5f - (ar - br) * c * 0.5f;
    }
    x[0] = x0;
    x[half] = xNyq;
    for (int k = 1; k < half; ++k) x[k] = im[half + k];
    im[0] = 0.0f;
    im[half] = 0.0f;
}

void RealFFT(float* x, float* im, int n) {
    if (!x || !im || !IsPow2InRange(n, 2048)) return;
    for (int i = 0; i < n; ++i) im[i] = 0.0f;
    // The core sums with e^(+...); for a real input the forward transform is its conjugate.
    FftCore(im, x, n);
    for (int i = 0; i < n; ++i) im[i] = -im[i];
}

void RealInvFFT(float* re, float* im, int n) {
    if (!re || !im || !IsPow2InRange(n, 2048)) return;
    // Feeding (im + i re), i.e. i * conj(input), through the positive-exponent core yields the
    // forward transform of the input with real and imaginary parts exchanged.
    FftCore(re, im, n);
    const float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        re[i] *= scale;
        im[i] = -im[i] * scale;
    }
    // Reversing the index turns the forward transform into the inverse one.
    for (int m = 1; m < n / 2; ++m) {
        float t = re[m]; re[m] = re[n - m]; re[n - m] = t;
    }
}

// ---- averaged spectra ---------------------------------------------------------------------

namespace {
// Loads segment j of x, windowed, into re with im cleared, and transforms it.
void WelchSegment(const float* x, const float* window, float* re, float* im, int n, int j) {
    const float* seg = x + j * (n / 2);
    for (int i = 0; i < n; ++i) {
        re[i] = seg[i] * window[i];
        im[i] = 0.0f;
    }
    FftCore(im, re, n);
}
}  // namespace

void RealWelchPsdEst(float* out, float* x, float* window, float* work, int n, int k) {
    if (!out || !x || !window || !work || !IsPow2InRange(n, 2048) || k < 1) return;
    float* re = work;
    float* im = work + n;
    for (int b = 0; b <= n / 2; ++b) out[b] = 0.0f;
    const int segments = 2 * k - 1;
    const float invN2 = 1.0f / (static_cast<float>(n) * static_cast<float>(n));
    for (int j = 0; j < segments; ++j) {
        WelchSegment(x, window, re, im, n, j);
        for (int b = 0; b <= n / 2; ++b) out[b] += sqrtf((re[b] * re[b] + im[b] * im[b]) * invN2);
    }
    const float scale = sqrtf(static_cast<float>(n)) / static_cast<float>(segments);
    for (int b = 0; b <= n / 2; ++b) out[b] *= scale;
}

void RealWelchPsdEst(float* out, float* x, float* window, float* re, float* im, int n, int k) {
    if (!out || !x || !window || !re || !im || !IsPow2InRange(n, 2048) || k < 1) return;
    for (int b = 0; b <= n / 2; ++b) out[b] = 0.0f;
    const int segments = 2 * k - 1;
    for (int j = 0; j < segments; ++j) {
        WelchSegment(x, window, re, im, n, j);
        for (int b = 0; b <= n / 2; ++b) {
            im[b] = -im[b];  // forward-transform sign; the power is unchanged
            out[b] += re[b] * re[b] + im[b] * im[b];
        }
    }
    for (int b = 0; b <= n / 2; ++b) out[b] /= static_cast<float>(segments);
}

// ---- others -------------------------------------------------------------------------------

void clipTo16bit(short* out, float* in, int count) {
    if (!out || !in) return;
    for (int i = 0; i < count; ++i) {
        const float v = in[i];
        if (v > 32767.0f)
            out[i] = 32767;
        else if (v < -32768.0f)
            out[i] = -32768;
        else
            out[i] = static_cast<short>(v);
    }
}

void swap(float* a, float* b) {
    if (!a || !b) return;
    float t = *a;
    *a = *b;
    *b = t;
}
