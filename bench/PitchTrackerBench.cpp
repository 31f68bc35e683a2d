// Per-frame cost of the pitch trackers at 16 kHz on a voice-like tone.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "CSHSPitchTracker.h"
#include "CVocalFeatureExtract.h"

// Measures two ways of getting a pitch from a frame: the tracker working from samples alone, and
// the tracker taking the spectrum and frame buffers that the feature extractor has just filled.
// Both benchmarks build the same one-second glide before timing and walk through it one hop per
// iteration, so the real-time factor is hops processed times hop length over time.
static void BM_SHSPitchTracker16k(benchmark::State& state) {
    const int fs = 16000;
    CSHSPitchTracker tracker(g_workMode, fs, 16.0f, 32768.0f);
    const int hop = tracker.HopSize();
    // One second of a gliding harmonic tone, fed hop by hop in a loop.
    std::vector<float> pcm(fs);
    double phase = 0.0;
    // The phase is summed sample by sample so that the pitch really glides from 200 to 300 Hz.
    // Taking the sine of 2 * pi * f(t) * t instead would sweep twice as fast and end at 400 Hz.
    for (int i = 0; i < fs; ++i) {
        phase += 2.0 * M_PI * (200.0 + 100.0 * i / fs) / fs;
        float v = 0.0f;
        for (int h = 1; h <= 6; ++h) v += static_cast<float>(4000.0 * pow(0.7, h - 1) * sin(h * phase));
        pcm[i] = v;
    }
    size_t pos = 0;
    float hz = 0.0f, rel = 0.0f;
    for (auto _ : state) {
        tracker.GetPitch(&pcm[pos], hz, rel);
        benchmark::DoNotOptimize(hz);
        benchmark::DoNotOptimize(rel);
        pos += hop;
        // Wraps as soon as a whole hop no longer fits; the call gets no length, only a pointer.
        if (pos + hop > pcm.size()) pos = 0;
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * hop / fs,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SHSPitchTracker16k);

// The note-splitting path at 16 kHz: vocal features of a frame, then the pitch tracker on the
// spectrum the extractor already computed.
static void BM_VocalFeaturesAndShs16k(benchmark::State& state) {
    const int fs = 16000;
    CVocalFeatureExtract extractor(fs, 16.0f, 32768.0f, -27, 12, 30);
    // Takes the same rate, 16.0f and 32768.0f as the extractor, because it reads buffers that the
    // extractor sized and filled and moves on by the extractor's hop.
    CSHSPitchTracker tracker(g_workMode, fs, 16.0f, 32768.0f);
    const int hop = extractor.HopSize();
    std::vector<float> pcm(fs), spec(2 * extractor.FftSize()), frame(extractor.FftSize());
    double phase = 0.0;
    for (int i = 0; i < fs; ++i) {
        phase += 2.0 * M_PI * (200.0 + 100.0 * i / fs) / fs;
        float v = 0.0f;
        for (int h = 1; h <= 6; ++h) v += static_cast<float>(4000.0 * pow(0.7, h - 1) * sin(h * phase));
        pcm[i] = v;
    }
    size_t pos = 0;
    VocalFeature2 feat;
    float hz = 0.0f, rel = 0.0f;
    for (auto _ : state) {
        // Must come first: it fills spec and frame for the GetPitch call below.
        extractor.GetVocFeat_RT(&pcm[pos], feat, spec.data(), frame.data());
        tracker.GetPitch(&pcm[pos], spec.data(), frame.data(), hz, rel);
        benchmark::DoNotOptimize(feat);
        benchmark::DoNotOptimize(hz);
        pos += hop;
        if (pos + hop > pcm.size()) pos = 0;
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * hop / fs,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VocalFeaturesAndShs16k);
