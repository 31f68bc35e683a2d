// ID3v2 tags at the start of an MP3 file: the title, artist, album, genre, unsynchronised
// lyric and attached picture read from a tag of version 3 or 4, and a small tag holding a
// title and an artist built for writing.
// Not thread-safe: one object per file, used on one thread.
#pragma once

#include <stdint.h>

namespace zqktv {

// Text encoding kinds kept with each text.
const unsigned char kId3TextNone = 0;
const unsigned char kId3TextLatin1 = 1;   // frame encoding 0
const unsigned char kId3TextUtf16 = 2;    // frame encoding 1, with byte-order mark
const unsigned char kId3TextUtf8 = 3;     // frame encoding 3
// Picture kinds.
const unsigned char kId3PicNone = 0;
const unsigned char kId3PicJpeg = 1;
const unsigned char kId3PicPng = 2;

// The 10-byte tag header: "ID3", version, revision, flags, synchsafe size.
class CID3v2Header {
public:
    CID3v2Header();
    virtual ~CID3v2Header() {}

    // Reads 10 bytes; for "ID3" of version 3 or 4 the head size becomes the synchsafe size + 10.
    void SetBuf(const unsigned char* buf);
    bool GetIsID3v2() const;
    unsigned char GetVersion() const { return m_version; }
    void SetVersion(unsigned char version) { m_version = version; }
    int GetHeadSize() const { return m_nHeadSize; }  // whole tag, header included; 0 until known
    void SetHeadSize(int size) { m_nHeadSize = size; }
    // A new 10-byte block (delete[] by the caller): "ID3", the version (3 unless 4 is set),
    // revision 0, flags 0, synchsafe head size - 10.
    unsigned char* Build() const;

private:
    char m_id[3];
    unsigned char m_version;
    int m_nHeadSize;
};

// The 10-byte frame header: four id characters, content size, two flag bytes.
class CID3v2FrameHeader {
public:
    CID3v2FrameHeader();
    virtual ~CID3v2FrameHeader() {}

    // Content size as big-endian with bit 31 cleared (version 3), or synchsafe (version 4).
    void SetBuf(const unsigned char* buf, bool synchsafeSize = false);
    const char* GetId() const { return m_id; }  // four characters, no terminator
    long GetContentSize() const { return m_nContentSize; }
    void SetContentSize(long size) { m_nContentSize = size; }
    void SetId(const char* id);  // only a text of exactly four characters
    // Null when the id is empty; else a new 10-byte block (delete[] by the caller) with the
    // size big-endian, or synchsafe when asked.
    unsigned char* Build(bool synchsafeSize = false) const;

private:
    char m_id[4];
    long m_nContentSize;
};

class CID3v2 {
public:
    static const long kMaxFrameSize = 4096000;

    CID3v2();
    virtual ~CID3v2();
    CID3v2(const CID3v2&) = delete;
    CID3v2& operator=(const CID3v2&) = delete;

    // 1: the file cannot be opened; 2: it does not start with "ID3"; else 0 (also for other
    // versions, which yield no texts, and for a tag cut short: what was read is kept).
    int Open(const char* path);

    // The buffers stay owned by this object; length in bytes, without terminators.
    void GetTitle(char*& text, unsigned char& kind, int& length) const;
    void GetArtist(char*& text, unsigned char& kind, int& length) const;
    void GetAlbum(char*& text, unsigned char& kind, int& length) const;
    void GetType(char*& text, unsigned char& kind, int& length) const;  // genre
    void GetLyric(char*& text, unsigned char& kind, int& length) const;
    void GetPicDate(unsigned char*& data, unsigned char& kind, int& length) const;

    void SetTitle(const char* text);   // an own copy; null or empty leaves none
    void SetArtist(const char* text);

    // The tag for writing (title and artist as UTF-8 text frames, 16 bytes of padding);
    // returns its length and a new buffer (delete[] by the caller). Without a title or an
    // artist: null and 0.
    int BuildHeaderL(unsigned char*& out);
    void ClearAll();

    // Text frame content (encoding byte, text) into a new buffer of `size` bytes (delete[]);
    // length without trailing zeros, whole UTF-16 code units for encoding 1.
    static void ParseStrFrame(const char* frame, int size, char*& out, int& length, unsigned char& kind);

    struct Text {
        char* data;
        unsigned char kind;
        int length;
    };

private:
    void HandleFrame(const char* id, const unsigned char* content, int size);
    void ParseLyric(const unsigned char* content, int size);
    void ParsePicture(const unsigned char* content, int size);
    static void Free(Text& t);
    static void Hand(const Text& t, char*& text, unsigned char& kind, int& length);
    static void SetText(Text& t, const char* text);

    CID3v2Header* m_pHeader;
    Text m_title;
    Text m_artist;
    Text m_album;
    Text m_genre;
    Text m_lyric;
    unsigned char* m_pPicture;
    unsigned char m_picKind;
    int m_nPicLength;
};

}  // namespace zqktv
