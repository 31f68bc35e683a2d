/*
 * Derives bitrate, sampling rate, frame length and duration from four-byte MPEG audio frame
 * headers, and builds the scans, time estimates, time skip and frame reads on them. A scan retries
 * one byte further after a miss and moves on by the frame length after a hit. The stream position
 * is all that carries over between calls. The play-time routines do not restore it, so a caller
 * has to reposition the stream before reading on.
 */
#include "CMp3File.h"

#include <math.h>
#include <string.h>

#include <new>

namespace zqktv {

namespace {

// kbit/s by bitrate index: MPEG-1 layers I, II, III, then MPEG-2/2.5 layer I and layers II/III.
const int16_t kMpeg1Kbps[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
const int16_t kMpeg2Kbps[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Hz by sampling-rate index: MPEG-1, MPEG-2, MPEG-2.5.
const int32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Puts file byte i at bit 8 * i, where tagFrameHeader::Byte(i) picks it up. Success leaves the
// stream just past the four bytes; fewer than four left ends the caller's scan.
bool ReadHeader(FILE* fp, tagFrameHeader& h) {
    uint8_t b[4];
    if (fread(b, 1, 4, fp) != 4) return false;
    h.word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
             (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// Seven bits count in each of the four bytes and the top bit is masked off: 00 00 02 01 gives 2 *
// 128 + 1 = 257. The result stays below 2^28, so it fits an int.
uint32_t SyncSafe(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0] & 0x7f) << 21) | (static_cast<uint32_t>(p[1] & 0x7f) << 14) |
           (static_cast<uint32_t>(p[2] & 0x7f) << 7) | static_cast<uint32_t>(p[3] & 0x7f);
}

// Puts the position back after measuring, so it can be called in the middle of a scan.
long FileSize(FILE* fp) {
    const long here = ftell(fp);
    fseek(fp, 0, SEEK_END);
    const long size = ftell(fp);
    fseek(fp, here, SEEK_SET);
    return size;
}

int32_t FrameLength(const tagFrameHeader& h) {
    const int32_t bps = CMp3File::BitrateOf(h);
    const int32_t rate = CMp3File::SampleRateOf(h);
    if (bps <= 0 || rate <= 0) return 0;  // free format: the header does not size the frame
    // The division rounds down before padding is added: MPEG-1 at 128000 bit/s and 44100 Hz gives
    // 144 * 128000 / 44100 = 417 bytes, or 418 with padding.
    const uint32_t factor = h.Version() == 3 ? 144u : 72u;
    return static_cast<int32_t>(factor * static_cast<uint32_t>(bps) / static_cast<uint32_t>(rate)) + h.Padding();
}

// The time in ms that the frame's bytes last at its bitrate: 417 bytes at 128000 bit/s give 417 *
// 8000 / 128000 = 26.0625.
float FrameDuration(const tagFrameHeader& h) {
    const int32_t bps = CMp3File::BitrateOf(h);
    if (bps <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(FrameLength(h)) * 8000.0 / bps);
}

}  // namespace

int32_t CMp3File::BitrateOf(const tagFrameHeader& h) {
    const int layer = h.Layer();
    const int index = h.BitrateIndex();
    if (layer == 0 || h.Version() == 1) return 0;
    // The layer field runs backwards, so 3 - layer picks the row: field 1 (layer III) reads row 2,
    // where index 9 gives 128000.
    if (h.Version() == 3) return kMpeg1Kbps[3 - layer][index] * 1000;
    return kMpeg2Kbps[layer == 3 ? 0 : 1][index] * 1000;
}

int32_t CMp3File::SampleRateOf(const tagFrameHeader& h) {
    const int index = h.SampleRateIndex();
    if (index == 3 || h.Version() == 1) return 0;
    const int row = h.Version() == 3 ? 0 : (h.Version() == 2 ? 1 : 2);
    return kRates[row][index];
}

// Expects the stream at the start of the file. With a tag it moves behind the tag body and returns
// the body size without the ten header bytes; without one it rewinds to the file start and returns
// 0.
int CMp3File::SkipID3V2Head(__sFILE* fp) {
    if (!fp) return 0;
    uint8_t b[10];
    if (fread(b, 1, 4, fp) != 4) return 0;
    if (memcmp(b, "ID3", 3) != 0) {
        fseek(fp, 0, SEEK_SET);
        return 0;
    }
    if (fread(b + 4, 1, 6, fp) != 6) return 0;
    const uint32_t size = SyncSafe(b + 6);
    fseek(fp, static_cast<long>(size), SEEK_CUR);
    return static_cast<int>(size);
}

// Bitrate index 0 (free format) passes, although FrameLength then gives 0, so a caller that
// divides or steps by the length must test for 0 itself.
bool CMp3File::CheckFrameHeader(tagFrameHeader& h) {
    return h.Sync() && h.Layer() != 0 && h.Version() != 1 && h.BitrateIndex() != 15 && h.SampleRateIndex() != 3 &&
           h.Emphasis() != 2;
}

void CMp3File::GetFrameInfo(tagFrameHeader& h, float& durationMs, Mp3FrameHead_tag& info) {
    info.channels = h.ChannelMode() == 3 ? 1 : 2;
    info.sampleRate = SampleRateOf(h);
    info.bitrate = BitrateOf(h) / 1000;
    info.frameLength = FrameLength(h);
    durationMs = FrameDuration(h);
}

bool CMp3File::CheckValidFrame(tagFrameHeader& h, __sFILE* fp) {
    if (!fp || !CheckFrameHeader(h)) return false;
    const int32_t length = FrameLength(h);
    // Turns down free format, whose length is 0, and keeps length - 4 positive for the seeks
    // below.
    if (length < 5) return false;
    const long start = ftell(fp);
    uint8_t b[4];
    // When called just past the header, this needs 2 * length + 4 bytes from the frame start, 838
    // for a 417-byte frame. The position is put back whatever the outcome.
    bool ok = fseek(fp, length - 4, SEEK_CUR) == 0 && fread(b, 1, 4, fp) == 4 &&
              fseek(fp, length - 4, SEEK_CUR) == 0 && fread(b, 1, 4, fp) == 4;
    fseek(fp, start, SEEK_SET);
    return ok;
}

bool CMp3File::SeekToFirstFrame(__sFILE* fp) {
    if (!fp) return false;
    fseek(fp, 0, SEEK_SET);
    SkipID3V2Head(fp);
    tagFrameHeader h;
    while (ReadHeader(fp, h)) {
        fseek(fp, -4, SEEK_CUR);
        // The stream stands on the header's first byte here, so after success the next ReadHeader
        // gets this same header again.
        if (CheckValidFrame(h, fp)) return true;
        fseek(fp, 1, SEEK_CUR);
    }
    return false;
}

int CMp3File::GetMp3PlayTime(__sFILE* fp) {
    if (!fp) return 0;
    const long size = FileSize(fp);
    double audio = static_cast<double>(size);
    uint8_t b[10];
    if (size >= 128) {
        fseek(fp, size - 128, SEEK_SET);
        // An ID3v1 tag fills the last 128 bytes of a file and is not audio, so it must not count
        // towards the time.
        if (fread(b, 1, 3, fp) == 3 && memcmp(b, "TAG", 3) == 0) audio -= 128;
    }
    fseek(fp, 0, SEEK_SET);
    if (fread(b, 1, 10, fp) == 10 && memcmp(b, "ID3", 3) == 0) {
        const uint32_t tag = SyncSafe(b + 6);
        audio -= tag;
        fseek(fp, static_cast<long>(tag), SEEK_CUR);
    } else {
        fseek(fp, 0, SEEK_SET);
    }
    bool first = true;
    double sum = 0.0;
    tagFrameHeader h;
    while (ReadHeader(fp, h)) {
        const int32_t length = CheckFrameHeader(h) ? FrameLength(h) : 0;
        // Catches free format as well as bad headers: a length of 0 would divide by zero below,
        // and the seek by length - 4 would return to the same header forever.
        if (length == 0) {
            fseek(fp, -3, SEEK_CUR);
            continue;
        }
        const float duration = FrameDuration(h);
        if (first) {
            const long frameStart = ftell(fp) - 4;
            const bool mono = h.ChannelMode() == 3;
            // The Xing mark follows the 4 header bytes and the Layer III side information, which
            // takes 32 or 17 bytes in MPEG-1 and 17 or 9 otherwise, the smaller for mono.
            const long side = h.Version() == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
            uint8_t x[12] = {};
            fseek(fp, frameStart + side, SEEK_SET);
            const bool xing = fread(x, 1, 12, fp) >= 4 && memcmp(x, "Xing", 4) == 0;
            // Without the mark the first frame's bitrate stands for the whole file: 4000000 audio
            // bytes with 417-byte frames of 26.0625 ms give 250000 ms.
            if (!xing) return static_cast<int>(static_cast<float>(audio * duration / length));
            const uint32_t count = (static_cast<uint32_t>(x[8]) << 24) | (static_cast<uint32_t>(x[9]) << 16) |
                                   (static_cast<uint32_t>(x[10]) << 8) | x[11];
            // One frame is taken off the count, so 1001 frames of 26.0625 ms give 26062 ms. A
            // count of 0 turns negative and falls through to the frame walk.
            const double xingTime = (static_cast<double>(count) - 1.0) * duration;
            // A frame count from the file can claim more than an int of ms: the longest time then.
            if (xingTime > 0) return xingTime >= INT32_MAX ? INT32_MAX : static_cast<int>(xingTime);
            // No usable frame count: walk every frame.
            fseek(fp, frameStart + 4, SEEK_SET);
            sum = 0.0;
            first = false;
        }
        sum += duration;
        fseek(fp, length - 4, SEEK_CUR);
    }
    return static_cast<int>(sum);
}

// Estimates from the first frame header alone and takes the total size from the caller instead of
// the stream, so it assumes one bitrate throughout. Returns 0 when no header is found or the first
// one is free format.
int CMp3File::GetMp3PlayTime(__sFILE* fp, int contentLength) {
    if (!fp) return 0;
    uint8_t b[10];
    fseek(fp, 0, SEEK_SET);
    if (fread(b, 1, 10, fp) != 10) return 0;
    uint32_t tag = 0;
    if (memcmp(b, "ID3", 3) == 0) {
        tag = SyncSafe(b + 6);
        fseek(fp, static_cast<long>(tag), SEEK_CUR);
        // Seeking past the end of a file succeeds in stdio, so a tag reaching beyond the data is
        // noticed only by comparing positions.
        if (ftell(fp) >= FileSize(fp)) return 0;
    } else {
        fseek(fp, 0, SEEK_SET);
    }
    tagFrameHeader h;
    while (true) {
        if (!ReadHeader(fp, h)) return 0;
        if (CheckFrameHeader(h)) break;
        fseek(fp, -3, SEEK_CUR);
    }
    const int32_t length = FrameLength(h);
    if (length == 0) return 0;
    return static_cast<int>(static_cast<float>((static_cast<double>(contentLength) - tag) * FrameDuration(h) / length));
}

// On return `ms` holds the time reached, 0 if no frame was passed; it stays unchanged when no
// first frame is found.
void CMp3File::SkipWithTime(__sFILE* fp, long& ms) {
    if (!fp) return;
    const long size = FileSize(fp);
    if (!SeekToFirstFrame(fp)) return;
    double t = 0.0;
    long count = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    tagFrameHeader h;
    bool more = true;
    while (more) {
        bool found = false;
        while (ftell(fp) + 14 <= size) {
            if (!ReadHeader(fp, h)) break;
            if (CheckValidFrame(h, fp)) {
                found = true;
                break;
            }
            fseek(fp, -3, SEEK_CUR);
        }
        if (!found) break;
        rate = SampleRateOf(h);
        channels = h.ChannelMode() == 3 ? 1 : 2;
        const int32_t length = FrameLength(h);
        // Too little would remain after this frame, so the stream goes back to its header and the
        // frame is not counted.
        if (ftell(fp) + length + 496 > size) {
            fseek(fp, -4, SEEK_CUR);
            break;
        }
        t += FrameDuration(h);
        ++count;
        fseek(fp, length - 4, SEEK_CUR);
        // Tested after a frame is passed, so even a target of 0 can move one frame on.
        more = t < ms;
    }
    if (count == 0) {
        ms = 0;
        return;
    }
    const double bytesPerSecond = static_cast<double>(rate) * channels * 2;
    // The time is restated in whole PCM bytes per frame. For 1000 ms at 128000 bit/s, 44100 Hz
    // stereo, 39 frames are passed; each counts round(4597.4) = 4597 bytes, and 39 * 4597 / 176.4
    // gives 1016 ms.
    const double perFrame = round(t * bytesPerSecond / count / 1000.0);
    ms = static_cast<long>(count * perFrame / (bytesPerSecond / 1000.0));
}

// Skips bytes until a frame passes CheckValidFrame and leaves the stream behind that frame, ready
// for the next call. The caller owns the block and frees it with delete[].
int CMp3File::ReadAFrame(__sFILE* fp, char*& frame) {
    frame = nullptr;
    if (!fp) return 0;
    tagFrameHeader h;
    while (ReadHeader(fp, h)) {
        if (CheckValidFrame(h, fp)) {
            const int32_t length = FrameLength(h);
            char* block = new (std::nothrow) char[length]();
            if (!block) return 0;
            // The stream is already past the header, so its bytes are restored from the parsed
            // word.
            for (int i = 0; i < 4; ++i) block[i] = static_cast<char>(h.Byte(i));
            const size_t got = fread(block + 4, 1, static_cast<size_t>(length - 4), fp);
            (void)got;  // a frame cut by the end of the file keeps zeros in its tail
            frame = block;
            return length;
        }
        fseek(fp, -3, SEEK_CUR);
    }
    return 0;
}

}  // namespace zqktv
