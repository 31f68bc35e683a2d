/*
 * Checks CID3v2 from both sides: tags assembled byte by byte or written by outside tools are
 * opened and queried, and headers it builds are compared with expected bytes and read back. The
 * helpers form a small pipeline: Frame lists go through Tag to become file contents, OpenBytes
 * stores and opens them, and Text or Picture copies a getter's answer into a Got for comparison.
 * Frames that must be rejected are usually followed or preceded by a good frame, so a parser that
 * loses its place also fails. The expected bytes depend on the version, because version 4 writes
 * frame sizes with seven bits per byte and version 3 with eight.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "tags/CID3v2.h"

namespace {

using zqktv::CID3v2;
using Bytes = std::vector<uint8_t>;

// The id is copied into the tag as it stands, so it must be four characters long for the ten-byte
// frame header to come out right.
struct Frame {
    std::string id;
    Bytes content;
};

// A literal passed here is first turned into a string that ends at its first zero byte. Zero bytes
// are therefore given as separate lists and joined with Cat.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes the size as four bytes, highest first. Synchsafe bytes carry seven bits each with the top
// bit clear: 200 is 1 * 128 + 72 and becomes 00 00 01 48, while the plain form is 00 00 00 C8.
// Below 128 both forms are identical, so short frames cannot tell the two apart.
void PutSize(Bytes& v, uint32_t size, bool synchsafe) {
    for (int shift = 3; shift >= 0; --shift) {
        v.push_back(synchsafe ? uint8_t((size >> (7 * shift)) & 0x7f) : uint8_t(size >> (8 * shift)));
    }
}

// A tag of `version` with the frames, `padding` zero bytes, then a little audio.
Bytes Tag(int version, const std::vector<Frame>& frames, size_t padding = 16) {
    Bytes body;
    for (const Frame& f : frames) {
        body.insert(body.end(), f.id.begin(), f.id.end());
        // The frame size counts the content without the ten-byte frame header. It is synchsafe in
        // version 4 alone, unlike the tag size below, which is synchsafe in both versions.
        PutSize(body, uint32_t(f.content.size()), version == 4);
        // These two zero bytes are the frame's flags.
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), f.content.begin(), f.content.end());
    }
    body.insert(body.end(), padding, 0);
    Bytes tag = Str("ID3");
    tag.push_back(uint8_t(version));
    tag.push_back(0);
    tag.push_back(0);
    // The tag size covers frames and padding, but neither the ten-byte tag header nor the audio
    // that follows.
    PutSize(tag, uint32_t(body.size()), true);
    tag.insert(tag.end(), body.begin(), body.end());
    // Starts with an MPEG frame sync, so a reader that runs past the tag meets non-zero bytes.
    // Another test cuts these eight bytes off by count, so a change of length here must be made
    // there too.
    const Bytes audio = {0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0};
    tag.insert(tag.end(), audio.begin(), audio.end());
    return tag;
}

// The encoding byte comes first and counts towards the frame size: "Song" gives five bytes of
// content.
Bytes TextFrame(uint8_t encoding, const Bytes& text) { return Cat({{encoding}, text}); }

// Length starts at -1, which lets a test tell a getter that reported 0 from one that wrote
// nothing.
struct Got {
    std::string data;
    unsigned char kind = 0;
    int length = -1;
};

using Getter = void (CID3v2::*)(char*&, unsigned char&, int&) const;

// Calls the getter through a member pointer and copies the bytes by length, since UTF-16 text
// contains zeros. With a null pointer the data stays empty, but kind and length still show what
// the getter reported.
Got Text(const CID3v2& t, Getter get) {
    Got g;
    char* p = nullptr;
    (t.*get)(p, g.kind, g.length);
    if (p) g.data.assign(p, size_t(g.length));
    return g;
}
Got Title(const CID3v2& t) { return Text(t, &CID3v2::GetTitle); }
Got Artist(const CID3v2& t) { return Text(t, &CID3v2::GetArtist); }
Got Lyric(const CID3v2& t) { return Text(t, &CID3v2::GetLyric); }
// Needs its own body because GetPicDate hands out an unsigned char pointer and so does not fit the
// Getter type.
Got Picture(const CID3v2& t) {
    Got g;
    unsigned char* p = nullptr;
    t.GetPicDate(p, g.kind, g.length);
    if (p) g.data.assign(reinterpret_cast<char*>(p), size_t(g.length));
    return g;
}

// Puts the byte order mark FF FE first, then a zero high byte after each character, which is
// correct for ASCII input only. "ab" becomes FF FE 61 00 62 00.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

int OpenBytes(CID3v2& tag, const std::string& name, const Bytes& bytes) {
    return tag.Open(fixtures::Write(name, bytes).c_str());
}

// The results separate three situations: 1 when there is no file to open, 2 when the file does not
// start with a tag, and 0 once the "ID3" mark is found, even if no frame can be read.
TEST(ID3v2, OpenResults) {
    CID3v2 tag;
    EXPECT_EQ(tag.Open("/nonexistent/dir/song.mp3"), 1);
    EXPECT_EQ(tag.Open(nullptr), 1);
    // Twelve bytes are enough for a whole tag header, so the missing mark is what gives 2 here.
    // The next case fails because the file is shorter than the mark itself.
    EXPECT_EQ(OpenBytes(tag, "id3_none.mp3", {0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}), 2);
    EXPECT_EQ(OpenBytes(tag, "id3_tiny.mp3", Str("ID")), 2);
    // Version 2: no frames are read.
    Bytes v2 = Tag(3, {{"TIT2", TextFrame(0, Str("Song"))}});
    // Byte 3 of the tag is its major version. The rest remains a valid version 3 tag with a title,
    // so the empty title below comes from the version number and not from damaged data.
    v2[3] = 2;
    EXPECT_EQ(OpenBytes(tag, "id3_v2.mp3", v2), 0);
    EXPECT_EQ(Title(tag).data, "");
    EXPECT_EQ(Title(tag).length, 0);
    // A header cut short, and a tag of size 0.
    EXPECT_EQ(OpenBytes(tag, "id3_cut.mp3", Str("ID3\x03")), 0);
    EXPECT_EQ(OpenBytes(tag, "id3_empty.mp3", Tag(3, {}, 0)), 0);
}

TEST(ID3v2, TextFramesAndTheirKinds) {
    // Text is expected without its terminator. For "ab" in UTF-16 the file holds FF FE 61 00 62 00
    // 00 00; removing zero bytes one at a time would also take the high byte of "b" and leave an
    // odd length, so the terminator has to be removed as a two-byte unit.
    struct {
        uint8_t encoding;
        Bytes text;
        unsigned char kind;
        std::string want;
    } cases[] = {
        {0, Str("Latin"), zqktv::kId3TextLatin1, "Latin"},
        {0, Cat({Str("Zero"), {0, 0}}), zqktv::kId3TextLatin1, "Zero"},
        {3, Str("caf\xc3\xa9"), zqktv::kId3TextUtf8, "caf\xc3\xa9"},
        // UTF-16 with its terminator: even length, terminator dropped, the last unit whole.
        {1, Cat({Str(Utf16Le("ab")), {0, 0}}), zqktv::kId3TextUtf16, Utf16Le("ab")},
        {1, Str(Utf16Le("xyz")), zqktv::kId3TextUtf16, Utf16Le("xyz")},
        {1, Cat({Str("\xff\xfe\x01\x01"), {0, 0}}), zqktv::kId3TextUtf16, "\xff\xfe\x01\x01"},
    };
    // The texts are short enough for their sizes to be written identically in both versions, so a
    // difference between the rounds would come from the version handling itself.
    for (int version : {3, 4}) {
        for (const auto& c : cases) {
            // A new object for each case keeps a title from an earlier case from hiding a failed
            // read.
            CID3v2 tag;
            ASSERT_EQ(OpenBytes(tag, "id3_text.mp3", Tag(version, {{"TIT2", TextFrame(c.encoding, c.text)}})), 0);
            const Got title = Title(tag);
            EXPECT_EQ(title.kind, c.kind) << int(c.encoding);
            EXPECT_EQ(title.data, c.want) << int(c.encoding);
            if (c.encoding == 1) {
                EXPECT_EQ(title.length % 2, 0);
            }
        }
    }
    // Every text frame goes to its own member; a repeated frame replaces the earlier value.
    CID3v2 tag;
    // The unknown TXXX frame sits between known ones, so it must be stepped over by its size for
    // the second title to be reached. That second TIT2 then has to win over the first.
    ASSERT_EQ(OpenBytes(tag, "id3_all.mp3",
                        Tag(3, {{"TIT2", TextFrame(0, Str("First"))},
                                {"TPE1", TextFrame(0, Str("Singer"))},
                                {"TALB", TextFrame(0, Str("Album"))},
                                {"TCON", TextFrame(3, Str("Pop"))},
                                {"TXXX", TextFrame(0, Str("ignored"))},
                                {"TIT2", TextFrame(0, Str("Second"))}})),
              0);
    EXPECT_EQ(Title(tag).data, "Second");
    EXPECT_EQ(Artist(tag).data, "Singer");
    EXPECT_EQ(Text(tag, &CID3v2::GetAlbum).data, "Album");
    EXPECT_EQ(Text(tag, &CID3v2::GetType).data, "Pop");
    // The genre is the one UTF-8 frame among Latin-1 ones, which shows that the kind is kept per
    // field and not per tag.
    EXPECT_EQ(Text(tag, &CID3v2::GetType).kind, zqktv::kId3TextUtf8);
}

TEST(ID3v2, Version4FrameSizesAreSynchsafe) {
    // A 200-byte title: its size is 0x00 0x00 0x01 0x48 in version 4, which read as a plain
    // number would put the artist frame 56 bytes too far.
    const std::string longTitle(199, 't');
    // The title content is one encoding byte plus 199 letters. At 200 bytes it passes 127, where
    // the two size formats begin to differ, and the artist is found only if the title's size was
    // decoded correctly.
    for (int version : {3, 4}) {
        CID3v2 tag;
        ASSERT_EQ(OpenBytes(tag, "id3_long.mp3",
                            Tag(version, {{"TIT2", TextFrame(0, Str(longTitle))}, {"TPE1", TextFrame(0, Str("Art"))}})),
                  0);
        EXPECT_EQ(Title(tag).data, longTitle) << version;
        EXPECT_EQ(Artist(tag).data, "Art") << version;
    }
}

// A USLT frame holds an encoding byte, a three-letter language, a terminated descriptor and then
// the lyric. The descriptor ends with one zero byte in Latin-1 and UTF-8 and with a zero pair in
// UTF-16, so the start of the lyric depends on the encoding.
TEST(ID3v2, LyricsWithinTheirFrame) {
    const std::string lang = "eng";
    // In the UTF-16 descriptor "d" the bytes are FF FE 64 00 00 00. The first two neighbouring
    // zeros straddle two units, so the search must step by whole units or the lyric would begin
    // one byte early. The encoding 2 case is well formed apart from its encoding, so that alone
    // causes the skip.
    struct {
        const char* what;
        Bytes content;
        unsigned char kind;
        std::string want;
    } cases[] = {
        {"latin, empty descriptor", Cat({{0}, Str(lang), {0}, Str("la la")}), zqktv::kId3TextLatin1, "la la"},
        {"utf-16, empty descriptor", Cat({{1}, Str(lang), {0xff, 0xfe, 0, 0}, Str(Utf16Le("la"))}),
         zqktv::kId3TextUtf16, Utf16Le("la")},
        {"latin with a descriptor", Cat({{0}, Str(lang), Str("desc"), {0}, Str("words")}), zqktv::kId3TextLatin1,
         "words"},
        {"utf-16 with a descriptor", Cat({{1}, Str(lang), Str(Utf16Le("d")), {0, 0}, Str(Utf16Le("w"))}),
         zqktv::kId3TextUtf16, Utf16Le("w")},
        {"utf-8", Cat({{3}, Str(lang), {0}, Str("\xc3\xa9t\xc3\xa9")}), zqktv::kId3TextUtf8, "\xc3\xa9t\xc3\xa9"},
        // Skipped: shorter than its fixed part, a descriptor without its end, an encoding of 2.
        {"too short", Cat({{0}, Str("en")}), 0, ""},
        {"descriptor unterminated", Cat({{0}, Str(lang), Str("desc")}), 0, ""},
        {"utf-16 descriptor unterminated", Cat({{1}, Str(lang), {0xff, 0xfe, 0x41}}), 0, ""},
        {"encoding 2", Cat({{2}, Str(lang), {0, 0}, {0, 0x41}}), 0, ""},
    };
    for (const auto& c : cases) {
        CID3v2 tag;
        // The artist behind the lyric proves that a skipped USLT frame is passed by its declared
        // size and does not end the reading.
        ASSERT_EQ(OpenBytes(tag, "id3_uslt.mp3", Tag(3, {{"USLT", c.content}, {"TPE1", TextFrame(0, Str("After"))}})),
                  0);
        const Got lyric = Lyric(tag);
        EXPECT_EQ(lyric.kind, c.kind) << c.what;
        EXPECT_EQ(lyric.data, c.want) << c.what;
        EXPECT_EQ(Artist(tag).data, "After") << c.what;
    }
}

// An APIC frame holds an encoding byte, a zero-terminated MIME type, a picture type byte, a
// description terminated according to the encoding, and then the picture bytes up to the end of
// the frame.
TEST(ID3v2, PicturesWithinTheirFrame) {
    // The zero near the end catches code that treats the picture as a C string and would lose the
    // last byte.
    const Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0, 4};
    const std::string jpegText(jpeg.begin(), jpeg.end());
    // In {0, 3, 0} the first zero ends the MIME type, 3 is the picture type and the last zero is
    // an empty description. The PNG cases carry the same JPEG bytes on purpose: the expected kind
    // follows the MIME type, not the data. A frame that is skipped leaves kind 0 and no data.
    struct {
        const char* what;
        Bytes content;
        unsigned char kind;
        std::string want;
    } cases[] = {
        {"jpeg", Cat({{0}, Str("image/jpeg"), {0, 3, 0}, jpeg}), zqktv::kId3PicJpeg, jpegText},
        {"jpg", Cat({{0}, Str("image/jpg"), {0, 3, 0}, jpeg}), zqktv::kId3PicJpeg, jpegText},
        {"png", Cat({{0}, Str("image/png"), {0, 3, 0}, jpeg}), zqktv::kId3PicPng, jpegText},
        {"a description", Cat({{0}, Str("image/jpeg"), {0, 3}, Str("Cover"), {0}, jpeg}), zqktv::kId3PicJpeg,
         jpegText},
        {"a utf-8 description", Cat({{3}, Str("image/jpeg"), {0, 3}, Str("\xc3\xa9"), {0}, jpeg}),
         zqktv::kId3PicJpeg, jpegText},
        {"a utf-16 description", Cat({{1}, Str("image/png"), {0, 3}, Str(Utf16Le("c")), {0, 0}, jpeg}),
         zqktv::kId3PicPng, jpegText},
        {"gif", Cat({{0}, Str("image/gif"), {0, 3, 0}, Str("GIF89a")}), 0, ""},
        {"mime unterminated", Cat({{0}, Str("image/jpeg")}), 0, ""},
        {"no picture type", Cat({{0}, Str("image/jpeg"), {0}}), 0, ""},
        {"description unterminated", Cat({{0}, Str("image/jpeg"), {0, 3}, Str("Cover")}), 0, ""},
        {"encoding 9", Cat({{9}, Str("image/jpeg"), {0, 3, 0}, jpeg}), 0, ""},
    };
    for (const auto& c : cases) {
        CID3v2 tag;
        ASSERT_EQ(OpenBytes(tag, "id3_apic.mp3", Tag(4, {{"APIC", c.content}, {"TPE1", TextFrame(0, Str("After"))}})),
                  0);
        const Got pic = Picture(tag);
        EXPECT_EQ(pic.kind, c.kind) << c.what;
        EXPECT_EQ(pic.data, c.want) << c.what;
        EXPECT_EQ(Artist(tag).data, "After") << c.what;
    }
    // A later GIF keeps the earlier picture; a later JPEG replaces it.
    CID3v2 tag;
    // The unsupported GIF comes second, so storing its kind or clearing the picture before
    // checking the MIME type would show up here.
    ASSERT_EQ(OpenBytes(tag, "id3_apic2.mp3",
                        Tag(3, {{"APIC", Cat({{0}, Str("image/png"), {0, 3, 0}, Str("PNG")})},
                                {"APIC", Cat({{0}, Str("image/gif"), {0, 3, 0}, Str("GIF")})}})),
              0);
    EXPECT_EQ(Picture(tag).kind, zqktv::kId3PicPng);
    EXPECT_EQ(Picture(tag).data, "PNG");
    ASSERT_EQ(OpenBytes(tag, "id3_apic3.mp3",
                        Tag(3, {{"APIC", Cat({{0}, Str("image/png"), {0, 3, 0}, Str("PNG")})},
                                {"APIC", Cat({{0}, Str("image/jpeg"), {0, 3, 0}, Str("JPG")})}})),
              0);
    EXPECT_EQ(Picture(tag).kind, zqktv::kId3PicJpeg);
    EXPECT_EQ(Picture(tag).data, "JPG");
}

// Damage after a good frame is not an error: Open still returns 0, the title already read stays,
// and the artist that the damaged part announces is not set.
TEST(ID3v2, ReadingStopsQuietlyAndKeepsWhatWasRead) {
    // The oversized frame declares 00 3F 00 01, which is 4128769 in the plain format of version 3
    // and thus above the 4096000 limit. The last case supplies six of the ten header bytes.
    struct {
        const char* what;
        Bytes tail;  // raw bytes after a good TIT2 frame
    } cases[] = {
        {"padding", Bytes(30, 0)},
        {"a frame of size 0", Cat({Str("TPE1"), {0, 0, 0, 0, 0, 0}, Str("xxxx")})},
        {"a frame above 4096000 bytes", Cat({Str("TPE1"), {0x00, 0x3f, 0x00, 0x01, 0, 0}, Str("xxxx")})},
        {"a frame cut short", Cat({Str("TPE1"), {0, 0, 0, 40, 0, 0}, Str("\x00short")})},
        {"a header cut short", Cat({Str("TPE1"), {0, 0}})},
    };
    for (const auto& c : cases) {
        // Without padding the tail begins directly behind the title frame; padding in between
        // could end the reading before the tail was reached.
        Bytes tag = Tag(3, {{"TIT2", TextFrame(0, Str("Kept"))}}, 0);
        tag.resize(tag.size() - 8);  // drop the audio
        tag.insert(tag.end(), c.tail.begin(), c.tail.end());
        // Let the tag size cover everything.
        const uint32_t size = uint32_t(tag.size() - 10 + 100);
        // Rewrites the synchsafe size in bytes 6 to 9. It claims 100 bytes more than the file has,
        // so the tag size cannot be what stops the reading. With the 30-byte padding tail the file
        // has 55 bytes, and 55 - 10 + 100 = 145 is stored as 00 00 01 11.
        for (int i = 0; i < 4; ++i) tag[6 + i] = uint8_t((size >> (7 * (3 - i))) & 0x7f);
        CID3v2 id3;
        EXPECT_EQ(OpenBytes(id3, "id3_stop.mp3", tag), 0) << c.what;
        EXPECT_EQ(Title(id3).data, "Kept") << c.what;
        EXPECT_EQ(Artist(id3).length, 0) << c.what;
    }
}

TEST(ID3v2, BuildHeaderLWorkedExample) {
    CID3v2 tag;
    // Deliberately not null, so the check below proves that a call with nothing to build sets the
    // pointer to null itself.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(tag.BuildHeaderL(out), 0);
    EXPECT_EQ(out, nullptr);
    tag.SetTitle("Hi");
    // A title with an empty artist still builds nothing; a header appears once both are filled.
    tag.SetArtist("");
    EXPECT_EQ(tag.BuildHeaderL(out), 0);
    tag.SetArtist("Bob");
    // The 53 bytes are 10 for the tag header, 13 for the title frame (10 + 1 + 2), 14 for the
    // artist frame (10 + 1 + 3) and 16 of padding. The size stored in the header leaves out its
    // own 10 bytes: 43, or 0x2B.
    ASSERT_EQ(tag.BuildHeaderL(out), 53);
    ASSERT_NE(out, nullptr);
    const Bytes got(out, out + 53);
    // The caller owns the buffer and releases it with delete[], so the bytes are copied out first.
    delete[] out;
    // Version 4: its text frames may be UTF-8.
    const Bytes want = Cat({Str("ID3"), {4, 0, 0, 0x00, 0x00, 0x00, 0x2B},
                            Str("TIT2"), {0, 0, 0, 3, 0, 0, 3}, Str("Hi"),
                            Str("TPE1"), {0, 0, 0, 4, 0, 0, 3}, Str("Bob"), Bytes(16, 0)});
    EXPECT_EQ(got, want);
    // It reads back.
    CID3v2 back;
    // The file ends with the tag, which shows that reading it back needs no audio behind it.
    ASSERT_EQ(OpenBytes(back, "id3_built.mp3", got), 0);
    EXPECT_EQ(Title(back).data, "Hi");
    EXPECT_EQ(Title(back).kind, zqktv::kId3TextUtf8);
    EXPECT_EQ(Artist(back).data, "Bob");
    // ClearAll empties everything.
    tag.ClearAll();
    EXPECT_EQ(tag.BuildHeaderL(out), 0);
    EXPECT_EQ(Title(tag).length, 0);
}

TEST(ID3v2, HeaderBlocks) {
    zqktv::CID3v2FrameHeader frame;
    EXPECT_EQ(frame.Build(), nullptr);  // no id yet
    // Neither a seven-letter nor a three-letter id makes the header buildable; Build keeps
    // returning null until a four-character id is set.
    frame.SetId("TOOLONG");
    frame.SetId("ABC");
    EXPECT_EQ(frame.Build(), nullptr);
    frame.SetId("TALB");
    // Four different bytes make the order visible: the size is written plainly, highest byte
    // first, followed by two zero flag bytes.
    frame.SetContentSize(0x01020304);
    unsigned char* b = frame.Build();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(b, b + 10), Cat({Str("TALB"), {1, 2, 3, 4, 0, 0}}));
    delete[] b;
    // The size bytes 80 00 01 48 give different answers in the two formats. Read plainly, with the
    // top bit cleared, they are 0x148 = 328; read as synchsafe they are 1 * 128 + 72 = 200. The
    // flag bytes are FF to show that they do not leak into the size.
    const unsigned char raw[10] = {'T', 'P', 'E', '1', 0x80, 0, 1, 0x48, 0xff, 0xff};
    frame.SetBuf(raw);
    EXPECT_EQ(frame.GetContentSize(), 0x148);  // bit 31 cleared
    frame.SetBuf(raw, true);
    EXPECT_EQ(frame.GetContentSize(), 200);

    zqktv::CID3v2Header header;
    // The size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, and GetHeadSize adds the ten bytes of the
    // header itself, giving the length of the whole tag.
    const unsigned char head[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x02, 0x01};
    header.SetBuf(head);
    EXPECT_TRUE(header.GetIsID3v2());
    EXPECT_EQ(header.GetVersion(), 3);
    EXPECT_EQ(header.GetHeadSize(), 257 + 10);
    b = header.Build();
    EXPECT_EQ(Bytes(b, b + 10), Bytes(head, head + 10));
    delete[] b;
}

// Files tagged by ffmpeg (a 200-character title, an artist, a JPEG cover) and a lyric added by
// mutagen, in versions 3 and 4.
std::string TaggedByTools(int version, const std::string& title, const std::string& cover) {
    // The version is part of both file names, so the fixtures for versions 3 and 4 do not
    // overwrite each other.
    const std::string name = "id3_tools_v" + std::to_string(version) + ".mp3";
    // The title and the cover path are placed between single quotes in a shell command, so neither
    // may contain a single quote.
    const std::string plain = fixtures::Made(
        "id3_ffmpeg_v" + std::to_string(version) + ".mp3",
        "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:d=1' -i '" + cover +
            "' -map 0 -map 1 -c:a libmp3lame -b:a 64k -c:v copy -disposition:v attached_pic -id3v2_version " +
            std::to_string(version) + " -metadata title='" + title + "' -metadata artist='The Artist' -f mp3 {out}");
    // An empty path means the tool failed. It is passed on so that the caller reports it, instead
    // of running the second step without an input.
    if (plain.empty()) return "";
    // Encoding 1 is UTF-16 with a byte order mark and 3 is UTF-8, which ID3v2.3 does not define.
    const std::string encoding = version == 3 ? "1" : "3";
    // Mutagen saves in place, so it works on a copy and leaves the ffmpeg fixture unchanged.
    return fixtures::Made(name, "f={out}; cp '" + plain + "' \"$f\" && /usr/bin/python3 -c \"import sys; from mutagen.id3 import "
                                "ID3, USLT; t = ID3(sys.argv[1]); t.add(USLT(encoding=" + encoding +
                                    ", lang='eng', desc='words', text='la la\\nlu')); t.save(sys.argv[1], v2_version=" +
                                    std::to_string(version) + ")\" \"$f\"");
}

TEST(ID3v2, FilesTaggedByFfmpegAndMutagenReadBack) {
    const std::string cover = fixtures::Made(
        "id3_cover.jpg", "ffmpeg -nostdin -v error -y -f lavfi -i color=red:s=16x16 -frames:v 1 -f mjpeg {out}");
    ASSERT_FALSE(cover.empty()) << "ffmpeg could not make the cover";
    const std::vector<uint8_t> jpeg = fixtures::Bytes(cover);
    // 200 characters, one of them outside ASCII (so version 3 stores UTF-16).
    std::string title = "\xc3\xa9";
    // Adds 199 letters to the first character. The last one has i = 199, and 199 % 26 = 17 makes
    // it 'r', which the version 3 check below looks for.
    for (int i = 1; i < 200; ++i) title += char('a' + i % 26);
    for (int version : {3, 4}) {
        const std::string path = TaggedByTools(version, title, cover);
        ASSERT_FALSE(path.empty()) << "ffmpeg or mutagen failed";
        CID3v2 tag;
        ASSERT_EQ(tag.Open(path.c_str()), 0);
        const Got t = Title(tag);
        if (version == 3) {
            EXPECT_EQ(t.kind, zqktv::kId3TextUtf16);
            // Two bytes of byte order mark and 200 units of two bytes each. The final unit
            // therefore starts at offset 400.
            ASSERT_EQ(t.length, 2 + 400);
            // The explicit length keeps the zero byte; without it the expected string would end
            // after three bytes.
            EXPECT_EQ(t.data.substr(0, 4), std::string("\xff\xfe\xe9\x00", 4));
            EXPECT_EQ(t.data.substr(400), std::string("r\0", 2));
        } else {
            EXPECT_EQ(t.kind, zqktv::kId3TextUtf8);
            EXPECT_EQ(t.data, title);
        }
        EXPECT_EQ(Artist(tag).data, "The Artist") << version;
        const Got pic = Picture(tag);
        EXPECT_EQ(pic.kind, zqktv::kId3PicJpeg) << version;
        EXPECT_EQ(pic.data, std::string(jpeg.begin(), jpeg.end())) << version;
        // The lyric may end in zero bytes, which are stripped before comparing. In UTF-16 the
        // strip also removes the high byte of the final "u" (75 00), so the version 3 check puts
        // one zero back.
        Got lyric = Lyric(tag);
        while (!lyric.data.empty() && lyric.data.back() == 0) lyric.data.pop_back();
        if (version == 3) {
            EXPECT_EQ(lyric.kind, zqktv::kId3TextUtf16);
            EXPECT_EQ(lyric.data + std::string(1, '\0'), Utf16Le("la la\nlu"));
        } else {
            EXPECT_EQ(lyric.kind, zqktv::kId3TextUtf8);
            EXPECT_EQ(lyric.data, "la la\nlu");
        }
    }
}

}  // namespace
