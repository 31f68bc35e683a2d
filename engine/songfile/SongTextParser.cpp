#include "SongTextParser.h"

#include <limits.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <vector>

#include "SongFileLog.h"

namespace {

// First `c` at or after `p`, or null at the end of the text.
wchar_t* Find(wchar_t* p, wchar_t c) {
    for (; *p; ++p)
        if (*p == c) return p;
    return nullptr;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Find() for one character over positions that mostly move forward: a search from inside the
// stretch already searched reuses its result, so a text with many items and one far bracket
// costs one pass instead of one pass per item.
class ForwardFind {
public:
    explicit ForwardFind(wchar_t c) : m_c(c) {}
    wchar_t* operator()(wchar_t* p) {
        if (!m_from || p < m_from || (m_at && p > m_at)) {
            m_from = p;
            m_at = Find(p, m_c);
        }
        return m_at;
    }

private:
    wchar_t m_c;
    wchar_t* m_from = nullptr;  // start of the last search
    wchar_t* m_at = nullptr;    // what it found; null: nothing from m_from on
};

// Reads the six digits of a tag whose bracket is at `open`. A tag that the end of the text
// cuts short is no tag: the fixed positions are only read once all eight characters exist.
bool ReadTagDigits(const wchar_t* open, unsigned long* mm, unsigned long* ss, unsigned long* cc) {
    if (!IsDigit(open[1])) return false;
    for (int i = 2; i <= 8; ++i)
        if (open[i] == 0) return false;
    // Separators are not checked, so a misplaced character yields its code as a digit value.
    auto value = [](wchar_t c) { return static_cast<unsigned long>(static_cast<uint32_t>(c)) - L'0'; };
    *mm = value(open[1]) * 10 + value(open[2]);
    *ss = value(open[4]) * 10 + value(open[5]);
    *cc = value(open[7]) * 10 + value(open[8]);
    return true;
}

// First '<bracket> digit' at or after `p`.
wchar_t* FindTagOpen(wchar_t* p, wchar_t bracket) {
    for (wchar_t* q = Find(p, bracket); q; q = Find(q + 1, bracket))
        if (IsDigit(q[1])) return q;
    return nullptr;
}

// A tag's time in ms in the 24-bit field of a record, bit 0 cleared.
uint32_t TagTime(unsigned long mm, unsigned long ss, unsigned long cc) {
    const unsigned long ms = mm * 60000ul + ss * 1000ul + cc * 10ul;
    return static_cast<uint32_t>(ms) & 0x00FFFFFEu;
}

// A line time: 0 is written as 1, so a line start never reads as a line end.
uint32_t LineTime(uint32_t t) { return t == 0 ? 1 : t; }

uint32_t PartOf(wchar_t c) {
    switch (c) {
        case L'C': return 3;
        case L'W': return 2;
        case L'M': return 1;
        default: return 0;
    }
}

size_t CountOf(const wchar_t* text, size_t length, wchar_t a, wchar_t b) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == a || text[i] == b) ++n;
    return n;
}

// Semitones of the note letters A..G.
const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

void WidenUcs2le(const char* bytes, int length, wchar_t* out) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    for (int i = 0; i < length / 2; ++i) out[i] = static_cast<wchar_t>(b[2 * i] | (b[2 * i + 1] << 8));
}

// The packed lyric stream under construction.
class LyricWriter {
public:
    explicit LyricWriter(size_t capacity) { m_bytes.reserve(capacity); }

    void Header(uint32_t time, uint32_t n) { Word((time & 0x00FFFFFFu) | (n << 24)); }
    void Word(uint32_t w) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    void LineStart(uint32_t time, wchar_t singer) {
        Header(time, kLyricLineStartBytes);
        Word(static_cast<uint32_t>(singer));
        Word(':');
        Word(0);
    }
    // A word or a whole line; longer texts are cut to what the one-byte length holds.
    void Text(uint32_t time, const wchar_t* text, size_t chars) {
        if (chars > static_cast<size_t>(kLyricMaxChars)) chars = kLyricMaxChars;
        Header(time, static_cast<uint32_t>(4 * chars + 4));
        for (size_t i = 0; i < chars; ++i) Word(static_cast<uint32_t>(text[i]));
        Word(0);
    }
    // Pause, line filler and line end: one byte and four zeros.
    void Mark(uint32_t time, uint8_t c) {
        Header(time, kLyricMarkBytes);
        m_bytes.push_back(c);
        Word(0);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The word records of the rest of one line (it holds a '<' or a '>').
void WordRecords(wchar_t* rest, LyricWriter& out) {
    ForwardFind findOpen(L'('), findClose(L')');
    wchar_t* pos = rest;
    for (;;) {
        unsigned long mm, ss, cc;
        wchar_t* gt = wGetTimeStamp(pos, &mm, &ss, &cc);
        if (!gt) return;
        const uint32_t time = TagTime(mm, ss, cc);
        wchar_t* open = findOpen(gt + 1);
        if (!open) return;
        if (open == gt + 1 && open[1] == L'R') {
            out.Mark(time, ' ');
            pos = open;
            continue;
        }
        // A word runs up to the next tag, so the line's last word needs one after it.
        wchar_t* next = Find(gt + 1, L'<');
        if (!next) return;
        wchar_t* start = gt + 1;
        if (open < next) {
            wchar_t* close = findClose(open + 1);
            if (!close) return;
            start = close + 1;
        }
        while (start < next && (*start == L' ' || *start == L'\t')) ++start;
        if (start < next) out.Text(time, start, static_cast<size_t>(next - start));
        pos = next;
    }
}

}  // namespace

wchar_t* wGetTimeStamp(wchar_t* from, unsigned long* mm, unsigned long* ss, unsigned long* cc) {
    if (!from || !mm || !ss || !cc) return nullptr;
    *mm = *ss = *cc = 0;
    wchar_t* open = FindTagOpen(from, L'<');
    if (!open || !ReadTagDigits(open, mm, ss, cc)) {
        *mm = *ss = *cc = 0;
        return nullptr;
    }
    return Find(open + 1, L'>');
}

wchar_t* wGetLyricLineInfo(wchar_t* line, unsigned long* mm, unsigned long* ss, unsigned long* cc,
                           wchar_t* singer) {
    if (!line || !mm || !ss || !cc || !singer) return nullptr;
    *mm = *ss = *cc = 0;
    *singer = L'M';
    wchar_t* open = FindTagOpen(line, L'[');
    if (!open || !ReadTagDigits(open, mm, ss, cc)) {
        *mm = *ss = *cc = 0;
        return nullptr;
    }
    wchar_t* close = Find(open + 1, L']');
    if (!close) return nullptr;
    if (close[1] != L'{') return close;
    *singer = close[2];
    return close[2] ? Find(close + 2, L'}') : nullptr;
}

void wGetGender(wchar_t* text, unsigned long* part) {
    if (!text || !part) return;
    wchar_t* brace = Find(text, L'{');
    if (brace) *part = PartOf(brace[1]);
}

int IsUTF8Text(const char* bytes, int length) {
    if (!bytes || length <= 0) return 0;
    int expect = 0;
    bool high = false;
    for (int i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) high = true;
        if (expect > 0) {
            if ((b & 0xC0) != 0x80) return 0;
            --expect;
            continue;
        }
        if (b < 0x80) continue;
        if (b >= 0xFC && b <= 0xFD) expect = 5;
        else if (b >= 0xF8) expect = 4;  // F8..FB, FE, FF
        else if (b >= 0xF0) expect = 3;
        else if (b >= 0xE0) expect = 2;
        else if (b >= 0xC0) expect = 1;
        else return 0;  // a continuation byte without a lead
    }
    return expect == 0 && high ? 1 : 0;
}

char* StringCode(const char* from, const char* to, const char* bytes, int length) {
    if (!from || !to || !bytes || length <= 0) return nullptr;
    const size_t size = 4 * static_cast<size_t>(length) + 4;
    char* out = new (std::nothrow) char[size]();
    if (!out) return nullptr;
    if (strcmp(from, "ucs2le") == 0 && strcmp(to, "ucs4le") == 0 && length >= 2) {
        for (int i = 0; i < length / 2; ++i) {
            out[4 * i] = bytes[2 * i];
            out[4 * i + 1] = bytes[2 * i + 1];
        }
    }
    return out;
}

NoteInfo* wParseForNoteInfo(wchar_t* text, int* count) {
    if (!count) return nullptr;
    *count = 0;
    if (!text) return nullptr;
    const size_t length = wcslen(text);
    const size_t brackets = CountOf(text, length, L'(', L')');
    if (brackets < 2) return nullptr;
    // Every item takes one '(' and one ')', so the items and the end record fit.
    const size_t capacity = brackets / 2 + 1;
    if (capacity > static_cast<size_t>(INT_MAX)) return nullptr;
    NoteInfo* notes = new NoteInfo[capacity]();

    unsigned long part = 0;
    wGetGender(text, &part);
    ForwardFind findMark(L'{');
    // Record i is written for each tag; the record after the last whole item ends the list.
    size_t i = 0;
    unsigned long mm, ss, cc;
    wchar_t* gt = wGetTimeStamp(text, &mm, &ss, &cc);
    while (gt && i + 1 < capacity) {
        NoteInfo& n = notes[i];
        n.dwStartPitch = TagTime(mm, ss, cc);
        n.dwFlags = static_cast<uint32_t>(part) << kNotePartShift;
        wchar_t* open = Find(gt + 1, L'(');
        wchar_t* close = open ? Find(open + 1, L')') : nullptr;
        if (!close) break;  // record i becomes the end record
        const wchar_t c = open[1];
        int semitone = 0;
        bool rest = false;
        if (c >= L'A' && c <= L'G') {
            semitone = kSemitone[c - L'A'];
            if (open[2] == L'#' && c != L'E' && c != L'B') ++semitone;
        } else if (c == L'H') {
            n.dwFlags |= kNoteNotScored | kNoteFlagH;
        } else if (c == L'f') {
            n.dwFlags |= kNoteFlagH;
        } else {
            rest = true;
            // A rest far from its tag may carry a later tag of its own just before it.
            if (open - gt > 10) {
                unsigned long m2, s2, c2;
                if (wGetTimeStamp(open - 10, &m2, &s2, &c2) && TagTime(m2, s2, c2) > NoteStart(n))
                    NoteSetStart(n, TagTime(m2, s2, c2));
            }
            if (part != 0) {
                wchar_t* brace = findMark(gt + 1);
                if (brace) part = PartOf(brace[1]);
            }
        }
        if (rest) {
            NoteSetPitch(n, kPitchRest);
        } else if (IsDigit(close[-1])) {
            const int octave = close[-1] - L'0';
            NoteSetPitch(n, (4 * semitone + 48 * octave + 64) & 0xFF);
        } else {
            NoteSetPitch(n, semitone);
        }
        gt = wGetTimeStamp(close + 1, &mm, &ss, &cc);
        ++i;
    }
    const size_t end = i;
    NoteInfo& e = notes[end];
    e.dwStartPitch = (kNoteRestByte << kNotePitchShift) | (end > 0 ? NoteStart(notes[end - 1]) : 0);
    e.dwFlags = (e.dwFlags & ~kNotePartMask) | (static_cast<uint32_t>(part) << kNotePartShift);
    *count = static_cast<int>(end + 1);
    return notes;
}

GameObjectInfo* wParseForGameObjectInfo(wchar_t* text, int* count) {
    if (!count) return nullptr;
    *count = 0;
    if (!text) return nullptr;
    const size_t length = wcslen(text);
    const size_t capacity = CountOf(text, length, L'(', L')') / 2;
    if (capacity < 1 || capacity > static_cast<size_t>(INT_MAX)) return nullptr;
    GameObjectInfo* games = new GameObjectInfo[capacity]();
    size_t j = 0;
    unsigned long mm, ss, cc;
    wchar_t* gt = wGetTimeStamp(text, &mm, &ss, &cc);
    while (gt && j < capacity) {
        wchar_t* open = Find(gt + 1, L'(');
        wchar_t* close = open ? Find(open + 1, L')') : nullptr;
        if (!close) break;
        // '(C4)(U)': the event rides on a note item.
        if (close[1] == L'(') {
            open = close + 1;
            close = Find(open + 1, L')');
            if (!close) break;
        }
        uint32_t type = 0xFF;
        switch (open[1]) {
            case L'U': type = kGameObjectU; break;
            case L'P': type = kGameObjectP; break;
            case L'V': type = kGameObjectV; break;
            case L'T': type = kGameObjectT; break;
            case L'O': type = kGameObjectO; break;
            default: break;
        }
        games[j] = TagTime(mm, ss, cc) | (type << 24);
        if (type != 0xFF) ++j;  // an unknown group is overwritten by the next item
        gt = wGetTimeStamp(close + 1, &mm, &ss, &cc);
    }
    if (j == 0) {
        delete[] games;
        return nullptr;
    }
    *count = static_cast<int>(j);
    return games;
}

LyricInfo* wParseForLyricInfo(wchar_t* text, int* bytes) {
    if (!bytes) return nullptr;
    *bytes = 0;
    if (!text) return nullptr;
    try {
        const size_t length = wcslen(text);
        LyricWriter out(4 * length + 2004);

        std::vector<wchar_t*> lines;
        for (wchar_t* p = text; *p;) {
            if (*p == L'\r' || *p == L'\n') {
                *p++ = 0;
                continue;
            }
            lines.push_back(p);
            while (*p && *p != L'\r' && *p != L'\n') ++p;
        }
        // Time of the next line tag after each line (0 when none), for the line fillers.
        std::vector<uint32_t> nextLineTime(lines.size(), 0);
        uint32_t next = 0;
        for (size_t l = lines.size(); l-- > 0;) {
            nextLineTime[l] = next;
            unsigned long mm, ss, cc;
            wchar_t* open = FindTagOpen(lines[l], L'[');
            if (open && ReadTagDigits(open, &mm, &ss, &cc)) next = TagTime(mm, ss, cc);
        }

        for (size_t l = 0; l < lines.size(); ++l) {
            unsigned long mm, ss, cc;
            wchar_t singer;
            wchar_t* mark = wGetLyricLineInfo(lines[l], &mm, &ss, &cc, &singer);
            const uint32_t lineTime = LineTime(TagTime(mm, ss, cc));
            out.LineStart(lineTime, singer == L'M' ? L'M' : singer == L'W' ? L'W' : L'C');
            wchar_t* rest = mark ? mark + 1 : lines[l];
            if (Find(rest, L'<') || Find(rest, L'>')) {
                WordRecords(rest, out);
            } else {
                if (*rest == L']' || *rest == L'}') ++rest;
                while (*rest == L' ' || *rest == L'\t') ++rest;
                if (*rest) {
                    out.Text(lineTime, rest, wcslen(rest));
                    out.Mark(LineTime(nextLineTime[l]), ' ');
                }
            }
            out.Mark(0, '\n');
        }

        const std::vector<uint8_t>& stream = out.Bytes();
        if (stream.empty() || stream.size() > static_cast<size_t>(INT_MAX)) return nullptr;
        LyricInfo* result = new LyricInfo[stream.size()];
        memcpy(result, stream.data(), stream.size());
        *bytes = static_cast<int>(stream.size());
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int ParseLRC(char* bytes, int length, NoteInfo** notes, int* noteCount, LyricInfo** lyrics, int* lyricBytes,
             GameObjectInfo** games, int* gameCount, char* hint) {
    LogSongBytes("SvParseLRCByBuffer 1111 contents = L", bytes, length);
    if (!bytes || length <= 0 || !notes || !noteCount || !lyrics || !lyricBytes || !games || !gameCount) return 0;

    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    enum { kUtf8, kUcs2le, kBig5, kGb2312 } encoding;
    if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) encoding = kUtf8;
    else if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) encoding = kUcs2le;
    else if (IsUTF8Text(bytes, length)) encoding = kUtf8;
    else if (hint && strcasecmp(hint, "UTF8") == 0) encoding = kUtf8;
    else if (hint && strcasecmp(hint, "BIG5") == 0) encoding = kBig5;
    else encoding = kGb2312;

    // Only UTF-16LE text is decoded (its byte-order mark becomes the first character); any
    // other encoding leaves the text empty, so the song data is empty.
    const bool decoded = encoding == kUcs2le && length >= 2;
    const size_t chars = decoded ? static_cast<size_t>(length) / 2 + 1 : 1;
    wchar_t* text = new (std::nothrow) wchar_t[chars]();
    if (!text) return 0;
    if (decoded) WidenUcs2le(bytes, length, text);

    int nNotes = 0, nGames = 0, nLyricBytes = 0;
    NoteInfo* n = wParseForNoteInfo(text, &nNotes);
    GameObjectInfo* g = wParseForGameObjectInfo(text, &nGames);
    LyricInfo* l = wParseForLyricInfo(text, &nLyricBytes);  // last: it cuts the text into lines
    delete[] text;
    *notes = n;
    *noteCount = nNotes;
    *games = g;
    *gameCount = nGames;
    *lyrics = l;
    *lyricBytes = nLyricBytes;
    return 1;
}
