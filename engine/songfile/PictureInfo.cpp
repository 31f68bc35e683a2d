// Picture lists: "[m:s.c]NN" items of an 8-bit text, resolved through a resource file.
//
// Resource file: "INX", int32 index bytes, index entries of 7 bytes (3-byte tag, int32 file
// offset). The entry "RES" points at a header "RES" + int32; without it the header follows the
// index. After the header: "RES" 0x19, int16 entry count, 10 bytes; then per entry 8 bytes, a
// type byte and, for type 1, a 7-character decimal picture number.
// The file is outside input: every read and seek is checked, and anything short or malformed
// gives no list at all.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "SongTextParser.h"

namespace {

bool ReadBytes(FILE* f, void* out, size_t n) { return fread(out, 1, n, f) == n; }

bool ReadInt32(FILE* f, int32_t* v) {
    unsigned char b[4];
    if (!ReadBytes(f, b, 4)) return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

bool ReadInt16(FILE* f, int16_t* v) {
    unsigned char b[2];
    if (!ReadBytes(f, b, 2)) return false;
    *v = static_cast<int16_t>(b[0] | (b[1] << 8));
    return true;
}

bool Skip(FILE* f, long n) { return fseek(f, n, SEEK_CUR) == 0; }

// One "%d"-style field: optional blanks and sign, then at least one digit. Values are clamped
// so that no input overflows.
bool ReadNumber(const char*& p, long long* v) {
    char* end = nullptr;
    errno = 0;
    long long x = strtoll(p, &end, 10);
    if (end == p) return false;
    if (x > INT_MAX) x = INT_MAX;
    if (x < INT_MIN) x = INT_MIN;
    *v = x;
    p = end;
    return true;
}

// The item at the '[' `open` whose first ']' after it is `close`: "[m:s.c]NN". Returns false
// when the text breaks the pattern.
bool ReadItem(const char* open, const char* close, PictureInfo* item) {
    const char* p = open + 1;
    long long m, s, c;
    if (!ReadNumber(p, &m) || *p++ != ':' || !ReadNumber(p, &s) || *p++ != '.' || !ReadNumber(p, &c)) return false;
    if (!close) return false;
    if (close[1] < '0' || close[1] > '9' || close[2] < '0' || close[2] > '9') return false;
    long long ms = m * 60000 + s * 1000 + c * 10;
    if (ms > INT_MAX) ms = INT_MAX;
    if (ms < INT_MIN) ms = INT_MIN;
    item->nTimeMs = static_cast<int32_t>(ms);
    item->nPicture = (close[1] - '0') * 10 + (close[2] - '0');
    return true;
}

// Picture number -> file offset of its first type-1 entry; false for a short or malformed file.
bool ReadPictureTable(FILE* f, std::map<int32_t, int32_t>* offsets) {
    if (fseek(f, 0, SEEK_SET) != 0) return false;
    char tag[4] = {0, 0, 0, 0};
    int32_t indexBytes;
    if (!ReadBytes(f, tag, 3) || memcmp(tag, "INX", 3) != 0 || !ReadInt32(f, &indexBytes) || indexBytes <= 0)
        return false;
    long block = 7L + indexBytes;  // without a "RES" entry the block follows the index
    for (int32_t left = indexBytes; left >= 7; left -= 7) {
        int32_t offset;
        if (!ReadBytes(f, tag, 3) || !ReadInt32(f, &offset)) return false;
        if (memcmp(tag, "RES", 3) != 0) continue;
        int32_t size;
        if (offset < 0 || fseek(f, offset, SEEK_SET) != 0 || !ReadBytes(f, tag, 3) || memcmp(tag, "RES", 3) != 0 ||
            !ReadInt32(f, &size))
            return false;
        block = static_cast<long>(offset) + 7;
        break;
    }
    unsigned char head[4];
    int16_t entries;
    if (fseek(f, block, SEEK_SET) != 0 || !ReadBytes(f, head, 4) || memcmp(head, "RES\x19", 4) != 0 ||
        !ReadInt16(f, &entries) || entries < 0 || !Skip(f, 10))
        return false;
    for (int e = 0; e < entries; ++e) {
        const long at = ftell(f);
        unsigned char type;
        if (at < 0 || at > INT32_MAX || !Skip(f, 8) || !ReadBytes(f, &type, 1)) return false;
        if (type != 1) continue;
        char digits[8] = {0};
        if (!ReadBytes(f, digits, 7)) return false;
        const int32_t number = static_cast<int32_t>(strtol(digits, nullptr, 10));
        offsets->emplace(number, static_cast<int32_t>(at));  // the first entry of a number wins
    }
    return true;
}

}  // namespace

PictureInfo* ParseForPictureInfo(char* text, short* count, FILE* file) {
    if (count) *count = 0;
    if (!text || !count) return nullptr;
    size_t brackets = 0;
    for (const char* p = text; *p; ++p)
        if (*p == '[' || *p == ']') ++brackets;
    if (brackets < 2) return nullptr;
    const size_t capacity = brackets / 2 < static_cast<size_t>(SHRT_MAX) ? brackets / 2 : SHRT_MAX;
    PictureInfo* items = static_cast<PictureInfo*>(calloc(capacity, sizeof(PictureInfo)));
    if (!items) return nullptr;

    size_t n = 0;
    const char* close = nullptr;  // first ']' after the last item's '[' (reused while ahead)
    bool searched = false;
    for (const char* open = strchr(text, '['); open && n < capacity; open = strchr(open + 1, '[')) {
        if (open[1] < '0' || open[1] > '9') continue;
        if (!searched || (close && close < open)) {
            close = strchr(open + 1, ']');
            searched = true;
        }
        if (!ReadItem(open, close, &items[n])) break;
        ++n;
    }
    std::map<int32_t, int32_t> offsets;
    if (n == 0 || !file || !ReadPictureTable(file, &offsets)) {
        free(items);
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
        auto it = offsets.find(items[i].nPicture);
        items[i].nPicture = it != offsets.end() ? it->second : 0;
    }
    *count = static_cast<short>(n);
    return items;
}
