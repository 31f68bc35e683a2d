#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "VibEvaWindow.h"

namespace {

std::vector<int> Flat(int n, int v = 0) { return std::vector<int>(static_cast<size_t>(n), v); }

// Raised-cosine cycles of the given period (frames) and depth (eighth tones), rounded.
std::vector<int> Cycles(int cycles, int period, double depth) {
    std::vector<int> v;
    for (int t = 0; t < cycles * period; ++t) v.push_back(static_cast<int>(lround(depth * 0.5 * (1 - cos(2 * M_PI * t / period)))));
    return v;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A take holding the pitches as one note (its start byte at frame 0, its end byte at the
// last frame but one), all frames reliable.
struct Take {
    explicit Take(const std::vector<int>& pitch, float rel = 0.9f) {
        for (int p : pitch) {
            PitchData d = MakeInitialPitchData();
            d.nRealPitch = static_cast<int16_t>(p);
            d.fReliability = rel;
            track.push_back(d);
            reliability.push_back(rel);
        }
        track[0].nsNoteState = kNoteStateNoteStart;
        track[track.size() - 2].nsNoteState = kNoteStateNoteEnd;
    }
    void Run(int start = 0, int sentenceLength = 100000) {
        vib_eva_window(start, track.data(), input_parm, static_cast<int>(track.size()) - start, sentenceLength,
                       reliability.data() + start);
    }
    std::vector<PitchData> track;
    std::vector<float> reliability;
};

void Clear() { memset(&result, 0, sizeof(result)); }

}  // namespace

TEST(VibEvaWindow, TwoPeakRule) {
    Clear();
    Take near(Join({Flat(10), Cycles(1, 9, 4), Cycles(1, 9, 6), Flat(10)}));
    near.Run();
    ASSERT_EQ(result.nVibNum, 1);
    EXPECT_EQ(result.nVibPeaks[0], kVibPeaksTwoPeak);
    EXPECT_EQ(result.fHeightStd[0], -1.0f);
    EXPECT_GT(result.fPromMean[0], 3.0f);
    EXPECT_LT(result.fPromMean[0], 5.5f);
    EXPECT_GT(result.fPromStd[0], 0.5f);
    // Half an interval before the first peak to half after the second (plus 4 positions).
    EXPECT_NEAR(result.iVibStart[0], 16 * (14 - 4 + 4), 32);
    EXPECT_NEAR(result.iVibEnd[0], 16 * (23 + 4 + 4), 32);
    EXPECT_EQ(result.iSpanStart[0], 0);
    EXPECT_EQ(result.iSpanEnd[0], 16 * 37);

    // Prominences differing by 4 or more are no vibrato.
    Clear();
    Take apart(Join({Flat(10), Cycles(1, 9, 4), Cycles(1, 9, 10), Flat(10)}));
    apart.Run();
    EXPECT_EQ(result.nVibNum, 0);
}

TEST(VibEvaWindow, RegularPeaksChooseAWindow) {
    Clear();
    Take take(Join({Flat(10), Cycles(6, 8, 8), Flat(10)}));
    take.Run(0);
    ASSERT_EQ(result.nVibNum, 1);
    EXPECT_EQ(result.nVibPeaks[0], 5);  // peaks 1..5 of 0..5
    EXPECT_LT(result.fHeightStd[0], 0.01f);
    EXPECT_GT(result.fPromMean[0], 6.0f);
    EXPECT_LT(result.fPromStd[0], 0.5f);
    // From before the first peak (frame 14) to past the last (54).
    EXPECT_NEAR(result.iVibStart[0], 16 * 12, 48);
    EXPECT_NEAR(result.iVibEnd[0], 16 * 56, 48);
    // Times count from the track's start: a window starting later keeps absolute times.
    Clear();
    Take later(Join({Flat(20), Cycles(6, 8, 8), Flat(10)}));
    later.track[0].nsNoteState = 0;
    later.track[10].nsNoteState = kNoteStateNoteStart;
    later.Run(10);
    ASSERT_EQ(result.nVibNum, 1);
    EXPECT_NEAR(result.iVibStart[0], 16 * 22, 48);
    EXPECT_EQ(result.iSpanStart[0], 16 * 10);
}

TEST(VibEvaWindow, IrregularIntervalsAreNoVibrato) {
    // Peaks alternating 5 and 11 frames apart: mean 8, but the intervals deviate by 3.3.
    std::vector<int> p = Flat(10);
    const int gaps[] = {5, 11, 5, 11, 5};
    std::vector<int> peaksAt{10};
    for (int g : gaps) peaksAt.push_back(peaksAt.back() + g);
    p.resize(static_cast<size_t>(peaksAt.back() + 12), 0);
    for (int at : peaksAt) {
        p[static_cast<size_t>(at - 1)] = 4;
        p[static_cast<size_t>(at)] = 8;
        p[static_cast<size_t>(at + 1)] = 4;
    }
    Clear();
    Take take(p);
    take.Run();
    EXPECT_EQ(result.nVibNum, 0);
}

TEST(VibEvaWindow, NoteSpansFromExactStateBytes) {
    // A vibrato in the first of two notes: found only when its note-end byte closes the span.
    struct Case { uint8_t endByte; int sentenceLength; int found; } cases[] = {
        {kNoteStateNoteEnd, 100000, 1},
        {kNoteStateNoteEnd | kNoteStateSustainEnd, 100000, 0},  // 10 is no note end
        {kNoteStateNoteEnd, 40, 0},                              // at or past the sentence's end
        {kNoteStateNoteEnd, 60, 1},
    };
    for (const auto& c : cases) {
        Clear();
        Take take(Join({Flat(5), Cycles(4, 8, 8), Flat(13), Flat(30, 5)}));
        take.track[49].nsNoteState = c.endByte;
        take.track[50].nsNoteState = kNoteStateNoteStart;
        take.Run(0, c.sentenceLength);
        ASSERT_EQ(result.nVibNum, c.found) << int(c.endByte) << " " << c.sentenceLength;
        if (c.found) {
            EXPECT_EQ(result.iSpanStart[0], 0);
            EXPECT_EQ(result.iSpanEnd[0], 16 * 49);
        }
    }
    // Without any closed span nothing is analysed, even with a note start.
    Clear();
    Take none(Join({Flat(5), Cycles(4, 8, 8), Flat(13)}));
    none.track[none.track.size() - 2].nsNoteState = 0;
    none.Run(0, 100000);
    EXPECT_EQ(result.nVibNum, 0);
}

TEST(VibEvaWindow, LongNoteClassesNeedARetainedStretch) {
    struct Case { int frames; int reliable; int notes; int cls; } cases[] = {
        // A stretch grows by one position past its last reliable frame: 12 reliable frames make
        // a stretch of 13 (retained), 11 one of 12 (dropped).
        {94, 94, 0, 0}, {95, 95, 1, 1}, {125, 125, 1, 1}, {126, 126, 1, 2}, {156, 156, 1, 2}, {157, 157, 1, 3},
        {95, 12, 1, 1}, {95, 11, 0, 0},
    };
    for (const auto& c : cases) {
        Clear();
        Take take(Flat(c.frames, 3));
        for (int i = c.reliable; i < c.frames; ++i) take.reliability[static_cast<size_t>(i)] = 0.1f;
        take.Run();
        ASSERT_EQ(result.nLongNoteNum, c.notes) << c.frames << " " << c.reliable;
        if (c.notes) {
            EXPECT_EQ(result.sLongNoteClass[0], c.cls) << c.frames;
            EXPECT_EQ(result.iLongNoteStart[0], 0);
            EXPECT_EQ(result.sLongNoteVib[0], -1);  // flat: no vibrato
        }
    }
    // A vibrato inside a long note is linked to it.
    Clear();
    Take take(Join({Flat(10), Cycles(6, 8, 8), Flat(60)}));
    take.Run();
    ASSERT_EQ(result.nLongNoteNum, 1);
    ASSERT_EQ(result.nVibNum, 1);
    EXPECT_EQ(result.sLongNoteVib[0], 0);
}

TEST(VibEvaWindow, ShortDipsAreBridged) {
    // Up to two unreliable positions in a row are bridged from their neighbours; three split
    // the stretch, leaving two halves of two peaks each.
    for (int dips : {2, 3}) {
        Clear();
        Take take(Join({Flat(5), Cycles(4, 8, 8), Flat(5)}));
        for (int d = 0; d < dips; ++d) take.reliability[static_cast<size_t>(20 + d)] = 0.1f;
        take.Run();
        if (dips == 2) {
            ASSERT_EQ(result.nVibNum, 1);
            EXPECT_EQ(result.nVibPeaks[0], 3);
        } else {
            ASSERT_EQ(result.nVibNum, 2);
            EXPECT_EQ(result.nVibPeaks[0], kVibPeaksTwoPeak);
            EXPECT_EQ(result.nVibPeaks[1], kVibPeaksTwoPeak);
        }
    }
}

TEST(VibEvaWindow, TablesStopAtOneHundred) {
    Clear();
    Take take(Join({Flat(10), Cycles(6, 8, 8), Flat(10)}));
    for (int i = 0; i < 101; ++i) take.Run();
    EXPECT_EQ(result.nVibNum, 100);
    Take empty(Flat(10));
    vib_eva_window(0, empty.track.data(), input_parm, 0, 10, empty.reliability.data());
    EXPECT_EQ(result.nVibNum, 100);
}

TEST(VibEvaWindow, LastTwoPeaksRule) {
    // A lone cycle, a gap, then two cycles: no window of regular peaks (intervals 20 and 8),
    // so the last two peaks are taken on their own.
    Clear();
    Take take(Join({Flat(10), Cycles(1, 8, 8), Flat(12), Cycles(2, 8, 8), Flat(10)}));
    take.Run();
    ASSERT_EQ(result.nVibNum, 1);
    EXPECT_EQ(result.nVibPeaks[0], kVibPeaksLastTwo);
    EXPECT_EQ(result.fHeightStd[0], -1.0f);
    EXPECT_GT(result.fPromMean[0], 6.0f);
    EXPECT_LT(result.fPromStd[0], 0.01f);
    // Peaks at 34 and 42 (about): half an interval either side, plus 4 positions.
    EXPECT_NEAR(result.iVibStart[0], 16 * (34 - 4 + 4), 32);
    EXPECT_NEAR(result.iVibEnd[0], 16 * (42 + 4 + 4), 32);

    // Prominences of the last two 10 or more apart (depths 6 and 18; 6 and 14 are taken): nothing.
    Clear();
    Take uneven(Join({Flat(10), Cycles(1, 8, 8), Flat(12), Cycles(1, 8, 6), Cycles(1, 8, 18), Flat(10)}));
    uneven.Run();
    EXPECT_EQ(result.nVibNum, 0);
    // Last two 13 positions apart: nothing.
    Clear();
    Take apart(Join({Flat(10), Cycles(1, 8, 8), Flat(12), Cycles(1, 13, 8), Cycles(1, 13, 8), Flat(10)}));
    apart.Run();
    EXPECT_EQ(result.nVibNum, 0);
}
