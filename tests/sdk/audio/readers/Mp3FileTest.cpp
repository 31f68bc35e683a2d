/*
 * Checks the MP3 scanner's static functions: header validity, frame length and duration, tag
 * skipping, play time and seeking by time. A test takes an encoded fixture or builds bytes by
 * hand, often writes a changed copy to disk, and opens it as a stream. The functions share that
 * stream's position, so the order of calls matters and ftell results are part of what is expected.
 * Exact expectations are worked out from the frame numbers GetFrameInfo gives, while comparisons
 * with ffprobe's duration allow a tolerance.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "readers/CMp3File.h"

namespace {

using zqktv::CMp3File;
using zqktv::Mp3FrameHead_tag;
using zqktv::tagFrameHeader;

// Deleter for the File alias: the stream is closed when its owner leaves scope, also when a failed
// ASSERT returns from the test early.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A path that can't be opened gives an empty File whose get() is null; GetMp3PlayTime answers 0
// for that.
File OpenRead(const std::string& path) { return File(fopen(path.c_str(), "rb")); }

// Packs the bytes in file order with the first in the lowest eight bits, so 0xFF 0xFB 0x90 0x64
// becomes 0x6490FBFF. This is the value a little-endian machine gets when it loads the four bytes
// straight from the file.
tagFrameHeader Header(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return tagFrameHeader{uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24};
}

// Needs four bytes from the given position on; the index is not checked against the end of the
// vector.
tagFrameHeader HeaderAt(const std::vector<uint8_t>& bytes, size_t at) {
    return Header(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

// Builds an ID3v2 tag with a zero-filled body. The size goes into four bytes of seven bits each,
// highest first, and leaves out the 10-byte header: 4096 is stored as 0, 0, 32, 0 and the whole
// tag takes 4106 bytes. Sizes must stay below 2^28 to fit.
std::vector<uint8_t> Id3v2(uint32_t size) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, uint8_t((size >> 21) & 0x7f), uint8_t((size >> 14) & 0x7f),
                                uint8_t((size >> 7) & 0x7f), uint8_t(size & 0x7f)};
    tag.resize(10 + size, 0);
    return tag;
}

// Asks ffprobe for the duration in seconds and returns milliseconds. If the command can't be
// started or prints no number the result is 0, which makes the comparison in the calling test
// fail.
double ProbedMs(const std::string& path) {
    const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    double s = 0;
    if (p) {
        if (fscanf(p, "%lf", &s) != 1) s = 0;
        pclose(p);
    }
    return s * 1000;
}

// Apart from the free-format row, the cases with a wrong field differ from the first header in
// just that field, so a failure points at one check. For example, 0xDB breaks the last of the
// eleven sync bits, and 0x9C sets both sample rate bits.
TEST(Mp3File, HeaderValidity) {
    struct {
        const char* name;
        tagFrameHeader h;
        bool valid;
    } cases[] = {
        {"MPEG-1 layer III 128k", Header(0xFF, 0xFB, 0x90, 0x64), true},
        {"MPEG-2 layer III mono", Header(0xFF, 0xF3, 0x80, 0xC0), true},
        {"MPEG-2.5", Header(0xFF, 0xE3, 0x80, 0xC0), true},
        {"no sync", Header(0xFE, 0xFB, 0x90, 0x64), false},
        {"short sync", Header(0xFF, 0xDB, 0x90, 0x64), false},
        {"reserved version", Header(0xFF, 0xEB, 0x90, 0x64), false},
        {"reserved layer", Header(0xFF, 0xF9, 0x90, 0x64), false},
        {"bitrate index 15", Header(0xFF, 0xFB, 0xF0, 0x64), false},
        {"rate index 3", Header(0xFF, 0xFB, 0x9C, 0x64), false},
        {"emphasis 2", Header(0xFF, 0xFB, 0x90, 0x66), false},
        {"free format", Header(0xFF, 0xFB, 0x00, 0x64), true},
    };
    for (auto& c : cases) EXPECT_EQ(CMp3File::CheckFrameHeader(c.h), c.valid) << c.name;
}

// The duration comes from the truncated frame length, not from the sample count: 128 kbit/s is 16
// bytes per ms, so 417 bytes last 26.0625 ms and a padded 418 last 26.125 ms. At 64 kbit/s, 8
// bytes per ms, 208 bytes last 26 ms. Free format has no bitrate to divide by, so length and
// duration are both 0, even with the padding bit set.
TEST(Mp3File, FrameInfo) {
    struct {
        tagFrameHeader h;
        int channels, rate, kbps, length;
        float ms;
    } cases[] = {
        {Header(0xFF, 0xFB, 0x90, 0x64), 2, 44100, 128, 417, 26.0625f},
        {Header(0xFF, 0xFB, 0x92, 0x64), 2, 44100, 128, 418, 26.125f},
        {Header(0xFF, 0xFB, 0x94, 0xC4), 1, 48000, 128, 384, 24.0f},
        {Header(0xFF, 0xF3, 0x80, 0xC0), 1, 22050, 64, 208, 26.0f},
        {Header(0xFF, 0xE3, 0x80, 0x00), 2, 11025, 64, 417, 52.125f},
        {Header(0xFF, 0xFD, 0x90, 0x00), 2, 44100, 160, 522, 26.1f},  // layer II by the layer III rule
        {Header(0xFF, 0xFB, 0x02, 0x64), 2, 44100, 0, 0, 0.0f},           // free format, padded
    };
    for (auto& c : cases) {
        Mp3FrameHead_tag info{};
        float ms = -1;
        CMp3File::GetFrameInfo(c.h, ms, info);
        EXPECT_EQ(info.channels, c.channels) << c.length;
        EXPECT_EQ(info.sampleRate, c.rate) << c.length;
        EXPECT_EQ(info.bitrate, c.kbps) << c.length;
        EXPECT_EQ(info.frameLength, c.length);
        EXPECT_FLOAT_EQ(ms, c.ms) << c.length;
    }
}

TEST(Mp3File, SkipsAnId3v2Tag) {
    const std::string raw = fixtures::Cbr128(false);
    ASSERT_FALSE(raw.empty());
    std::vector<uint8_t> bytes = Id3v2(4096);
    std::vector<uint8_t> audio = fixtures::Bytes(raw);
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    const std::string path = fixtures::Write("id3v2_4096.mp3", bytes);
    File f = OpenRead(path);
    // The return value is the tag's size without its 10-byte header, while the stream ends up
    // behind both, at 4106.
    EXPECT_EQ(CMp3File::SkipID3V2Head(f.get()), 4096);
    EXPECT_EQ(ftell(f.get()), 4106);
    ASSERT_TRUE(CMp3File::SeekToFirstFrame(f.get()));
    EXPECT_EQ(ftell(f.get()), 4106);
    // The tag does not count as audio (its 10-byte header does: 0.6 ms).
    File plain = OpenRead(raw);
    EXPECT_NEAR(CMp3File::GetMp3PlayTime(f.get()), CMp3File::GetMp3PlayTime(plain.get()), 1);
    // Without a tag the stream goes back to the start.
    EXPECT_EQ(CMp3File::SkipID3V2Head(plain.get()), 0);
    EXPECT_EQ(ftell(plain.get()), 0);
}

// Constant bitrate (with the encoder's "Info" frame or without): audio size x duration / L.
TEST(Mp3File, ConstantBitratePlayTime) {
    for (bool info : {true, false}) {
        const std::string path = fixtures::Cbr128(info);
        ASSERT_FALSE(path.empty());
        std::vector<uint8_t> bytes = fixtures::Bytes(path);
        Mp3FrameHead_tag first{};
        float ms = 0;
        tagFrameHeader h = HeaderAt(bytes, 0);
        CMp3File::GetFrameInfo(h, ms, first);
        ASSERT_TRUE(first.frameLength == 417 || first.frameLength == 418) << first.frameLength;
        EXPECT_FLOAT_EQ(ms, first.frameLength == 417 ? 26.0625f : 26.125f);
        // Padding of the first frame makes no difference here: 417 / 26.0625 and 418 / 26.125 are
        // both 16 bytes per ms, so the result is the file size divided by 16.
        const int expected = int(float(double(bytes.size()) * ms / first.frameLength));
        File f = OpenRead(path);
        const int playTime = CMp3File::GetMp3PlayTime(f.get());
        EXPECT_EQ(playTime, expected) << info;
        EXPECT_NEAR(playTime, ProbedMs(path), 60) << info;
        // An ID3v1 tag at the end is left out.
        std::vector<uint8_t> tagged = bytes;
        std::vector<uint8_t> v1(128, ' ');
        v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
        tagged.insert(tagged.end(), v1.begin(), v1.end());
        File t = OpenRead(fixtures::Write(std::string("id3v1_") + (info ? "i" : "n") + ".mp3", tagged));
        // Counted as audio, the 128 tag bytes would add 8 ms, so exact equality shows that they
        // are left out.
        EXPECT_EQ(CMp3File::GetMp3PlayTime(t.get()), playTime) << info;
    }
}

TEST(Mp3File, XingPlayTime) {
    const std::string path = fixtures::Mp3("vbr_q2.mp3", 44100, 2, 12, "-q:a 2 -id3v2_version 0");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = fixtures::Bytes(path);
    // In an MPEG-1 stereo frame the marker follows the 4-byte header and 32 bytes of side
    // information. Four bytes of flags come next, then the frame count at byte 44, highest byte
    // first.
    ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "Xing");
    const uint32_t count = uint32_t(bytes[44]) << 24 | uint32_t(bytes[45]) << 16 | uint32_t(bytes[46]) << 8 | bytes[47];
    Mp3FrameHead_tag first{};
    float ms = 0;
    tagFrameHeader h = HeaderAt(bytes, 0);
    CMp3File::GetFrameInfo(h, ms, first);
    File f = OpenRead(path);
    const int playTime = CMp3File::GetMp3PlayTime(f.get());
    // One frame is taken off the count, and the first frame's duration stands for all the others.
    EXPECT_EQ(playTime, int((count - 1) * double(ms))) << count;
    // Frame lengths are whole bytes, so frame durations run a little short of 1152 samples.
    const double probed = ProbedMs(path);
    EXPECT_NEAR(playTime, probed, 0.01 * probed);
    // A count of 1 gives no time: every frame is walked and summed, the Xing frame included.
    bytes[44] = bytes[45] = bytes[46] = 0;
    bytes[47] = 1;
    File walked = OpenRead(fixtures::Write("vbr_count1.mp3", bytes));
    const int sum = CMp3File::GetMp3PlayTime(walked.get());
    // A different result shows that the time came from walking the frames and not from the stored
    // count.
    EXPECT_NE(sum, playTime);
    EXPECT_NEAR(sum, probed, 0.01 * probed);
}

TEST(Mp3File, MonoAt22kHz) {
    const std::string path = fixtures::Mp3("mono22_64k.mp3", 22050, 1, 12, "-b:a 64k -id3v2_version 0");
    ASSERT_FALSE(path.empty());
    File f = OpenRead(path);
    EXPECT_NEAR(CMp3File::GetMp3PlayTime(f.get()), ProbedMs(path), 60);
    ASSERT_TRUE(CMp3File::SeekToFirstFrame(f.get()));
    std::vector<uint8_t> bytes = fixtures::Bytes(path);
    Mp3FrameHead_tag info{};
    float ms = 0;
    tagFrameHeader h = HeaderAt(bytes, size_t(ftell(f.get())));
    CMp3File::GetFrameInfo(h, ms, info);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 22050);
    // 576 samples per frame at 22,050 Hz mono: 1152 bytes per frame, 22.05 per ms.
    long target = 5000;
    // The target is passed by reference and comes back as the time really reached. A frame lasts
    // 576 / 22.05 = 26.12 ms, so 5000 ms is rounded up to 192 frames, about 5015 ms, always less
    // than one frame further.
    CMp3File::SkipWithTime(f.get(), target);
    EXPECT_GE(target, 5000);
    EXPECT_LT(target, 5000 + 27);
}

TEST(Mp3File, PlayTimeFromAContentLength) {
    const std::string path = fixtures::Cbr128(false);
    std::vector<uint8_t> bytes = fixtures::Bytes(path);
    File f = OpenRead(path);
    // The given length replaces the size of the file on disk, which lets the play time be known
    // before a download is complete.
    EXPECT_EQ(CMp3File::GetMp3PlayTime(f.get(), 160000), 10000);  // 160,000 bytes at 16 bytes/ms
    std::vector<uint8_t> tagged = Id3v2(1000);
    tagged.insert(tagged.end(), bytes.begin(), bytes.begin() + 20000);  // still downloading
    File t = OpenRead(fixtures::Write("partial_id3.mp3", tagged));
    // The tag's 1000 bytes are taken off the 161,000, leaving 160,000 at 16 bytes per ms. Its
    // 10-byte header still counts as audio; without it the result would be 9999.
    EXPECT_EQ(CMp3File::GetMp3PlayTime(t.get(), 161000), 10000);
    // A tag that reaches the end of what has arrived gives no time yet.
    File onlyTag = OpenRead(fixtures::Write("only_tag.mp3", Id3v2(1000)));
    EXPECT_EQ(CMp3File::GetMp3PlayTime(onlyTag.get(), 161000), 0);
}

TEST(Mp3File, SkipWithTimeCountsWholeFrames) {
    const std::string path = fixtures::Cbr128(false);
    std::vector<uint8_t> bytes = fixtures::Bytes(path);
    File f = OpenRead(path);
    long ms = 10000;
    CMp3File::SkipWithTime(f.get(), ms);
    // 10000 x 176.4 / 4608 is 382.8, rounded up to 383 frames; their 10004.9 ms are cut to whole
    // milliseconds.
    EXPECT_EQ(ms, 10004);  // 383 x 4608 / 176.4
    const long at = ftell(f.get());
    // 417.96 is the mean frame length, 144 x 128000 / 44100, since the encoder mixes frames of 417
    // and 418 bytes.
    EXPECT_NEAR(double(at), 383 * 417.96, 2.0);
    tagFrameHeader h = HeaderAt(bytes, size_t(at));
    EXPECT_TRUE(CMp3File::CheckFrameHeader(h));
    // Beyond the end: the last frame that leaves 496 bytes after it.
    long far = 100000000;
    CMp3File::SkipWithTime(f.get(), far);
    const long last = ftell(f.get());
    h = HeaderAt(bytes, size_t(last));
    ASSERT_TRUE(CMp3File::CheckFrameHeader(h));
    Mp3FrameHead_tag info{};
    float frameMs = 0;
    CMp3File::GetFrameInfo(h, frameMs, info);
    // One frame further on, fewer than 496 bytes would remain, so the scan could not have gone
    // further. The next check bounds the other side: the stop is less than the margin, a header
    // and two padded frames from the end.
    EXPECT_GT(last + 4 + info.frameLength + 496, long(bytes.size()));
    EXPECT_LT(long(bytes.size()) - last, 496 + 4 + 2 * 418);
    EXPECT_LE(far, CMp3File::GetMp3PlayTime(f.get()));
    EXPECT_GT(far, CMp3File::GetMp3PlayTime(f.get()) - 3 * 27);
}

// Two frames and a little: the first is valid, but 496 bytes do not follow it, so no frame is
// counted, the time becomes 0 and the stream stays at the first frame.
TEST(Mp3File, SkipWithTimeOnAFileOfTwoFrames) {
    std::vector<uint8_t> audio = fixtures::Bytes(fixtures::Cbr128(false));
    // After a first frame of at least 417 bytes at most 483 of the 900 are left, short of the 496
    // required.
    std::vector<uint8_t> two(audio.begin(), audio.begin() + 900);
    File f = OpenRead(fixtures::Write("two_frames.mp3", two));
    long ms = 1000;
    CMp3File::SkipWithTime(f.get(), ms);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(ftell(f.get()), 0);
}

// Syncs with bitrate index 15 and free-format headers before the audio are stepped over.
TEST(Mp3File, HandMadeHeadersAreSkipped) {
    // The two kinds fail at different points: index 15 is refused by CheckFrameHeader, while a
    // free-format header passes it and is dropped for having no frame length. Together they put
    // the audio at byte 320.
    std::vector<uint8_t> junk;
    for (int i = 0; i < 40; ++i) junk.insert(junk.end(), {0xFF, 0xFB, 0xF0, 0x00});  // index 15
    for (int i = 0; i < 40; ++i) junk.insert(junk.end(), {0xFF, 0xFB, 0x00, 0x00});  // free format
    std::vector<uint8_t> audio = fixtures::Bytes(fixtures::Cbr128(false));
    std::vector<uint8_t> bytes = junk;
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    File f = OpenRead(fixtures::Write("junk_then_audio.mp3", bytes));
    ASSERT_TRUE(CMp3File::SeekToFirstFrame(f.get()));
    EXPECT_EQ(ftell(f.get()), long(junk.size()));
    char* frame = nullptr;
    fseek(f.get(), 0, SEEK_SET);
    // The stream starts at the junk, so the read has to find the frame itself. The returned buffer
    // starts with the frame's header and belongs to the caller, who frees it with delete[].
    const int length = CMp3File::ReadAFrame(f.get(), frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(length == 417 || length == 418);
    EXPECT_EQ(memcmp(frame, audio.data(), size_t(length)), 0);
    delete[] frame;
    // Only free-format frames: no frame length, so no play time (and no division by zero).
    std::vector<uint8_t> free(8000);
    for (size_t i = 0; i + 3 < free.size(); i += 4) free[i] = 0xFF, free[i + 1] = 0xFB, free[i + 2] = 0x02, free[i + 3] = 0;
    File ff = OpenRead(fixtures::Write("free_format.mp3", free));
    EXPECT_EQ(CMp3File::GetMp3PlayTime(ff.get()), 0);
    EXPECT_EQ(CMp3File::GetMp3PlayTime(ff.get(), 8000), 0);
    EXPECT_FALSE(CMp3File::SeekToFirstFrame(ff.get()));
}

TEST(Mp3File, NoFramesGivesNothing) {
    std::vector<uint8_t> text(5000);
    // Letters only, so no 0xFF byte can start a sync.
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + i % 26);
    const std::string empty = fixtures::Write("empty.mp3", {});
    for (const std::string& path : {fixtures::Write("text.mp3", text), empty}) {
        File f = OpenRead(path);
        EXPECT_EQ(CMp3File::GetMp3PlayTime(f.get()), 0);
        EXPECT_EQ(CMp3File::GetMp3PlayTime(f.get(), 5000), 0);
        EXPECT_FALSE(CMp3File::SeekToFirstFrame(f.get()));
        long ms = 1234;
        CMp3File::SkipWithTime(f.get(), ms);
        // With no first frame the time is left as it was, unlike the two-frame file, where a frame
        // is found but none counted and the time becomes 0.
        EXPECT_EQ(ms, 1234);
        // A non-null marker, so that the null check below proves ReadAFrame sets the pointer even
        // when it finds nothing. It must never be dereferenced or freed.
        char* frame = reinterpret_cast<char*>(1);
        fseek(f.get(), 0, SEEK_SET);
        EXPECT_EQ(CMp3File::ReadAFrame(f.get(), frame), 0);
        EXPECT_EQ(frame, nullptr);
    }
    long ms = 5;
    CMp3File::SkipWithTime(nullptr, ms);
    EXPECT_EQ(CMp3File::GetMp3PlayTime(nullptr), 0);
    EXPECT_FALSE(CMp3File::SeekToFirstFrame(nullptr));
    // The header itself is valid, so the refusal can only come from the null stream.
    tagFrameHeader h = Header(0xFF, 0xFB, 0x90, 0x64);
    EXPECT_FALSE(CMp3File::CheckValidFrame(h, nullptr));
}

// The frame check needs the stream to hold the frame and the next one; it puts it back.
TEST(Mp3File, CheckValidFrameRestoresThePosition) {
    std::vector<uint8_t> audio = fixtures::Bytes(fixtures::Cbr128(false));
    File f = OpenRead(fixtures::Cbr128(false));
    tagFrameHeader h = HeaderAt(audio, 0);
    fseek(f.get(), 0, SEEK_SET);
    EXPECT_TRUE(CMp3File::CheckValidFrame(h, f.get()));
    EXPECT_EQ(ftell(f.get()), 0);
    // 600 bytes hold the first frame whole but less than half of the second, so the check fails
    // for want of the next frame and must still put the position back.
    std::vector<uint8_t> oneFrame(audio.begin(), audio.begin() + 600);
    File g = OpenRead(fixtures::Write("one_frame.mp3", oneFrame));
    EXPECT_FALSE(CMp3File::CheckValidFrame(h, g.get()));
    EXPECT_EQ(ftell(g.get()), 0);
}

}  // namespace
