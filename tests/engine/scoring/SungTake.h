// Synthetic singing for the frame scorer's tests: a harmonic voice that sings a list of
// pitches (eighth tones, 0 = C4) at the 16-bit scale, and a driver that feeds it to a
// CKaraScoreRT frame by frame.
#pragma once

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "CKaraScoreRT.h"
#include "SvParams.h"

namespace sungtake {

inline double Hz(double eighthTones) { return g_fA4 * pow(2.0, (eighthTones - 4.0 * (69 - g_nPitchBase)) / 48.0); }

struct Segment {
    int startMs;
    int durMs;
    double pitch;  // eighth tones; a NaN pitch is silence
    float amp;     // peak of the fundamental, 16-bit scale
};

// A voice with six harmonics falling by 0.7 each, 10-ms fades at each segment edge.
inline std::vector<float> Sing(const std::vector<Segment>& segs, int totalMs, int fs = 16000) {
    std::vector<float> pcm(static_cast<size_t>(totalMs) * fs / 1000, 0.0f);
    double phase = 0.0;
    for (const Segment& s : segs) {
        if (s.pitch != s.pitch) continue;
        const int a = s.startMs * fs / 1000, n = s.durMs * fs / 1000, fade = fs / 100;
        const double w = 2.0 * M_PI * Hz(s.pitch) / fs;
        for (int i = 0; i < n && a + i < static_cast<int>(pcm.size()); ++i) {
            phase += w;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += pow(0.7, h - 1) * sin(h * phase);
            double g = 1.0;
            if (i < fade) g = static_cast<double>(i) / fade;
            if (n - i < fade) g = static_cast<double>(n - i) / fade;
            pcm[a + i] += static_cast<float>(s.amp * g * v);
        }
    }
    return pcm;
}

// White noise of the given peak, reproducible.
inline std::vector<float> Noise(int ms, float peak, int fs = 16000) {
    std::vector<float> pcm(static_cast<size_t>(ms) * fs / 1000);
    unsigned s = 12345u;
    for (float& v : pcm) {
        s = s * 1103515245u + 12345u;
        v = peak * (static_cast<float>((s >> 8) & 0xFFFF) / 32768.0f - 1.0f);
    }
    return pcm;
}

struct FrameOut {
    int result;
    int pitch;
    int octave;
    float reliability;
};

// Runs the note form over the whole buffer; octave starts at a sentinel so that a form that
// leaves it alone shows.
inline std::vector<FrameOut> RunNotes(CKaraScoreRT& rt, std::vector<float>& pcm, int hop = 256) {
    std::vector<FrameOut> out;
    for (size_t i = 0; i + hop <= pcm.size(); i += hop) {
        FrameOut f{0, 0, 99, 0.0f};
        f.result = rt.Process(&pcm[i], hop, &f.pitch, &f.octave, &f.reliability, 0, nullptr);
        out.push_back(f);
    }
    return out;
}

}  // namespace sungtake
