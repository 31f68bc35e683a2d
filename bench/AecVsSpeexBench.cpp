// The engine's echo canceller against SpeexDSP's, the canceller most Linux and Android apps
// would pick instead, on the same generated scenes in one run: 16 kHz, 256-sample frames, the
// backing reaching the microphone 40 ms late through a short decaying response.
// SpeexDSP is a peer for comparison only (its echo canceller alone, without its preprocessor's
// residual-echo suppression); it is linked into this program, never into a library.
//
// Each iteration runs both cancellers over the whole scene from a fresh start, taking turns
// at going first, so a busy machine slows both alike. Counters:
//   ours_xrt, speex_xrt   audio seconds per wall second of processing
//   ratio                 ours_xrt / speex_xrt (at least 1 is the goal)
//   ours_dB, speex_dB     echo reduction over the backing's active frames in the second half
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SvAec.h"
#include "SvParams.h"

namespace {

constexpr int kFs = 16000;
constexpr int kFrame = 256;
constexpr int kSeconds = 12;
constexpr int kEchoDelay = 640;  // 40 ms from loudspeaker to microphone
constexpr int kSpeexTail = 2048;

struct Scene {
    std::vector<float> backing, mic;  // both on the 16-bit grid, so both cancellers see the same input
};

uint32_t Next(uint32_t& s) { return s = s * 1664525u + 1013904223u; }
float Uniform(uint32_t& s) { return static_cast<float>(Next(s) >> 8) / 8388608.0f - 1.0f; }

float ToGrid(float x) { return std::round(std::max(-32768.0f, std::min(32767.0f, x))); }

// The microphone hears the backing 40 ms late through a direct tap and 47 reflections
// decaying by about 1.4 dB per sample with changing signs.
Scene WithEcho(std::vector<float> backing) {
    std::vector<float> h(48);
    h[0] = 0.5f;
    for (int j = 1; j < 48; ++j) h[j] = 0.25f * std::pow(0.85f, static_cast<float>(j)) * ((j % 3 == 1) ? -1.0f : 1.0f);
    Scene s;
    for (float& x : backing) x = ToGrid(x);
    s.mic.assign(backing.size(), 0.0f);
    for (size_t i = kEchoDelay; i < backing.size(); ++i) {
        float e = 0.0f;
        for (size_t j = 0; j < h.size() && j + kEchoDelay <= i; ++j) e += h[j] * backing[i - kEchoDelay - j];
        s.mic[i] = ToGrid(e);
    }
    s.backing = std::move(backing);
    return s;
}

// Noise-like backing (a dense mix), lightly low-passed, in 1 s phrases with 0.25 s rests.
Scene NoisePhrases() {
    std::vector<float> b(kSeconds * kFs, 0.0f);
    uint32_t seed = 2024;
    float lp = 0.0f;
    for (size_t i = 0; i < b.size(); ++i) {
        lp = 0.6f * lp + 0.4f * Uniform(seed);
        const size_t inPhrase = i % (kFs * 5 / 4);
        b[i] = inPhrase < static_cast<size_t>(kFs) ? 9000.0f * lp : 0.0f;
    }
    return WithEcho(std::move(b));
}

// Decaying chords of three harmonic notes, a new chord every half second.
Scene HarmonicChords() {
    const float roots[] = {220.0f, 196.0f, 261.6f, 174.6f};
    std::vector<float> b(kSeconds * kFs, 0.0f);
    for (size_t start = 0, k = 0; start < b.size(); start += kFs / 2, ++k) {
        const float f0 = roots[k % 4];
        const float notes[] = {f0, f0 * 1.26f, f0 * 1.498f};
        for (size_t i = 0; i < static_cast<size_t>(kFs / 2) && start + i < b.size(); ++i) {
            const double t = static_cast<double>(i) / kFs;
            double s = 0.0;
            for (float f : notes)
                for (int m = 1; m <= 4; ++m) s += std::sin(2.0 * M_PI * f * m * t) / m;
            b[start + i] = static_cast<float>(3000.0 * std::exp(-4.0 * t) * s);
        }
    }
    return WithEcho(std::move(b));
}

// Echo reduction in dB over the second half's frames where the backing plays; `lag` is the
// canceller's output latency in samples.
double EchoReduction(const Scene& s, const std::vector<float>& out, int lag) {
    double eMic = 0.0, eOut = 0.0;
    const int frames = static_cast<int>(s.mic.size()) / kFrame;
    for (int f = frames / 2; f < frames; ++f) {
        const int at = f * kFrame;
        if (at + lag + kFrame > static_cast<int>(out.size())) break;
        double eb = 0.0;
        for (int i = 0; i < kFrame; ++i) eb += static_cast<double>(s.backing[at + i]) * s.backing[at + i];
        if (eb < kFrame * 1e4) continue;  // below about -50 dB of full scale: a rest
        for (int i = 0; i < kFrame; ++i) {
            eMic += static_cast<double>(s.mic[at + i]) * s.mic[at + i];
            eOut += static_cast<double>(out[at + lag + i]) * out[at + lag + i];
        }
    }
    return 10.0 * std::log10(eMic / std::max(eOut, 1e-9));
}

double RunOurs(const Scene& s, std::vector<float>& out) {
    g_nEngineSampleRate = kFs;
    g_nBufLen = kFrame;
    std::vector<float> mic = s.mic, ref = s.backing;  // the canceller may work in its inputs
    out.assign(s.mic.size(), 0.0f);
    SvAECStart(kFs, 1, kFs, 1, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at + kFrame <= mic.size(); at += kFrame)
        SvAECProcess(mic.data() + at, ref.data() + at, out.data() + at, kFrame);
    const auto t1 = std::chrono::steady_clock::now();
    SvAECStop();
    return std::chrono::duration<double>(t1 - t0).count();
}

double RunSpeex(const Scene& s, std::vector<float>& out) {
    std::vector<int16_t> mic(s.mic.begin(), s.mic.end()), ref(s.backing.begin(), s.backing.end());
    std::vector<int16_t> o(mic.size(), 0);
    SpeexEchoState* st = speex_echo_state_init(kFrame, kSpeexTail);
    int rate = kFs;
    speex_echo_ctl(st, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at + kFrame <= mic.size(); at += kFrame)
        speex_echo_cancellation(st, mic.data() + at, ref.data() + at, o.data() + at);
    const auto t1 = std::chrono::steady_clock::now();
    speex_echo_state_destroy(st);
    out.assign(o.begin(), o.end());
    return std::chrono::duration<double>(t1 - t0).count();
}

void Compare(benchmark::State& state, const Scene& scene) {
    std::vector<float> ours, speex;
    double tOurs = 0.0, tSpeex = 0.0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            tOurs += RunOurs(scene, ours);
            tSpeex += RunSpeex(scene, speex);
        } else {
            tSpeex += RunSpeex(scene, speex);
            tOurs += RunOurs(scene, ours);
        }
        oursFirst = !oursFirst;
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(speex.data());
    }
    const double audio = static_cast<double>(scene.mic.size()) / kFs * state.iterations();
    state.counters["ours_xrt"] = audio / tOurs;
    state.counters["speex_xrt"] = audio / tSpeex;
    state.counters["ratio"] = tSpeex / tOurs;
    state.counters["ours_dB"] = EchoReduction(scene, ours, kFrame);  // one frame of latency
    state.counters["speex_dB"] = EchoReduction(scene, speex, 0);
}

void BM_AecVsSpeex_NoisePhrases(benchmark::State& state) {
    static const Scene scene = NoisePhrases();
    Compare(state, scene);
}
void BM_AecVsSpeex_HarmonicChords(benchmark::State& state) {
    static const Scene scene = HarmonicChords();
    Compare(state, scene);
}

}  // namespace

BENCHMARK(BM_AecVsSpeex_NoisePhrases)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AecVsSpeex_HarmonicChords)->Unit(benchmark::kMillisecond)->MinTime(2.0);
