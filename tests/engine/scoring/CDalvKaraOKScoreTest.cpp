#include "NoteScorerTestKit.h"

namespace {
using namespace notekit;

// ---- construction ---------------------------------------------------------------------------

TEST_F(NoteScorer, BlocksCloseAtLongRestsAfterTwoSecondsAndAtPhraseEnds) {
    struct Case {
        int restMs;
        uint32_t restFlags;
        std::vector<std::pair<int, int>> blocks;
    } cases[] = {
        {159, 0, {{0, 5}}},             // the rest stays inside the block
        {160, 0, {{0, 2}, {3, 2}}},     // 160 ms after 2500 ms closes it
        {20, kPhraseEnd, {{0, 2}, {3, 2}}},
    };
    for (const Case& c : cases) {
        Take t({{0, 0, 0}, {1250, 4, 0}, {2500, kPitchRest, c.restFlags}, {2500u + c.restMs, 8, 0},
                {3000u + c.restMs, 4, 0}, {3500u + c.restMs, kPitchRest, 0}});
        EXPECT_EQ(t.Blocks(), c.blocks) << c.restMs;
    }
    // A short phrase before a long rest stays open until the next closing rest.
    Take t({{0, 0, 0}, {1000, kPitchRest, 0}, {2000, 4, 0}, {2500, kPitchRest, 0}});
    EXPECT_EQ(t.Blocks(), (std::vector<std::pair<int, int>>{{0, 3}}));
}

TEST_F(NoteScorer, NotesAfterTheLastClosingRestAreNeverScored) {
    Take t({{0, 0, 0}, {500, kPitchRest, kPhraseEnd}, {700, 4, 0}, {1200, 8, 0}});
    EXPECT_EQ(t.Blocks(), (std::vector<std::pair<int, int>>{{0, 1}}));
    t.Feed(t.Singer());
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_FLOAT_EQ(t.scores[2], -1.0f);
    EXPECT_FLOAT_EQ(t.scores[3], -1.0f);

    Take none({{0, 0, 0}, {500, 4, 0}});
    EXPECT_TRUE(none.Blocks().empty());
    none.Feed(none.Singer());
    EXPECT_FLOAT_EQ(none.scores[0], -1.0f);
}

TEST_F(NoteScorer, LongPhrasesAreCutIntoPiecesAtNoteStarts) {
    std::vector<N> list;
    for (uint32_t ms = 0; ms < 25000; ms += 500) list.push_back({ms, 0, 0});
    list.push_back({25000, kPitchRest, 0});
    std::vector<NoteInfo> notes;
    for (const N& n : list) notes.push_back(MakeNote(n.ms, n.pitch, n.flags));
    std::vector<float> scores(notes.size());
    CDalvKaraOKScore s(notes.data(), nullptr, static_cast<int>(notes.size()), 0, 0, 10000, 16.0f, 300.0f,
                       scores.data(), nullptr, nullptr, nullptr, nullptr);
    int count = 0;
    BlkData* b = s.GetBlkInfo(count);
    ASSERT_EQ(count, 3);
    // Target 8333 ms: each piece closes before the first note that starts more than 8333 ms in.
    EXPECT_EQ(b[0].nFirstNote, 0);
    EXPECT_EQ(b[0].nNoteCount, 17);
    EXPECT_EQ(b[1].nFirstNote, 17);
    EXPECT_EQ(b[1].nNoteCount, 17);
    EXPECT_EQ(b[2].nFirstNote, 34);
    EXPECT_EQ(b[2].nNoteCount, 16);
    BlockInfo* info = nullptr;
    int infoCount = 0;
    EXPECT_EQ(s.GetBlockInfo(&info, &infoCount), 1);
    ASSERT_EQ(infoCount, 3);
    EXPECT_EQ(info[2].nFirstNote, 34);
    EXPECT_EQ(info[2].nLastNote, 49);
    EXPECT_EQ(info[2].nDelayMs, -1);
    EXPECT_FLOAT_EQ(info[2].fScore, -1.0f);
}

TEST_F(NoteScorer, LongNoteSelection) {
    // Long notes are read back through the long-notes score: every note's score is set to its
    // index, so the mean names the flagged notes.
    auto run = [](int count, const std::vector<std::pair<int, int>>& durations) {
        std::vector<NoteInfo> notes;
        uint32_t ms = 0;
        for (int k = 0; k < count - 1; ++k) {
            notes.push_back(MakeNote(ms, 0));
            int d = 400;
            for (auto& p : durations)
                if (p.first == k) d = p.second;
            ms += d;
        }
        notes.push_back(MakeNote(ms, kPitchRest));
        std::vector<float> scores(count);
        CDalvKaraOKScore s(notes.data(), nullptr, count, 0, 0, 10000, 16.0f, 300.0f, scores.data(), nullptr,
                           nullptr, nullptr, nullptr);
        // Give every note a score equal to its index and read the mean of the flagged ones.
        for (int k = 0; k < count; ++k) scores[k] = static_cast<float>(k);
        return s.GetLongNotesScore();
    };
    // 30 notes, one of 1500 ms: the second phase picks the same note, so it alone counts.
    EXPECT_FLOAT_EQ(run(30, {{7, 1500}}), 7.0f);
    // No long note: the single longest scored note.
    EXPECT_FLOAT_EQ(run(30, {{12, 1000}, {20, 900}}), 12.0f);
    // 40 notes and none: the two longest.
    EXPECT_FLOAT_EQ(run(40, {{12, 1000}, {20, 900}, {25, 800}}), 16.0f);
    // Two notes of 1500 ms or more: just those.
    EXPECT_FLOAT_EQ(run(40, {{3, 1500}, {9, 2000}, {20, 1400}}), 6.0f);
}

// ---- alignment ------------------------------------------------------------------------------

TEST_F(NoteScorer, KeyOffsetWithAndWithoutPitchSpecified) {
    struct Case {
        int pitchSpecified;
        int sungOffset;
        int keyOffset;
    } cases[] = {{1, 5, 0}, {1, 30, 48}, {1, -30, -48}, {1, 24, 48}, {0, 5, 5}, {0, 30, 30}};
    for (const Case& c : cases) {
        g_bPitchSpecified = c.pitchSpecified;
        Take t({{0, 0, 0}, {800, 8, 0}, {1600, 4, 0}, {2400, kPitchRest, 0}});
        t.Feed(t.Singer(0, c.sungOffset));
        EXPECT_EQ(t.Block(0).nKeyOffset, c.keyOffset) << c.pitchSpecified << "/" << c.sungOffset;
        EXPECT_EQ(t.Block(0).nDelay, 0);
    }
}

TEST_F(NoteScorer, DelayIsFoundForLateSinging) {
    // The three edge frames of each note are not compared, so the earliest delay within three
    // frames of the true one already matches exactly.
    struct { int late, delay; } cases[] = {{0, 0}, {3, 0}, {7, 4}, {18, 15}};
    for (auto c : cases) {
        Take t({{0, 0, 0}, {400, 40, 0}, {800, 0, 0}, {1200, 40, 0}, {1600, kPitchRest, 0}});
        t.Feed(t.Singer(16 * c.late));
        EXPECT_EQ(t.Block(0).nDelay, c.delay) << c.late;
        BlockInfo* info = nullptr;
        int n = 0;
        t.scorer->GetBlockInfo(&info, &n);
        EXPECT_EQ(info[0].nDelayMs, 16 * c.delay);
        EXPECT_FLOAT_EQ(info[0].fScore, 100.0f) << c.late;
    }
}

// A delay candidate that covers a fifth of the block or less never decides the alignment: the
// delay stays with the offset and deviation of the best well-covered candidate.
TEST_F(NoteScorer, PoorlyCoveredCandidateDoesNotMoveTheDelay) {
    g_bPitchSpecified = 0;
    // A 25-frame block with a 19-frame tolerance compares only 6 reference frames, of which
    // frames 3..5 carry the pitch. At delay 0 they are sung 4, 3, 5 (mean 4, deviation 0.67);
    // at delay 2 and at delays 8..10 a single reliable frame matches: deviation 0 on a sixth of
    // the block, which must not win.
    Take t({{0, 0, 0}, {400, kPitchRest, 0}});
    t.Feed([](int ms) {
        int f = ms / 16;
        const float sung[6] = {4.0f, 4.0f, 4.0f, 4.0f, 3.0f, 5.0f};
        if (f < 6) return Sung{sung[f], 0.95f, 1000.0f, 50};
        if (f == 13) return Sung{0.0f, 0.95f, 1000.0f, 50};
        return Sung{0.0f, 0.3f, 1000.0f, 50};
    });
    EXPECT_EQ(t.Block(0).nDelay, 0);
    EXPECT_EQ(t.Block(0).nKeyOffset, 4);
}

// ---- note evaluation ------------------------------------------------------------------------

TEST_F(NoteScorer, SteadyFlatOctaveLowAndUnreliableNotes) {
    // Five notes of 31 frames (ordinary zero-score difference 12) and one of 50 frames.
    Take t({{0, 0, 0}, {496, 8, 0}, {992, 4, 0}, {1488, 0, 0}, {1984, 12, 0}, {2480, 20, 0},
            {3280, kPitchRest, 0}});
    g_ShortNoteException.isEnable = 0;
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        float p = static_cast<float>(NotePitch(t.notes[k]));
        if (k == 1) p -= 4;                                     // flat
        if (k == 3) p -= 36;                                    // an octave and a half-step... low
        if (k == 4) return Sung{p, 0.4f, 1000.0f, 50};          // unreliable
        if (k == 5) p -= 4;                                     // long note, flat
        return Sung{p, 0.95f, 1000.0f, 50};
    });
    EXPECT_EQ(t.Block(0).nKeyOffset, 0);
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_NEAR(t.scores[1], 75.0f, 1e-3);   // 4 off, ordinary note
    EXPECT_FLOAT_EQ(t.scores[2], 100.0f);
    EXPECT_FLOAT_EQ(t.scores[3], 0.0f);      // scored 12 above after the octave correction
    EXPECT_EQ(t.marks[3], 3);
    EXPECT_FLOAT_EQ(t.scores[4], 0.0f);      // unsung
    EXPECT_NEAR(t.scores[5], 50.0f, 1e-3);   // 4 off, long note (zero-score difference 8)
    EXPECT_EQ(t.marks[5], 0);
    // The track carries the reference and steady pitch of every note.
    EXPECT_EQ(t.track[5].nStdPitch, 0);
    EXPECT_EQ(t.track[5].nSteadyPitch, 0);
    EXPECT_EQ(t.track[40].nSteadyPitch, 4);
    EXPECT_EQ(t.track[100].nSteadyPitch, 12);  // octave-low note: -36 + 48
    EXPECT_EQ(t.track[130].nSteadyPitch, -128);
    EXPECT_EQ(t.track[130].nStdPitch, 12);
    EXPECT_EQ(t.track[0].nsNoteState & kNoteStateNoteStart, kNoteStateNoteStart);
    EXPECT_FLOAT_EQ(t.track[31].fNoteScore, t.scores[1]);
}

// Three 4-s blocks sung an octave high (with a small wobble) lock the octave at +48; two
// blocks sung exactly at the reference octave afterwards are judged against the locked octave
// (no octave correction), and the reported key offset keeps the locked octave.
TEST_F(NoteScorer, OctaveLock) {
    g_pitchParam.hasOctaveLock = 1;
    g_bPitchSpecified = 0;
    std::vector<N> list;
    uint32_t ms = 0;
    for (int b = 0; b < 5; ++b) {
        for (int k = 0; k < 4; ++k, ms += 1000) list.push_back({ms, 0, 0});
        list.push_back({ms, kPitchRest, kPhraseEnd});
        ms += 400;
    }
    list.push_back({ms, kPitchRest, 0});
    Take t(list);
    const int octaveUntil = 3 * 4400;
    t.Feed([&](int at) {
        int k = t.NoteAt(at);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        float p = at < octaveUntil ? 48.0f + ((at / 16) % 2 ? 1.0f : -1.0f) : 0.0f;
        return Sung{p, 0.95f, 1000.0f, 50};
    });
    EXPECT_EQ(t.Block(0).nKeyOffset, 48);
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_EQ(t.Block(3).nKeyOffset, 0);
    EXPECT_FLOAT_EQ(t.scores[15], 0.0f);  // judged 48 off
    EXPECT_EQ(t.marks[15], 0);
    // The two best alignments are the exact blocks at offset 0: 0 semitones, reported in the
    // locked octave.
    EXPECT_EQ(t.scorer->GetPitchOffset(), 12);
}

TEST_F(NoteScorer, ShortNoteExceptionUsesTheBestFrames) {
    // A 40-frame note: 10 frames exact, 30 frames 8 sharp. Weighted pitch 6 off, but the
    // best 8 frames are exact, so it scores full and is marked 1. The song's last note never
    // gets the exception.
    Take t({{0, 0, 0}, {640, 0, 0}, {1280, 0, 0}, {1920, kPitchRest, 0}});
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        int f = (ms - static_cast<int>(NoteStart(t.notes[k]))) / 16;
        return Sung{f < 10 ? 0.0f : 8.0f, 0.95f, 1000.0f, 50};
    });
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_EQ(t.marks[0], 1);
    EXPECT_FLOAT_EQ(t.scores[1], 100.0f);
    EXPECT_EQ(t.marks[1], 1);
    EXPECT_LT(t.scores[2], 50.0f);
    EXPECT_EQ(t.marks[2], 0);
}

// With a longer exception duration the list of best frames holds more than 13 entries.
TEST_F(NoteScorer, ShortNoteExceptionListGrowsWithTheDuration) {
    g_ShortNoteException.fDuration = 2.0f;
    Take t({{0, 0, 0}, {1600, 0, 0}, {2000, 0, 0}, {2400, kPitchRest, 0}});
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        int f = (ms - static_cast<int>(NoteStart(t.notes[k]))) / 16;
        if (k != 0) return Sung{0.0f, 0.95f, 1000.0f, 50};
        // 100 frames: 20 exact, 80 at +8; the best 20 are exact.
        return Sung{f < 20 ? 0.0f : 8.0f, 0.95f, 1000.0f, 50};
    });
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
    EXPECT_EQ(t.marks[0], 1);
}

TEST_F(NoteScorer, NoteOf31FramesIsOrdinaryAnd32IsLong) {
    g_ShortNoteException.isEnable = 0;
    Take t({{0, 0, 0}, {496, 0, 0}, {1008, 0, 0}, {1500, kPitchRest, 0}});
    t.Feed(t.Singer(0, 4));
    EXPECT_NEAR(t.scores[0], 75.0f, 1e-3);  // 31 frames
    EXPECT_NEAR(t.scores[1], 50.0f, 1e-3);  // 32 frames
}

TEST_F(NoteScorer, AnchorInsideAPortamentoBeforeItsMidpointEndsTheSustain) {
    // The singer starts 10 sharp and reaches the note at frame 15; the anchor is frame 16
    // (256 ms), inside the glide reported at 192..672 ms (160..640 after the scorer moves it 32
    // ms earlier) and before its midpoint, so the sustain cannot extend past the anchor.
    auto sing = [](int ms) {
        if (ms >= 1600) return kSilence;
        return Sung{ms / 16 < 15 ? 10.0f : 0.0f, 0.95f, 1000.0f, 50};
    };
    std::vector<N> list = {{0, 0, 0}, {1008, 0, 0}, {1600, kPitchRest, 0}};
    std::vector<port_seg_output> segs = {{1, 192.0f, 672.0f, 1}};
    CPortDetection port(&segs);
    Take with(list, 16.0f, true);  // one-frame tolerance: no delay is searched
    with.Feed(sing, &port);
    EXPECT_EQ(with.corr[0].nSustainStart, 0);
    EXPECT_EQ(with.corr[0].nSustainEnd, 16);

    Take without(list, 16.0f, true);
    without.Feed(sing);
    EXPECT_EQ(without.corr[0].nSustainStart, 0);
    EXPECT_EQ(without.corr[0].nSustainEnd, 62);
    EXPECT_EQ(without.corr[0].nFirstFrame, 0);
    EXPECT_EQ(without.corr[0].nLastFrame, 62);
    EXPECT_EQ(without.corr[1].nRefPitch, 0);
    EXPECT_EQ(without.corr[1].nSungPitch, 0);
}

// The frames of a block stay in its buffer until its window has passed, so the sustain search
// and the portamento trim can be run directly on a partly fed block.
TEST_F(NoteScorer, SustainSearchAnchorContiguityAndRangeReliability) {
    // Frames 0-4 at +30, 5-9 exact, 10-11 at +20, 12-20 exact, 21 exact with the reliability
    // under test, then unreliable. The first exact anchor (frame 6) wins over the later ones;
    // the sustain stops growing at the first frame beyond the tolerance, the range does not.
    struct { float rel21; int rangeLen; } cases[] = {{0.5f, 21}, {0.51f, 22}};
    for (auto c : cases) {
        Take t({{0, 0, 0}, {2000, kPitchRest, 0}});
        t.Feed([&](int ms) {
            int f = ms / 16;
            float p = f < 5 ? 30.0f : (f == 10 || f == 11 ? 20.0f : 0.0f);
            float rel = f < 21 ? 0.95f : (f == 21 ? c.rel21 : 0.3f);
            return Sung{p, rel, 1000.0f, 50};
        }, nullptr, 60);
        int ss = -1, sl = -1, rs = -1, rl = -1, dev = -1;
        EXPECT_TRUE(t.scorer->SearchSustainRange(ss, sl, rs, rl, dev, 0, 60, 0, 0, 16, 0.8f));
        EXPECT_EQ(ss, 5) << c.rel21;
        EXPECT_EQ(sl, 5) << c.rel21;
        EXPECT_EQ(rs, 0) << c.rel21;
        EXPECT_EQ(rl, c.rangeLen) << c.rel21;
        EXPECT_EQ(dev, 0) << c.rel21;

        // No frame above the threshold: the anchor is the first frame.
        EXPECT_TRUE(t.scorer->SearchSustainRange(ss, sl, rs, rl, dev, 12, 21, 0, 0, 16, 0.96f));
        EXPECT_EQ(ss, 12);
        EXPECT_EQ(sl, 9);
        EXPECT_EQ(rs, 12);
        EXPECT_EQ(rl, 9);
        EXPECT_EQ(dev, 10922);
    }
}

TEST_F(NoteScorer, PortamentoTrimsTheSustainOnBothSides) {
    // Window start 0: buffer frame j is at 16 j ms. Segment times are as the detector reports
    // them; the scorer moves them 32 ms earlier.
    struct Case {
        std::vector<port_seg_output> segs;
        int anchor, start, end;
    } cases[] = {
        {{{1, 112.0f, 240.0f, 1}}, 20, 13, 40},                        // glide before the anchor
        {{{1, 432.0f, 560.0f, 1}}, 20, 0, 25},                         // glide after the anchor
        {{{1, 112.0f, 240.0f, 1}, {2, 432.0f, 560.0f, 1}}, 20, 13, 25},
        {{{1, 32.0f, 432.0f, 1}}, 15, 15, 40},   // anchor after the midpoint: passed forward
        {{{1, 32.0f, 432.0f, 1}}, 10, 0, 10},    // before the midpoint: passed backward
        {{{1, 32.0f, 352.0f, 1}}, 10, 10, 10},   // exactly at the midpoint: both sides stop
        {{{kPortRiffsAndRuns, 32.0f, 432.0f, 1}}, 10, 0, 40},  // riffs and runs are ignored
    };
    for (const Case& c : cases) {
        std::vector<port_seg_output> segs;
        CPortDetection port(&segs);
        Take t({{0, 0, 0}, {2000, kPitchRest, 0}});
        t.Feed(t.Singer(), &port, 60);
        segs = c.segs;
        int start = 0, end = 40;
        t.scorer->AdjustRangeByPortamento(start, end, c.anchor);
        EXPECT_EQ(start, c.start) << c.anchor << "/" << c.segs.size();
        EXPECT_EQ(end, c.end) << c.anchor << "/" << c.segs.size();
    }
}

TEST_F(NoteScorer, MeanLevelAtTheChosenDelay) {
    // Sung 7 frames late: delay 4 (see above), 81 compared frames of which 4..6 are silent.
    Take late({{0, 0, 0}, {400, 40, 0}, {800, 0, 0}, {1200, 40, 0}, {1600, kPitchRest, 0}});
    late.Feed(late.Singer(16 * 7));
    EXPECT_EQ(late.Block(0).nDelay, 4);
    EXPECT_NEAR(late.Block(0).fMeanLevel, (3 * 10.0f + 78 * 1000.0f) / 81, 1e-2);

    // A block no longer than the delay tolerance compares no frame: its level is 0, not NaN.
    Take none({{0, 0, 0}, {304, kPitchRest, 0}});
    none.Feed(none.Singer());
    EXPECT_EQ(none.Block(0).fMeanLevel, 0.0f);
    EXPECT_EQ(none.Block(0).nDelay, 0);
    EXPECT_FALSE(isnan(none.scores[0]));
}

TEST_F(NoteScorer, OctaveCorrectionStartsAt25EighthTones) {
    g_ShortNoteException.isEnable = 0;
    Take t({{0, 40, 0}, {496, 40, 0}, {992, 40, 0}, {1488, 40, 0}, {1984, 40, 0}, {2480, kPitchRest, 0}},
           300.0f, true);
    const int off[5] = {0, -24, -25, 0, 0};
    t.Feed([&](int ms) {
        int k = t.NoteAt(ms);
        if (k < 0 || NoteIsRest(t.notes[k])) return kSilence;
        return Sung{40.0f + off[k], 0.95f, 1000.0f, 50};
    });
    EXPECT_EQ(t.Block(0).nKeyOffset, 0);
    EXPECT_EQ(t.marks[1], 0);
    EXPECT_EQ(t.corr[1].nSungPitch, 16);
    EXPECT_EQ(t.marks[2], 3);
    EXPECT_EQ(t.corr[2].nSungPitch, 63);  // 15 moved up an octave
    EXPECT_FLOAT_EQ(t.scores[0], 100.0f);
}

}  // namespace
