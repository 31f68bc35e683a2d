#include "CVocalEliminater.h"

#include <stdint.h>

namespace zqktv {

namespace {

int16_t Sat16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// Arithmetic shift right by 7: division by 128 rounding toward minus infinity (the compilers
// built with shift signed values arithmetically).
int32_t Shr7(int32_t v) { return v >> 7; }

inline void Pair(int32_t k, short& l, short& r) {
    const int32_t L = l;
    const int32_t R = r;
    l = Sat16(Shr7((128 - 2 * k) * L + k * R));
    r = Sat16(R + Shr7(-k * L));
}

}  // namespace

void CVocalEliminater::SetLevel(int level) { m_nLevel = level < 0 ? 0 : (level > 100 ? 100 : level); }

void CVocalEliminater::Process(short** channels, int n) {
    if (!channels || !channels[0] || !channels[1]) return;
    short* left = channels[0];
    short* right = channels[1];
    for (int i = 0; i < n; ++i) Pair(m_nLevel, left[i], right[i]);
}

void CVocalEliminater::Process(short* interleaved, int frames) {
    if (!interleaved) return;
    for (int i = 0; i < frames; ++i) Pair(m_nLevel, interleaved[2 * i], interleaved[2 * i + 1]);
}

}  // namespace zqktv
