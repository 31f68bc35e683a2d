#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <vector>

#include "CVocalBlkEvaluate.h"
#include "CVocalBlkSplit.h"

namespace {

const int kPitches[8] = {0, 8, 4, 12, 16, 8, 20, 0};

// Phrases of eight 31-frame notes and a 40-frame rest, and a singer who sings them `delay`
// frames late, each note starting with a flux pulse.
struct Song {
    int lead = 20, noteFrames = 31, perPhrase = 8, pause = 40, delay = 5;
    long Period() const { return long(noteFrames) * perPhrase + pause; }

    std::vector<NoteInfo> Notes(int phrases, uint32_t flags = 0) const {
        std::vector<NoteInfo> notes;
        for (int p = 0; p < phrases; ++p) {
            for (int q = 0; q < perPhrase; ++q)
                notes.push_back(MakeNote(static_cast<uint32_t>((lead + p * Period() + q * noteFrames) * 16), kPitches[q], flags));
            notes.push_back(MakeNote(static_cast<uint32_t>((lead + p * Period() + perPhrase * noteFrames) * 16), -128));
        }
        notes.push_back(MakeNote(static_cast<uint32_t>((lead + phrases * Period()) * 16), -128));
        return notes;
    }

    VocalFeature2 Sung(long f, int phrases) const {
        VocalFeature2 v{};
        v.fF0 = 220.0f;
        v.fSpecCentre = 1000.0f;
        const long g = f - delay;
        if (g < lead || g >= lead + phrases * Period()) return v;
        const long inPhrase = (g - lead) % Period();
        if (inPhrase >= long(noteFrames) * perPhrase) return v;
        const long inNote = inPhrase % noteFrames;
        v.fF0 = 261.63f * powf(2.0f, kPitches[inPhrase / noteFrames] / 48.0f);
        v.fReliability = inNote < 2 ? 0.5f : 0.95f;
        v.fFrmEnv = 3000.0f;
        v.fMaxSpecEneFlux = inNote == 0 ? 0.5f : 0.0f;
        return v;
    }
};

struct Chain {
    CVocalBlkSplit split{16, 8000, 3000, 400, 32768.0f};
    CVocalBlkEvaluate eval;
    int32_t* onsets = nullptr;
    int blocks = 0;
    Chain(std::vector<NoteInfo>& notes) : eval(notes.data(), static_cast<int>(notes.size()), 400, 16, 8000) {
        split.SetMinAmp(0.02f);
        split.SetMinFluxRatio(0.8f);
        eval.SetMatchPenalty(4.0f);
    }
    void Run(const Song& song, int phrases, long frames) {
        for (long f = 0; f < frames; ++f) {
            if (!split.VocalBlkProcess(song.Sung(f, phrases))) continue;
            Vocal_BlkInfo blk;
            split.GetBlkRgInfo(blk);
            short first, last;
            onsets = eval.EvaluateBlk(blk, first, last);
            ++blocks;
            ASSERT_GE(last, first);
        }
        Vocal_BlkInfo blk;
        split.GetLastBlkRgInfo(blk);
        short first, last;
        onsets = eval.EvaluateBlk(blk, first, last);
    }
};

}  // namespace

TEST(VocalBlkEvaluate, DefaultsAndABlockWithoutZones) {
    std::vector<NoteInfo> notes = Song().Notes(1);
    CVocalBlkEvaluate eval(notes.data(), static_cast<int>(notes.size()), 400, 16, 8000);
    EXPECT_EQ(eval.MaxDelay(), 26);
    EXPECT_EQ(eval.Capacity(), 625);
    EXPECT_EQ(eval.DelayEstimate(), 13);
    EXPECT_EQ(eval.DelayWeight(), 0);
    EXPECT_FLOAT_EQ(eval.MatchPenalty(), 1.0f);

    Vocal_BlkInfo empty{};
    std::vector<VocalFeature2> feat(10);
    empty.pFeat = feat.data();
    empty.nNextStart = 625;
    short first = 7, last = 7;
    const int32_t* onsets = eval.EvaluateBlk(empty, first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    for (size_t k = 0; k < notes.size(); ++k) EXPECT_EQ(onsets[k], 0) << k;
    EXPECT_EQ(eval.Cursor(), 0);
    EXPECT_EQ(eval.DelayEstimate(), 13);
}

TEST(VocalBlkEvaluate, MatchedBlocksGiveEachSungNoteItsOnset) {
    Song song;
    std::vector<NoteInfo> notes = song.Notes(3);
    Chain chain(notes);
    chain.Run(song, 3, 3 * song.Period() + 400);
    EXPECT_GE(chain.blocks, 2);
    ASSERT_NE(chain.onsets, nullptr);
    // The zone starts one frame before the sung onset (the frame where the envelope rises).
    for (size_t k = 0; k < notes.size(); ++k) {
        if (NoteIsRest(notes[k])) continue;
        const int start = static_cast<int>(NoteStart(notes[k]) / 16);
        EXPECT_NEAR(chain.onsets[k], start + song.delay - 1, 1) << "note " << k;
    }
    // No positive note type: the delay estimate keeps its starting value.
    EXPECT_EQ(chain.eval.DelayEstimate(), 13);
    EXPECT_EQ(chain.eval.DelayWeight(), 0);
}

TEST(VocalBlkEvaluate, DelayEstimateFollowsTheZonesWithPositiveNoteTypes) {
    Song song;
    std::vector<NoteInfo> notes = song.Notes(4, 1u << 4);  // type 1 on every sung note
    Chain chain(notes);
    chain.Run(song, 4, 4 * song.Period() + 400);
    // Eight zones a block: the weight grows 8, 16, then stops at 20 (the last phrase has no
    // positive note after it and leaves the estimate alone).
    EXPECT_EQ(chain.eval.DelayWeight(), 20);
    EXPECT_NE(chain.eval.DelayEstimate(), 13);
    EXPECT_GE(chain.eval.DelayEstimate(), 0);
    EXPECT_LE(chain.eval.DelayEstimate(), song.delay);

    // Fewer than five notes keep the estimate.
    std::vector<NoteInfo> few = song.Notes(1, 1u << 4);
    few.resize(4);
    Chain small(few);
    small.Run(song, 1, song.Period() + 400);
    EXPECT_EQ(small.eval.DelayEstimate(), 13);
}

// Onset frames past 32767 keep their value.
TEST(VocalBlkEvaluate, OnsetsOfALongTakeAreHeldIn32Bits) {
    Song song;
    const int phrases = 140;  // about 40000 frames
    std::vector<NoteInfo> notes = song.Notes(phrases);
    Chain chain(notes);
    chain.Run(song, phrases, phrases * song.Period() + 400);
    int late = 0;
    for (size_t k = 0; k < notes.size(); ++k) {
        if (NoteIsRest(notes[k])) continue;
        const int start = static_cast<int>(NoteStart(notes[k]) / 16);
        if (start < 33000) continue;
        ++late;
        EXPECT_NEAR(chain.onsets[k], start + song.delay - 1, 1) << "note " << k;
    }
    EXPECT_GT(late, 100);
}

// Random note lists, types (negative ones included) and timing: the note selection and the
// path stay inside the list and the matrices (the sanitizer build checks every read).
TEST(VocalBlkEvaluate, RandomNoteTypesStayInsideTheList) {
    std::mt19937 rng(42);
    for (int trial = 0; trial < 30; ++trial) {
        Song song;
        song.delay = static_cast<int>(rng() % 20);
        std::vector<NoteInfo> notes = song.Notes(3);
        for (auto& n : notes) {
            n.dwFlags = static_cast<uint32_t>(rng() % 4) << 4;
            NoteSetStart(n, NoteStart(n) + static_cast<uint32_t>(rng() % 160));
        }
        // Keep the starts in order after the jitter.
        for (size_t k = 1; k < notes.size(); ++k)
            if (NoteStart(notes[k]) <= NoteStart(notes[k - 1])) NoteSetStart(notes[k], NoteStart(notes[k - 1]) + 32);
        if (trial % 3 == 0) notes.resize(1 + rng() % notes.size());
        Chain chain(notes);
        chain.Run(song, 3, 3 * song.Period() + 400);
        ASSERT_NE(chain.onsets, nullptr);
        for (size_t k = 0; k < notes.size(); ++k) {
            EXPECT_GE(chain.onsets[k], 0) << trial;
            EXPECT_LT(chain.onsets[k], 3 * song.Period() + 1200) << trial;
        }
        EXPECT_LE(chain.eval.Cursor(), static_cast<int>(notes.size()));
    }
}
