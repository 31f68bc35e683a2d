// Clipping rules shared by the converters and the channel folds of the exported interface.
#include "SvSampleRate.h"

// Moves x half a step outward before the truncating cast: 2.5 gives 3 and -2.5 gives -3.
short ClipToInt16(float x) {
    if (x >= 32767.0f) return 32767;
    if (x >= 0.0f) return static_cast<short>(static_cast<int>(x + 0.5f));
    if (x <= -32768.0f) return -32768;
    return static_cast<short>(static_cast<int>(x - 0.5f));
}

// x stays on the 16-bit scale, so its fraction survives: 1.5 gives 384.
int ClipToInt24(float x) {
    if (x >= 32768.0f) return 8388607;
    if (x <= -32768.0f) return -8388608;
    return static_cast<int>(x * 256.0f);
}

int ClipToInt32(float x) {
    // -2147483647, not -2147483648: the range stays symmetric.
    if (x >= 32768.0f) return 2147483647;
    if (x <= -32768.0f) return -2147483647;
    return static_cast<int>(x * 65536.0f);
}

int ConvertStereoToMono(short* samples, int frames) {
    if (!samples || frames <= 0) return frames > 0 ? frames : 0;
    for (int i = 0; i < frames; ++i) samples[i] = samples[2 * i];
    return frames;
}

void ConvertMonoToStereo(short* samples, int frames) {
    if (!samples) return;
    // Runs from the last frame down because a forward pass would overwrite samples not yet read;
    // the buffer must hold 2 * frames values.
    for (int i = frames - 1; i >= 0; --i) {
        const short v = samples[i];
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
}
