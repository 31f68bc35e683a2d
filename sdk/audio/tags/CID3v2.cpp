/*
 * Reads the ID3 tag at the start of a file into heap buffers and builds a small tag block in
 * memory. Open drives the reading: the tag header gives the version and the end position, then
 * frame after frame is loaded and passed to HandleFrame, which picks the text, lyric or picture
 * parser by frame id. The parsers copy what they need into buffers owned by the CID3v2 object, and
 * the getters lend those pointers out. BuildHeaderL goes the other way, turning the stored title
 * and artist into bytes with the same two header classes.
 */
#include "CID3v2.h"

#include <stdio.h>
#include <string.h>

#include <new>

namespace zqktv {

namespace {

const int kHeaderBytes = 10;

// Joins four 7-bit groups, most significant first, ignoring bit 7 of every byte, so the result
// stays below 2^28. Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
uint32_t Synchsafe(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0] & 0x7f) << 21) | (static_cast<uint32_t>(p[1] & 0x7f) << 14) |
           (static_cast<uint32_t>(p[2] & 0x7f) << 7) | static_cast<uint32_t>(p[3] & 0x7f);
}

// Inverse of Synchsafe for values below 2^28; higher bits are dropped. 257 becomes 00 00 02 01.
void PutSynchsafe(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>((v >> 21) & 0x7f);
    p[1] = static_cast<unsigned char>((v >> 14) & 0x7f);
    p[2] = static_cast<unsigned char>((v >> 7) & 0x7f);
    p[3] = static_cast<unsigned char>(v & 0x7f);
}

void PutBig32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Offset just past the zero terminator of a text in `encoding` that starts at `from`, or -1
// when the frame ends first. UTF-16 texts (encodings 1 and 2) end in two zero bytes on a code
// unit boundary.
int PastTerminator(const unsigned char* content, int size, int from, unsigned char encoding) {
    // Stepping by two from `from` keeps the search on code units: in 41 00 00 01 the two middle
    // zeros belong to different units and do not count as a terminator.
    if (encoding == 1 || encoding == 2) {
        for (int i = from; i + 1 < size; i += 2) {
            if (content[i] == 0 && content[i + 1] == 0) return i + 2;
        }
        return -1;
    }
    for (int i = from; i < size; ++i) {
        if (content[i] == 0) return i + 1;
    }
    return -1;
}

}  // namespace

// ---- CID3v2Header ----

CID3v2Header::CID3v2Header() : m_id{}, m_version(0), m_nHeadSize(0) {}

void CID3v2Header::SetBuf(const unsigned char* buf) {
    memcpy(m_id, buf, 3);
    if (!GetIsID3v2()) return;
    m_version = buf[3];
    // For other versions the head size is left alone, so it stays 0 in a new object. The largest
    // synchsafe value plus 10 still fits an int.
    if (m_version == 3 || m_version == 4) m_nHeadSize = static_cast<int>(Synchsafe(buf + 6)) + kHeaderBytes;
}

bool CID3v2Header::GetIsID3v2() const { return memcmp(m_id, "ID3", 3) == 0; }

unsigned char* CID3v2Header::Build() const {
    unsigned char* out = new (std::nothrow) unsigned char[kHeaderBytes];
    if (!out) return nullptr;
    memcpy(out, "ID3", 3);
    out[3] = m_version == 4 ? 4 : 3;
    out[4] = 0;
    out[5] = 0;
    // The size field does not count the header itself: a head size of 56 is written as 46.
    // Anything up to 10 is written as 0, since a negative difference would turn into a huge
    // unsigned value.
    const int size = m_nHeadSize > kHeaderBytes ? m_nHeadSize - kHeaderBytes : 0;
    PutSynchsafe(out + 6, static_cast<uint32_t>(size));
    return out;
}

// ---- CID3v2FrameHeader ----

CID3v2FrameHeader::CID3v2FrameHeader() : m_id{}, m_nContentSize(0) {}

void CID3v2FrameHeader::SetBuf(const unsigned char* buf, bool synchsafeSize) {
    memcpy(m_id, buf, 4);
    if (synchsafeSize) {
        m_nContentSize = static_cast<long>(Synchsafe(buf + 4));
    } else {
        // Masking the top bit keeps the size non-negative even where long has 32 bits. Bytes 00 00
        // 01 02 mean 258 here but 130 as synchsafe, so the flag has to match the tag version.
        m_nContentSize = static_cast<long>((static_cast<uint32_t>(buf[4] & 0x7f) << 24) |
                                           (static_cast<uint32_t>(buf[5]) << 16) |
                                           (static_cast<uint32_t>(buf[6]) << 8) | buf[7]);
    }
}

void CID3v2FrameHeader::SetId(const char* id) {
    // m_id has no room for a terminator, hence exactly four bytes. Any other text leaves the
    // earlier id in place.
    if (id && strlen(id) == 4) memcpy(m_id, id, 4);
}

unsigned char* CID3v2FrameHeader::Build(bool synchsafeSize) const {
    if (m_id[0] == 0) return nullptr;
    unsigned char* out = new (std::nothrow) unsigned char[kHeaderBytes];
    if (!out) return nullptr;
    memcpy(out, m_id, 4);
    const uint32_t size = static_cast<uint32_t>(m_nContentSize);
    if (synchsafeSize) {
        PutSynchsafe(out + 4, size);
    } else {
        PutBig32(out + 4, size);
    }
    out[8] = 0;
    out[9] = 0;
    return out;
}

// ---- CID3v2 ----

CID3v2::CID3v2()
    : m_pHeader(nullptr), m_title{}, m_artist{}, m_album{}, m_genre{}, m_lyric{}, m_pPicture(nullptr),
      m_picKind(kId3PicNone), m_nPicLength(0) {}

CID3v2::~CID3v2() { ClearAll(); }

void CID3v2::Free(Text& t) {
    delete[] t.data;
    // Resetting the whole struct also returns the kind to kId3TextNone, and the null pointer makes
    // a second Free harmless.
    t = Text{};
}

// Brings the object back to its freshly constructed state, and can be called repeatedly. Pointers
// obtained from the getters before this call are dangling afterwards.
void CID3v2::ClearAll() {
    delete m_pHeader;
    m_pHeader = nullptr;
    Free(m_title);
    Free(m_artist);
    Free(m_album);
    Free(m_genre);
    Free(m_lyric);
    delete[] m_pPicture;
    m_pPicture = nullptr;
    m_picKind = kId3PicNone;
    m_nPicLength = 0;
}

int CID3v2::Open(const char* path) {
    // Done before the file is tried, so a failed open cannot leave the previous file's texts
    // behind.
    ClearAll();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 1;
    unsigned char head[kHeaderBytes] = {};
    const size_t got = fread(head, 1, kHeaderBytes, f);
    m_pHeader = new (std::nothrow) CID3v2Header();
    if (!m_pHeader) {
        fclose(f);
        return 0;
    }
    m_pHeader->SetBuf(head);
    // head is zero-filled, so a file shorter than three bytes is still compared against defined
    // data, and it gets the same result as a file without the id.
    if (got < 3 || !m_pHeader->GetIsID3v2()) {
        fclose(f);
        return 2;
    }
    const unsigned char version = m_pHeader->GetVersion();
    if (got < static_cast<size_t>(kHeaderBytes) || (version != 3 && version != 4) ||
        m_pHeader->GetHeadSize() <= kHeaderBytes) {
        fclose(f);
        return 0;
    }
    // Version 4 frame sizes are synchsafe like the tag size; version 3 ones are plain.
    const bool synchsafe = version == 4;
    // Counted from the start of the file with the tag header included, as GetHeadSize is, so the
    // two compare directly.
    long position = kHeaderBytes;
    CID3v2FrameHeader frame;
    while (position < m_pHeader->GetHeadSize()) {
        unsigned char fh[kHeaderBytes];
        if (fread(fh, 1, kHeaderBytes, f) != static_cast<size_t>(kHeaderBytes)) break;
        if (memchr(fh, 0, 4) != nullptr) break;  // padding reached
        frame.SetBuf(fh, synchsafe);
        const long size = frame.GetContentSize();
        // The size comes from the file, so it is bounded before it decides an allocation. A bad
        // size ends the walk because the start of the next frame is then unknown; frames already
        // handled are kept.
        if (size <= 0 || size > kMaxFrameSize) break;
        unsigned char* content = new (std::nothrow) unsigned char[size];
        if (!content) break;
        if (fread(content, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
            delete[] content;
            break;
        }
        position += kHeaderBytes + size;
        // GetId returns four characters without a terminator, while HandleFrame compares with
        // strcmp; the zeroed fifth byte supplies the end.
        char id[5] = {};
        memcpy(id, frame.GetId(), 4);
        HandleFrame(id, content, static_cast<int>(size));
        delete[] content;
    }
    fclose(f);
    return 0;
}

// content is only borrowed: Open deletes it right after this call, so the parsers have to copy
// what they keep. Frames with other ids are ignored.
void CID3v2::HandleFrame(const char* id, const unsigned char* content, int size) {
    const char* frame = reinterpret_cast<const char*>(content);
    Text* text = nullptr;
    if (strcmp(id, "TIT2") == 0) text = &m_title;
    else if (strcmp(id, "TPE1") == 0) text = &m_artist;
    else if (strcmp(id, "TALB") == 0) text = &m_album;
    else if (strcmp(id, "TCON") == 0) text = &m_genre;
    if (text) {
        // A repeated frame replaces the earlier value.
        delete[] text->data;
        // ParseStrFrame overwrites the pointer without freeing it, so the old buffer must be
        // released before the call.
        text->data = nullptr;
        ParseStrFrame(frame, size, text->data, text->length, text->kind);
        if (!text->data) text->length = 0;
    } else if (strcmp(id, "USLT") == 0) {
        ParseLyric(content, size);
    } else if (strcmp(id, "APIC") == 0) {
        ParsePicture(content, size);
    }
}

void CID3v2::ParseStrFrame(const char* frame, int size, char*& out, int& length, unsigned char& kind) {
    out = nullptr;
    length = 0;
    if (!frame || size < 1) return;
    // One byte more than the text needs: the encoding byte is not copied, so the last byte stays
    // zero and ends the text.
    out = new (std::nothrow) char[size]();
    if (!out) return;
    memcpy(out, frame + 1, static_cast<size_t>(size - 1));
    int n = size - 1;
    while (n > 0 && out[n - 1] == 0) --n;  // trailing terminators are dropped
    const unsigned char encoding = static_cast<unsigned char>(frame[0]);
    if (encoding == 0) kind = kId3TextLatin1;
    else if (encoding == 1) kind = kId3TextUtf16;
    else if (encoding == 3) kind = kId3TextUtf8;
    // UTF-16 keeps whole code units (the last one may end in a zero byte).
    if (encoding == 1 && (n & 1)) ++n;
    // With encoding 1, the bytes FF FE 41 00 are first trimmed to 3, because the upper half of the
    // last unit is zero, then rounded back up to 4. Before rounding n is at most size - 1, so the
    // length never exceeds the buffer.
    length = n;
}

void CID3v2::ParseLyric(const unsigned char* content, int size) {
    // Encoding, 3-byte language, content descriptor (terminated), text.
    if (size < 5) return;
    const unsigned char encoding = content[0];
    unsigned char kind;
    if (encoding == 0) kind = kId3TextLatin1;
    else if (encoding == 1) kind = kId3TextUtf16;
    else if (encoding == 3) kind = kId3TextUtf8;
    else return;
    // Offset 4 is just past the encoding and language. For encoding 0, "eng", an empty descriptor
    // and "hi", size is 7, start is 5 and the text length is 2.
    const int start = PastTerminator(content, size, 4, encoding);
    if (start < 0) return;
    // start is at least 5, so the zeroed buffer keeps that many zero bytes after the text, enough
    // to terminate either a byte or a UTF-16 string.
    char* text = new (std::nothrow) char[size]();
    if (!text) return;
    memcpy(text, content + start, static_cast<size_t>(size - start));
    // The earlier lyric is released only once the new one is complete, so a malformed later frame
    // or a failed allocation leaves it intact.
    delete[] m_lyric.data;
    m_lyric.data = text;
    m_lyric.kind = kind;
    m_lyric.length = size - start;
}

void CID3v2::ParsePicture(const unsigned char* content, int size) {
    // Encoding, MIME type (terminated), picture type, description (terminated), data.
    if (size < 2) return;
    const unsigned char encoding = content[0];
    if (encoding > 3) return;
    // The MIME type is searched as single-byte text whatever the frame's encoding says; that
    // encoding applies to the description alone. Finding the terminator here is also what allows
    // strcmp on mime below.
    const int mimeEnd = PastTerminator(content, size, 1, 0);
    if (mimeEnd < 0 || mimeEnd >= size) return;
    const char* mime = reinterpret_cast<const char*>(content + 1);
    unsigned char kind;
    if (strcmp(mime, "image/jpg") == 0 || strcmp(mime, "image/jpeg") == 0) kind = kId3PicJpeg;
    else if (strcmp(mime, "image/png") == 0) kind = kId3PicPng;
    else return;  // other pictures are not handed out
    // mimeEnd is the index of the picture type byte, so the description starts one later. For
    // "image/png" mimeEnd is 11, and an empty single-byte description at 12 puts the data at 13.
    const int dataStart = PastTerminator(content, size, mimeEnd + 1, encoding);
    if (dataStart < 0) return;
    const int length = size - dataStart;
    unsigned char* data = new (std::nothrow) unsigned char[length > 0 ? length : 1];
    if (!data) return;
    memcpy(data, content + dataStart, static_cast<size_t>(length));
    delete[] m_pPicture;
    m_pPicture = data;
    m_picKind = kind;
    m_nPicLength = length;
}

// Lends the internal buffer without copying. A text that was never set comes out as null,
// kId3TextNone and 0.
void CID3v2::Hand(const Text& t, char*& text, unsigned char& kind, int& length) {
    text = t.data;
    kind = t.kind;
    length = t.length;
}

void CID3v2::GetTitle(char*& text, unsigned char& kind, int& length) const { Hand(m_title, text, kind, length); }
void CID3v2::GetArtist(char*& text, unsigned char& kind, int& length) const { Hand(m_artist, text, kind, length); }
void CID3v2::GetAlbum(char*& text, unsigned char& kind, int& length) const { Hand(m_album, text, kind, length); }
void CID3v2::GetType(char*& text, unsigned char& kind, int& length) const { Hand(m_genre, text, kind, length); }
void CID3v2::GetLyric(char*& text, unsigned char& kind, int& length) const { Hand(m_lyric, text, kind, length); }

void CID3v2::GetPicDate(unsigned char*& data, unsigned char& kind, int& length) const {
    data = m_pPicture;
    kind = m_picKind;
    length = m_nPicLength;
}

void CID3v2::SetText(Text& t, const char* text) {
    Free(t);
    if (!text || !*text) return;
    const size_t n = strlen(text);
    // The old text is already gone here, so a failed allocation leaves the field empty, not
    // unchanged.
    t.data = new (std::nothrow) char[n + 1];
    if (!t.data) return;
    memcpy(t.data, text, n + 1);
    t.length = static_cast<int>(n);
    t.kind = kId3TextUtf8;
}

void CID3v2::SetTitle(const char* text) { SetText(m_title, text); }
void CID3v2::SetArtist(const char* text) { SetText(m_artist, text); }

int CID3v2::BuildHeaderL(unsigned char*& out) {
    out = nullptr;
    if (!m_title.data || !m_artist.data) return 0;
    const int T = m_title.length;
    const int A = m_artist.length;
    // 48 is the 10-byte tag header, two 10-byte frame headers, two encoding bytes and 16 bytes of
    // padding. A 5-byte title and a 3-byte artist give 56.
    const int total = T + A + 48;
    unsigned char* tag = new (std::nothrow) unsigned char[total]();
    if (!tag) return 0;
    // Version 4: its text frames may be UTF-8, as these are; sizes are synchsafe.
    CID3v2Header header;
    header.SetVersion(4);
    // Build subtracts the header again, so the whole length, padding included, is passed here.
    header.SetHeadSize(total);
    unsigned char* block = header.Build();
    CID3v2FrameHeader frame;
    frame.SetId("TIT2");
    // The extra byte is the encoding byte, which belongs to the frame content.
    frame.SetContentSize(T + 1);
    unsigned char* titleHead = frame.Build(true);
    frame.SetId("TPE1");
    frame.SetContentSize(A + 1);
    unsigned char* artistHead = frame.Build(true);
    // The blocks are checked together so that one exit frees them all; delete[] accepts the null
    // ones.
    if (!block || !titleHead || !artistHead) {
        delete[] block;
        delete[] titleHead;
        delete[] artistHead;
        delete[] tag;
        return 0;
    }
    memcpy(tag, block, kHeaderBytes);
    memcpy(tag + 10, titleHead, kHeaderBytes);
    tag[20] = 3;
    memcpy(tag + 21, m_title.data, static_cast<size_t>(T));
    // The second frame starts right after the title text. With T = 5 its header is at 26, its
    // encoding byte at 36 and the artist at 37. The zeroed allocation already provides the padding
    // behind it.
    memcpy(tag + 21 + T, artistHead, kHeaderBytes);
    tag[31 + T] = 3;
    memcpy(tag + 32 + T, m_artist.data, static_cast<size_t>(A));
    delete[] block;
    delete[] titleHead;
    delete[] artistHead;
    out = tag;
    return total;
}

}  // namespace zqktv
