/*
 * Feeds the WAV reader small generated files and compares what it delivers, sample by sample, with
 * the ramp they were built from. Each test writes its file through WavFile, opens it, possibly
 * seeks or sets an offset, then reads directly or through ReadAll. Because a ramp value depends on
 * its index, an expected value such as Ramp(264) shows exactly where in the file a read began.
 * Some opens ask for the file's own format and others for a different rate or channel count, so
 * both the direct and the converting path are covered. The last test shares one reader between two
 * threads.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "readers/CWavReader.h"

namespace {

using fixtures::Ramp;
using fixtures::WavHeader;
using zqktv::CWavReader;

// Builds the file from header and samples, then appends the tail as raw bytes. The tail comes
// after the header is made, so the header's sizes don't cover it. Returns the path to open.
std::string WavFile(const std::string& name, const WavHeader& header, const std::vector<int16_t>& samples,
                    const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> bytes = fixtures::WavBytes(header, samples);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return fixtures::Write(name, bytes);
}

// Everything the reader delivers, in reads of `chunk` samples, until -1 (or `limit` samples).
std::vector<int16_t> ReadAll(CWavReader& r, int chunk, size_t limit = 100000000) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(chunk);
    // The limit is tested before a read, not inside it, so the result can exceed it by up to chunk
    // - 1 samples.
    while (out.size() < limit) {
        const int n = r.Read(buf.data(), chunk);
        if (n < 0) break;
        EXPECT_GT(n, 0) << "an open file never has nothing ready";
        // The expectation above does not stop the function, so this break is what prevents an
        // endless loop on a reader that keeps returning 0.
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

TEST(WavReader, OpenResults) {
    WavHeader stereo;
    WavHeader u8;
    u8.bits = 8;
    WavHeader flt;
    flt.format = 3;
    flt.bits = 32;
    WavHeader six;
    six.channels = 6;
    WavHeader noRate;
    noRate.rate = 0;
    WavHeader noChannels;
    noChannels.channels = 0;
    std::vector<uint8_t> at38 = fixtures::WavBytes(stereo, fixtures::RampSamples(8));
    // Opening such a file still succeeds with 0, but it does not count as WAV and reads give 0,
    // unlike the error codes of the other rejected files.
    at38.insert(at38.begin() + 36, {'x', 'x'});  // "data" moves to byte 38
    struct {
        const char* name;
        std::string path;
        int result;
        bool wav;
    } cases[] = {
        {"44 bytes", WavFile("w44.wav", stereo, {}), 3, false},
        {"missing", fixtures::Path("no-such-file.wav"), 2, false},
        {"data at 38", fixtures::Write("w38.wav", at38), 0, false},
        {"8-bit", WavFile("w8bit.wav", u8, fixtures::RampSamples(8)), 4, false},
        {"float", WavFile("wfloat.wav", flt, fixtures::RampSamples(8)), 4, false},
        {"6 channels", WavFile("w6ch.wav", six, fixtures::RampSamples(12)), 4, false},
        {"zero rate", WavFile("w0rate.wav", noRate, fixtures::RampSamples(8)), 4, false},
        {"zero channels", WavFile("w0ch.wav", noChannels, fixtures::RampSamples(8)), 4, false},
        {"stereo 16-bit", WavFile("wok.wav", stereo, fixtures::RampSamples(8)), 0, true},
    };
    for (auto& c : cases) {
        CWavReader r;
        EXPECT_EQ(r.Open(c.path.c_str(), 44100, 2), c.result) << c.name;
        EXPECT_EQ(r.IsWavFile(), c.wav) << c.name;
        // The path form looks at the four tags only.
        const bool tags = c.result != 2 && std::string(c.name) != "data at 38";
        // The 44-byte, 8-bit and zero-rate files pass here although Open refuses them, so a true
        // answer does not promise that the file can be opened.
        EXPECT_EQ(CWavReader::IsWavFile(c.path.c_str()), tags) << c.name;
        short buf[8];
        // Without an open WAV, Read gives 0. The end of an open one is -1, and callers can tell
        // the two apart.
        EXPECT_EQ(r.Read(buf, 8), c.wav ? 8 : 0) << c.name;
        r.Close();
    }
}

TEST(WavReader, SecondOpenAndReopen) {
    const std::string a = WavFile("wa.wav", WavHeader(), fixtures::RampSamples(100));
    CWavReader r;
    // Zero for rate and channels asks for the file's own format.
    ASSERT_EQ(r.Open(a.c_str(), 0, 0), 0);
    // Opening an open reader is refused with 1 and must not disturb the file in use.
    EXPECT_EQ(r.Open(a.c_str(), 0, 0), 1);
    short buf[4];
    EXPECT_EQ(r.Read(buf, 4), 4);  // the first open keeps its place
    EXPECT_EQ(buf[0], Ramp(0));
    r.Close();
    // Closing twice is allowed.
    r.Close();
    EXPECT_EQ(r.Read(buf, 4), 0);
    EXPECT_EQ(r.GetSamprate(), 0);
    ASSERT_EQ(r.Open(a.c_str(), 0, 0), 0);
    EXPECT_EQ(r.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], Ramp(0));
}

TEST(WavReader, OneByteOfDataReadsAsEnd) {
    std::vector<uint8_t> bytes = fixtures::WavBytes(WavHeader(), {});
    // One byte more than the bare 44-byte header gets past the size check that returns 3, yet it
    // is only half a 16-bit sample, so the first read already reports the end.
    bytes.push_back(7);
    const std::string path = fixtures::Write("w45.wav", bytes);
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0), 0);
    EXPECT_TRUE(r.IsWavFile());
    short buf[4];
    EXPECT_EQ(r.Read(buf, 4), -1);
}

// Own format: the data come out unchanged, and a chunk after them is not sample data.
TEST(WavReader, DeliversExactlyTheDataChunk) {
    // 5001 stereo frames, 10002 samples, are not a multiple of 1000 or 777, so the last read is a
    // partial one. Reads of one sample also split every frame.
    const std::vector<int16_t> pcm = fixtures::RampSamples(5001 * 2);
    // These 22 bytes would come out as 11 extra samples if the reader ran on to the end of the
    // file.
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 12, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'a', 0};
    const std::string path = WavFile("wlist.wav", WavHeader(), pcm, list);
    struct {
        long rate;
        short channels;
        int chunk;
    } cases[] = {{0, 0, 1000}, {0, 0, 1}, {44100, 2, 777}};
    for (auto c : cases) {
        CWavReader r;
        ASSERT_EQ(r.Open(path.c_str(), c.rate, c.channels), 0);
        EXPECT_EQ(r.GetSamprate(), 44100);
        EXPECT_EQ(r.GetChannels(), 2);
        // The total is in bytes of sample data, here 20004, without the header or the trailing
        // chunk.
        EXPECT_EQ(r.GetTotalSize(), int(pcm.size() * 2));
        EXPECT_EQ(ReadAll(r, c.chunk), pcm) << c.chunk;
        short buf[2];
        EXPECT_EQ(r.Read(buf, 2), -1);
    }
    // Through the channel converter too: the average of each frame, nothing of the chunk.
    CWavReader mono;
    ASSERT_EQ(mono.Open(path.c_str(), 0, 1), 0);
    std::vector<int16_t> out = ReadAll(mono, 1000);
    ASSERT_EQ(out.size(), pcm.size() / 2);
    // The operands are promoted to int before the addition, so the expected sum cannot overflow 16
    // bits.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], (pcm[2 * i] + pcm[2 * i + 1]) / 2) << i;
}

// A data size beyond the file (a cut recording) or 0 (never finished) reads to the file's end.
TEST(WavReader, UnreliableDataSizeReadsToTheEnd) {
    const std::vector<int16_t> pcm = fixtures::RampSamples(600);
    // The real data are 600 samples, 1200 bytes; neither size in the header may change that total.
    for (int64_t size : {int64_t(0), int64_t(1000000)}) {
        WavHeader header;
        header.dataSize = size;
        const std::string path = WavFile("wsize" + std::to_string(size) + ".wav", header, pcm);
        CWavReader r;
        ASSERT_EQ(r.Open(path.c_str(), 0, 0), 0);
        EXPECT_EQ(r.GetTotalSize(), 1200) << size;
        EXPECT_EQ(ReadAll(r, 256), pcm) << size;
    }
}

TEST(WavReader, MonoToStereoAtTwiceTheRate) {
    WavHeader header;
    header.channels = 1;
    header.rate = 22050;
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * sin(2 * M_PI * 440 * i / 22050.0));
    const std::string path = WavFile("w22mono.wav", header, tone);
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 44100, 2), 0);
    EXPECT_EQ(r.GetSamprate(), 44100);
    EXPECT_EQ(r.GetChannels(), 2);
    std::vector<int16_t> out = ReadAll(r, 1024);
    // Twice the rate and twice the channels make four output samples per input sample: 22050
    // become about 88200. The 1% tolerance, 882 samples, leaves room for the resampler's edges.
    EXPECT_NEAR(double(out.size()), 4.0 * tone.size(), 0.01 * 4 * tone.size());
    double energy = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;
        energy += double(out[i]) * out[i];
    }
    // A sine of amplitude 8000 has a mean square of 8000 * 8000 / 2, 32 million. Asking for 30% of
    // it rejects silent or badly damped output without depending on the filter's exact gain.
    EXPECT_GT(energy / (out.size() / 2), 0.3 * 8000.0 * 8000.0 / 2);  // the tone survives
}

TEST(WavReader, StereoToMonoTruncatesTowardZero) {
    // The frames average to -1.5, 1.5, -32768 and 32766.5. A right shift instead of a division
    // would turn the first into -2, and a 16-bit sum would overflow in the last two.
    const std::string path = WavFile("wneg.wav", WavHeader(), {-3, 0, 3, 0, -32768, -32768, 32767, 32766});
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 1), 0);
    short buf[8];
    // Eight samples are asked for, but four stereo frames give only four mono ones, so the read
    // comes back short.
    ASSERT_EQ(r.Read(buf, 8), 4);
    EXPECT_EQ(buf[0], -1);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[2], -32768);
    EXPECT_EQ(buf[3], 32766);
}

TEST(WavReader, SeekLandsOnAWholeFrameAndKeepsTheTime) {
    const std::vector<int16_t> pcm = fixtures::RampSamples(44100 * 2);
    const std::string path = WavFile("wseek.wav", WavHeader(), pcm);
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0), 0);
    long ms = 3;
    // 3 ms at 44100 Hz stereo are 529.2 bytes; rounding down to a 4-byte frame gives 528, which is
    // sample 264. The caller's ms must keep its value rather than take the rounded time.
    r.SeekToTime(ms);
    EXPECT_EQ(ms, 3);
    short buf[2];
    ASSERT_EQ(r.Read(buf, 2), 2);
    EXPECT_EQ(buf[0], Ramp(528 / 2));  // byte 44 + 528
    EXPECT_EQ(buf[1], Ramp(528 / 2 + 1));
    // 1 ms at 22,050 Hz stereo is 88.2 bytes: rounded down to frame 22, never into a frame.
    WavHeader half;
    half.rate = 22050;
    const std::string path2 = WavFile("wseek22.wav", half, pcm);
    CWavReader r2;
    ASSERT_EQ(r2.Open(path2.c_str(), 0, 0), 0);
    ms = 1;
    r2.SeekToTime(ms);
    ASSERT_EQ(r2.Read(buf, 2), 2);
    EXPECT_EQ(buf[0], Ramp(44));
}

// Converted data of the old place are dropped by a seek, in either direction.
TEST(WavReader, SeekDropsBufferedConvertedData) {
    WavHeader header;
    header.channels = 1;
    const std::vector<int16_t> pcm = fixtures::RampSamples(44100);
    const std::string path = WavFile("wmono44.wav", header, pcm);
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 2), 0);
    short buf[100];
    // The order makes the reader jump forward, back and forward again, each time with converted
    // data still waiting.
    for (long ms : {500L, 100L, 900L}) {
        ASSERT_EQ(r.Read(buf, 100), 100);  // leaves most of a 10240-byte chunk converted
        r.SeekToTime(ms);
        ASSERT_EQ(r.Read(buf, 4), 4);
        // In a mono file the frame number is the sample number: 500 ms is 22050, 100 ms is 4410,
        // 900 ms is 39690. Each one appears twice in the stereo output.
        EXPECT_EQ(buf[0], Ramp(size_t(441 * ms / 10))) << ms;
        EXPECT_EQ(buf[1], buf[0]);
        EXPECT_EQ(buf[2], Ramp(size_t(441 * ms / 10 + 1))) << ms;
    }
}

// Leading silence is owed in bytes of whole frames: exact for every read size, and the
// channels keep their places after it.
TEST(WavReader, NegativeOffsetGivesExactSilence) {
    const std::vector<int16_t> pcm = fixtures::RampSamples(44100);
    const std::string path = WavFile("woffset.wav", WavHeader(), pcm);
    for (int chunk : {1, 999, 100000}) {
        CWavReader r;
        ASSERT_EQ(r.Open(path.c_str(), 0, 0), 0);
        const int plain = r.GetDuration();
        // 500 ms of silence at 44100 Hz stereo are 88200 bytes, as long as the sound itself, so
        // the total size doubles.
        r.SetOffset(-500);
        EXPECT_EQ(r.GetDuration(), plain + 500);
        EXPECT_EQ(r.GetTotalSize(), 88200 + 88200);
        std::vector<int16_t> out = ReadAll(r, chunk, 44100 + 10);
        ASSERT_GE(out.size(), 44100u + 4) << chunk;
        size_t zeros = 0;
        while (zeros < out.size() && out[zeros] == 0) ++zeros;
        // The count is exact only because Ramp(0) is not zero; a ramp starting at zero would
        // lengthen the run of silence.
        EXPECT_EQ(zeros * 2, 88200u) << chunk;
        EXPECT_EQ(out[44100], Ramp(0)) << chunk;
        EXPECT_EQ(out[44101], Ramp(1)) << chunk;
        // The position counts the 44 header bytes and the silence as well as the samples
        // delivered.
        EXPECT_EQ(r.GetReadedSize(), 44 + 88200 + int((out.size() - 44100) * 2)) << chunk;
    }
}

TEST(WavReader, PositiveOffsetSkipsAtTheFirstRead) {
    const std::string path = WavFile("wskip.wav", WavHeader(), fixtures::RampSamples(44100));
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0), 0);
    // 10 ms are 1764 bytes, so the first read starts at sample 882, the left channel of frame 441.
    r.SetOffset(10);
    short buf[2];
    ASSERT_EQ(r.Read(buf, 2), 2);
    EXPECT_EQ(buf[0], Ramp(882));
}

TEST(WavReader, EndUntilASeekMovesBack) {
    const std::string path = WavFile("wend.wav", WavHeader(), fixtures::RampSamples(400));
    // Zero channels reads directly and one goes through the converter, whose own end state must
    // also be cleared by the seek.
    for (short channels : {short(0), short(1)}) {
        CWavReader r;
        ASSERT_EQ(r.Open(path.c_str(), 0, channels), 0);
        ReadAll(r, 64);
        short buf[4];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Read(buf, 4), -1);
        long ms = 0;
        r.SeekToTime(ms);
        ASSERT_EQ(r.Read(buf, 4), 4);
        EXPECT_EQ(buf[0], channels ? (Ramp(0) + Ramp(1)) / 2 : Ramp(0));
    }
}

TEST(WavReader, OpenFromStartsAtTheTime) {
    const std::string path = WavFile("wfrom.wav", WavHeader(), fixtures::RampSamples(44100));
    CWavReader r;
    // 100 ms are 17640 bytes, sample 8820.
    ASSERT_EQ(r.OpenFrom(path.c_str(), 100, 0, 0), 0);
    EXPECT_EQ(r.GetStartTime(), 100);
    short buf[2];
    ASSERT_EQ(r.Read(buf, 2), 2);
    EXPECT_EQ(buf[0], Ramp(8820));
    r.Close();
    ASSERT_EQ(r.Open(path.c_str(), 0, 0), 0);
    // The start time belongs to one open; a plain Open after Close starts at 0 again.
    EXPECT_EQ(r.GetStartTime(), 0);
}

// A reader thread against seeks and closes (and reopens) from another thread.
TEST(WavReaderThreads, ReadWhileSeekingAndClosing) {
    WavHeader header;
    header.channels = 1;
    header.rate = 22050;
    const std::string path = WavFile("wthreads.wav", header, fixtures::RampSamples(22050 * 2));
    CWavReader r;
    ASSERT_EQ(r.Open(path.c_str(), 48000, 2), 0);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        short buf[1024];
        while (!stop) {
            const int n = r.Read(buf, 1024);
            // Only the upper bound is fixed: a read may find the reader closed or at its end at
            // any moment.
            EXPECT_LE(n, 1024);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The steps of 37 ms wrap round at the file's length of 2 s, so seeks go backwards too.
        long ms = (i * 37) % 2000;
        r.SeekToTime(ms);
        if (i % 10 == 9) {
            r.Close();
            // A non-fatal check matters here: leaving the test early would destroy a thread that
            // is still joinable, which ends the process.
            EXPECT_EQ(r.Open(path.c_str(), 48000, 2), 0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    reader.join();
}

}  // namespace
