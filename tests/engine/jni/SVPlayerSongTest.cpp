// The facade's song data: song files and note rows loaded per singer, and the song queries.
#include <gtest/gtest.h>

#include "CVeskCryptor.h"
#include "PlayerTestKit.h"
#include "SvSentence.h"

using playerkit::LyricText;
using playerkit::PlayerTest;

namespace {

// Two lines of three words: the first ends in a pause item, the second's last word runs into
// the line end.
const char kTwoLines[] =
    "[00:01.00]<00:01.00>(C4)Hel<00:01.50>(D4)lo<00:02.00>(E4)you<00:02.50>(R)\r\n"
    "[00:04.00]<00:04.00>(C4)Good<00:04.50>(D4)day<00:05.00>(E4)sir<00:05.60>\r\n";

// One expected entry of the lyric list. Times are in milliseconds, and text is compared with what
// LyricText returns, which is "M:" for a line start.
struct Listed {
    int start, duration, pause, lineEnd;
    const char* text;
};

class SongData : public PlayerTest {
protected:
    // The count is asserted first, so a list of the wrong length stops here and no index is read
    // past its end. The offset is added to the start times only, because moving a song must leave
    // durations, pauses and line-end flags as they were.
    void ExpectListed(const std::vector<Listed>& want, int offset = 0) {
        ASSERT_EQ(player->GetLRCInfoCount(), static_cast<int>(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            LyricInfos r;
            ASSERT_EQ(player->GetLRCInfoByIndex(static_cast<int>(i), &r), 0) << i;
            EXPECT_EQ(r.nStartMs, want[i].start + offset) << i;
            EXPECT_EQ(r.nDurationMs, want[i].duration) << i;
            EXPECT_EQ(r.nPauseMs, want[i].pause) << i;
            EXPECT_EQ(r.bLineEnd, want[i].lineEnd) << i;
            EXPECT_EQ(LyricText(*player, static_cast<int>(i)), want[i].text) << i;
        }
    }
};

// Line starts and words are listed, pauses and line ends are not. The word before the pause
// lasts up to it; the word before the line end, like the last record, lasts 300 ms, and the
// last record pauses its duration plus 300 ms.
const std::vector<Listed> kTwoLinesListed = {
    {1000, 0, 0, 0, "M:"},    {1000, 500, 0, 0, "Hel"},  {1500, 500, 0, 0, "lo"},
    {2000, 500, 1500, 1, "you"}, {4000, 0, 0, 0, "M:"}, {4000, 500, 0, 0, "Good"},
    {4500, 500, 0, 0, "day"}, {5000, 300, 600, 1, "sir"},
};

// Two line starts and six words make eight. The 1500 ms pause on "you" is the gap from its end at
// 2500 to the next line start at 4000.
TEST_F(SongData, TwoLinesOfThreeWordsListEightRecords) {
    ASSERT_EQ(Load(Song("two.lrc", kTwoLines)), 0);
    ExpectListed(kTwoLinesListed);
    // Line starts hold two characters, words their own.
    EXPECT_EQ(player->GetLRCDataLenByIndex(0), 2);
    // Line starts take up list positions too, so the second line begins at 4 and its first word,
    // "Good", is at 5.
    EXPECT_EQ(player->GetLRCDataLenByIndex(5), 4);
}

TEST_F(SongData, SkipHeaderListsFromTheNinthRecord) {
    // Records: 0 line start, 1-3 words, 4 pause, 5 line end, 6 line start, 7 'Good', 8 'day'.
    ASSERT_EQ(Load(Song("two.lrc", kTwoLines), true), 0);
    // Counting from zero, the ninth record is 8, "day". Everything before it is dropped, and the
    // line end after "sir" isn't listed, so two entries remain.
    ExpectListed({{4500, 500, 0, 0, "day"}, {5000, 300, 600, 1, "sir"}});
}

TEST_F(SongData, NotesCarryTheLyricRecordThatStartsWithThem) {
    ASSERT_EQ(Load(Song("two.lrc", kTwoLines)), 0);
    int count = 0;
    // A null array asks for the count alone. The buffer is then sized from it, since the copying
    // call wants a count equal to the list's length.
    ASSERT_EQ(player->GetMusicalNoteInfo(nullptr, &count), 0);
    ASSERT_EQ(count, 8);  // six notes, the pause, the end entry
    std::vector<NoteInfos> notes(count);
    ASSERT_EQ(player->GetMusicalNoteInfo(notes.data(), &count), 0);
    // Pitch goes up by four per semitone from C4 at 0: D4 is two semitones up and gives 8, E4 is
    // four up and gives 16. A rest has -128 and lyric -1. The lyric column indexes the eight
    // listed records, so it skips 0 and 4, the line starts. The pause runs from 2500 to the next
    // note at 4000, hence its distance of 1500.
    struct {
        int start, distance, pitch, lyric;
    } want[] = {{1000, 500, 0, 1},    {1500, 500, 8, 2},    {2000, 500, 16, 3}, {2500, 1500, -128, -1},
                {4000, 500, 0, 5},    {4500, 500, 8, 6},    {5000, 0, 16, 7},   {5000, 300, -128, -1}};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(notes[i].nStartMs, want[i].start) << i;
        EXPECT_EQ(notes[i].nDistanceMs, want[i].distance) << i;
        EXPECT_EQ(notes[i].nPitch, want[i].pitch) << i;
        EXPECT_EQ(notes[i].nLyricIndex, want[i].lyric) << i;
        EXPECT_EQ(notes[i].nPart, 0) << i;
        NoteInfos one;
        ASSERT_EQ(player->GetMusicNoteInfoByIndex(&one, i), 0);
        // Comparing the raw bytes holds the single query to the bulk one in each field, including
        // those not checked above.
        EXPECT_EQ(memcmp(&one, &notes[i], sizeof one), 0) << i;
    }
    int hi = 0, lo = 0;
    // Rests must stay out of the range, or the lowest pitch would be -128 and not 0.
    ASSERT_EQ(player->GetPitchRange(&hi, &lo), 0);
    EXPECT_EQ(hi, 16);
    EXPECT_EQ(lo, 0);
    // A new song's notes have scores of 0 until a take writes them.
    EXPECT_EQ(player->GetMusicalNoteScore(0), 0.0f);
    // Valid indexes end at count - 1. A score of -1 marks an index outside the notes, which keeps
    // it distinct from an unscored 0.
    EXPECT_EQ(player->GetMusicalNoteScore(count), -1.0f);
}

TEST_F(SongData, LrcOffsetMovesNotesLyricsAndReferenceOncePerLoad) {
    const std::string path = Song("two.lrc", kTwoLines);
    ASSERT_EQ(Load(path), 0);
    std::vector<NoteInfos> plain(8);
    int count = 8;
    ASSERT_EQ(player->GetMusicalNoteInfo(plain.data(), &count), 0);
    int refCount = 0;
    const RefLyricInfo* r = player->ReferenceLyrics(0, &refCount);
    ASSERT_GT(refCount, 3);
    // The values are copied because the loads below replace the song data that r points into.
    const std::vector<RefLyricInfo> ref(r, r + refCount);

    EXPECT_EQ(player->SetLRCOffset(500), 500);
    // The second pass shows that the offset doesn't add up: the first note must start at 1500
    // after both loads, not at 2000 after the second.
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(Load(path), 0);
        ExpectListed(kTwoLinesListed, 500);
        std::vector<NoteInfos> moved(8);
        ASSERT_EQ(player->GetMusicalNoteInfo(moved.data(), &count), 0);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(moved[i].nStartMs, plain[i].nStartMs + 500) << i;
            EXPECT_EQ(moved[i].nPitch, plain[i].nPitch) << i;
            EXPECT_EQ(moved[i].nLyricIndex, plain[i].nLyricIndex) << i;
        }
        // Words and pauses of the reference move together.
        int n = 0;
        const RefLyricInfo* m = player->ReferenceLyrics(0, &n);
        ASSERT_EQ(n, refCount);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(LyricTime(m[i]), LyricTime(ref[i]) + 500) << i;
            EXPECT_EQ(LyricKind(m[i]), LyricKind(ref[i])) << i;
        }
    }
    // Singer 2 has an offset of its own.
    ASSERT_EQ(Load(path, false, 1), 0);
    LyricInfos first;
    // The methods ending in 2 read the second singer, whose song was loaded with singer index 1.
    ASSERT_EQ(player->GetLRCInfoByIndex2(0, &first), 0);
    EXPECT_EQ(first.nStartMs, 1000);
}

TEST_F(SongData, NegativeOffsetStopsAtTheStartOfTheSong) {
    // The first note would land at 1000 - 1500 = -500 and is held at 0. The third still has room
    // and moves from 2000 to 500.
    player->SetLRCOffset(-1500);
    ASSERT_EQ(Load(Song("two.lrc", kTwoLines)), 0);
    NoteInfos n;
    ASSERT_EQ(player->GetMusicNoteInfoByIndex(&n, 0), 0);
    EXPECT_EQ(n.nStartMs, 0);  // not wrapped to the end of the 24-bit field
    ASSERT_EQ(player->GetMusicNoteInfoByIndex(&n, 2), 0);
    EXPECT_EQ(n.nStartMs, 500);
    LyricInfos l;
    ASSERT_EQ(player->GetLRCInfoByIndex(0, &l), 0);
    EXPECT_EQ(l.nStartMs, 0);
}

TEST_F(SongData, KeyShifterMovesTheNextSongsNotesAndKeepsRests) {
    player->SetPitchShifter(true);
    // The level is set before the load because the shift is applied to the song being loaded.
    // Twelve semitones at four units each add 48, which takes C4 from 0 to 48.
    player->SetPitchShifterLevel(12);
    ASSERT_EQ(Load(Song("key.lrc", "[00:01.00]<00:01.00>(A0)la<00:01.50>(C4)li<00:02.00>(R)\r\n")), 0);
    NoteInfos n[4];
    int count = 4;
    ASSERT_EQ(player->GetMusicalNoteInfo(n, &count), 0);
    EXPECT_EQ(n[0].nPitch, 127);  // 100 + 48, clamped
    EXPECT_EQ(n[1].nPitch, 48);
    // Adding 48 to a rest would give -80, an ordinary pitch, so rests must be left out of the
    // shift.
    EXPECT_EQ(n[2].nPitch, -128);
    EXPECT_EQ(n[3].nPitch, -128);
    // The packed notes carry the shifted and clamped pitch as well, not just the list handed to
    // callers.
    EXPECT_EQ(NotePitch(player->Notes(0)[0]), 127);
    int hi = 0, lo = 0;
    ASSERT_EQ(player->GetPitchRange(&hi, &lo), 0);
    EXPECT_EQ(hi, 127);
    EXPECT_EQ(lo, 48);
}

TEST_F(SongData, NoteListCopiesOnlyTheWholeList) {
    int count = 4;
    NoteInfos out[4];
    // With no song loaded the answer is 27, although the buffer and count are usable.
    EXPECT_EQ(player->GetMusicalNoteInfo(out, &count), 27);
    EXPECT_EQ(player->GetMusicNoteInfoByIndex(out, 0), 27);
    EXPECT_EQ(player->GetPitchRange(&count, &count), 27);
    ASSERT_EQ(Load(Song("three.lrc", "[00:01.00]<00:01.00>(C4)a<00:01.50>(D4)b<00:02.00>(E4)c<00:02.50>(R)\r\n")), 0);
    ASSERT_EQ(player->GetMusicalNoteInfoCount(), 5);
    struct {
        // The count must match exactly. Five entries exist (three notes, the pause and the end
        // entry), so 6 is refused just like 4, even though the buffer would be reported as large
        // enough.
        int count, rc;
    } cases[] = {{3, 29}, {4, 29}, {6, 29}, {0, 29}, {-1, 29}, {5, 0}};
    NoteInfos five[5];
    for (auto c : cases) {
        count = c.count;
        EXPECT_EQ(player->GetMusicalNoteInfo(five, &count), c.rc) << c.count;
    }
    EXPECT_EQ(player->GetMusicalNoteInfo(five, nullptr), 2);
    EXPECT_EQ(player->GetMusicNoteInfoByIndex(nullptr, 0), 2);
    EXPECT_EQ(player->GetMusicNoteInfoByIndex(five, 5), 28);
    EXPECT_EQ(player->GetMusicNoteInfoByIndex(five, -1), 28);
    EXPECT_EQ(player->GetPitchRange(nullptr, &count), 2);
}

TEST_F(SongData, LyricQueriesRefuseOutsideTheList) {
    LyricInfos r;
    EXPECT_EQ(player->GetLRCInfoCount(), 0);
    // Lyric queries on an empty player report a bad index, 28, where the note queries report 27.
    EXPECT_EQ(player->GetLRCInfoByIndex(0, &r), 28);
    ASSERT_EQ(Load(Song("two.lrc", kTwoLines)), 0);
    EXPECT_EQ(player->GetLRCInfoByIndex(8, &r), 28);
    EXPECT_EQ(player->GetLRCInfoByIndex(-1, &r), 28);
    EXPECT_EQ(player->GetLRCInfoByIndex(0, nullptr), 2);
    EXPECT_EQ(player->GetLRCDataByIndex(8), nullptr);
    EXPECT_EQ(player->GetLRCDataByIndex(-1), nullptr);
    EXPECT_EQ(player->GetLRCDataLenByIndex(8), 0);
    // The load above was for the first singer, so the second one's lyrics stay empty.
    EXPECT_EQ(player->GetLRCInfoCount2(), 0);
    EXPECT_EQ(player->GetLRCDataByIndex2(0), nullptr);
}

TEST_F(SongData, NoteRowsReplaceTheNotesOnly) {
    ASSERT_EQ(Load(Song("two.lrc", kTwoLines)), 0);
    // The second row has values too wide for their flag fields: the 3 in the fourth column is cut
    // to one bit and the 7 in the fifth to two bits, so neither spills into its neighbour.
    NoteInfoByDll rows[2] = {{1000, 36, 1, 1, 2, 400}, {1600, -128, 0, 3, 7, 0}};
    EXPECT_EQ(player->SetNoteInfo(nullptr, 2), 2);
    EXPECT_EQ(player->SetNoteInfo(rows, 0), 29);
    ASSERT_EQ(player->SetNoteInfo(rows, 2), 0);
    EXPECT_EQ(player->GetMusicalNoteInfoCount(), 2);
    // Notes set from rows start with a score of -1, unlike those of a loaded song, which start at
    // 0.
    EXPECT_EQ(player->GetMusicalNoteScore(0), -1.0f);
    EXPECT_EQ(player->GetMusicalNoteScore(1), -1.0f);
    EXPECT_EQ(player->GetMusicalNoteScore(2), -1.0f);
    EXPECT_EQ(player->GetLRCInfoCount(), 8);
    const NoteInfo* n = player->Notes(0);
    // The pitch fills the top byte and the start time the lower 24 bits. For the rest, -128
    // becomes 0x80 in that byte.
    EXPECT_EQ(n[0].dwStartPitch, (36u << 24) | 1000u);
    EXPECT_EQ(n[0].dwFlags, 1u | 2u | (2u << 2) | (400u << 7));
    EXPECT_EQ(n[1].dwStartPitch, 0x80000000u | 1600u);
    EXPECT_EQ(n[1].dwFlags, 2u | (3u << 2));  // each field keeps its own bits
    // The list still describes the song file: two of its entries are copied.
    int count = 2;
    NoteInfos out[2];
    ASSERT_EQ(player->GetMusicalNoteInfo(out, &count), 0);
    // 1500 is the start of "lo" in the song file. The second row's own start is 1600.
    EXPECT_EQ(out[1].nStartMs, 1500);

    // Without a song file there is no list to copy from.
    SVPlayer fresh;
    ASSERT_EQ(fresh.SetNoteInfo2(rows, 2), 0);
    EXPECT_EQ(fresh.GetMusicalNoteInfo2Count(), 2);
    // The count of 2 agrees with the notes but not with the empty list, so the copy is refused.
    EXPECT_EQ(fresh.GetMusicalNoteInfo2(out, &count), 29);
    EXPECT_EQ(fresh.GetMusicNoteInfo2ByIndex(out, 0), 28);
    EXPECT_EQ(fresh.GetMusicalNoteInfoCount(), 0);
    // Scores -1 and -1 over two notes: the first form divides by three, the second by two.
    EXPECT_FLOAT_EQ(fresh.GetRemappedPitch2(), -1.0f);
    ASSERT_EQ(fresh.SetNoteInfo(rows, 2), 0);
    EXPECT_FLOAT_EQ(fresh.GetRemappedPitch(), -2.0f / 3.0f);
}

TEST_F(SongData, EmptyAndUnreadableFilesLeaveNoSongData) {
    const std::string good = Song("two.lrc", kTwoLines);
    ASSERT_EQ(Load(good), 0);
    EXPECT_EQ(player->SetLRC(nullptr, false, false), 2);
    EXPECT_EQ(player->GetLRCInfoCount(), 8);  // a missing path changes nothing
    // An empty file counts as a successful load, so the earlier song is cleared and the result is
    // still 0.
    ASSERT_EQ(Load(dir.Write("empty.lrc", {})), 0);
    EXPECT_EQ(player->GetLRCInfoCount(), 0);
    EXPECT_EQ(player->GetMusicalNoteInfoCount(), 0);
    EXPECT_EQ(player->GetMusicalNoteScore(0), -1.0f);
    EXPECT_EQ(player->GetRemappedPitch(), -1.0f);
    ASSERT_EQ(Load(good), 0);
    // Unlike a null path, a path that can't be opened also drops the song that was loaded before.
    EXPECT_EQ(Load(dir.Path("missing.lrc")), 27);
    EXPECT_EQ(player->GetMusicalNoteInfoCount(), 0);
    EXPECT_EQ(player->GetSentNum(), 0);
    EXPECT_EQ(player->GetSentScore(0), -1.0f);
    // Loading again and the destructor free each array once (ASan checks).
    ASSERT_EQ(Load(good), 0);
    EXPECT_EQ(player->GetLRCInfoCount(), 8);
}

TEST_F(SongData, EncipheredSongLoadsLikeThePlainOne) {
    const std::vector<char> text = songtest::Utf16(kTwoLines);
    char* sealed = nullptr;
    // Encrypt allocates the output and hands it back through sealed, so the caller must release it
    // with delete[] once the bytes are written out.
    const int n = CVeskCryptor::Encrypt(text.data(), sealed, static_cast<int>(text.size()));
    ASSERT_GT(n, 0);
    const std::string path = dir.Write("sealed.lrc", std::vector<char>(sealed, sealed + n));
    delete[] sealed;
    std::vector<char> p(path.begin(), path.end());
    // Copying the string's range leaves out its terminator, so it is added by hand before the path
    // is passed as a plain char pointer.
    p.push_back(0);
    ASSERT_EQ(player->SetLRC(p.data(), true, false), 0);
    ExpectListed(kTwoLinesListed);
    // Plain text read as a container does not parse.
    const std::string plain = Song("plain.lrc", kTwoLines);
    std::vector<char> q(plain.begin(), plain.end());
    q.push_back(0);
    EXPECT_EQ(player->SetLRC2(q.data(), true, false), 27);
}

TEST_F(SongData, GameEventsAndSentences) {
    ASSERT_EQ(Load(Song("game.lrc", "[00:05.00]<00:05.00>(C4)(U)go<00:06.00>(V)x<00:07.00>(R)\r\n"
                                    "[00:09.00]<00:09.00>(D4)on<00:09.60>(R)\r\n")),
              0);
    int count = 0;
    ASSERT_EQ(player->GetGameObjectInfo(nullptr, &count), 0);
    ASSERT_EQ(count, 2);
    GameObjectInfos g[2];
    int wrong = 1;
    // As with the notes, the count must equal the number of events, here one against two.
    EXPECT_EQ(player->GetGameObjectInfo(g, &wrong), 29);
    ASSERT_EQ(player->GetGameObjectInfo(g, &count), 0);
    EXPECT_EQ(g[0].nTimeMs, 5000);
    EXPECT_EQ(g[0].nType, static_cast<int>(kGameObjectU));
    EXPECT_EQ(g[1].nTimeMs, 6000);
    EXPECT_EQ(g[1].nType, static_cast<int>(kGameObjectV));
    EXPECT_EQ(player->GetGameObjectInfo2(g, &count), 27);
    // The sentences of the reference are those of the engine's own cut.
    int refCount = 0;
    const RefLyricInfo* r = player->ReferenceLyrics(0, &refCount);
    std::vector<RefLyricInfo> ref(r, r + refCount);
    SentenceInfo* sentences = nullptr;
    int sentenceCount = 0;
    // The cut runs on a copy of the player's reference. It allocates the sentence array, which is
    // freed below.
    ASSERT_EQ(SvGetSentenceInfo(ref.data(), refCount, &sentences, &sentenceCount), 0);
    EXPECT_EQ(player->GetSentNum(), sentenceCount);
    EXPECT_GE(sentenceCount, 1);
    delete[] sentences;
    EXPECT_EQ(player->GetSentScore(0), 0.0f);
    EXPECT_EQ(player->GetSentScore(sentenceCount), -1.0f);
}

TEST(SynLRCWithOffset, AddsModulo24BitsAndKeepsThePitch) {
    NoteInfo n[2] = {MakeNote(1000, 36, 5u << 7), MakeNote(0xFFFF00, kPitchRest)};
    // 0xFFFF00 + 0x200 is 0x1000100, of which the low 24 bits, 0x100, are kept. A carry into the
    // top byte would turn the rest's 0x80 into 0x81.
    SVPlayer::SynLRCWithOffset(0x200, n, 2);
    EXPECT_EQ(NoteStart(n[0]), 0x200u + 1000u);
    EXPECT_EQ(NotePitch(n[0]), 36);
    EXPECT_EQ(n[0].dwFlags, 5u << 7);
    EXPECT_EQ(NoteStart(n[1]), 0x100u);
    EXPECT_TRUE(NoteIsRest(n[1]));
    // A null array must be ignored even when the count says there are two notes.
    SVPlayer::SynLRCWithOffset(5, nullptr, 2);
}

}  // namespace
