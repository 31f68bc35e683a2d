/*
 * Checks how song texts turn into notes, game events and a packed lyric stream, both through
 * ParseLRC on raw bytes and through the separate wide-text parsers. Parse and Run copy the
 * returned arrays into vectors and release them, so the tests compare plain values. Expected lyric
 * bytes are put together record by record with Stream. The later tests call the helpers directly:
 * the tag readers, the UTF-8 scan and the widening of 16-bit text.
 */
#include "SongTextParser.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "SongFileTestKit.h"

using songtest::Stream;
using songtest::Utf16;
using songtest::Wide;

namespace {

// A note unpacked through NoteStart and NotePitch, so that expectations don't depend on how
// NoteInfo packs the two.
struct Note {
    uint32_t start;
    int pitch;
    uint32_t flags;
    bool operator==(const Note& o) const { return start == o.start && pitch == o.pitch && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{" << n.start << ", " << n.pitch << ", " << n.flags << "}";
}

// The parsed song data of one text, copied out of the parsers' arrays.
struct Song {
    // Starts at a value the tests never expect, and the null flags are kept apart from the vectors
    // because an empty vector alone can't tell a null array from an empty one.
    int result = -1;
    bool notesNull = true, gamesNull = true, lyricsNull = true;
    std::vector<Note> notes;
    std::vector<GameObjectInfo> games;
    std::vector<uint8_t> lyrics;
};

// Takes the bytes by value because ParseLRC gets a writable pointer; the caller's text stays as it
// was. A null `hint` is passed on as null.
Song Parse(std::vector<char> bytes, const char* hint = "UTF8") {
    Song s;
    NoteInfo* notes = nullptr;
    LyricInfo* lyrics = nullptr;
    GameObjectInfo* games = nullptr;
    // With -1 a count that the parser leaves untouched gives no loop pass below.
    int nNotes = -1, nBytes = -1, nGames = -1;
    std::string h = hint ? hint : "";
    s.result = ParseLRC(bytes.data(), static_cast<int>(bytes.size()), &notes, &nNotes, &lyrics, &nBytes, &games,
                        &nGames, hint ? &h[0] : nullptr);
    s.notesNull = notes == nullptr;
    s.gamesNull = games == nullptr;
    s.lyricsNull = lyrics == nullptr;
    for (int i = 0; i < nNotes; ++i) s.notes.push_back({NoteStart(notes[i]), NotePitch(notes[i]), notes[i].dwFlags});
    if (games) s.games.assign(games, games + nGames);
    if (lyrics) s.lyrics.assign(lyrics, lyrics + nBytes);
    // The caller owns the three arrays; they are released with delete[], which also accepts null.
    delete[] notes;
    delete[] lyrics;
    delete[] games;
    return s;
}

// One parser's array for `text`, copied out; the parser returns null exactly when it is empty.
template <typename T>
std::vector<T> Run(T* (*parse)(wchar_t*, int*), const std::string& text) {
    std::vector<wchar_t> w = Wide(text);
    int count = -1;
    T* p = parse(w.data(), &count);
    std::vector<T> out(p, p + count);
    EXPECT_EQ(p == nullptr, count == 0) << text;
    delete[] p;
    return out;
}

std::vector<Note> Notes(const std::string& text) {
    std::vector<Note> out;
    for (const NoteInfo& n : Run(wParseForNoteInfo, text)) out.push_back({NoteStart(n), NotePitch(n), n.dwFlags});
    return out;
}
std::vector<GameObjectInfo> Games(const std::string& text) { return Run(wParseForGameObjectInfo, text); }
std::vector<uint8_t> Lyrics(const std::string& text) { return Run(wParseForLyricInfo, text); }

// Packs an event as the parser does: the time in the low 24 bits and the type above them. The time
// must stay below 16777216 ms or it would run into the type.
GameObjectInfo Game(uint32_t ms, uint32_t type) { return ms | (type << 24); }

// The singer parts as they stand in a note's flags: 1 for M, 2 for W, 3 for C, the same numbers
// wGetGender yields.
const uint32_t kM = 1u << kNotePartShift, kW = 2u << kNotePartShift, kC = 3u << kNotePartShift;

}  // namespace

// The note list has one element more than the text has items: a closing note of pitch -128 that
// repeats the start of the last one.
TEST(SongTextParser, ThreeItemExample) {
    const Song s = Parse(Utf16("<00:01.00>(C4)<00:02.00>(E4)<00:03.00>(R)"));
    EXPECT_EQ(s.result, 1);
    const std::vector<Note> expected = {{1000, 0, 0}, {2000, 16, 0}, {3000, -128, 0}, {3000, -128, 0}};
    EXPECT_EQ(s.notes, expected);
    EXPECT_TRUE(s.gamesNull);
    // The text has no line tag: one line at time 1 whose only record is the rest's pause.
    EXPECT_EQ(s.lyrics, Stream().LineStart(1, 'M').Pause(3000).LineEnd().Bytes());
}

// With an octave digit the pitch is 4 * semitone + 48 * (octave - 4): A#5 is 40 + 48 = 88 and G#3
// is 32 - 48 = -16. Without a digit it is the bare semitone, so C# is 1. The result wraps to a
// signed byte: C0 is -192, read as 64, and B9 is 284, read as 28. A sharp on E or B changes
// nothing, H and f set flag values, and an unknown or empty group counts as a rest, -128.
TEST(SongTextParser, PitchOfEachItem) {
    struct {
        const char* item;
        int pitch;
        uint32_t flags;
    } cases[] = {
        {"(A#5)", 88, 0},  {"(C)", 0, 0},       {"(D)", 2, 0},    {"(C4)", 0, 0},   {"(A4)", 36, 0},
        {"(E4)", 16, 0},   {"(E#4)", 16, 0},    {"(B#)", 11, 0},  {"(C#)", 1, 0},   {"(G#3)", -16, 0},
        {"(C0)", 64, 0},   {"(B9)", 28, 0},     {"(H)", 0, 3},    {"(f)", 0, 2},    {"(H5)", 48, 3},
        {"(R)", -128, 0},  {"(x4)", -128, 0},   {"()", -128, 0},
    };
    for (const auto& c : cases) {
        const std::vector<Note> n = Notes(std::string("<00:01.00>") + c.item);
        // Stops this test if the closing note is absent, because both elements are read below.
        ASSERT_EQ(n.size(), 2u) << c.item;
        EXPECT_EQ(n[0], (Note{1000, c.pitch, c.flags})) << c.item;
        EXPECT_EQ(n[1], (Note{1000, -128, 0})) << c.item;
    }
}

// The part changes at rests, not at notes, so a mark takes effect only after the next rest has
// been passed. The rest itself still carries the old part, and the closing note has the part in
// force at the end.
TEST(SongTextParser, SingerMarksSetTheNoteParts) {
    struct {
        const char* text;
        std::vector<Note> notes;
    } cases[] = {
        // '{W}' holds until a rest finds the next mark.
        {"{W}<00:01.00>(C4)<00:02.00>(D4)<00:03.00>(R){M}<00:04.00>(E4)<00:05.00>(R){C}<00:06.00>(F4)",
         {{1000, 0, kW}, {2000, 8, kW}, {3000, -128, kW}, {4000, 16, kM}, {5000, -128, kM}, {6000, 20, kC},
          {6000, -128, kC}}},
        // A note finds no mark; another letter sets no part, after which the part stays.
        {"{W}<00:01.00>(R){X}<00:02.00>(C4){M}<00:03.00>(R){W}<00:04.00>(D4)",
         {{1000, -128, kW}, {2000, 0, 0}, {3000, -128, 0}, {4000, 8, 0}, {4000, -128, 0}}},
        // The starting part comes from the first mark anywhere in the text.
        {"<00:01.00>(C4)<00:02.00>(R){W}<00:03.00>(D4)", {{1000, 0, kW}, {2000, -128, kW}, {3000, 8, kW}, {3000, -128, kW}}},
        {"<00:01.00>(C4)", {{1000, 0, 0}, {1000, -128, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Notes(c.text), c.notes) << c.text;
}

// The rest belongs to the tag right before it, 2500, and not to the 2000 tag whose group lies
// beyond the loose text.
TEST(SongTextParser, RestFarFromItsTagTakesTheLaterNearbyTag) {
    EXPECT_EQ(Notes("<00:01.00>(C4)<00:02.00>abcdefghijk<00:02.50>(R)<00:03.00>(D4)"),
              (std::vector<Note>{{1000, 0, 0}, {2500, -128, 0}, {3000, 8, 0}, {3000, -128, 0}}));
    // Here the nearby tag is earlier in time than the first one, 4000 against 5000, so the rest
    // keeps 5000 and the start times don't run backwards.
    EXPECT_EQ(Notes("<00:05.00>abcdefghijk<00:04.00>(R)"), (std::vector<Note>{{5000, -128, 0}, {5000, -128, 0}}));
}

// An event letter may stand alone after the tag or in a second group behind the note, and it takes
// the time of that tag. Note groups and unknown letters such as X give no event, and a time of one
// hundredth becomes 10 ms.
TEST(SongTextParser, GameEvents) {
    struct {
        const char* text;
        std::vector<GameObjectInfo> games;
    } cases[] = {
        {"<00:05.00>(C4)(U)", {Game(5000, kGameObjectU)}},
        {"<00:05.00>(C4)", {}},
        {"<00:01.00>(P)<00:02.00>(V)<00:03.00>(T)<00:04.00>(O)<00:05.00>(U)",
         {Game(1000, kGameObjectP), Game(2000, kGameObjectV), Game(3000, kGameObjectT), Game(4000, kGameObjectO),
          Game(5000, kGameObjectU)}},
        {"<00:01.00>(X)<00:02.00>(P)", {Game(2000, kGameObjectP)}},
        {"<00:00.01>(C4)(T)<00:00.02>(D4)", {Game(10, kGameObjectT)}},
    };
    for (const auto& c : cases) EXPECT_EQ(Games(c.text), c.games) << c.text;
}

// Covers the two kinds of line in one text. A line with word tags gives a record per word and a
// pause for the rest. A line without them gives one text record and a filler that carries the next
// line's time, 25000 here, or 1 when no line follows. The blank line leaves no record, leading
// blanks are dropped and the trailing one is kept.
TEST(SongTextParser, LyricLinesAreByteExact) {
    const std::string text =
        "[00:10.00]{W}<00:10.00>(C4)Hel<00:10.50>(D4)lo<00:11.00>(R)<00:11.20>\r\n"
        "[00:20.00]Just text\r\n\r\n"
        "[00:25.00]{C}  spaced words \n";
    const Song s = Parse(Utf16(text));
    const std::vector<uint8_t> expected = Stream()
                                              .LineStart(10000, 'W')
                                              .Text(10000, "Hel")
                                              .Text(10500, "lo")
                                              .Pause(11000)
                                              .LineEnd()
                                              .LineStart(20000, 'M')
                                              .Text(20000, "Just text")
                                              .Filler(25000)
                                              .LineEnd()
                                              .LineStart(25000, 'C')
                                              .Text(25000, "spaced words ")
                                              .Filler(1)
                                              .LineEnd()
                                              .Bytes();
    EXPECT_EQ(s.lyrics, expected);
}

TEST(SongTextParser, LyricRecordsOfLineKinds) {
    // 62 characters are the longest text a record can hold: its length field has 8 bits, and 4 *
    // 62 + 4 = 252 fits while 63 characters would need 256.
    const std::string x62(62, 'x');
    struct {
        const char* what;
        std::string text;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"zero line time becomes 1, zero word time stays", "[00:00.00]<00:00.00>(C4)Hi<00:01.00>(D4)",
         Stream().LineStart(1, 'M').Text(0, "Hi").LineEnd().Bytes()},
        {"a word needs a later tag and a group after its own", "[00:01.00]<00:01.00>Hi<00:02.00>there<00:03.00>",
         Stream().LineStart(1000, 'M').LineEnd().Bytes()},
        {"a word before a group starts right after its tag",
         "[00:01.00]<00:01.00>Hi<00:02.00>(C4) there<00:03.00>",
         Stream().LineStart(1000, 'M').Text(1000, "Hi").Text(2000, "there").LineEnd().Bytes()},
        {"a line without tag", "Just text\n[00:04.00]",
         Stream().LineStart(1, 'M').Text(1, "Just text").Filler(4000).LineEnd().LineStart(4000, 'M').LineEnd().Bytes()},
        {"singer marks", "[00:01.00]{M}a\n[00:02.00]{X}b\n[00:03.00]{m}c",
         Stream()
             .LineStart(1000, 'M').Text(1000, "a").Filler(2000).LineEnd()
             .LineStart(2000, 'C').Text(2000, "b").Filler(3000).LineEnd()
             .LineStart(3000, 'C').Text(3000, "c").Filler(1).LineEnd()
             .Bytes()},
        {"long word cut to 62 characters", "[00:01.00]<00:01.00>(C4)" + std::string(100, 'x') + "<00:02.00>(D4)",
         Stream().LineStart(1000, 'M').Text(1000, x62).LineEnd().Bytes()},
        {"a tag cut short by the line end", "[00:01.00]<00:01.00>(C4)Hi<00:0\n1.00>(D4)",
         Stream().LineStart(1000, 'M').Text(1000, "Hi").LineEnd().LineStart(1, 'M').LineEnd().Bytes()},
        {"a rest group away from its tag is a word group", "[00:01.00]<00:01.00> (R)x<00:02.00>(C4)",
         Stream().LineStart(1000, 'M').Text(1000, "x").LineEnd().Bytes()},
        {"one bracket and blanks before a whole line", "[00:01.00]}  text",
         Stream().LineStart(1000, 'M').Text(1000, "text").Filler(1).LineEnd().Bytes()},
        {"long line cut to 62 characters", "[00:01.00]" + std::string(300, 'x'),
         Stream().LineStart(1000, 'M').Text(1000, x62).Filler(1).LineEnd().Bytes()},
    };
    // The description is printed instead of the text, since several texts differ only in small
    // details or are very long.
    for (const auto& c : cases) EXPECT_EQ(Lyrics(c.text), c.stream) << c.what;
}

// Short lines cost far more stream than text: 2 characters become 16 bytes of line start, 12 of
// text, 9 of filler and 9 of line end, 46 in all.
TEST(SongTextParser, ManyShortLinesGrowTheStream) {
    std::string text;
    Stream expected;
    for (int i = 0; i < 3000; ++i) {
        text += "x\n";
        expected.LineStart(1, 'M').Text(1, "x").Filler(1).LineEnd();
    }
    const std::vector<uint8_t> stream = Lyrics(text);
    EXPECT_EQ(stream.size(), 3000u * 46u);
    // 138000 bytes against 4 * 6000 + 2004 = 26004, so a buffer sized from the text length alone
    // at that rate couldn't hold the stream.
    EXPECT_GT(stream.size(), 4u * text.size() + 2004u);
    EXPECT_EQ(stream, expected.Bytes());
}

// Runs the three parsers on texts that break off in a tag or group. Items completed before the
// break are kept and the broken one is dropped: in the fifth case D4 vanishes and the closing note
// stays at 1000. Groups without a complete tag leave just a closing rest at 0, and a text with
// nothing usable gives no notes at all. The lyric stream still has its line start and line end.
TEST(SongTextParser, ShortTagsAndOpenGroupsStopTheParsers) {
    struct {
        const char* text;
        std::vector<Note> notes;
        std::vector<GameObjectInfo> games;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"<00:01.00>(C4)<00:0", {{1000, 0, 0}, {1000, -128, 0}}, {}, Stream().LineStart(1, 'M').LineEnd().Bytes()},
        {"[00:0", {}, {}, Stream().LineStart(1, 'M').Text(1, "[00:0").Filler(1).LineEnd().Bytes()},
        {"<0", {}, {}, Stream().LineStart(1, 'M').LineEnd().Bytes()},
        {"(C4)(D4)<00:01.0", {{0, -128, 0}}, {}, Stream().LineStart(1, 'M').LineEnd().Bytes()},
        {"<00:01.00>(C4)<00:02.00>(D4", {{1000, 0, 0}, {1000, -128, 0}}, {}, Stream().LineStart(1, 'M').LineEnd().Bytes()},
        {"<00:01.00>(U)<00:02.00>(P", {{1000, -128, 0}, {1000, -128, 0}}, {Game(1000, kGameObjectU)},
         Stream().LineStart(1, 'M').LineEnd().Bytes()},
        {"<00:01.00>(C4)(U", {{1000, 0, 0}, {1000, -128, 0}}, {}, Stream().LineStart(1, 'M').LineEnd().Bytes()},
        {"[00:01.00]<00:01.00>(C4Hel<00:02.00>", {}, {}, Stream().LineStart(1000, 'M').LineEnd().Bytes()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Notes(c.text), c.notes) << c.text;
        EXPECT_EQ(Games(c.text), c.games) << c.text;
        EXPECT_EQ(Lyrics(c.text), c.stream) << c.text;
    }
}

TEST(SongTextParser, LongTextsKeepEveryNoteAndEvent) {
    // The pads push the later items past character 32767 and past 65535, so positions or lengths
    // kept in 16 bits would lose or misplace them.
    for (size_t pad : {40000u, 70000u}) {
        const std::string text = "<00:01.00>(C4)" + std::string(pad, 'x') + "<00:02.00>(D4)(U)" +
                                 std::string(pad, 'y') + "<00:03.00>(R)";
        const Song s = Parse(Utf16(text));
        EXPECT_EQ(s.notes, (std::vector<Note>{{1000, 0, 0}, {2000, 8, 0}, {3000, -128, 0}, {3000, -128, 0}})) << pad;
        EXPECT_EQ(s.games, (std::vector<GameObjectInfo>{Game(2000, kGameObjectU)})) << pad;
    }
}

// Guards against searching the rest of the text anew for each item. The rests look for a singer
// mark that never comes, the words for a bracket at the very end. With 100000 items of 13 or 11
// characters, repeated searches would visit tens of billions of characters.
TEST(SongTextParser, ManyItemsWithOneFarBracketParseInOnePass) {
    const int items = 100000;
    std::string rests = "{W}", words;
    for (int i = 0; i < items; ++i) {
        rests += "<00:01.00>(R)";
        words += "<00:01.00>a";
    }
    words += "(";
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Note> notes = Notes(rests);
    const std::vector<uint8_t> stream = Lyrics(words);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One note for each rest and the closing note. The size must be certain before the element
    // near the end is read.
    ASSERT_EQ(notes.size(), static_cast<size_t>(items) + 1);
    EXPECT_EQ(notes[items - 1], (Note{1000, -128, kW}));
    // The last word has no later tag and gives no record. The others take 12 bytes each, and the
    // line start adds 16 and the line end 9.
    EXPECT_EQ(stream.size(), static_cast<size_t>(items - 1) * 12 + 16 + 9);
    // A generous limit: it should separate one pass from repeated searching even in slow builds,
    // not measure speed.
    EXPECT_LT(seconds, 10.0);
}

// ParseLRC reports 1 for these encodings too, so the result alone doesn't tell a caller that there
// is song data; the pointers have to be checked. The hint makes no difference in the cases shown.
TEST(SongTextParser, OnlyUtf16TextYieldsSongData) {
    const std::string item = "[00:01.00]<00:01.00>(C4)a<00:02.00>(U)";
    std::vector<char> utf8Bom = {'\xEF', '\xBB', '\xBF'};
    utf8Bom.insert(utf8Bom.end(), item.begin(), item.end());
    std::vector<char> utf8(item.begin(), item.end());
    // C3 A9 is a valid two-byte UTF-8 sequence, which makes the text recognisable as UTF-8 without
    // a mark. The pair B0 A1 used further down isn't valid UTF-8.
    utf8.push_back('\xC3');
    utf8.push_back('\xA9');
    std::vector<char> gb(item.begin(), item.end());
    gb.push_back('\xB0');
    gb.push_back('\xA1');
    std::vector<char> bigEndian = {'\xFE', '\xFF'};
    for (char c : item) {
        bigEndian.push_back(0);
        bigEndian.push_back(c);
    }
    struct {
        const char* what;
        std::vector<char> bytes;
        const char* hint;
    } cases[] = {
        {"UTF-8 with byte-order mark", utf8Bom, "UTF8"},
        {"UTF-8 without mark", utf8, "BIG5"},
        {"ASCII, hint UTF8", std::vector<char>(item.begin(), item.end()), "utf8"},
        {"ASCII, hint BIG5", std::vector<char>(item.begin(), item.end()), "BIG5"},
        {"ASCII, no hint", std::vector<char>(item.begin(), item.end()), nullptr},
        {"8-bit text", gb, "GB2312"},
        {"UTF-16 big-endian", bigEndian, "UTF8"},
    };
    for (const auto& c : cases) {
        const Song s = Parse(c.bytes, c.hint);
        EXPECT_EQ(s.result, 1) << c.what;
        EXPECT_TRUE(s.notesNull && s.gamesNull && s.lyricsNull) << c.what;
        EXPECT_TRUE(s.notes.empty() && s.games.empty() && s.lyrics.empty()) << c.what;
    }
    // The same text in little-endian UTF-16 gives data, which shows that the empty results above
    // come from the encoding and not from the content. The three notes are C4, a rest for the (U)
    // group and the closing note.
    const Song s = Parse(Utf16(item));
    EXPECT_EQ(s.notes.size(), 3u);
    EXPECT_EQ(s.games.size(), 1u);
    EXPECT_EQ(s.lyrics, Stream().LineStart(1000, 'M').Text(1000, "a").LineEnd().Bytes());
}

// Each pass breaks one argument: -2 and -1 give a length of 0 and -5, and 0 to 5 replace one
// output pointer with null.
TEST(SongTextParser, ParseLrcRefusesMissingOutputs) {
    std::vector<char> bytes = Utf16("<00:01.00>(C4)(U)");
    for (int missing = -2; missing < 6; ++missing) {
        // Marker values that are only compared, never followed. They show that a refused call
        // returns before it writes to any output, the valid ones included.
        NoteInfo* notes = reinterpret_cast<NoteInfo*>(8);
        LyricInfo* lyrics = reinterpret_cast<LyricInfo*>(8);
        GameObjectInfo* games = reinterpret_cast<GameObjectInfo*>(8);
        int nNotes = 7, nBytes = 7, nGames = 7;
        const int length = missing == -2 ? 0 : missing == -1 ? -5 : static_cast<int>(bytes.size());
        char hint[] = "UTF8";
        const int r = ParseLRC(bytes.data(), length, missing == 0 ? nullptr : &notes, missing == 1 ? nullptr : &nNotes,
                               missing == 2 ? nullptr : &lyrics, missing == 3 ? nullptr : &nBytes,
                               missing == 4 ? nullptr : &games, missing == 5 ? nullptr : &nGames, hint);
        EXPECT_EQ(r, 0) << missing;
        EXPECT_EQ(notes, reinterpret_cast<NoteInfo*>(8));
        EXPECT_EQ(games, reinterpret_cast<GameObjectInfo*>(8));
        EXPECT_EQ(lyrics, reinterpret_cast<LyricInfo*>(8));
        // 3 * 7 = 21. The count whose address was withheld keeps its 7 as well, so the sum holds
        // in each pass.
        EXPECT_EQ(nNotes + nBytes + nGames, 21);
    }
}

// Pins down what the readers return and what they leave in their outputs, also when they fail. The
// return value is the closing character itself and not the one after it: in "<01:02.03>" it is
// index 9, the '>'.
TEST(SongTextParser, TagReaders) {
    struct {
        const char* text;
        int ret;  // index of the returned character, -1 for null
        unsigned long mm, ss, cc;
    } stamps[] = {
        {"<01:02.03>", 9, 1, 2, 3},   {"x<y<01:02.03>z", 12, 1, 2, 3}, {"<01x02y03>", 9, 1, 2, 3},
        {"<99:59.99>", 9, 99, 59, 99}, {"<01:0", -1, 0, 0, 0},         {"no tag", -1, 0, 0, 0},
        {"<ab:cd.ef>", -1, 0, 0, 0},
    };
    for (const auto& c : stamps) {
        std::vector<wchar_t> w = Wide(c.text);
        // Starts from 9 so that the zeros expected after a failed read must have been written by
        // the reader. The separators aren't checked: "<01x02y03>" reads as 1, 2, 3.
        unsigned long mm = 9, ss = 9, cc = 9;
        wchar_t* r = wGetTimeStamp(w.data(), &mm, &ss, &cc);
        EXPECT_EQ(r ? static_cast<int>(r - w.data()) : -1, c.ret) << c.text;
        EXPECT_EQ(mm, c.mm) << c.text;
        EXPECT_EQ(ss, c.ss) << c.text;
        EXPECT_EQ(cc, c.cc) << c.text;
    }
    unsigned long v = 0;
    EXPECT_EQ(wGetTimeStamp(nullptr, &v, &v, &v), nullptr);

    // A null return doesn't mean untouched outputs: "[00:10.00]{W" fails but has already set the
    // seconds and the singer. Without a mark the singer is M, and the result points at ']' instead
    // of '}'. A brace at the end of the text leaves the terminating 0 as the singer.
    struct {
        const char* line;
        int ret;
        wchar_t singer;
        unsigned long ss;
    } lines[] = {
        {"[00:10.00]{W}abc", 12, L'W', 10}, {"[00:10.00]abc", 9, L'M', 10}, {"abc", -1, L'M', 0},
        {"[00:10.00", -1, L'M', 10},         {"[00:10.00]{W", -1, L'W', 10}, {"[00:10.00]{", -1, 0, 10},
        {"[x][00:03.00]", 12, L'M', 3},
    };
    for (const auto& c : lines) {
        std::vector<wchar_t> w = Wide(c.line);
        unsigned long mm = 9, ss = 9, cc = 9;
        wchar_t singer = L'?';
        wchar_t* r = wGetLyricLineInfo(w.data(), &mm, &ss, &cc, &singer);
        EXPECT_EQ(r ? static_cast<int>(r - w.data()) : -1, c.ret) << c.line;
        EXPECT_EQ(singer, c.singer) << c.line;
        EXPECT_EQ(ss, c.ss) << c.line;
    }

    // The first brace decides and needs no closing one, so "ab{Wc{M" gives 2. Another letter gives
    // 0, and a text without a brace leaves the caller's value, 7 here.
    struct {
        const char* text;
        unsigned long part;
    } genders[] = {{"{C}", 3}, {"{W}", 2}, {"{M}", 1}, {"{x}", 0}, {"ab{Wc{M", 2}, {"none", 7}, {"{", 0}};
    for (const auto& c : genders) {
        std::vector<wchar_t> w = Wide(c.text);
        unsigned long part = 7;
        wGetGender(w.data(), &part);
        EXPECT_EQ(part, c.part) << c.text;
    }
}

// The answer is 1 only when a multi-byte sequence is found, so plain ASCII gives 0. Sequences that
// break off or have a wrong second byte give 0 too, while long forms with lead bytes from F8 to FE
// are accepted.
TEST(SongTextParser, Utf8Scan) {
    // Some literals are split because a hex escape takes in all hex digits that follow: "\xA9b"
    // written in one piece would be a single, too large character.
    struct {
        const char* bytes;
        int result;
    } cases[] = {
        {"abc", 0},
        {"\xC3\xA9", 1},
        {"a\xC3\xA9" "b", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80", 1},
        {"\xF8\x80\x80\x80\x80", 1},
        {"\xFE\x80\x80\x80\x80", 1},
        {"\xFC\x80\x80\x80\x80\x80", 1},
        {"\x80", 0},
        {"\xC3", 0},
        {"\xE2\x82", 0},
        {"\xC3" "A", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUTF8Text(c.bytes, static_cast<int>(strlen(c.bytes))), c.result) << c.bytes;
    EXPECT_EQ(IsUTF8Text(nullptr, 3), 0);
    EXPECT_EQ(IsUTF8Text("\xC3\xA9", 0), 0);
}

// Only the pair "ucs2le" to "ucs4le" converts. Other pairs still return a buffer of the same size
// filled with zeros, so a non-null result doesn't prove a conversion.
TEST(SongTextParser, StringCodeWidensOnlyUcs2) {
    // Two full 16-bit units and half of a third. The odd last byte is dropped, and the second unit
    // has a nonzero high byte to show that both bytes are carried over.
    const char bytes[] = {'A', 0, 'B', 1, 'C'};
    struct {
        const char* from;
        const char* to;
        int length;
        std::vector<char> head;
    } cases[] = {
        {"ucs2le", "ucs4le", 5, {'A', 0, 0, 0, 'B', 1, 0, 0}},
        {"ucs2le", "utf8", 5, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"utf8", "ucs4le", 5, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ucs2le", "ucs4le", 1, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        char* out = StringCode(c.from, c.to, bytes, c.length);
        ASSERT_NE(out, nullptr);
        // The result must have room for four bytes per input byte and a 4-byte terminator, 24 for
        // a length of 5. All of them are compared, so the unused tail must be zero as well.
        const size_t size = 4 * c.length + 4;
        std::vector<char> all(out, out + size);
        delete[] out;
        std::vector<char> expected(size, 0);
        std::copy(c.head.begin(), c.head.begin() + std::min(c.head.size(), size), expected.begin());
        EXPECT_EQ(all, expected) << c.from << " " << c.to << " " << c.length;
    }
    EXPECT_EQ(StringCode(nullptr, "ucs4le", bytes, 5), nullptr);
    EXPECT_EQ(StringCode("ucs2le", "ucs4le", nullptr, 5), nullptr);
    EXPECT_EQ(StringCode("ucs2le", "ucs4le", bytes, 0), nullptr);
}
