// Frame path of the skill detectors: every sung frame goes through the portamento and the
// vibrato detector; runs end at breaths and are analysed then.
#include <benchmark/benchmark.h>
#include <math.h>

#include <vector>

#include "CPortDetection.h"
#include "CVibDetection.h"
#include "VibEvaWindow.h"
#include "VibEvaluation.h"

namespace {

// Ten seconds of singing: 2-s phrases with a rise, a vibrato (period 8 frames) and a breath.
void MakeTake(std::vector<int>& pitch, std::vector<float>& rel) {
    // The take is 625 frames of 16 ms, so 10 s, and f % 125 restarts the same 2-s phrase five
    // times.
    for (int f = 0; f < 625; ++f) {
        const int t = f % 125;
        int p = t < 30 ? 20 : 26;
        // The rise climbs one pitch step per frame, from 20 at t = 30 to 25 at t = 35, and so
        // meets the held 26 at t = 36 without a jump.
        if (t >= 30 && t < 36) p = 20 + (t - 30);
        // The raised cosine adds 0 to 8 steps and starts at 0, so the pitch swings between 26 and
        // 34. The 56 frames hold seven whole periods, which brings the curve back to 26 just as
        // the vibrato ends.
        if (t >= 50 && t < 106) p += static_cast<int>(lround(4.0 * (1 - cos(2 * M_PI * (t - 50) / 8.0))));
        pitch.push_back(p);
        // The last ten frames of a phrase keep their pitch and drop only in reliability; that drop
        // alone marks the breath.
        rel.push_back(t < 115 ? 0.9f : 0.1f);
    }
}

void BM_SkillDetectorsFramePath(benchmark::State& state) {
    std::vector<int> pitch;
    std::vector<float> rel;
    MakeTake(pitch, rel);
    std::vector<port_seg_output> ports;
    std::vector<vib_seg_output> vibs;
    // Capacity is reserved ahead of the timed loop, and clear() keeps it. A pass starts with at
    // most 4000 entries, so up to 96 new ones fit without a reallocation being timed.
    ports.reserve(4096);
    vibs.reserve(4096);
    // Both detectors are handed the address of a vector declared above them, so the vectors
    // outlive them. The detectors also persist across iterations; the take ends in a breath, which
    // closes the last run before the next pass begins.
    CPortDetection port(&ports);
    CVibDetection vib(&vibs);
    for (auto _ : state) {
        if (ports.size() > 4000) ports.clear();
        if (vibs.size() > 4000) vibs.clear();
        for (size_t i = 0; i < pitch.size(); ++i) {
            benchmark::DoNotOptimize(port.Process(pitch[i], rel[i]));
            benchmark::DoNotOptimize(vib.Process(pitch[i], rel[i]));
        }
    }
    // 625 frames at 0.016 s make 10 s of audio per iteration; kIsRate divides the total by the
    // elapsed time.
    const double seconds = static_cast<double>(pitch.size()) * 0.016;
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkillDetectorsFramePath);

// Whole-song vibrato evaluation of the same ten seconds cut into five sentences.
void BM_WholeSongVibratoEvaluation(benchmark::State& state) {
    std::vector<int> pitch;
    std::vector<float> rel;
    MakeTake(pitch, rel);
    std::vector<PitchData> track;
    for (size_t i = 0; i < pitch.size(); ++i) {
        PitchData d = MakeInitialPitchData();
        d.nRealPitch = static_cast<int16_t>(pitch[i]);
        d.fReliability = rel[i];
        track.push_back(d);
    }
    std::vector<SentenceData> sentences;
    for (int k = 0; k < 5; ++k) {
        // Each sentence holds two notes, the flat one and the one that begins with the rise, and
        // stops at the last reliable frame. For k = 1 the notes span frames 125 to 154 and 155 to
        // 239, and the sentence runs from 2000 to 3824 ms.
        const int s = 125 * k;
        track[static_cast<size_t>(s)].nsNoteState = kNoteStateNoteStart;
        track[static_cast<size_t>(s + 29)].nsNoteState = kNoteStateNoteEnd;
        track[static_cast<size_t>(s + 30)].nsNoteState = kNoteStateNoteStart;
        track[static_cast<size_t>(s + 114)].nsNoteState = kNoteStateNoteEnd;
        sentences.push_back(SentenceData{16 * s, 16 * (s + 114), 0, 0, 0.0f, 0.0f, 0});
    }
    for (auto _ : state) {
        ScoreOutput out{};
        main_vib_eva_forcplus(track.data(), static_cast<int>(track.size()), sentences.data(), 5, 0, 6.0f, 0.0f,
                              nullptr, nullptr, nullptr, &out);
        benchmark::DoNotOptimize(out.fSkillTotal);
        // The skill list belongs to the caller, so it is freed in every iteration, before the next
        // one starts with a zeroed output.
        delete[] out.pSkillList;
    }
    const double seconds = static_cast<double>(track.size()) * 0.016;
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeSongVibratoEvaluation);

}  // namespace
