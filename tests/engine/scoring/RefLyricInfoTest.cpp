#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SvNoteScore.h"

namespace {

void Put32(std::vector<uint8_t>& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A record with the text as 32-bit characters plus a terminating 0.
void Text(std::vector<uint8_t>& s, uint32_t ms, const std::u32string& text) {
    Put32(s, ms | (static_cast<uint32_t>((text.size() + 1) * 4) << 24));
    for (char32_t c : text) Put32(s, c);
    Put32(s, 0);
}

void Short(std::vector<uint8_t>& s, uint32_t ms, int bytes) {
    Put32(s, ms | (static_cast<uint32_t>(bytes) << 24));
    for (int i = 0; i < bytes; ++i) s.push_back(' ');
}

std::vector<RefLyricInfo> Call(std::vector<NoteInfo> notes, const std::vector<uint8_t>& stream) {
    // Copy the stream into an exact-size heap block so that any read past it is caught.
    uint8_t* data = stream.empty() ? nullptr : new uint8_t[stream.size()];
    if (data) std::copy(stream.begin(), stream.end(), data);
    RefLyricInfo* list = nullptr;
    int count = -7;
    SvGetRefLyricInfo(notes.data(), static_cast<int>(notes.size()), data, static_cast<int>(stream.size()), &list, &count);
    delete[] data;
    std::vector<RefLyricInfo> out;
    if (list) out.assign(list, list + count);
    else EXPECT_EQ(count, -7);
    delete[] list;
    return out;
}

RefLyricInfo E(uint32_t ms, uint32_t kind) { return ms | (kind << 24); }

TEST(SvGetRefLyricInfo, WordsAndPausesInTimeOrder) {
    std::vector<uint8_t> s;
    Text(s, 100, U"M:");       // part mark: no entry
    Text(s, 200, U"\u4f60");
    Short(s, 400, 4);          // a one-space word
    Text(s, 600, U"ab");
    Short(s, 900, 0);          // line end
    Text(s, 1000, U"W:");
    Text(s, 1200, U"M:x");     // a word that only starts like a mark
    std::vector<NoteInfo> notes = {MakeNote(0, kPitchRest), MakeNote(200, 4), MakeNote(700, kPitchRest),
                                   MakeNote(700, kPitchRest), MakeNote(800, 8), MakeNote(1300, kPitchRest)};
    auto list = Call(notes, s);
    std::vector<RefLyricInfo> want = {E(0, 0xFF), E(200, 1), E(600, 1), E(700, 0xFF), E(1200, 1), E(1300, 0xFF), E(1300, 0xFF)};
    EXPECT_EQ(list, want);
}

TEST(SvGetRefLyricInfo, NoEntryLeavesTheOutputsAlone) {
    std::vector<uint8_t> s;
    Text(s, 0, U"C:");
    Short(s, 500, 0);
    EXPECT_TRUE(Call({MakeNote(0, 3), MakeNote(500, 5)}, s).empty());
}

TEST(SvGetRefLyricInfo, TruncatedStreamStopsAtTheBrokenRecord) {
    std::vector<uint8_t> s;
    Text(s, 300, U"la");
    Text(s, 500, U"long word");
    s.resize(s.size() - 9);        // the second record's payload runs past the end
    auto list = Call({}, s);
    EXPECT_EQ(list, (std::vector<RefLyricInfo>{E(300, 1), E(300, 1)}));

    std::vector<uint8_t> header = {0x10, 0x00, 0x00};  // not even a whole header
    EXPECT_TRUE(Call({}, header).empty());
}

TEST(SvGetRefLyricInfo, MarkWithoutTerminatorInAShortPayload) {
    std::vector<uint8_t> s;
    Put32(s, 50 | (8u << 24));
    Put32(s, 'M');
    Put32(s, ':');
    EXPECT_TRUE(Call({}, s).empty());
    EXPECT_TRUE(comparison(E(5, 0xFF), E(6, 1)));
    EXPECT_FALSE(comparison(E(6, 1), E(6, 0xFF)));
}

}  // namespace

namespace {

// A word and a pause at the same time are both listed (in either order); a rest right after
// a note at the same time still gives a pause when nothing was listed before it.
TEST(SvGetRefLyricInfo, WordAndPauseAtTheSameTime) {
    std::vector<uint8_t> s;
    Text(s, 500, U"go");
    auto list = Call({MakeNote(0, 4), MakeNote(0, kPitchRest), MakeNote(500, kPitchRest), MakeNote(900, 2)}, s);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], E(0, 0xFF));
    std::vector<RefLyricInfo> mid = {list[1], list[2]};
    std::sort(mid.begin(), mid.end());
    EXPECT_EQ(mid, (std::vector<RefLyricInfo>{E(500, 1), E(500, 0xFF)}));
    EXPECT_EQ(list[3], list[2]);
}

}  // namespace
