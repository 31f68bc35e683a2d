#include <gtest/gtest.h>

#include <vector>

#include "CNoteInfoTimeAdjust.h"

namespace {

std::vector<NoteInfo> Notes(std::initializer_list<uint32_t> starts) {
    std::vector<NoteInfo> v;
    int p = 0;
    for (uint32_t s : starts) v.push_back(MakeNote(s, p++, 0x80u));
    return v;
}

std::vector<uint32_t> Starts(const std::vector<NoteInfo>& v) {
    std::vector<uint32_t> s;
    for (const NoteInfo& n : v) s.push_back(NoteStart(n));
    return s;
}

TEST(AdjustNoteInfoTime, MatchedNotesMoveToTheirOnsets) {
    auto notes = Notes({0, 100, 1000});
    std::vector<int32_t> onsets = {1, 25, 70};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(onsets.data(), notes.data(), 3), 0);
    EXPECT_EQ(Starts(notes), (std::vector<uint32_t>{16, 400, 1120}));
    EXPECT_EQ(NotePitch(notes[1]), 1);         // pitch byte kept
    EXPECT_EQ(notes[1].dwFlags, 0x80u);        // second word kept
}

TEST(AdjustNoteInfoTime, UnmatchedRunsAreInterpolatedButNotALeadingRun) {
    auto notes = Notes({0, 500, 1000, 1500, 2000, 3000, 4000});
    // Notes 0 and 1 have no onset and no matched note before them: they keep their starts.
    std::vector<int32_t> onsets = {0, 0, 70, 0, 0, 130, 250};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(onsets.data(), notes.data(), 7), 0);
    // Run 3..4 between note 2 (1000 ms -> 1120) and note 5 (3000 ms -> 2080): 0.48 ms per ms.
    EXPECT_EQ(Starts(notes), (std::vector<uint32_t>{0, 500, 1120, 1360, 1600, 2080, 4000}));
}

TEST(AdjustNoteInfoTime, RunBetweenNotesOfEqualStartIsSkipped) {
    auto notes = Notes({1000, 1000, 1000});
    std::vector<int32_t> onsets = {10, 0, 20};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(onsets.data(), notes.data(), 3), 0);
    // Note 1 keeps 1000 ms, then the order repair puts it between its neighbours.
    EXPECT_EQ(Starts(notes), (std::vector<uint32_t>{160, 240, 320}));
}

TEST(AdjustNoteInfoTime, OrderRepair) {
    // The second note's onset lies before the first's: the first moves to the midpoint
    // between its predecessor and the second.
    auto notes = Notes({0, 1000, 2000});
    std::vector<int32_t> onsets = {0, 100, 50};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(onsets.data(), notes.data(), 3), 0);
    EXPECT_EQ(Starts(notes), (std::vector<uint32_t>{0, 400, 800}));

    // Without a predecessor there is nothing to repair with.
    auto two = Notes({0, 1000});
    std::vector<int32_t> bad = {100, 50};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(bad.data(), two.data(), 2), 2);
    EXPECT_EQ(Starts(two), (std::vector<uint32_t>{1600, 800}));

    // A rest at the same time as the next note is in order.
    std::vector<NoteInfo> rest = {MakeNote(0, 0), MakeNote(500, kPitchRest), MakeNote(500, 3)};
    std::vector<int32_t> none = {0, 0, 0};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(none.data(), rest.data(), 3), 0);
}

TEST(AdjustNoteInfoTime, OnsetsPastHalfAMinuteOfFramesAreKept) {
    // 40000 frames is 640 s: more than a 16-bit onset could hold.
    auto notes = Notes({0, 639000});
    std::vector<int32_t> onsets = {0, 40000};
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(onsets.data(), notes.data(), 2), 0);
    EXPECT_EQ(NoteStart(notes[1]), 640000u);
}

TEST(AdjustNoteInfoTime, NothingToDoAndBadArguments) {
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(nullptr, nullptr, 0), 0);
    auto notes = Notes({0, 10});
    EXPECT_EQ(CNoteInfoTimeAdjust::AdjustNoteInfoTime(nullptr, notes.data(), 2), 1);
    EXPECT_EQ(Starts(notes), (std::vector<uint32_t>{0, 10}));
}

}  // namespace
