// Signals shared by the echo-canceller tests: deterministic noise and tones on the 16-bit scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace aectest {

constexpr float kFullScale = 32768.0f;

// Uniform white noise in [-amplitude, amplitude], reproducible from the seed.
inline std::vector<float> WhiteNoise(size_t n, float amplitude, uint32_t seed = 12345) {
    std::vector<float> x(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

inline std::vector<float> Tone(size_t n, float amplitude, float hz, int fs) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * M_PI * hz * i / fs);
    return x;
}

// x delayed by d samples (zeros before).
inline std::vector<float> Delayed(const std::vector<float>& x, size_t d) {
    std::vector<float> y(x.size(), 0.0f);
    for (size_t i = d; i < x.size(); ++i) y[i] = x[i - d];
    return y;
}

inline double Energy(const float* x, size_t n) {
    double e = 0.0;
    for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

}  // namespace aectest
