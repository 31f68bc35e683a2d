#include "NoteScorerTestKit.h"

namespace {
using namespace notekit;

// Blocks of 20 notes of 48 ms (three frames, so no edge frame is left out of the delay search
// and every delay is found exactly) on a non-repeating run of pitches at least 23 apart, each
// closed by a phrase-end rest of `restMs`.
std::vector<N> ShortNoteBlocks(int blocks, int restMs = 800) {
    const int pitches[20] = {0, 37, -12, 21, -30, 9, 44, -20, 15, -5, 30, -25, 4, 40, -15, 25, -8, 12, -28, 35};
    std::vector<N> list;
    uint32_t ms = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < 20; ++k, ms += 48) list.push_back({ms, pitches[k], 0});
        list.push_back({ms, kPitchRest, kPhraseEnd});
        ms += restMs;
    }
    list.push_back({ms, kPitchRest, 0});
    return list;
}

// Sings block b `late[b]` frames late; a negative entry leaves the block silent.
std::function<Sung(int)> BlockSinger(const Take& t, std::vector<int> late) {
    return [&t, late](int ms) {
        for (int b = static_cast<int>(late.size()) - 1; b >= 0; --b) {
            if (late[b] < 0) continue;
            int k = t.NoteAt(ms - 16 * late[b]);
            if (k < 0 || NoteIsRest(t.notes[k]) || k / 21 != b) continue;
            return Sung{static_cast<float>(NotePitch(t.notes[k])), 0.95f, 1000.0f, 50};
        }
        return kSilence;
    };
}

TEST_F(NoteScorer, TempoFromTheSpreadOfBlockDelays) {
    Take t(ShortNoteBlocks(4));
    t.Feed(BlockSinger(t, {0, 2, 2, 4}));
    const int want[4] = {0, 2, 2, 4};
    for (int b = 0; b < 4; ++b) EXPECT_EQ(t.Block(b).nDelay, want[b]);
    int delay = -1;
    float tempo = -1.0f;
    int hist[7];
    EXPECT_EQ(t.scorer->GetSysDelayAndTempoScore(&delay, &tempo, hist), 1);
    EXPECT_EQ(delay, 32);
    EXPECT_FLOAT_EQ(tempo, 100.0f);  // spread sqrt(512) = 22.6 ms
    EXPECT_EQ(std::vector<int>(hist, hist + 7), (std::vector<int>{0, 0, 1, 2, 1, 0, 0}));
    EXPECT_FLOAT_EQ(t.progress.fTempoScore, 100.0f);
}

TEST_F(NoteScorer, TempoTable) {
    struct Case {
        int blocks;
        std::vector<int> late;
        float tempo;
    } cases[] = {
        {10, {0, -1, -1, 2, -1, -1, 4, -1, -1, -1}, 0.0f},  // 10 passed > 3 x 3 scored
        {9, {0, -1, -1, 2, -1, -1, 4, -1, -1}, 100.0f},
        {3, {-1, 9, -1}, 80.0f},                            // one scored block
        {4, {0, 10, 0, 10}, 100.0f - (80.0f - 50.0f) * 100.0f / 90.0f},  // spread 80 ms
        {2, {0, 18}, 0.0f},                                 // spread 144 ms
    };
    for (const Case& c : cases) {
        Take t(ShortNoteBlocks(c.blocks));
        t.Feed(BlockSinger(t, c.late));
        float tempo = -1.0f;
        EXPECT_EQ(t.scorer->GetSysDelayAndTempoScore(nullptr, &tempo, nullptr), 1);
        EXPECT_NEAR(tempo, c.tempo, 1e-3) << c.blocks;
    }
    Take none({{0, 0, 0}, {500, 4, 0}});  // no block
    int delay = -1;
    float tempo = -1.0f;
    EXPECT_EQ(none.scorer->GetSysDelayAndTempoScore(&delay, &tempo, nullptr), 0);
    EXPECT_EQ(delay, 0);
    EXPECT_FLOAT_EQ(tempo, 0.0f);
}

// Delays past the 32-bin histogram (a scorer tolerance above the system's) land in its last
// bin, and the seven-bin window around it reads nothing beyond the table.
TEST_F(NoteScorer, HistogramClampsLongDelays) {
    Take t(ShortNoteBlocks(3, 2000), 1500.0f);
    t.Feed(BlockSinger(t, {70, 70, 70}));
    EXPECT_EQ(t.Block(0).nDelay, 70);
    int hist[7];
    int delay = 0;
    EXPECT_EQ(t.scorer->GetSysDelayAndTempoScore(&delay, nullptr, hist), 1);
    EXPECT_EQ(delay, 1120);
    // Bin 35 is clamped to 31, the median bin: the window 28..34 has nothing past the table.
    EXPECT_EQ(std::vector<int>(hist, hist + 7), (std::vector<int>{0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(NoteScorer, NoiseGate) {
    for (int gate : {1, 0}) {
        g_bNoiseGate = gate;
        Take t(ShortNoteBlocks(2));
        auto loud = BlockSinger(t, {0, 0});
        t.Feed([&](int ms) {
            Sung s = loud(ms);
            if (ms >= 1760) s.level = 100.0f;  // second block below g_fRmsThrd (200)
            return s;
        });
        BlockInfo* info = nullptr;
        int n = 0;
        t.scorer->GetBlockInfo(&info, &n);
        EXPECT_FLOAT_EQ(info[0].fScore, 100.0f);
        EXPECT_FLOAT_EQ(info[1].fScore, gate ? 0.0f : 100.0f);
        EXPECT_FLOAT_EQ(t.scores[25], gate ? 0.0f : 100.0f);
        // The weight still counts, so the live pitch score halves.
        EXPECT_FLOAT_EQ(t.progress.fPitchScore, gate ? 50.0f : 100.0f);
        EXPECT_GT(t.Block(1).fWeightSum, 0.0f);
    }
}

TEST_F(NoteScorer, ShortNotesTakeTheBetterNeighbour) {
    g_bPitchSpecified = 1;
    // Block 0: long exact, short 8 off, long 4 off. Block 1 starts with the short note.
    Take t({{0, 0, 0}, {400, 40, 0}, {528, 0, 0}, {928, kPitchRest, kPhraseEnd},
            {1728, 40, 0}, {1856, 0, 0}, {2256, kPitchRest, 0}});
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        float p = static_cast<float>(NotePitch(t.notes[k]));
        if (k == 1 || k == 4) p += 8;
        if (k == 2 || k == 5) p += 4;
        return Sung{p, 0.95f, 1000.0f, 50};
    });
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_FLOAT_EQ(t.scores[1], 100.0f);  // from its predecessor
    EXPECT_EQ(t.marks[1], 2);
    EXPECT_NEAR(t.scores[2], 75.0f, 1e-3);
    EXPECT_NEAR(t.scores[4], 75.0f, 1e-3);  // first of its block: only the successor counts
    EXPECT_EQ(t.marks[4], 2);
    BlockInfo* info = nullptr;
    int n = 0;
    t.scorer->GetBlockInfo(&info, &n);
    EXPECT_NEAR(info[0].fScore, (100.0f * 25 + 100.0f * 8 + 75.0f * 25) / 58, 1e-3);
    EXPECT_FLOAT_EQ(t.track[25].fNoteScore, 100.0f);
}

TEST_F(NoteScorer, InvalidStretchesTakeTheRunningMean) {
    Take t({{0, 0, 0}, {400, 0, 0}, {800, kPitchRest, kPhraseEnd},
            {1600, 0, 0}, {2000, 0, 0}, {2400, 0, 0}, {2800, kPitchRest, 0}});
    CInvalidBlockList s1(nullptr);
    s1.m_nStartMs = -10;
    s1.m_nEndMs = 100;       // note 0 starts inside: invalid before anything was sung
    CInvalidBlockList s2(&s1);
    s2.m_nStartMs = 2000;
    s2.m_nEndMs = 2400;      // exactly note 4's span: not invalid
    CInvalidBlockList s3(&s2);
    s3.m_nStartMs = 2450;
    s3.m_nEndMs = 2600;      // inside note 5
    g_pInvBlkList = &s3;
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        return Sung{k > 2 ? 6.0f : 0.0f, 0.95f, 1000.0f, 50};
    });
    EXPECT_FLOAT_EQ(t.scores[0], 95.0f);
    EXPECT_FLOAT_EQ(t.scores[1], 100.0f);
    EXPECT_NEAR(t.scores[3], 50.0f, 1e-3);
    EXPECT_NEAR(t.scores[4], 50.0f, 1e-3);
    EXPECT_NEAR(t.scores[5], (95.0f + 100.0f + 50.0f + 50.0f) / 4, 1e-3);
    EXPECT_NEAR(t.progress.fPitchScore, (95.0f + 100.0f + 50.0f + 50.0f + 73.75f) / 5, 1e-3);
    EXPECT_EQ(t.scorer->CheckInvalidBlock(2000, 2400), 0);
    EXPECT_EQ(t.scorer->CheckInvalidBlock(2001, 2400), 1);
    EXPECT_EQ(t.scorer->CheckInvalidBlock(3000, 3400), 0);
}

TEST_F(NoteScorer, PitchScoreOfANoteRange) {
    Take t({{0, 0, 0}, {400, 0, kNoteNotScored}, {800, 0, 0}, {1200, kPitchRest, kPhraseEnd},
            {1400, kPitchRest, 0}, {2000, 0, 0}, {2400, kPitchRest, 0}});
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        return Sung{k == 2 ? 4.0f : 0.0f, 0.95f, 1000.0f, 50};
    }, nullptr, 100);  // only the first block is scored
    float out = 5.0f;
    struct { int first, last, code; float out; } cases[] = {
        {-1, 2, 1, 5.0f}, {2, 1, 1, 5.0f}, {0, 7, 1, 5.0f}, {7, 7, 1, 5.0f},
        {0, 2, 0, 87.5f},   // 100 and 75, the not-pitch-scored note skipped
        {1, 1, 3, -1.0f},   // only a not-pitch-scored note
        {3, 4, 3, -1.0f},   // only rests
        {0, 5, 2, -1.0f},   // note 5 not scored yet
    };
    for (auto c : cases) {
        out = 5.0f;
        EXPECT_EQ(t.scorer->GetPitchScore(c.first, c.last, &out), c.code) << c.first << ".." << c.last;
        EXPECT_NEAR(out, c.out, 1e-3) << c.first << ".." << c.last;
    }
    EXPECT_FLOAT_EQ(t.scores[1], -100.0f);
}

TEST_F(NoteScorer, PitchOffsetFromTheTwoBestAlignments) {
    g_bPitchSpecified = 0;
    struct { int a, b, semitones; } cases[] = {{46, 50, 12}, {-5, -6, -1}, {0, 1, 0}, {2, 2, 1}, {-2, -2, -1}};
    for (auto c : cases) {
        Take t(ShortNoteBlocks(2));
        t.Feed([&](int ms) {
            int k = t.NoteAt(ms);
            if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
            return Sung{static_cast<float>(NotePitch(t.notes[k]) + (k < 21 ? c.a : c.b)), 0.95f, 1000.0f, 50};
        });
        EXPECT_EQ(t.scorer->GetPitchOffset(), c.semitones) << c.a << "/" << c.b;
    }
    Take none({{0, 0, 0}, {500, 4, 0}});
    EXPECT_EQ(none.scorer->GetPitchOffset(), 0);
}

TEST_F(NoteScorer, LiveResultsAndAccumulativeScoring) {
    g_iScoringMethod = 1;
    Take t({{0, 0, 0}, {1600, 0, 0}, {2000, 0, kNoteNotScored}, {2400, kPitchRest, kPhraseEnd},
            {3000, 0, 0}, {3400, kPitchRest, 0}});
    EXPECT_FLOAT_EQ(t.scorer->GetLongNotesScore(), 0.0f);  // the live pitch score, still 0
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        return Sung{k == 4 ? 4.0f : 0.0f, 0.95f, 1000.0f, 50};
    });
    EXPECT_FLOAT_EQ(t.accum[0], 10.0f);
    EXPECT_FLOAT_EQ(t.accum[2], 8.0f);
    EXPECT_FLOAT_EQ(t.accum[3], 0.0f);   // the closing rest counts as before the next block
    EXPECT_NEAR(t.accum[4], (75.0f * 0.8f + 20.0f) * 0.1f, 1e-4);
    EXPECT_NEAR(t.progress.fAccumPitch, 10.0f + 10.0f + 8.0f + 8.0f, 1e-3);
    // Note 0 (1.6 s) is the long note.
    EXPECT_FLOAT_EQ(t.progress.fLongNotesScore, 100.0f);
    EXPECT_FLOAT_EQ(t.scorer->GetLongNotesScore(), 100.0f);
    float pitch, last, accum;
    t.scorer->GetTotalScore(pitch, last, accum);
    EXPECT_NEAR(pitch, (100.0f * 100 + 100.0f * 25 + 75.0f * 25) / 150, 1e-3);
    EXPECT_NEAR(last, 75.0f, 1e-3);
    EXPECT_NEAR(accum, t.progress.fAccumPitch, 1e-4);
    EXPECT_NEAR(t.progress.fPitchScore, pitch, 1e-4);
}

TEST_F(NoteScorer, WorksWithoutScoreArrays) {
    g_iScoringMethod = 1;
    std::vector<NoteInfo> notes = {MakeNote(0, 0), MakeNote(400, 4), MakeNote(800, kPitchRest)};
    CDalvKaraOKScore s(notes.data(), nullptr, 3, 0, 0, 10000, 16.0f, 300.0f, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    VocalFeature batch[5];
    for (int i = 0; i < 100; ++i) {
        float p = i < 25 ? 0.0f : 4.0f;
        batch[i % 5] = VocalFeature{Hz(p), i < 50 ? 0.95f : 0.1f, 1000.0f, 0, 50};
        if (i % 5 == 4) s.EvaluateVocal(batch, 5, nullptr);
    }
    float out = 0.0f;
    EXPECT_EQ(s.GetPitchScore(0, 1, &out), 0);
    EXPECT_FLOAT_EQ(out, 100.0f);
}

// Re-scoring against notes re-timed to the singing: the track's pitch, reliability and level
// fill the buffer, no delay enters, and pitches above 127 stay voiced.
TEST_F(NoteScorer, RescoringAgainstRetimedNotes) {
    Take t({{0, 0, 0}, {496, 127, 0}, {992, 0, 0}, {1488, kPitchRest, 0}}, 300.0f, true);
    auto late = [&](int ms) {
        int k = t.NoteAt(ms - 80);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        return Sung{k == 1 ? 130.0f : 0.0f, 0.95f, 1000.0f, 50};
    };
    t.Feed(late);
    EXPECT_EQ(t.Block(0).nDelay, 2);  // 5 frames late, found within the three edge frames
    t.FillTrack(late);
    for (size_t k = 0; k < t.notes.size(); ++k) NoteSetStart(t.notes[k], NoteStart(t.notes[k]) + 80);
    float pitch = 0.0f, accum = -1.0f;
    t.scorer->RecalculatePitchScore(t.notes.data(), pitch, accum);
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_FLOAT_EQ(t.scores[1], 100.0f);
    EXPECT_FLOAT_EQ(t.scores[2], 100.0f);
    EXPECT_FLOAT_EQ(pitch, 100.0f);
    EXPECT_FLOAT_EQ(accum, 0.0f);
    BlockInfo* info = nullptr;
    int n = 0;
    t.scorer->GetBlockInfo(&info, &n);
    EXPECT_EQ(info[0].nDelayMs, 0);
    EXPECT_EQ(t.Block(0).nDelay, 0);
    // Marks at the re-timed note starts, no delay.
    EXPECT_EQ(t.track[5].nsNoteState & kNoteStateNoteStart, kNoteStateNoteStart);
    EXPECT_EQ(t.track[5].nStdPitch, 0);
    EXPECT_EQ(t.track[40].nStdPitch, 127);
    EXPECT_EQ(t.track[40].nSteadyPitch, 127);
    EXPECT_EQ(t.corr[1].nFirstFrame, 36);
    EXPECT_EQ(t.corr[1].nLastFrame, 66);
}

TEST_F(NoteScorer, RescoringMarksUnsungNotes) {
    Take t({{0, 0, 0}, {496, 8, 0}, {992, kPitchRest, 0}}, 300.0f, true);
    auto sing = [&](int ms) {
        int k = t.NoteAt(ms);
        if (k != 0) return kSilence;
        return Sung{0.0f, 0.95f, 1000.0f, 50};
    };
    t.Feed(sing);
    EXPECT_EQ(t.corr[1].nSungPitch, -128);
    t.FillTrack(sing);
    float pitch = 0.0f, accum = 0.0f;
    t.scorer->RecalculatePitchScore(t.notes.data(), pitch, accum);
    EXPECT_EQ(t.corr[1].nSungPitch, -512);
    EXPECT_EQ(t.track[40].nSteadyPitch, -512);
    EXPECT_FLOAT_EQ(t.scores[1], 0.0f);
    EXPECT_NEAR(pitch, 50.0f, 0.5f);
}

}  // namespace

namespace {
using namespace notekit;

TEST_F(NoteScorer, SteadyRegionSearch) {
    Take t({{0, 0, 0}, {800, kPitchRest, 0}});
    // Reliability per track frame 0..39: runs 2..4 and 10..29 (the single dips at 15, 21 and
    // 24 are bridged); the double dip 30..31 ends it.
    for (int f = 0; f < 40; ++f) t.track[f].fReliability = 0.2f;
    for (int f = 2; f <= 4; ++f) t.track[f].fReliability = 0.9f;
    for (int f = 10; f <= 20; ++f) t.track[f].fReliability = f == 15 ? 0.5f : 0.9f;
    for (int f = 22; f <= 23; ++f) t.track[f].fReliability = 0.9f;
    for (int f = 25; f <= 29; ++f) t.track[f].fReliability = 0.9f;
    struct { int start, end, rs, re; } cases[] = {
        {12, 14, 10, 20},  // searched up to frame 20: the run reaching it needs no length
        {22, 23, 16, 29},  // searched from frame 16
        {3, 3, 2, 4}, {0, 2, 2, 4},
        {0, 1, -1, -1},    // the run starts after the span
        {38, 40, -1, -1},
    };
    for (auto c : cases) {
        int rs = 0, re = 0;
        t.scorer->SearchForSteadyRegion(c.start, c.end, &rs, &re);
        EXPECT_EQ(rs, c.rs) << c.start;
        EXPECT_EQ(re, c.re) << c.start;
    }
}

TEST_F(NoteScorer, IntervalRuleOfTheShortNoteException) {
    g_ShortNoteException.nInterval = 3;
    Take t({{0, 0, 0}, {400, 4, 0}, {800, 16, 0}, {1200, kPitchRest, 0}, {1600, 0, 0}, {2000, 4, 0},
            {2400, 8, 0}, {2800, kPitchRest, 0}});
    struct { int note, large; } cases[] = {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {5, 0}, {6, 0}, {7, 0}};
    for (auto c : cases) EXPECT_EQ(t.scorer->IsIntervalLarge(c.note), c.large) << c.note;
}

TEST_F(NoteScorer, SystemDelayOfThePassedBlocks) {
    Take t(ShortNoteBlocks(3));
    EXPECT_EQ(t.scorer->GetSysDelay(), 0);
    t.Feed(BlockSinger(t, {4, 6, 8}));
    EXPECT_EQ(t.scorer->GetSysDelay(), 96);  // (4 + 6 + 8) x 16 / 3
    g_nSysDelay = 40;
    EXPECT_EQ(t.scorer->GetSysDelay(), 40);
    g_nSysDelay = -1;
}

}  // namespace

namespace {
using namespace notekit;

// A block whose first note is not pitch-scored is never aligned (delay -1). Its own notes are
// scored without a delay, and a later block that cannot be aligned reliably does not copy the
// unset delay.
TEST_F(NoteScorer, UnalignedBlockIsNotCopied) {
    Take t({{0, 0, 0}, {400, 40, 0}, {800, kPitchRest, kPhraseEnd},
            {1600, 0, kNoteNotScored}, {2000, 40, 0}, {2400, kPitchRest, kPhraseEnd},
            {3200, 0, 0}, {3600, 40, 0}, {4000, kPitchRest, 0}}, 300.0f, true);
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        float p = static_cast<float>(NotePitch(t.notes[k]));
        if (k >= 6) p += (ms / 16) % 2 ? 20.0f : -20.0f;  // too rough to align
        return Sung{p, 0.95f, 1000.0f, 50};
    });
    EXPECT_EQ(t.Block(0).nDelay, 0);
    EXPECT_EQ(t.Block(1).nDelay, -1);
    EXPECT_GE(t.Block(2).nDelay, 0);
    EXPECT_FLOAT_EQ(t.scores[3], -100.0f);
    EXPECT_FLOAT_EQ(t.scores[4], 100.0f);
    EXPECT_EQ(t.corr[4].nFirstFrame, 125);
    BlockInfo* info = nullptr;
    int n = 0;
    t.scorer->GetBlockInfo(&info, &n);
    EXPECT_EQ(info[1].nDelayMs, -1);
    EXPECT_GE(info[2].nDelayMs, 0);
}

}  // namespace

namespace {
using namespace notekit;

// Without accumulative scoring the walk back from a new block stops at the first scored note:
// only the never-scored notes between the blocks (the closing rest) get 0, in both arrays.
TEST_F(NoteScorer, WalkBackStopsAtTheFirstScoredNote) {
    g_iScoringMethod = 0;
    Take t({{0, 0, 0}, {400, 0, 0}, {800, kPitchRest, kPhraseEnd},
            {1600, 0, 0}, {2000, kPitchRest, kPhraseEnd}, {2800, 0, 0}, {3200, kPitchRest, 0}});
    t.Feed(t.Singer());
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_FLOAT_EQ(t.scores[2], 0.0f);
    EXPECT_FLOAT_EQ(t.accum[2], 0.0f);
    EXPECT_FLOAT_EQ(t.accum[4], 0.0f);
    // Scored notes never get an accumulative value under method 0.
    EXPECT_FLOAT_EQ(t.accum[0], -1.0f);
    EXPECT_FLOAT_EQ(t.accum[1], -1.0f);
    EXPECT_FLOAT_EQ(t.accum[3], -1.0f);
}

// A block of notes that are all not pitch-scored has no weight: score 0 (not 0/0), and it adds
// nothing to the live pitch score.
TEST_F(NoteScorer, BlockWithoutScoredNotes) {
    Take t({{0, 0, kNoteNotScored}, {400, 4, kNoteNotScored}, {800, kPitchRest, kPhraseEnd},
            {1600, 0, 0}, {2000, kPitchRest, 0}});
    t.Feed(t.Singer());
    BlockInfo* info = nullptr;
    int n = 0;
    ASSERT_EQ(t.scorer->GetBlockInfo(&info, &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(info[0].fScore, 0.0f);
    EXPECT_FLOAT_EQ(t.Block(0).fWeightSum, 0.0f);
    EXPECT_FLOAT_EQ(info[1].fScore, 100.0f);
    EXPECT_FLOAT_EQ(t.progress.fPitchScore, 100.0f);
    EXPECT_EQ(t.scorer->GetBlockInfo(nullptr, &n), 0);
}

// Blocks outside the seven-bin window are folded into its first and last value; the bins are
// three frames wide once the system tolerance exceeds 300 ms.
TEST_F(NoteScorer, HistogramTailsAndBinWidth) {
    struct Case {
        int tolerance;
        std::vector<int> hist;
    } cases[] = {
        {300, {1, 0, 0, 3, 0, 0, 1}},  // bins 0, 4, 4, 4, 9; median bin 4
        {400, {0, 1, 0, 3, 0, 0, 1}},  // bins 0, 2, 2, 2, 6; median bin 2
    };
    for (const Case& c : cases) {
        g_nSystemDelayTolerance = c.tolerance;
        Take t(ShortNoteBlocks(5));
        t.Feed(BlockSinger(t, {0, 8, 8, 8, 18}));
        int hist[7];
        ASSERT_EQ(t.scorer->GetSysDelayAndTempoScore(nullptr, nullptr, hist), 1);
        EXPECT_EQ(std::vector<int>(hist, hist + 7), c.hist) << c.tolerance;
    }
}

// The second pass of the start adjustment also moves the song's last note when the sustain of
// the note before it runs past its start.
TEST_F(NoteScorer, AdjustNoteStartTimeMovesTheLastNote) {
    Take t({{0, 0, 0}, {400, 4, 0}, {800, 8, 0}, {1200, kPitchRest, 0}}, 300.0f, true);
    for (auto& c : t.corr) c.nSustainEnd = -1;
    for (size_t f = 0; f < t.track.size(); ++f) t.track[f].fReliability = f >= 50 && f <= 80 ? 0.9f : 0.1f;
    t.scorer->AdjustNoteStartTime(2, 1);
    EXPECT_EQ(t.corr[2].nSustainStart, 50);
    EXPECT_EQ(t.corr[2].nSustainEnd, 80);
    EXPECT_EQ(NoteStart(t.notes[2]), 800u);
    EXPECT_EQ(NoteStart(t.notes[3]), 81u * 16u);
    EXPECT_EQ(t.track[50].nsNoteState & kNoteStateSustainStart, kNoteStateSustainStart);
    EXPECT_EQ(t.track[80].nsNoteState & kNoteStateSustainEnd, kNoteStateSustainEnd);
}

}  // namespace

namespace {
using namespace notekit;

// A short note raised by its predecessor is raised again by a better successor: it ends with
// the higher score, and the block's weighted sum grows by the whole raise once.
TEST_F(NoteScorer, ShortNoteTakesTheHigherOfBothNeighbours) {
    g_bPitchSpecified = 1;
    Take t({{0, 0, 0}, {400, 40, 0}, {528, 0, 0}, {928, kPitchRest, kPhraseEnd},
            {1728, 0, 0}, {2128, kPitchRest, 0}});
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        float p = static_cast<float>(NotePitch(t.notes[k]));
        if (k == 0) p += 4;
        if (k == 1) p += 8;
        return Sung{p, 0.95f, 1000.0f, 50};
    });
    EXPECT_NEAR(t.scores[0], 75.0f, 1e-3);
    EXPECT_FLOAT_EQ(t.scores[1], 100.0f);
    EXPECT_EQ(t.marks[1], 2);
    EXPECT_FLOAT_EQ(t.scores[2], 100.0f);
    EXPECT_FLOAT_EQ(t.track[25].fNoteScore, 100.0f);
    BlockInfo* info = nullptr;
    int n = 0;
    t.scorer->GetBlockInfo(&info, &n);
    EXPECT_NEAR(info[0].fScore, (75.0f * 25 + 100.0f * 8 + 100.0f * 25) / 58, 1e-3);
}

}  // namespace
