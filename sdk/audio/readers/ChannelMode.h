// Channel modes of the song readers, applied frame by frame to two-channel 16-bit data:
// 1 and 3 copy the left sample over the right, 4 the right over the left, 2 and any other
// value leave the frames as they are. A trailing odd sample is left as read.
#pragma once

namespace zqktv {

inline void ApplyChannelMode(int mode, short* samples, int count) {
    if (!samples || count < 2) return;
    const int frames = count / 2;
    if (mode == 1 || mode == 3) {
        for (int i = 0; i < frames; ++i) samples[2 * i + 1] = samples[2 * i];
    } else if (mode == 4) {
        for (int i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1];
    }
}

}  // namespace zqktv
