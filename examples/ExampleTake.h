// Note scripts and a synthetic singer shared by the scoring examples.
//
// Note script: one note per line, "start_ms duration_ms midi_pitch" (60 = C4); lines starting
// with '#' are comments. A gap between two notes becomes a rest.
#pragma once

#include <math.h>
#include <stdio.h>

#include <vector>

#include "SvParams.h"
#include "SvRecords.h"
#include "SvWavFile.h"

namespace example_take {

struct ScriptNote {
    int startMs, durMs, pitch;  // pitch in eighth tones
};

// Reference list: the notes, a rest wherever a note ends before the next begins, and the
// end entry at the end of the last note.
inline std::vector<NoteInfo> BuildNotes(const std::vector<ScriptNote>& script) {
    std::vector<NoteInfo> list;
    for (size_t k = 0; k < script.size(); ++k) {
        const ScriptNote& n = script[k];
        list.push_back(MakeNote(n.startMs, n.pitch, static_cast<uint32_t>(n.durMs) << kNoteDurationShift));
        const int end = n.startMs + n.durMs;
        const bool gap = k + 1 < script.size() && script[k + 1].startMs > end;
        if (gap) list.push_back(MakeNote(end, kPitchRest, kNoteSentenceEnd));
    }
    const ScriptNote& last = script.back();
    list.push_back(MakeNote(last.startMs + last.durMs, kPitchRest));
    return list;
}

inline double Hz(double eighthTones) { return g_fA4 * pow(2.0, (eighthTones - 4.0 * (69 - g_nPitchBase)) / 48.0); }

// A harmonic voice singing the script at `rate`, `lateMs` behind it, with a slight vibrato and
// 20-ms fades, on the 16-bit scale.
inline std::vector<float> SingScript(const std::vector<ScriptNote>& script, int rate, int lateMs, int totalMs) {
    std::vector<float> pcm(static_cast<size_t>(totalMs) * rate / 1000, 0.0f);
    double phase = 0.0;
    for (const ScriptNote& n : script) {
        const int a = static_cast<int>(static_cast<long>(n.startMs + lateMs) * rate / 1000);
        const int len = static_cast<int>(static_cast<long>(n.durMs - 30) * rate / 1000);
        const int fade = rate / 50;
        for (int i = 0; i < len && a + i < static_cast<int>(pcm.size()); ++i) {
            const double vib = 1.0 + 0.004 * sin(2.0 * M_PI * 5.5 * i / rate);
            phase += 2.0 * M_PI * Hz(n.pitch) * vib / rate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += pow(0.7, h - 1) * sin(h * phase);
            double g = 1.0;
            if (i < fade) g = static_cast<double>(i) / fade;
            if (len - i < fade) g = static_cast<double>(len - i) / fade;
            pcm[a + i] = static_cast<float>(5000.0 * g * v);
        }
    }
    return pcm;
}

inline bool ReadScript(const char* path, std::vector<ScriptNote>& script) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        int start, dur, midi;
        if (sscanf(line, "%d %d %d", &start, &dur, &midi) != 3) continue;
        if (start < 0 || dur <= 0 || start > 0xFFFFFF || midi < 28 || midi > 91) {
            fprintf(stderr, "skipped note line: %s", line);
            continue;
        }
        script.push_back({start, dur, (midi - g_nPitchBase) * 4});
    }
    fclose(f);
    return !script.empty();
}

// The first channel of a WAV file on the 16-bit scale, at the file's rate.
inline bool ReadFirstChannel(const char* path, std::vector<float>& pcm, int& rate) {
    int frames = 0, channels = 0, bits = 0;
    float* data = wavread(path, nullptr, &frames, &channels, &rate, &bits, 0);
    if (!data || channels <= 0 || frames <= 0) {
        delete[] data;
        return false;
    }
    pcm.resize(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) pcm[i] = data[static_cast<size_t>(i) * channels] * 32768.0f;
    delete[] data;
    return true;
}

}  // namespace example_take
