// Comparisons of decoded audio with a reference decode (ffmpeg's), for the decoder and reader
// tests: signal-to-noise ratio and the best-matching lag.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace fixtures {

// Signal-to-noise ratio in dB of `got` against `ref` (n samples each).
inline double Snr(const int16_t* ref, const int16_t* got, size_t n) {
    double s = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        s += double(ref[i]) * ref[i];
        const double d = double(ref[i]) - got[i];
        e += d * d;
    }
    return e == 0 ? 200 : 10 * log10(s / e);
}

// The lag (in frames of `channels`) within [from, to] where the n samples of `block` best
// match `ref` (compared on the first channel).
inline long BestLag(const std::vector<int16_t>& ref, const int16_t* block, size_t n, long from, long to,
                    int channels) {
    long best = from;
    double bestErr = 1e300;
    for (long lag = from; lag <= to; ++lag) {
        const long at = lag * channels;
        if (at < 0 || size_t(at) + n > ref.size()) continue;
        double e = 0;
        for (size_t i = 0; i < n && e < bestErr; i += size_t(channels)) {
            const double d = double(ref[size_t(at) + i]) - block[i];
            e += d * d;
        }
        if (e < bestErr) bestErr = e, best = lag;
    }
    return best;
}

}  // namespace fixtures
