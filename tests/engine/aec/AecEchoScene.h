// A synthetic karaoke scene for the canceller tests: a backing track of decaying notes, a
// voice that sings in some stretches only, and a fixed linear echo path (delay plus a short
// decaying impulse response) from the loudspeaker to the microphone. 16 kHz, 16-bit scale.
#pragma once

#include <cmath>
#include <vector>

#include "AecTestSignals.h"

namespace aectest {

struct EchoScene {
    static constexpr int kFs = 16000;
    static constexpr int kEchoDelay = 640;  // 40 ms from loudspeaker to microphone
    std::vector<float> backing, voice, echo, mic;
    std::vector<char> voiceOn;  // per sample: the voice is singing

    explicit EchoScene(int seconds) {
        const int n = seconds * kFs;
        backing.assign(n, 0.0f);
        voice.assign(n, 0.0f);
        voiceOn.assign(n, 0);
        // Backing: a note every 250 ms, each a chord of three partials and a noisy attack,
        // decaying exponentially, so the level keeps moving like music.
        const float notes[] = {220.0f, 261.6f, 329.6f, 392.0f, 293.7f, 349.2f};
        std::vector<float> noise = WhiteNoise(n, 1.0f, 77);
        for (int start = 0, k = 0; start < n; start += kFs / 4, ++k) {
            const float f0 = notes[k % 6];
            for (int i = 0; i < kFs / 4 && start + i < n; ++i) {
                const float t = static_cast<float>(i) / kFs;
                const float env = std::exp(-t * 9.0f);
                // Partials plus a strong noisy part (drums and breath of the mix), so the track
                // is not periodic enough to confuse a delay search.
                const float s = 0.5f * std::sin(2 * M_PI * f0 * t) + 0.3f * std::sin(2 * M_PI * 2.01f * f0 * t) +
                                0.2f * std::sin(2 * M_PI * 3.02f * f0 * t) + 1.5f * noise[start + i];
                backing[start + i] = 5000.0f * env * s;
            }
        }
        // Voice: a vibrato tone with harmonics, singing for 1 s out of every 2 from second 6 on.
        for (int i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / kFs;
            if (t < 6.0f || std::fmod(t, 2.0f) >= 1.0f) continue;
            const float ph = 2 * M_PI * (180.0f * t + 3.0f * std::sin(2 * M_PI * 5.0f * t) / (2 * M_PI * 5.0f) * 5.0f);
            voice[i] = 3000.0f * (std::sin(ph) + 0.5f * std::sin(2 * ph) + 0.25f * std::sin(3 * ph));
            voiceOn[i] = 1;
        }
        // Echo path: 40 ms delay, a direct tap, then 47 reflections decaying by about 1.4 dB per
        // sample with changing signs.
        std::vector<float> h(48);
        h[0] = 0.5f;
        for (int j = 1; j < 48; ++j) h[j] = 0.25f * std::pow(0.85f, static_cast<float>(j)) * ((j % 3 == 1) ? -1.0f : 1.0f);
        echo.assign(n, 0.0f);
        for (int i = kEchoDelay; i < n; ++i) {
            float s = 0.0f;
            for (int j = 0; j < 48 && i - kEchoDelay - j >= 0; ++j) s += h[j] * backing[i - kEchoDelay - j];
            echo[i] = s;
        }
        mic.resize(n);
        for (int i = 0; i < n; ++i) mic[i] = voice[i] + echo[i];
    }
};

}  // namespace aectest
