// Cancels the echo of a synthetic backing track from a microphone signal through the engine's
// echo-canceller interface and prints what it achieved.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "SvAec.h"
#include "SvAecState.h"
#include "SvParams.h"

int main() {
    const int fs = 16000, seconds = 10, n = fs * seconds;
    g_nEngineSampleRate = fs;
    g_nBufLen = 256;
    // Backing track: a noisy note every 250 ms; the loudspeaker reaches the microphone 40 ms
    // later through a direct path and a few reflections.
    std::vector<float> backing(n), mic(n, 0.0f);
    uint32_t s = 7;
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const float noise = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
        const float t = static_cast<float>(i % (fs / 4)) / fs;
        backing[i] = 6000.0f * std::exp(-9.0f * t) * (noise + 0.4f * std::sin(2 * M_PI * 330.0 * i / fs));
    }
    const int delay = 640;
    const float taps[] = {0.5f, -0.2f, 0.12f, 0.08f, -0.05f};
    for (int i = delay + 40; i < n; ++i)
        for (int j = 0; j < 5; ++j) mic[i] += taps[j] * backing[i - delay - 8 * j];

    if (SvAECStart(fs, 1, fs, 1, nullptr) != 0) {
        printf("SvAECStart failed\n");
        return 1;
    }
    std::vector<float> out(n);
    for (int pos = 0; pos + 256 <= n; pos += 256) {
        std::vector<float> frame(mic.begin() + pos, mic.begin() + pos + 256);
        SvAECProcess(frame.data(), backing.data() + pos, out.data() + pos, 256);
    }
    printf("Echo canceller at %d Hz, %d s of a backing track echoed 40 ms late\n", fs, seconds);
    printf("  delay estimate: %d samples (%.1f ms)\n", pEstDelay->GetDelay(), pEstDelay->GetDelay() * 1000.0 / fs);
    for (int sec = 1; sec < seconds; sec += 2) {
        double em = 0.0, eo = 0.0;
        for (int i = sec * fs; i < (sec + 1) * fs - 256; ++i) {
            em += static_cast<double>(mic[i]) * mic[i];
            eo += static_cast<double>(out[i + 256]) * out[i + 256];
        }
        printf("  second %d: echo reduced by %.1f dB\n", sec, 10.0 * std::log10(em / eo));
    }
    SvAECStop();
    return 0;
}
