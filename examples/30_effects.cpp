// Runs a sung phrase through the vocal-effects chain (equaliser, low cut, echo, KTV reverb) at
// one effects level and writes the result as a 16-bit stereo WAV file to listen to.
// Usage: example_30_effects [level 0..100] [output.wav] [input.wav]
// Without arguments: level 75, a generated voice-like phrase, written to the temp directory.
// An input recording (mono or stereo, any rate the chain accepts) is processed at its own rate.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CVocalEffects.h"
#include "SvWavFile.h"

namespace {

const int kRate = 44100;
const double kTwoPi = 6.283185307179586;

// Two-pole resonator, one formant of the vowel.
struct Formant {
    double a1, a2, g, y1 = 0, y2 = 0;
    Formant(double hz, double bw) {
        const double r = exp(-0.5 * kTwoPi * bw / kRate);
        a1 = -2 * r * cos(kTwoPi * hz / kRate);
        a2 = r * r;
        g = 1 - r;
    }
    double Run(double x) {
        const double y = g * x - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A short phrase: five sung notes of an "ah" with vibrato and breath gaps, then silence so
// the echo and the reverb tail can be heard. Samples at 16-bit scale.
std::vector<float> VoicePhrase(double& phraseSeconds) {
    struct Note {
        double midi, seconds;
    } notes[] = {{64, 0.55}, {67, 0.55}, {69, 0.8}, {67, 0.45}, {64, 1.1}};
    const double gap = 0.12, tail = 2.0;
    double total = 0;
    for (const Note& n : notes) total += n.seconds + gap;
    phraseSeconds = total;
    std::vector<float> out((size_t)((total + tail) * kRate), 0.0f);
    Formant f1(730, 90), f2(1090, 110), f3(2440, 160);
    double phase = 0;
    size_t pos = 0;
    for (const Note& n : notes) {
        const int len = (int)(n.seconds * kRate);
        const double f0 = 440.0 * pow(2.0, (n.midi - 69) / 12.0);
        for (int i = 0; i < len; ++i, ++pos) {
            const double t = (double)i / kRate;
            const double vib = 1.0 + 0.012 * sin(kTwoPi * 5.5 * t) * fmin(1.0, t / 0.3);
            phase += f0 * vib / kRate;
            phase -= floor(phase);
            const double pulse = 1.0 - 2.0 * phase; // bright glottal-like source
            const double env = fmin(1.0, t / 0.04) * fmin(1.0, (n.seconds - t) / 0.06);
            const double v = f1.Run(pulse) * 3.0 + f2.Run(pulse) * 1.6 + f3.Run(pulse) * 0.7;
            out[pos] = (float)(v * env);
        }
        pos += (size_t)(gap * kRate);
    }
    // Peaks at about -9 dB full scale leave room for the echo and the reverb on top.
    float peak = 1.0f;
    for (float v : out) peak = fmaxf(peak, fabsf(v));
    for (float& v : out) v *= 12000.0f / peak;
    return out;
}

// Interleaves the two processed channels as 16-bit samples and writes them with the engine's writer.
bool WriteWav(const std::string& path, const std::vector<float>& l, const std::vector<float>& r, int rate) {
    std::vector<short> pcm(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) {
        pcm[2 * i] = (short)lrintf(fmaxf(-32768.0f, fminf(32767.0f, l[i])));
        pcm[2 * i + 1] = (short)lrintf(fmaxf(-32768.0f, fminf(32767.0f, r[i])));
    }
    return wavwrite_ShortRaw(path.c_str(), pcm.data(), nullptr, (int)l.size(), 2, rate, 16, 0) == (int)l.size();
}

// Reads a recording as two channels at 16-bit scale (mono is copied to both; channels beyond
// the second are dropped). Returns false when the file cannot be read.
bool ReadWav(const char* path, std::vector<float>& l, std::vector<float>& r, int& rate) {
    int frames = 0, channels = 0, bits = 0;
    float* data = wavread(path, nullptr, &frames, &channels, &rate, &bits, 0);
    if (!data) return false;
    l.resize((size_t)frames);
    r.resize((size_t)frames);
    for (int i = 0; i < frames; ++i) {
        l[i] = data[(size_t)i * channels] * 32768.0f;
        r[i] = data[(size_t)i * channels + (channels > 1 ? 1 : 0)] * 32768.0f;
    }
    delete[] data;
    return true;
}

double Rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += (double)x[i] * x[i];
    return to > from ? sqrt(s / (double)(to - from)) : 0.0;
}

double Db(double v) { return 20.0 * log10(v + 1e-9); }

} // namespace

int main(int argc, char** argv) {
    const int level = argc > 1 ? atoi(argv[1]) : 75;
    const std::string path =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "karaoke_effects_demo.wav").string();

    double phraseSeconds = 0;
    int rate = kRate;
    std::vector<float> voice, left, right;
    if (argc > 3) {
        if (!ReadWav(argv[3], left, right, rate)) return 1;  // the reader said why on stderr
        voice = left;
        phraseSeconds = (double)left.size() / rate;
        printf("Input %s: %.2f s at %d Hz\n", argv[3], phraseSeconds, rate);
    } else {
        voice = VoicePhrase(phraseSeconds);
        left = right = voice;
    }

    CVocalEffects fx;
    if (fx.SetFormat(2, rate, 1, 0) != 0) {
        fprintf(stderr, "the effects chain refused the format\n");
        return 1;
    }
    if (fx.SetVocalEffectsLevel(level) != 0) {
        fprintf(stderr, "effects level must be 0..100, not %d\n", level);
        return 1;
    }
    EQConfig bands[5] = {{0, 1, 100, 1}, {1, 1, 300, 1}, {2, 1, 600, 1}, {3, 1, 2000, 1}, {4, 1, 4000, 1}};
    fx.ConfigureEQ(5, bands);
    fx.SetEQBandGain(0, -3.0f); // a little less boom
    fx.SetEQBandGain(4, 3.0f);  // a little more presence
    fx.EnableVocalEffects(1);

    // 10-ms blocks, as an audio callback delivers them.
    const int block = rate / 100;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < left.size(); pos += block) {
        const int n = (int)std::min((size_t)block, left.size() - pos);
        float* ch[2] = {left.data() + pos, right.data() + pos};
        fx.Process(ch, n);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double audio = (double)left.size() / rate;

    const size_t end = std::min(left.size(), (size_t)(phraseSeconds * rate));
    const ReverbDetail& ktv = GReverbParam[kReverbPresetKTV];
    printf("Effects level %d: echo gain %.3f, delay %d ms; reverb \"%s\" room %d mB, decay %.2f s\n", level,
           fx.GetEchoGain(), fx.GetEchoDelay(), GetReverbPresetName(kReverbPresetKTV), ktv.lRoom, ktv.flDecayTime);
    printf("Signal %.2f s, processed in %.1f ms (%.0fx real time)\n", audio, secs * 1000.0, audio / secs);
    printf("Level while singing: dry %.1f dB, processed %.1f dB (full scale 0 dB)\n", Db(Rms(voice, 0, end) / 32768.0),
           Db(Rms(left, 0, end) / 32768.0));
    for (double t : {0.25, 0.5, 1.0, 1.5}) {
        const size_t a = end + (size_t)((t - 0.05) * rate), b = end + (size_t)(t * rate);
        if (b > left.size()) break;
        printf("  tail %.2f s after the phrase: %.1f dB\n", t, Db(Rms(left, a, b) / 32768.0));
    }
    if (!WriteWav(path, left, right, rate)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    printf("Wrote %s (%d Hz stereo, 16 bit)\n", path.c_str(), rate);
    return 0;
}
