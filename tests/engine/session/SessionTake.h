// A synthetic take for the session tests: a note script turned into the reference list, and a
// harmonic voice singing it at any rate on the 16-bit scale, fed through the Sv block calls in
// the SDK's 512-frame blocks.
#pragma once

#include <math.h>

#include <algorithm>
#include <vector>

#include "SvParams.h"
#include "SvRecords.h"
#include "SvSession.h"

namespace sessiontake {

struct ScriptNote {
    int startMs, durMs, pitch;  // pitch in eighth tones (0 = C4)
};

// The notes, a rest wherever a note ends before the next begins, and the end entry.
inline std::vector<NoteInfo> BuildNotes(const std::vector<ScriptNote>& script) {
    std::vector<NoteInfo> list;
    for (size_t k = 0; k < script.size(); ++k) {
        const ScriptNote& n = script[k];
        list.push_back(MakeNote(n.startMs, n.pitch, static_cast<uint32_t>(n.durMs) << kNoteDurationShift));
        const int end = n.startMs + n.durMs;
        if (k + 1 < script.size() && script[k + 1].startMs > end) list.push_back(MakeNote(end, kPitchRest, kNoteSentenceEnd));
    }
    const ScriptNote& last = script.back();
    list.push_back(MakeNote(last.startMs + last.durMs, kPitchRest));
    return list;
}

// One or two phrases of seven 400-ms notes (C D E F E D C, then E F G A G F E), 800 ms apart.
inline std::vector<ScriptNote> Phrase(int phrases = 2) {
    const int melody[2][7] = {{0, 8, 16, 20, 16, 8, 0}, {16, 20, 28, 36, 28, 20, 16}};
    std::vector<ScriptNote> script;
    int ms = 600;
    for (int p = 0; p < phrases; ++p, ms += 800)
        for (int k = 0; k < 7; ++k, ms += 400) script.push_back({ms, 400, melody[p][k]});
    return script;
}
// The take's length: the phrases and 400 ms after them.
inline int PhraseMs(int phrases = 2) { return 600 + phrases * (7 * 400 + 800) + 400; }

inline double Hz(double eighthTones) { return g_fA4 * pow(2.0, (eighthTones - 4.0 * (69 - g_nPitchBase)) / 48.0); }

// A voice with six harmonics, a slight vibrato and 20-ms fades, `lateMs` behind the script,
// every pitch raised by `sharp` eighth tones.
inline std::vector<float> Sing(const std::vector<ScriptNote>& script, int rate, int lateMs, int totalMs,
                               int sharp = 0, float amp = 5000.0f) {
    std::vector<float> pcm(static_cast<size_t>(totalMs) * rate / 1000, 0.0f);
    const long late = static_cast<long>(lateMs) * rate / 1000;
    double phase = 0.0;
    for (const ScriptNote& n : script) {
        const long a = static_cast<long>(n.startMs) * rate / 1000 + late;
        const long len = static_cast<long>(n.durMs - 30) * rate / 1000, fade = rate / 50;
        for (long i = 0; i < len && a + i < static_cast<long>(pcm.size()); ++i) {
            const double vib = 1.0 + 0.004 * sin(2.0 * M_PI * 5.5 * i / rate);
            phase += 2.0 * M_PI * Hz(n.pitch + sharp) * vib / rate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += pow(0.7, h - 1) * sin(h * phase);
            double g = 1.0;
            if (i < fade) g = static_cast<double>(i) / fade;
            if (len - i < fade) g = static_cast<double>(len - i) / fade;
            pcm[a + i] = static_cast<float>(amp * g * v);
        }
    }
    return pcm;
}

inline std::vector<short> ToShort(const std::vector<float>& x) {
    std::vector<short> s(x.size());
    for (size_t i = 0; i < x.size(); ++i) s[i] = static_cast<short>(lrintf(x[i]));
    return s;
}

// Feeds a mono 16-bit take in blocks of `block` frames; returns the number of calls that
// returned something other than 0.
inline int FeedShort(std::vector<short>& pcm, int block = 512, short* bg = nullptr) {
    int bad = 0;
    for (size_t i = 0; i < pcm.size(); i += block) {
        const int n = static_cast<int>(std::min<size_t>(block, pcm.size() - i));
        int pitch = 0, event = 0, level = 0, value = 0, used = 0;
        if (SvGetScore(pcm.data() + i, n, &pitch, &event, &level, &value, bg ? bg + i : nullptr, &used, 0) != 0) ++bad;
    }
    return bad;
}

inline int FeedFloat(std::vector<float>& pcm, float fullScale, int block = 512) {
    int bad = 0;
    for (size_t i = 0; i < pcm.size(); i += block) {
        const int n = static_cast<int>(std::min<size_t>(block, pcm.size() - i));
        int pitch = 0, event = 0, level = 0, value = 0;
        if (SvGetScore(pcm.data() + i, n, &pitch, &event, &level, fullScale, &value, nullptr, nullptr, 0) != 0) ++bad;
    }
    return bad;
}

// A harmony part for duets: the phrases' contour turned upside down, a fourth to an octave above.
inline std::vector<ScriptNote> SecondPart(int phrases = 2) {
    std::vector<ScriptNote> script = Phrase(phrases);
    for (ScriptNote& n : script) n.pitch = 56 - n.pitch;
    return script;
}

// Two mono takes as one stereo take, `left` in channel 0.
inline std::vector<short> Interleave(const std::vector<short>& left, const std::vector<short>& right) {
    const size_t frames = std::max(left.size(), right.size());
    std::vector<short> x(frames * 2, 0);
    for (size_t i = 0; i < left.size(); ++i) x[2 * i] = left[i];
    for (size_t i = 0; i < right.size(); ++i) x[2 * i + 1] = right[i];
    return x;
}

// Feeds a stereo 16-bit take to the two-part block call in blocks of `block` frames; returns
// the number of calls that returned something other than 0.
inline int FeedDuet(std::vector<short>& pcm, int block = 512) {
    int bad = 0;
    const size_t frames = pcm.size() / 2;
    for (size_t i = 0; i < frames; i += block) {
        const int n = static_cast<int>(std::min<size_t>(block, frames - i));
        int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
        if (SvGetScore(pcm.data() + 2 * i, n, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0) != 0) ++bad;
    }
    return bad;
}

}  // namespace sessiontake
