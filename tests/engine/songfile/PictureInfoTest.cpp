/*
 * Builds small picture resource files in memory, feeds them with a bracketed time list to
 * ParseForPictureInfo, and checks the times and file offsets that come back. Resource::Build lays
 * out the bytes and records where each entry starts, so the expected offsets come from the same
 * object as the file. Read puts the bytes in a temporary file, runs the parser and copies its list
 * into Item values. The tests go from well-formed files through odd list texts to damaged files,
 * which patch or cut a good image.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "SongTextParser.h"

namespace {

// A picture resource file: index, optional "RES" header and the entry block.
struct Resource {
    std::vector<char> bytes;
    std::vector<int32_t> entryAt;  // file offset of each entry

    void Raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // Writes little-endian whatever the host's byte order; the cast to unsigned keeps the shifts
    // plain for negative values. 14 becomes 0E 00 00 00.
    void I32(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    void I16(int16_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    // Overwrites four bytes already in place, so a placeholder must have been written at `at`
    // first. Build uses it for an offset it learns only later.
    void SetI32(size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    }

    // Takes 9 bytes in the file, 8 filler bytes and the type, plus the 7 number characters when
    // the type is 1, which makes 16. `number` may be null for other types because it is read only
    // for type 1.
    struct Entry {
        int type;
        const char* number;  // 7 characters for type 1
    };
    // With `resEntry` the index points at a "RES" header behind some unrelated bytes; without
    // it the block follows the index.
    static Resource Build(const std::vector<Entry>& entries, bool resEntry = true, int16_t count = -1) {
        Resource r;
        r.Raw("INX");
        // Index records are 7 bytes, a 3-character tag and a 32-bit value. The size therefore
        // counts one record (7) or two (14), and the index ends at offset 14 or 21.
        r.I32(resEntry ? 14 : 7);
        r.Raw("ABC");
        r.I32(999);
        size_t resOffsetAt = 0;
        if (resEntry) {
            r.Raw("RES");
            resOffsetAt = r.bytes.size();
            r.I32(0);
            r.Raw("unrelated");
            // Points the "RES" record at the header that follows the unrelated bytes. The value
            // sits at offset 17 and becomes 30, that is 21 index bytes plus 9 filler bytes.
            r.SetI32(resOffsetAt, static_cast<int32_t>(r.bytes.size()));
            r.Raw("RES");
            r.I32(1234);
        }
        // The block head is 16 bytes: this 4-byte tag, the 16-bit count and 10 filler bytes. The
        // malformed-file test relies on this when it steps back 16 or 12 bytes from the first
        // entry.
        r.Raw(std::string("RES\x19", 4));
        // A negative `count` means the real number of entries, so a negative count in the file has
        // to be patched into the bytes afterwards.
        r.I16(count >= 0 ? count : static_cast<int16_t>(entries.size()));
        r.Raw(std::string(10, 'z'));
        for (const auto& e : entries) {
            r.entryAt.push_back(static_cast<int32_t>(r.bytes.size()));
            r.Raw("8 bytes.");
            r.bytes.push_back(static_cast<char>(e.type));
            if (e.type == 1) r.Raw(e.number);
        }
        return r;
    }
};

struct Item {
    int32_t time, picture;
    bool operator==(const Item& o) const { return time == o.time && picture == o.picture; }
};
std::ostream& operator<<(std::ostream& os, const Item& i) { return os << "{" << i.time << ", " << i.picture << "}"; }

// Runs the reader on `text` and the file bytes; null list -> empty result and count checked 0.
std::vector<Item> Read(const std::string& text, const std::vector<char>* file) {
    FILE* f = nullptr;
    if (file) {
        f = tmpfile();
        // Without a temporary file the result is an item that no test expects, so the test fails
        // instead of passing on an empty list.
        if (!f) return {{-1, -1}};
        if (!file->empty()) fwrite(file->data(), 1, file->size(), f);
        fseek(f, 0, SEEK_END);  // the reader goes back to the start itself
    }
    std::string t = text;
    // A value other than 0 shows whether the parser itself clears the count when it returns no
    // list.
    short count = 77;
    PictureInfo* list = ParseForPictureInfo(&t[0], &count, f);
    if (f) fclose(f);
    std::vector<Item> out;
    if (!list) {
        EXPECT_EQ(count, 0) << text;
        return out;
    }
    for (int i = 0; i < count; ++i) out.push_back({list[i].nTimeMs, list[i].nPicture});
    free(list);
    return out;
}

const char kText[] = "[00:01.00]07 [00:02.50]03 [01:00.00]99";

// Number 3 occurs twice and entries of other types, which carry no number, lie between, so a
// lookup must step over entries of both lengths.
const std::vector<Resource::Entry> kEntries = {{2, nullptr}, {1, "0000003"}, {5, nullptr}, {1, "0000007"}, {1, "0000003"}};

}  // namespace

// 07 resolves to the fourth entry, 03 to the first of its two entries, and 99, which the file
// lacks, keeps its time but gets offset 0.
TEST(PictureInfo, ResolvesPictureNumbersToEntryOffsets) {
    for (bool resEntry : {true, false}) {
        const Resource r = Resource::Build(kEntries, resEntry);
        EXPECT_EQ(Read(kText, &r.bytes),
                  (std::vector<Item>{{1000, r.entryAt[3]}, {2500, r.entryAt[1]}, {60000, 0}}))
            << resEntry;
    }
}

// The part after the dot counts hundredths: [1:2.3] is 60000 + 2000 + 30 = 62030 ms. A bracket
// without a time is skipped, while an unfinished tag or a number such as 5x ends the list and
// keeps the items before it. A time too large for 32 bits is held at 2147483647.
TEST(PictureInfo, TextItems) {
    const Resource r = Resource::Build({{1, "0000005"}});
    const int32_t five = r.entryAt[0];
    struct {
        const char* text;
        std::vector<Item> items;
    } cases[] = {
        {"[1:2.3]05", {{62030, five}}},
        {"[x] [00:01.00]05 [00:02.00", {{1000, five}}},
        {"[00:01.00]05 [00:02.00]5x [00:03.00]05", {{1000, five}}},
        {"[00:01.00]7x", {}},
        {"[00:01.00]05", {{1000, five}}},
        {"[00:01.00", {}},
        {"no brackets", {}},
        {"[99999999999:0.0]05", {{2147483647, five}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.text, &r.bytes), c.items) << c.text;
    EXPECT_TRUE(Read(kText, nullptr).empty());
    short count = 5;
    EXPECT_EQ(ParseForPictureInfo(nullptr, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(PictureInfo, MalformedFilesGiveNoList) {
    const Resource good = Resource::Build(kEntries);
    std::vector<std::pair<const char*, std::vector<char>>> cases;
    // Overwrites bytes in a copy of the good file without changing its length, so each case
    // differs from a working file in one place only.
    auto with = [&](const char* what, size_t at, const std::string& bytes) {
        std::vector<char> b = good.bytes;
        memcpy(&b[at], bytes.data(), bytes.size());
        cases.push_back({what, b});
    };
    with("no index tag", 0, "INY");
    with("index size 0", 3, std::string(4, '\0'));
    // Offset 3 lies inside the index size, where no "RES" tag stands. These byte strings need an
    // explicit length because they contain zeros.
    with("RES entry at a foreign header", 17, std::string("\x03\0\0\0", 4));
    with("RES entry offset negative", 17, std::string("\xF0\xFF\xFF\xFF", 4));
    with("block tag", good.entryAt[0] - 16, std::string("RES\x18", 4));
    with("negative entry count", good.entryAt[0] - 12, std::string("\xFF\xFF", 2));
    // The count becomes 64 while the file holds 5 entries.
    with("more entries than the file holds", good.entryAt[0] - 12, std::string("\x40\x00", 2));
    // Tries each shorter length, the empty file included. The last entry ends at the end of the
    // file, so even one missing byte must reject the whole list, although the numbers found
    // earlier would already be known.
    for (size_t cut = 0; cut < good.bytes.size(); ++cut)
        cases.push_back({"truncated", std::vector<char>(good.bytes.begin(), good.bytes.begin() + cut)});
    for (const auto& c : cases) EXPECT_TRUE(Read(kText, &c.second).empty()) << c.first << " " << c.second.size();
}
