// Scores a synthetic take against a short song with the block-wise note scorer: the singer
// comes in 80 ms late, sings the second phrase a semitone sharp and misses one note.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "CDalvKaraOKScore.h"

// Builds the song and a simulated singer in one loop each, feeds the singer to the scorer in
// batches of five 16 ms frames, and then reads the results. The scorer receives raw pointers into
// the vectors, so these get their full size first and are not resized afterwards. Note scores and
// progress are read back from that shared storage, while blocks, delay and tempo come from calls
// made after the last batch.
int main() {
    const int melody[] = {0, 8, 16, 20, 28, 20, 16, 8};
    std::vector<NoteInfo> notes;
    uint32_t ms = 0;
    // A phrase takes 8 * 400 + 800 = 4000 ms and nine entries, its rest included, so phrase two is
    // entries 9 to 17 and the list ends with entry 27 at 12000 ms.
    for (int phrase = 0; phrase < 3; ++phrase) {
        for (int k = 0; k < 8; ++k, ms += 400) notes.push_back(MakeNote(ms, melody[k]));
        notes.push_back(MakeNote(ms, kPitchRest, kNoteSentenceEnd));
        ms += 800;
    }
    notes.push_back(MakeNote(ms, kPitchRest));
    const int count = static_cast<int>(notes.size());
    // 12000 / 16 + 200 = 950 frames, which leaves 3.2 s after the last note and divides evenly
    // into batches of five.
    const int frames = static_cast<int>(ms / 16) + 200;

    std::vector<PitchData> track(frames, MakeInitialPitchData());
    std::vector<float> scores(count);
    std::vector<char> marks(count);
    InProgScoreDetail progress{};
    CDalvKaraOKScore scorer(notes.data(), track.data(), count, 0, frames, 10000, 16.0f, 300.0f,
                            scores.data(), nullptr, marks.data(), nullptr, &progress);

    VocalFeature batch[5];
    size_t k = 0;
    for (int f = 0; f < frames; ++f) {
        // The singer's song time lags by five frames; clamping at 0 keeps the unsigned value from
        // wrapping in the first frames.
        uint32_t t = f * 16 >= 80 ? f * 16 - 80 : 0;
        while (k + 1 < notes.size() && NoteStart(notes[k + 1]) <= t) ++k;
        bool voiced = !NoteIsRest(notes[k]) && k != 20;
        // Four eighth tones are one semitone. Pitch 36 is A4, so 0 gives 440 * 2^(-36/48), about
        // 261.6 Hz.
        float p = NotePitch(notes[k]) + (k >= 9 && k < 18 ? 4.0f : 0.0f);
        batch[f % 5] = VocalFeature{440.0f * powf(2.0f, (p - 36.0f) / 48.0f), voiced ? 0.95f : 0.1f,
                                    voiced ? 3000.0f : 20.0f, 0, static_cast<uint8_t>(voiced ? 60 : 0)};
        if (f % 5 == 4) scorer.EvaluateVocal(batch, 5, nullptr);
    }

    BlockInfo* blocks = nullptr;
    int blockCount = 0;
    scorer.GetBlockInfo(&blocks, &blockCount);
    printf("note scorer: %d notes in %d blocks\n", count, blockCount);
    for (int b = 0; b < blockCount; ++b)
        printf("  block %d: notes %d..%d, delay %d ms, key offset %d semitones, score %.1f\n", b,
               blocks[b].nFirstNote, blocks[b].nLastNote, blocks[b].nDelayMs, blocks[b].nKeyOffset,
               blocks[b].fScore);
    int delay = 0;
    float tempo = 0.0f;
    int hist[7];
    scorer.GetSysDelayAndTempoScore(&delay, &tempo, hist);
    printf("pitch score %.1f, long notes %.1f, system delay %d ms, tempo %.1f\n", progress.fPitchScore,
           progress.fLongNotesScore, delay, tempo);
    printf("delay histogram:");
    for (int v : hist) printf(" %d", v);
    // The singer left note 20 out; only the end of note 19, sung late, reaches into it.
    printf("\nnote 20 (left out): score %.1f\n", scores[20]);
    return 0;
}
