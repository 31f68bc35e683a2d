/*
 * Runs one two-line song through SvParseLRC from a path and from memory, plain and enciphered, and
 * expects the same notes, lyrics and game objects from each of the four routes. FromPath and
 * FromBuffer wrap the two overloads and hand the results to an Outputs, which owns the arrays and
 * whose sentinels tell a written output from an untouched one. Empty input counts as success and
 * returns 0. Refusals return 1, so the failing path cases are told apart by the log line they
 * leave. The last test checks how much of a caller's buffer the log lines quote.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CVeskCryptor.h"
#include "SongFileTestKit.h"
#include "SvSongFile.h"

using songtest::LogCapture;
using songtest::TempDir;
using songtest::Utf16;

namespace {

// The text has six pitch marks, three to a line, while seven notes are expected from it. Counting
// from 0, note 3 is the E4 that opens the second line at 20.00 s, and note 4 is the F#4. The (U)
// mark stands at 20.00 s too and gives the single game object.
const char kSong[] =
    "[00:10.00]{W}<00:10.00>(C4)Hel<00:10.50>(D4)lo<00:11.00>(R)\r\n"
    "[00:20.00]<00:20.00>(E4)(U)Just<00:21.00>(F#4)text<00:22.00>(R)\r\n";

// Outputs of one call, with sentinels that show whether the call wrote them.
struct Outputs {
    // The address 16 is neither null nor anything new[] returns here, so a call that stores a null
    // pointer is still seen as a write. It is compared but never dereferenced.
    NoteInfo* notes = reinterpret_cast<NoteInfo*>(16);
    LyricInfo* lyrics = reinterpret_cast<LyricInfo*>(16);
    GameObjectInfo* games = reinterpret_cast<GameObjectInfo*>(16);
    int noteCount = -7, lyricBytes = -7, gameCount = -7;
    bool Untouched() const {
        return notes == reinterpret_cast<NoteInfo*>(16) && lyrics == reinterpret_cast<LyricInfo*>(16) &&
               games == reinterpret_cast<GameObjectInfo*>(16) && noteCount == -7 && lyricBytes == -7 &&
               gameCount == -7;
    }
    // The song data as bytes, so two loads compare in one expectation.
    std::vector<uint8_t> Data() const {
        // Needs counts written by a successful call: the sentinel -7 times an element size would
        // turn into a huge size_t.
        std::vector<uint8_t> d;
        auto add = [&d](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            d.insert(d.end(), b, b + n);
            // A separator after each array keeps the boundaries in the comparison. Without it, a
            // byte moved from the end of the notes to the start of the lyrics would compare equal.
            d.push_back(0xEE);
        };
        add(notes, noteCount * sizeof(NoteInfo));
        add(lyrics, lyricBytes);
        add(games, gameCount * sizeof(GameObjectInfo));
        return d;
    }
    void Free() {
        // Only pointers that a call replaced are released, with delete[] because they are arrays.
        // Setting the sentinels again afterwards makes a second Free, such as the one from the
        // destructor, do nothing.
        if (notes != reinterpret_cast<NoteInfo*>(16)) delete[] notes;
        if (lyrics != reinterpret_cast<LyricInfo*>(16)) delete[] lyrics;
        if (games != reinterpret_cast<GameObjectInfo*>(16)) delete[] games;
        notes = reinterpret_cast<NoteInfo*>(16);
        lyrics = reinterpret_cast<LyricInfo*>(16);
        games = reinterpret_cast<GameObjectInfo*>(16);
        noteCount = lyricBytes = gameCount = -7;
    }
    // An Outputs must be passed by reference: a copy would hold the same pointers and delete them
    // a second time.
    ~Outputs() { Free(); }
};

char kHint[] = "UTF8";

int FromPath(const std::string& path, Outputs& o, int encrypted) {
    // The copy provides a writable, terminated character array, since path itself is const. It
    // lives until the call returns.
    std::string p = path;
    return SvParseLRC(&p[0], &o.notes, &o.noteCount, &o.lyrics, &o.lyricBytes, &o.games, &o.gameCount, encrypted, kHint);
}

int FromBuffer(char* buffer, int length, Outputs& o, int encrypted) {
    return SvParseLRC(buffer, length, &o.notes, &o.noteCount, &o.lyrics, &o.lyricBytes, &o.games, &o.gameCount,
                      encrypted, kHint);
}

std::vector<char> Encrypted(const std::vector<char>& plain) {
    char* box = nullptr;
    // Encrypt allocates the container and sets box to it; the caller owns it. The bytes are
    // therefore copied into the vector before delete[] releases them.
    const int n = CVeskCryptor::Encrypt(plain.data(), box, static_cast<int>(plain.size()));
    std::vector<char> v(box, box + n);
    delete[] box;
    return v;
}

}  // namespace

TEST(SvParseLRC, PlainAndEnciphered) {
    TempDir dir;
    std::vector<char> plain = Utf16(kSong), box = Encrypted(plain);
    const std::string plainPath = dir.Write("song.lrc", plain), boxPath = dir.Write("song.vsk", box);

    Outputs fromFile;
    // These are ASSERTs because the lines below index the arrays: a failed load or a short count
    // must end the test first.
    ASSERT_EQ(FromPath(plainPath, fromFile, 0), 0);
    ASSERT_EQ(fromFile.noteCount, 7);
    EXPECT_EQ(NoteStart(fromFile.notes[3]), 20000u);
    // The expected pitch of the F#4 is 24 + 192 + 64 - 256 = 24.
    EXPECT_EQ(NotePitch(fromFile.notes[4]), 4 * 6 + 48 * 4 + 64 - 256);
    EXPECT_EQ(NotePart(fromFile.notes[6]), 2);
    ASSERT_EQ(fromFile.gameCount, 1);
    // The start time sits in the low 24 bits and the kind above them. 20000 is far below 2^24 =
    // 16777216, so the two do not overlap.
    EXPECT_EQ(fromFile.games[0], 20000u | (kGameObjectU << 24));
    EXPECT_GT(fromFile.lyricBytes, 0);
    // The plain file serves as the reference that the other three routes must match byte for byte.
    const std::vector<uint8_t> expected = fromFile.Data();

    struct {
        const char* what;
        std::function<int(Outputs&)> load;
    } loads[] = {
        {"container file", [&](Outputs& o) { return FromPath(boxPath, o, 1); }},
        {"plain buffer", [&](Outputs& o) { return FromBuffer(plain.data(), static_cast<int>(plain.size()), o, 0); }},
        {"container buffer", [&](Outputs& o) { return FromBuffer(box.data(), static_cast<int>(box.size()), o, 1); }},
    };
    for (const auto& l : loads) {
        Outputs o;
        EXPECT_EQ(l.load(o), 0) << l.what;
        EXPECT_EQ(o.Data(), expected) << l.what;
    }
}

TEST(SvParseLRC, EmptyInputLeavesTheOutputs) {
    TempDir dir;
    const std::string empty = dir.Write("empty.lrc", {});
    // Zero and negative lengths count as empty in both modes. One Outputs can serve all three
    // calls because none of them may store anything in it.
    for (int encrypted : {0, 1}) {
        Outputs o;
        EXPECT_EQ(FromPath(empty, o, encrypted), 0);
        EXPECT_TRUE(o.Untouched());
        char byte = 'x';
        EXPECT_EQ(FromBuffer(&byte, 0, o, encrypted), 0);
        EXPECT_EQ(FromBuffer(&byte, -4, o, encrypted), 0);
        EXPECT_TRUE(o.Untouched());
    }
    Outputs o;
    // A null buffer with a positive length is also empty input, but only in plain mode. The
    // failure test below expects 1 for a null container.
    EXPECT_EQ(FromBuffer(nullptr, 20, o, 0), 0);
    EXPECT_TRUE(o.Untouched());
}

TEST(SvParseLRC, FailuresReturnOneWithTheirLogLines) {
    TempDir dir;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<char> noise(160);
    for (auto& c : noise) c = static_cast<char>(rng());
    // The first seven bytes are set after the random fill, which would otherwise overwrite them.
    noise[0] = noise[1] = static_cast<char>(0xFF);
    noise[2] = 1;
    noise[3] = 0;
    noise[4] = noise[5] = noise[6] = 0;  // the SDK's payload cipher writes no check bytes
    const std::string noisePath = dir.Write("noise.vsk", noise);
    const std::string missing = dir.Dir() + "/no such file.lrc";
    std::vector<char> plain = Utf16(kSong), box = Encrypted(plain);
    const std::string plainPath = dir.Write("song.lrc", plain), boxPath = dir.Write("song.vsk", box);

    // Each call builds its own Outputs, so whatever it stored is freed when the lambda returns.
    // The lambdas capture by reference and must run while the paths above are alive.
    struct {
        const char* what;
        std::function<int()> call;
        const char* line;
    } cases[] = {
        {"unreadable file", [&] { Outputs o; return FromPath(missing, o, 0); }, "SvParseLRCByFilePath fopen failed!!!"},
        {"a folder", [&] { Outputs o; return FromPath(dir.Dir(), o, 0); }, "SvParseLRCByFilePath fopen failed!!!"},
        {"undecipherable container", [&] { Outputs o; return FromPath(noisePath, o, 1); }, "nLrcBufferSize == 0 failed!!!"},
        {"plain text read as a container", [&] { Outputs o; return FromPath(plainPath, o, 1); },
         "nLrcBufferSize == 0 failed!!!"},
        {"plain file without game outputs",
         [&] {
             Outputs o;
             std::string p = plainPath;
             return SvParseLRC(&p[0], &o.notes, &o.noteCount, &o.lyrics, &o.lyricBytes, nullptr, nullptr, 0, kHint);
         },
         "ParseLRC !=  isEncrypted failed!!!"},
        {"container without game count",
         [&] {
             Outputs o;
             std::string p = boxPath;
             return SvParseLRC(&p[0], &o.notes, &o.noteCount, &o.lyrics, &o.lyricBytes, &o.games, nullptr, 1, kHint);
         },
         "ParseLRC failed!!!"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one. Several cases expect the same text.
        LogCapture log("SVPlayer");
        EXPECT_EQ(c.call(), 1) << c.what;
        EXPECT_TRUE(log.Has(c.line)) << c.what;
    }

    // The same refusals from memory, which logs no step lines.
    Outputs o;
    {
        LogCapture log("SVPlayer");
        EXPECT_EQ(FromBuffer(noise.data(), static_cast<int>(noise.size()), o, 1), 1);
        // A null container of length 50 is refused, and it still logs its one "2222" line.
        // Together with the noise that makes two.
        EXPECT_EQ(FromBuffer(nullptr, 50, o, 1), 1);
        EXPECT_EQ(log.Lines().size(), 2u);  // the two "2222" lines
        EXPECT_FALSE(log.Has("nLrcBufferSize == 0 failed!!!"));
    }
    // The missing game count makes the whole parse fail, so the notes and lyrics must stay
    // unwritten too. The check below covers all three refusals, which share o.
    EXPECT_EQ(SvParseLRC(plain.data(), static_cast<int>(plain.size()), &o.notes, &o.noteCount, &o.lyrics,
                         &o.lyricBytes, &o.games, nullptr, 0, kHint),
              1);
    EXPECT_TRUE(o.Untouched());
    Outputs noHint;
    // The hint may be null: the song still parses to its 7 notes.
    EXPECT_EQ(SvParseLRC(plain.data(), static_cast<int>(plain.size()), &noHint.notes, &noHint.noteCount,
                         &noHint.lyrics, &noHint.lyricBytes, &noHint.games, &noHint.gameCount, 0, nullptr),
              0);
    EXPECT_EQ(noHint.noteCount, 7);
}

TEST(SvParseLRC, LogLinesStayWithinTheBuffer) {
    TempDir dir;
    // A caller buffer without terminator, on the heap so that a read past it is caught.
    const std::string text = "plain bytes";
    // Exactly 11 bytes with no terminator, so that the length argument alone can tell the callee
    // where the text ends.
    std::unique_ptr<char[]> exact(new char[text.size()]);
    memcpy(exact.get(), text.data(), text.size());
    std::vector<char> ascii(text.begin(), text.end());
    const std::vector<char> box = Encrypted(ascii);
    const std::string boxPath = dir.Write("ascii.vsk", box), path = dir.Write("ascii.lrc", ascii);
    {
        LogCapture log("SVPlayer");
        Outputs o;
        // Text without a single time tag is still a success and returns 0.
        EXPECT_EQ(FromBuffer(exact.get(), static_cast<int>(text.size()), o, 0), 0);
        EXPECT_TRUE(log.Has("SvParseLRCByBuffer 2222 contents = Lplain bytes"));
        EXPECT_TRUE(log.Has("SvParseLRCByBuffer 1111 contents = Lplain bytes"));
    }
    {
        LogCapture log("SVPlayer");
        Outputs o;
        // With length 5 the quoted text must end after "plain", although the buffer goes on.
        EXPECT_EQ(FromBuffer(exact.get(), 5, o, 0), 0);
        EXPECT_TRUE(log.Has("SvParseLRCByBuffer 2222 contents = Lplain"));
        EXPECT_EQ(FromBuffer(nullptr, 5, o, 0), 0);
        EXPECT_TRUE(log.Has("SvParseLRCByBuffer 2222 contents = L"));
    }
    {
        LogCapture log("SVPlayer");
        Outputs o;
        EXPECT_EQ(FromPath(boxPath, o, 1), 0);
        EXPECT_TRUE(log.Has("SvParseLRCByFilePath path = " + boxPath));
        EXPECT_TRUE(log.Has("SvParseLRC pLrcBuffer:Lplain bytes "));
        // A plain file read as a container deciphers to nothing: the call returns 1 and the logged
        // text is empty between the L and the space.
        EXPECT_EQ(FromPath(path, o, 1), 1);
        EXPECT_TRUE(log.Has("SvParseLRC pLrcBuffer:L "));
    }
}
