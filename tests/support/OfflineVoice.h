// Synthetic sung takes for the offline tools' tests: a harmonic voice that sings a NoteInfo
// list, each note as a syllable with a short attack and release and a breath before the next,
// on the 16-bit scale.
#pragma once

#include <math.h>
#include <stdint.h>

#include <vector>

#include "SvParams.h"
#include "SvRecords.h"

namespace offlinevoice {

// Frequency of an eighth-tone pitch on the engine's scale.
inline double PitchHz(double eighths) {
    return g_fA4 * pow(2.0, (eighths - 4.0 * (69 - g_nPitchBase)) / 48.0);
}

// A list of notes: {start ms, pitch}, pitch -128 for a rest; the last entry is the end marker.
inline std::vector<NoteInfo> Notes(std::initializer_list<std::pair<uint32_t, int>> entries) {
    std::vector<NoteInfo> v;
    for (auto& e : entries) v.push_back(MakeNote(e.first, e.second));
    // Durations: up to the next entry.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        v[i].dwFlags |= (NoteStart(v[i + 1]) - NoteStart(v[i])) << kNoteDurationShift;
    return v;
}

struct Voice {
    int rate = 16000;
    int delayMs = 0;            // the singer comes in this late
    double offsetEighths = 0;   // sung this far off the notes
    double amplitude = 6000;    // of the fundamental, 16-bit scale
    int breathMs = 40;          // silence before the next note inside a phrase
    int harmonics = 8;
};

// Sings `notes` into `samples` samples at v.rate.
inline std::vector<float> Sing(const std::vector<NoteInfo>& notes, const Voice& v, long samples) {
    std::vector<float> out(static_cast<size_t>(samples), 0.0f);
    const double twoPi = 6.283185307179586;
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        if (NoteIsRest(notes[i])) continue;
        const double f0 = PitchHz(NotePitch(notes[i]) + v.offsetEighths);
        const long a = static_cast<long>((NoteStart(notes[i]) + v.delayMs) * (long long)v.rate / 1000);
        long b = static_cast<long>((NoteStart(notes[i + 1]) + v.delayMs) * (long long)v.rate / 1000);
        b -= static_cast<long>(v.breathMs) * v.rate / 1000;
        const long ramp = v.rate * 15 / 1000;
        double phase = 0;
        for (long n = a; n < b && n < samples; ++n) {
            if (n < 0) continue;
            const long k = n - a;
            double env = 1.0;
            if (k < ramp) env = static_cast<double>(k) / ramp;
            if (b - n < ramp) env = static_cast<double>(b - n) / ramp;
            phase += twoPi * f0 / v.rate;
            double s = 0;
            for (int h = 1; h <= v.harmonics; ++h) s += sin(h * phase) / h;
            out[static_cast<size_t>(n)] += static_cast<float>(v.amplitude * env * s);
        }
    }
    return out;
}

inline std::vector<short> ToShort(const std::vector<float>& x) {
    std::vector<short> s(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        float v = x[i];
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        s[i] = static_cast<short>(lrintf(v));
    }
    return s;
}

}  // namespace offlinevoice
