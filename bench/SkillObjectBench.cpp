// Cost of the skill object over a whole take of four minutes at 16 kHz: start, one call per
// 16-ms frame and the stop. The pitch feed runs with the new engine (both detectors) and with
// the old slot trackers; the PCM feed runs the harmonic tracker on the voice samples.
#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "CKaraFeatureRT.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {

const int kFs = 16000;
const int kFrame = 256;
const int kTakeMs = 240000;
const int kFrames = kTakeMs / 16;

// Phrases of 3.2 s sung on a slow melody with a 5.5-Hz vibrato and a glide into every note,
// each followed by 0.8 s of unreliable frames.
struct Take {
    std::vector<NoteInfo> notes;
    std::vector<float> scores;
    std::vector<PitchData> track;
    std::vector<float> pcm;
    Take() : track(kFrames, MakeInitialPitchData()) {
        const int melody[] = {0, 8, 16, 20};
        for (int ms = 0; ms < kTakeMs; ms += 1000) notes.push_back(MakeNote(ms, melody[(ms / 1000) % 4]));
        notes.push_back(MakeNote(kTakeMs, kPitchRest));
        scores.assign(notes.size(), 85.0f);
        pcm.assign(static_cast<size_t>(kFrames) * kFrame, 0.0f);
        double phase = 0.0;
        for (int f = 0; f < kFrames; ++f) {
            const int ms = f * 16;
            const bool sung = ms % 4000 < 3200;
            const int note = melody[(ms / 1000) % 4];
            const double glide = ms % 1000 < 96 ? -(96 - ms % 1000) / 24.0 : 0.0;
            const double pitch = note + glide + 3.0 * sin(2 * M_PI * 5.5 * ms / 1000.0);
            track[f].nRealPitch = static_cast<int16_t>(lround(pitch));
            track[f].fReliability = sung ? 0.9f : 0.2f;
            track[f].nLevel = sung ? 60 : 5;
            const double hz = g_fA4 * pow(2.0, (pitch - 4.0 * (69 - g_nPitchBase)) / 48.0);
            for (int i = 0; i < kFrame; ++i) {
                phase += 2 * M_PI * hz / kFs;
                double v = 0.0;
                for (int h = 1; h <= 4; ++h) v += pow(0.7, h - 1) * sin(h * phase);
                pcm[static_cast<size_t>(f) * kFrame + i] = sung ? static_cast<float>(5000.0 * v) : 0.0f;
            }
        }
    }
};

enum Feed { kPitchNewEngine, kPitchOldEngine, kPcmOldEngine };

void RunTake(benchmark::State& state, Feed feed) {
    static Take take;
    const int savedNew = g_bNewSkillEngine, savedSimplified = g_bSimplifiedFeatureEngine;
    g_bNewSkillEngine = feed == kPitchNewEngine;
    g_bSimplifiedFeatureEngine = feed != kPcmOldEngine;
    const int count = static_cast<int>(take.notes.size());
    int skills = 0;
    for (auto _ : state) {
        std::vector<float> scores = take.scores;
        std::vector<PitchData> track = take.track;
        InProgScoreDetail progress{};
        ScoreOutput output;
        memset(&output, 0, sizeof(output));
        ScoreDetail detail{};
        SkillDetail skill{};
        detail.fPitch = 85.0f;
        detail.fTempo = 80.0f;
        CKaraFeatureRT k;
        k.Start(kFs, 1, kFrames * kFrame, take.notes.data(), scores.data(), nullptr, count, &progress, nullptr, 1);
        int event = 0, position = 0;
        for (int f = 0; f < kFrames; ++f) {
            if (feed == kPcmOldEngine) {
                k.Process(&take.pcm[static_cast<size_t>(f) * kFrame], kFrame, &event, &position, 0);
            } else {
                k.Process(track[f].nRealPitch, track[f].fReliability, track[f].nLevel, &event, &position);
            }
        }
        k.Stop(track.data(), kFrames, nullptr, 0, &detail, &skill, 0, &output, 0);
        benchmark::DoNotOptimize(detail.fTotal);
        skills = output.nSkillCount;
        delete[] output.pSkillList;
        delete[] output.pLoudness;
    }
    g_bNewSkillEngine = savedNew;
    g_bSimplifiedFeatureEngine = savedSimplified;
    state.counters["skills"] = skills;  // entries of the take's skill list
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeMs / 1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SkillObjectPitchFeedNewEngine(benchmark::State& state) { RunTake(state, kPitchNewEngine); }
void BM_SkillObjectPitchFeedOldEngine(benchmark::State& state) { RunTake(state, kPitchOldEngine); }
void BM_SkillObjectPcmFeedOldEngine(benchmark::State& state) { RunTake(state, kPcmOldEngine); }

}  // namespace

BENCHMARK(BM_SkillObjectPitchFeedNewEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkillObjectPitchFeedOldEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkillObjectPcmFeedOldEngine)->Unit(benchmark::kMillisecond);
