// Cost of writing a four-minute take's results (15,000 frames, 60 blocks): the three text
// reports of the session's text stop plus the level track, and the JSON file. Both run inside
// a stop, so together they should stay well under half a second.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ResultReports.h"

namespace {

// Builds a synthetic take in memory and times OutputScoreResults and OutputJsonResults on it,
// first together and then one at a time. Take holds the arrays along with a ScoreOutput that
// points into them. Each benchmark keeps its own static Take, so it is built once, outside the
// timed loop, even when the library calls the function again to settle the iteration count.
// Scratch supplies a temporary directory for the files and removes it when the function returns.
const int kFrames = 15000;
const int kBlocks = 60;
const int kNotesPerBlock = 4;

struct Take {
    ScoreDetail detail{};
    std::vector<PitchData> frames;
    std::vector<NoteInfo> notes;
    std::vector<uint8_t> marks;
    std::vector<SentenceData> blocks;
    std::vector<SkillData> skills;
    std::vector<float> loudness;
    ScoreOutput output{};

    Take() : frames(kFrames, MakeInitialPitchData()) {
        // 15000 frames of 16 ms make 240000 ms, shared by 240 notes: 1000 ms each. The end entry
        // at 240000 is the 241st note and belongs to no block.
        const int noteMs = kFrames * 16 / (kBlocks * kNotesPerBlock);
        for (int n = 0; n < kBlocks * kNotesPerBlock; ++n) notes.push_back(MakeNote(n * noteMs, n % 24));
        notes.push_back(MakeNote(kFrames * 16, kPitchRest));
        marks.assign(notes.size(), 0);
        for (size_t n = 0; n < marks.size(); n += 3) marks[n] = static_cast<uint8_t>(1 + n % 3);
        // Block 1, for example, runs from 4000 to 8000 ms over notes 4 to 7, with a score of 71
        // and a last field of -16.
        for (int b = 0; b < kBlocks; ++b)
            blocks.push_back(SentenceData{b * kNotesPerBlock * noteMs, (b + 1) * kNotesPerBlock * noteMs,
                                          b * kNotesPerBlock, b * kNotesPerBlock + kNotesPerBlock - 1,
                                          70.0f + b % 30, 0.0f, 16 * (b % 5) - 32});
        for (int i = 0; i < kFrames; ++i) {
            PitchData& f = frames[i];
            const int ms = 16 * i;
            f.nStdPitch = static_cast<int16_t>((ms / noteMs) % 24);
            f.nRealPitch = static_cast<int16_t>(f.nStdPitch + i % 5 - 2);
            f.nSteadyPitch = i % 7 ? f.nStdPitch : -512;
            // State 1 marks a note's first 16 ms and state 2 its last 16 ms, so each picks out one
            // frame per note. In the first note these are frame 0 and frame 62, at 992 ms. The
            // note score below is set only on the state 1 frames.
            f.nsNoteState = ms % noteMs < 16 ? 1 : (ms % noteMs >= noteMs - 16 ? 2 : 0);
            f.nLevel = static_cast<uint8_t>(i % 101);
            f.fReliability = 0.5f + (i % 50) / 100.0f;
            f.fNoteScore = f.nsNoteState == 1 ? 60.0f + i % 40 : 0.0f;
        }
        for (int s = 0; s < 120; ++s)
            skills.push_back(SkillData{1 + s % 8, s * 2000, s * 2000 + 300, static_cast<uint8_t>(s % 2),
                                       static_cast<uint8_t>(s % 3 == 0), s % 4 ? 0.0f : 1.5f});
        for (int l = 0; l < kFrames * 16 / 512; ++l) loudness.push_back(40.0f + l % 20);
        detail.fPitch = 81.5f;
        detail.fTotal = 83.25f;
        detail.nPitchOffset = -3;
        // The pointers are taken only once the vectors are full, since a later push_back could
        // move their storage. They refer to this object's own members, so a copied Take would
        // still point into the one it was copied from.
        output.pScoreDetail = &detail;
        output.pPitchData = frames.data();
        output.nFrameCount = kFrames;
        output.pNoteInfo = notes.data();
        output.nNoteCount = static_cast<int32_t>(notes.size());
        output.pNoteMarks = marks.data();
        output.pSentenceData = blocks.data();
        output.nSentenceCount = kBlocks;
        output.pSkillList = skills.data();
        output.nSkillCount = static_cast<int32_t>(skills.size());
        output.pLoudness = loudness.data();
        output.nLoudnessCount = static_cast<int32_t>(loudness.size());
    }
};

struct Scratch {
    std::string dir;
    Scratch() {
        char pattern[] = "/tmp/svreport-bench-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
    }
    ~Scratch() {
        // rmdir removes only an empty directory, so the files go first. The list covers the
        // outputs of all three benchmarks, and unlink simply fails for those a benchmark did not
        // write. A new output name has to be added here, or the directory stays behind.
        for (const char* name : {"/1.txt", "/2.txt", "/3.txt", "/4.txt", "/result.json"}) unlink((dir + name).c_str());
        rmdir(dir.c_str());
    }
};

void BM_WriteTakeResults(benchmark::State& state) {
    static Take take;
    Scratch scratch;
    const std::string p1 = scratch.dir + "/1.txt", p2 = scratch.dir + "/2.txt", p3 = scratch.dir + "/3.txt",
                      p4 = scratch.dir + "/4.txt", json = scratch.dir + "/result.json";
    // Every iteration writes to the same paths, so the scratch directory never holds more than
    // these five files.
    for (auto _ : state) {
        OutputScoreResults(&take.output, p1.c_str(), p2.c_str(), p3.c_str(), p4.c_str());
        OutputJsonResults(&take.output, json.c_str());
    }
}
BENCHMARK(BM_WriteTakeResults)->Unit(benchmark::kMillisecond);

void BM_WriteTextReports(benchmark::State& state) {
    static Take take;
    Scratch scratch;
    const std::string p1 = scratch.dir + "/1.txt", p2 = scratch.dir + "/2.txt", p3 = scratch.dir + "/3.txt",
                      p4 = scratch.dir + "/4.txt";
    for (auto _ : state) OutputScoreResults(&take.output, p1.c_str(), p2.c_str(), p3.c_str(), p4.c_str());
}
BENCHMARK(BM_WriteTextReports)->Unit(benchmark::kMillisecond);

void BM_WriteJsonFile(benchmark::State& state) {
    static Take take;
    Scratch scratch;
    const std::string json = scratch.dir + "/result.json";
    for (auto _ : state) OutputJsonResults(&take.output, json.c_str());
}
BENCHMARK(BM_WriteJsonFile)->Unit(benchmark::kMillisecond);

}  // namespace
