// Sample arithmetic shared by the player and the offline mixer.
#pragma once

namespace zqktv {

// A float sum back to 16 bits: truncated toward zero, saturated to -32768..32767.
inline short TruncSat16(float x) {
    if (!(x > -32768.0f)) return x != x ? 0 : -32768;
    if (x > 32767.0f) return 32767;
    return static_cast<short>(x);
}

}  // namespace zqktv
