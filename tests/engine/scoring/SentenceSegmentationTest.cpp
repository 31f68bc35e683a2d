#include "SentenceSegmentation.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SvSentence.h"

namespace {

const char W = 1;                   // word
const char P = char(0xFF);          // pause

// Builds an entry list from (time, kind) pairs and appends the copy of the last entry.
std::vector<RefLyricInfo> List(const std::vector<std::pair<int, char>>& items) {
    std::vector<RefLyricInfo> v;
    for (auto& it : items) v.push_back((uint32_t(uint8_t(it.second)) << 24) | uint32_t(it.first));
    v.push_back(v.back());
    return v;
}

std::vector<short> Separators(std::vector<RefLyricInfo>& e, int minLength, int minSpan) {
    std::vector<short> seps(e.size());
    int n = 0;
    FindOptSepNoteIdx(seps.data(), n, 0, static_cast<int>(e.size()) - 2, e.data(), minLength, minSpan);
    seps.resize(n);
    return seps;
}

// Three sentences of natural length 3000 ms (three words, then a pause); the last runs 4000 ms.
std::vector<RefLyricInfo> ThreeSentences() {
    return List({{0, W}, {1000, W}, {2000, W}, {3000, P},
                 {3500, W}, {4500, W}, {5500, W}, {6500, P},
                 {7000, W}, {8000, W}, {9000, W}, {10000, W}, {11000, W}});
}

}  // namespace

TEST(SvGetSentenceInfo, CutsAtPausesAndMarksSeparators) {
    std::vector<RefLyricInfo> e = ThreeSentences();
    SentenceInfo* s = nullptr;
    int n = -1;
    ASSERT_EQ(SvGetSentenceInfo(e.data(), static_cast<int>(e.size()), &s, &n), 0);
    ASSERT_EQ(n, 3);
    struct { int first, count; } expect[] = {{0, 3}, {4, 3}, {8, 5}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s[k].nFirstEntry, expect[k].first) << k;
        EXPECT_EQ(s[k].nEntryCount, expect[k].count) << k;
        EXPECT_EQ(s[k].fTempoScore, 0.0f);
    }
    delete[] s;
    for (int i : {3, 7, 13}) {
        EXPECT_EQ(LyricKind(e[i]), kLyricKindSeparator) << i;
    }
    EXPECT_EQ(LyricTime(e[7]), 6500u);  // the time survives the new kind
    EXPECT_EQ(LyricKind(e[12]), kLyricKindWord);

    // A second call finds no pause left to cut at: one sentence up to the final entry.
    ASSERT_EQ(SvGetSentenceInfo(e.data(), static_cast<int>(e.size()), &s, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s[0].nFirstEntry, 0);
    EXPECT_EQ(s[0].nEntryCount, 13);
    delete[] s;
}

TEST(SvGetSentenceInfo, ListsWithoutPausesAndSingleEntries) {
    // No pause: one sentence of every entry but the last, which becomes the separator.
    std::vector<RefLyricInfo> words = List({{0, W}, {900, W}, {5000, W}, {12000, W}, {20000, W}});
    SentenceInfo* s = nullptr;
    int n = 0;
    ASSERT_EQ(SvGetSentenceInfo(words.data(), 6, &s, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s[0].nFirstEntry, 0);
    EXPECT_EQ(s[0].nEntryCount, 5);
    EXPECT_EQ(LyricKind(words[5]), kLyricKindSeparator);
    EXPECT_EQ(LyricKind(words[4]), kLyricKindWord);
    delete[] s;

    // One entry: one empty sentence, the entry marked.
    RefLyricInfo one[1] = {(uint32_t(kLyricKindPause) << 24) | 1234u};
    ASSERT_EQ(SvGetSentenceInfo(one, 1, &s, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s[0].nFirstEntry, 0);
    EXPECT_EQ(s[0].nEntryCount, 0);
    EXPECT_EQ(one[0], (uint32_t(kLyricKindSeparator) << 24) | 1234u);
    delete[] s;
}

TEST(SvGetSentenceInfo, RefusesCountsOutsideTheIndexRange) {
    std::vector<RefLyricInfo> e = ThreeSentences();
    const std::vector<RefLyricInfo> before = e;
    for (int bad : {0, -1, -100, 32768}) {
        SentenceInfo dummy;
        SentenceInfo* s = &dummy;
        int n = 99;
        EXPECT_EQ(SvGetSentenceInfo(e.data(), bad, &s, &n), 1) << bad;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(n, 0);
    }
    SentenceInfo* s = nullptr;
    int n = 0;
    EXPECT_EQ(SvGetSentenceInfo(nullptr, 5, &s, &n), 1);
    EXPECT_EQ(SvGetSentenceInfo(e.data(), 5, nullptr, &n), 1);
    EXPECT_EQ(SvGetSentenceInfo(e.data(), 5, &s, nullptr), 1);
    EXPECT_EQ(e, before);

    // The largest count that fits the 16-bit indices is accepted.
    std::vector<RefLyricInfo> big(32767);
    for (int i = 0; i < 32767; ++i) big[i] = (uint32_t(i % 7 == 6 ? kLyricKindPause : kLyricKindWord) << 24) | uint32_t(i * 300);
    ASSERT_EQ(SvGetSentenceInfo(big.data(), 32767, &s, &n), 0);
    ASSERT_GT(n, 1);
    int covered = 0;
    for (int k = 0; k < n; ++k) covered += s[k].nEntryCount + 1;
    EXPECT_EQ(covered, 32767);  // sentences and their separators tile the list
    EXPECT_EQ(s[n - 1].nFirstEntry + s[n - 1].nEntryCount, 32766);
    delete[] s;
}

TEST(GetSentenceByPause, TypicalLengthSetsTheMinimumSentence) {
    std::vector<RefLyricInfo> e = ThreeSentences();
    std::vector<short> seps(e.size());
    int n = 0, longest = 0;
    EXPECT_EQ(GetSentenceByPause(seps.data(), n, longest, e.data(), static_cast<int>(e.size()), 0.8f), 3);
    EXPECT_EQ(std::vector<short>(seps.begin(), seps.begin() + 3), (std::vector<short>{3, 7, 13}));
    EXPECT_EQ(longest, 4000);

    // Natural sentences of 3000 ms give a minimum of 2400 ms: moving the second pause to 2399 ms
    // before the list's end keeps it from being chosen.
    std::vector<RefLyricInfo> late = List({{0, W}, {1000, W}, {2000, W}, {3000, P},
                                           {3500, W}, {4500, W}, {5500, W}, {6500, P},
                                           {8601, W}, {11000, W}});
    ASSERT_EQ(LyricTime(late.back()) - LyricTime(late[8]), 2399u);
    GetSentenceByPause(seps.data(), n, longest, late.data(), static_cast<int>(late.size()), 0.8f);
    EXPECT_EQ(std::vector<short>(seps.begin(), seps.begin() + n), (std::vector<short>{3, 10}));

    // Longer natural sentences raise the minimum: 4000 and 6000 ms give 5000 x 0.8 = 4000 ms,
    // so a pause 3000 ms into the last range is no longer a cut.
    std::vector<RefLyricInfo> slow = List({{0, W}, {2000, W}, {3000, W}, {4000, P},
                                           {5000, W}, {7000, W}, {9000, W}, {11000, P},
                                           {12000, W}, {14000, W}, {15000, P}, {16000, W}, {22000, W}});
    GetSentenceByPause(seps.data(), n, longest, slow.data(), static_cast<int>(slow.size()), 0.8f);
    EXPECT_EQ(std::vector<short>(seps.begin(), seps.begin() + n), (std::vector<short>{3, 7, 13}));
    EXPECT_EQ(longest, 22000 - 12000);
}

TEST(FindOptSepNoteIdx, PicksTheLongestPauseFarEnoughFromBothEnds) {
    // Two equal pauses: the earlier wins, and the later one is then too close to its range start.
    std::vector<RefLyricInfo> equal = List({{0, W}, {1000, W}, {2000, P}, {2500, W}, {3000, P}, {3500, W}, {6000, W}});
    EXPECT_EQ(Separators(equal, 1000, 2000), (std::vector<short>{2}));

    // A longer later pause wins, and the earlier one then ends too close to the range end.
    std::vector<RefLyricInfo> longer = List({{0, W}, {1000, W}, {2000, P}, {2500, W}, {3000, P}, {3600, W}, {6000, W}});
    EXPECT_EQ(Separators(longer, 1000, 2000), (std::vector<short>{4}));

    struct { int pauseStart; int minLength; bool chosen; } cases[] = {
        {1000, 1000, true},   // exactly minLength after the start
        {999, 1000, false},   // one ms closer
        {4500, 1000, true},   // ends (5000) exactly minLength before the end (6000)
        {4501, 1000, false},  // ends one ms closer to the end
    };
    for (auto c : cases) {
        std::vector<RefLyricInfo> e = List({{0, W}, {c.pauseStart, P}, {c.pauseStart + 500, W}, {6000, W}});
        EXPECT_EQ(Separators(e, c.minLength, 2 * c.minLength).size(), c.chosen ? 1u : 0u) << c.pauseStart;
    }

    // A range shorter than minSpan is never split; a zero-length pause never cuts.
    std::vector<RefLyricInfo> shortRange = List({{0, W}, {2400, P}, {2401, W}, {4799, W}});
    EXPECT_TRUE(Separators(shortRange, 2400, 4800).empty());
    std::vector<RefLyricInfo> zero = List({{0, W}, {3000, P}, {3000, W}, {9000, W}});
    EXPECT_TRUE(Separators(zero, 1000, 2000).empty());

    // Nested cuts come out in the order found (middle, then left, then right); the caller sorts.
    std::vector<RefLyricInfo> many = List({{0, W}, {2000, P}, {2300, W}, {5000, P}, {6000, W}, {8000, P}, {8200, W}, {11000, W}});
    std::vector<short> found = Separators(many, 1500, 3000);
    EXPECT_EQ(found, (std::vector<short>{3, 1, 5}));
    int cnt = static_cast<int>(found.size());
    SortIdx(found.data(), cnt);
    EXPECT_EQ(found, (std::vector<short>{1, 3, 5}));
}
