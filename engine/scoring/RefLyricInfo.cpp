// The reference list of a lyric take: word entries from the packed lyric stream, pause entries
// from the rest notes.
#include <string.h>

#include <algorithm>
#include <vector>

#include "SvNoteScore.h"

namespace {

uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

RefLyricInfo MakeEntry(uint32_t ms, uint32_t kind) { return (ms & 0x00FFFFFFu) | (kind << 24); }

// True when the record's text (32-bit characters, up to a 0 or the payload's end) is exactly
// one of the part marks "M:", "W:", "C:".
bool IsPartMark(const uint8_t* payload, uint32_t bytes) {
    const uint32_t chars = bytes / 4;
    uint32_t text[3] = {0, 0, 0};
    uint32_t len = 0;
    while (len < chars) {
        uint32_t c = ReadLE32(payload + 4 * len);
        if (c == 0) break;
        if (len == 2) return false;  // longer than any mark
        text[len++] = c;
    }
    if (len != 2 || text[1] != ':') return false;
    return text[0] == 'M' || text[0] == 'W' || text[0] == 'C';
}

}  // namespace

bool comparison(RefLyricInfo a, RefLyricInfo b) { return (a & 0x00FFFFFFu) < (b & 0x00FFFFFFu); }

void SvGetRefLyricInfo(NoteInfo* notes, int noteCount, LyricInfo* lyrics, int lyricBytes,
                       RefLyricInfo** list, int* count) {
    if (!list || !count) return;
    std::vector<RefLyricInfo> entries;
    if (notes) {
        for (int i = 0; i < noteCount; ++i) {
            if (!NoteIsRest(notes[i])) continue;
            if (!entries.empty() && i > 0 && NoteStart(notes[i]) == NoteStart(notes[i - 1])) continue;
            entries.push_back(MakeEntry(NoteStart(notes[i]), kLyricKindPause));
        }
    }
    if (lyrics && lyricBytes > 0) {
        const uint32_t total = static_cast<uint32_t>(lyricBytes);
        uint32_t pos = 0;
        while (total - pos >= 4) {
            const uint32_t header = ReadLE32(lyrics + pos);
            const uint32_t n = header >> 24;
            // A record whose payload would run past the stream ends the walk.
            if (n > total - pos - 4) break;
            if (n >= 8 && !IsPartMark(lyrics + pos + 4, n))
                entries.push_back(MakeEntry(header & 0x00FFFFFFu, kLyricKindWord));
            pos += 4 + n;
        }
    }
    if (entries.empty()) return;
    std::sort(entries.begin(), entries.end(), comparison);
    const size_t n = entries.size();
    RefLyricInfo* out = new RefLyricInfo[n + 1];
    memcpy(out, entries.data(), n * sizeof(RefLyricInfo));
    out[n] = out[n - 1];
    *list = out;
    *count = static_cast<int>(n + 1);
}
