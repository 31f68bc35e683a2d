// Scanner of MPEG audio frame headers: skips an ID3v2 tag, finds the first frame, works out a
// file's play time (from a Xing header or the frame sizes) and moves to a time by whole frames.
// Static routines over an open stdio stream; they keep no state between calls. Frame lengths
// follow the Layer III rule for every layer.
#pragma once

#include <stdint.h>
#include <stdio.h>

namespace zqktv {

typedef FILE __sFILE;

// The four header bytes of one frame as they stand in the file, read little-endian (file byte
// 0 in bits 0-7).
struct tagFrameHeader {
    uint32_t word;

    uint8_t Byte(int i) const { return static_cast<uint8_t>(word >> (8 * i)); }
    bool Sync() const { return Byte(0) == 0xFF && (Byte(1) & 0xE0) == 0xE0; }
    int Version() const { return (Byte(1) >> 3) & 3; }  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    int Layer() const { return (Byte(1) >> 1) & 3; }    // 3 I, 2 II, 1 III, 0 reserved
    int BitrateIndex() const { return Byte(2) >> 4; }
    int SampleRateIndex() const { return (Byte(2) >> 2) & 3; }
    int Padding() const { return (Byte(2) >> 1) & 1; }
    int ChannelMode() const { return Byte(3) >> 6; }    // 3 single channel
    int Emphasis() const { return Byte(3) & 3; }
};

// Facts derived from one header.
struct Mp3FrameHead_tag {
    int32_t channels;     // 1 for single channel, else 2
    int32_t sampleRate;   // Hz
    int32_t bitrate;      // kbit/s
    int32_t frameLength;  // bytes; 0 for a free-format header (no bitrate to size it by)
};

class CMp3File {
public:
    static int SkipID3V2Head(__sFILE* fp);
    static bool CheckFrameHeader(tagFrameHeader& header);
    // Fills `info` and stores the frame duration in ms (0 without a bitrate).
    static void GetFrameInfo(tagFrameHeader& header, float& durationMs, Mp3FrameHead_tag& info);
    static bool CheckValidFrame(tagFrameHeader& header, __sFILE* fp);
    static bool SeekToFirstFrame(__sFILE* fp);
    static int GetMp3PlayTime(__sFILE* fp);
    static int GetMp3PlayTime(__sFILE* fp, int contentLength);
    static void SkipWithTime(__sFILE* fp, long& ms);
    // Reads the next valid frame into a new[] block (header first); returns its length, or 0
    // with a null block.
    static int ReadAFrame(__sFILE* fp, char*& frame);

    // Bit/s by header fields (0 for free format and bad indices); Hz by header fields.
    static int32_t BitrateOf(const tagFrameHeader& header);
    static int32_t SampleRateOf(const tagFrameHeader& header);
};

}  // namespace zqktv
