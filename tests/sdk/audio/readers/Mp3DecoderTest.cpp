#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AudioCompare.h"
#include "AudioFixtures.h"
#include "LogCapture.h"
#include "readers/CMp3Decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using zqktv::CMp3Decoder;

long MsSince(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Reads until -1, waiting while the decoder has nothing ready (bounded to 60 s).
std::vector<int16_t> ReadAll(CMp3Decoder& d, int chunk, size_t limit = 100000000) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(chunk);
    const auto start = Clock::now();
    while (out.size() < limit && MsSince(start) < 60000) {
        const int n = d.Read(buf.data(), chunk);
        if (n < 0) break;
        if (n == 0) {
            usleep(1000);
            continue;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

using fixtures::BestLag;
using fixtures::Snr;

TEST(Mp3Decoder, ConvertsTo48kHzStereo) {
    const std::string path = fixtures::Cbr128(false);
    ASSERT_FALSE(path.empty());
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 48000, 2), 0);
    EXPECT_EQ(d.GetSamprate(), 44100);  // the MP3's own
    EXPECT_EQ(d.GetChannels(), 2);
    EXPECT_EQ(d.GetQueueCapacity(), 96000);
    const int playTime = d.GetDuration();
    EXPECT_NEAR(playTime, 12040, 30);
    std::vector<int16_t> out = ReadAll(d, 1024);
    EXPECT_NEAR(double(out.size()), 461 * 1152 * 48000.0 / 44100 * 2, 2 * 2 * 1152);
}

TEST(Mp3Decoder, MonoAsStereoHasEqualSides) {
    const std::string path = fixtures::Mp3("mono22_64k.mp3", 22050, 1, 12, "-b:a 64k -id3v2_version 0");
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 0, 2), 0);
    EXPECT_EQ(d.GetSamprate(), 22050);
    EXPECT_EQ(d.GetChannels(), 1);
    EXPECT_EQ(d.GetQueueCapacity(), 44100);  // one second of the stereo output
    std::vector<int16_t> out = ReadAll(d, 999);
    ASSERT_GT(out.size(), 22050u * 2 * 11);
    double energy = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;
        energy += double(out[i]) * out[i];
    }
    EXPECT_GT(energy, 0);
}

// Decoded at its own format, the song matches ffmpeg's decode after alignment.
TEST(Mp3Decoder, MatchesFfmpegDecode) {
    const std::string path = fixtures::Cbr128(false);
    std::vector<int16_t> ref = fixtures::Decoded(path, 44100, 2);
    ASSERT_GT(ref.size(), 44100u * 2 * 11);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    std::vector<int16_t> out = ReadAll(d, 4096);
    ASSERT_GT(out.size(), 44100u * 2 * 11);
    // Aligned on a stretch from 1 s on.
    const long lag = BestLag(ref, out.data() + 2 * 44100, 2 * 4096, 44100 - 2000, 44100 + 2000, 2) - 44100;
    const size_t n = std::min(out.size(), ref.size()) - 2 * 48000;
    EXPECT_EQ(lag, 0);
    EXPECT_GT(Snr(ref.data() + 2 * (44100 + lag), out.data() + 2 * 44100, n - 2 * 44100), 60.0) << "lag " << lag;
}

TEST(Mp3Decoder, NotAnMp3OpensAndEnds) {
    std::vector<uint8_t> text(20000, 'x');
    const std::string path = fixtures::Write("not_mp3.bin", text);
    CMp3Decoder d;
    EXPECT_EQ(d.Open(path.c_str(), 44100, 2), 0);
    short buf[64];
    EXPECT_EQ(d.Read(buf, 64), -1);
    EXPECT_EQ(d.GetDuration(), 0);
}

TEST(Mp3Decoder, OpenResults) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    EXPECT_EQ(d.Open(fixtures::Path("missing.mp3").c_str(), 0, 0), 2);
    EXPECT_EQ(d.Open(path.c_str(), 0, 0, "/no-such-dir/out.wav"), 6);
    EXPECT_FALSE(d.IsRunning());
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    EXPECT_EQ(d.Open(path.c_str(), 0, 0), 1);
    d.Close();
    EXPECT_FALSE(d.IsRunning());
    EXPECT_EQ(d.Open(path.c_str(), 0, 0), 0);  // reopens after a close
}

// A stream that brings nothing for 3 s: no header, result 7 once the decode thread is stopped.
TEST(Mp3Decoder, NoHeaderWithinThreeSeconds) {
    const std::string fifo = fixtures::Path("silent.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer keeps the stream open, bringing nothing, until the open has given up and is
    // closing (its 1500 polls take longer than 3 s on a loaded machine); then the end of the
    // stream frees the decode thread the close waits for. Bounded by 20 s.
    CMp3Decoder d;
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const auto begin = Clock::now();
        while (!d.IsClosing() && MsSince(begin) < 20000) usleep(10 * 1000);
        close(fd);
    });
    const auto start = Clock::now();
    EXPECT_EQ(d.Open(fifo.c_str(), 0, 0), 7);
    EXPECT_GE(MsSince(start), 2900);
    EXPECT_FALSE(d.IsRunning());
    writer.join();
    unlink(fifo.c_str());
}

TEST(Mp3Decoder, SeekPastThePlayTimeIsIgnored) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    short buf[2048];
    while (d.Read(buf, 2048) == 0) usleep(1000);
    for (long asked : {long(d.GetDuration()), long(d.GetDuration()) + 5000, -5L}) {
        long ms = asked;
        d.SeekToTime(ms);
        EXPECT_EQ(ms, asked);
    }
    EXPECT_NE(d.Read(buf, 2048), -1);  // still playing from where it was
}

// After a seek the first block is the target's (within one frame), also back to 0.
TEST(Mp3Decoder, SeekDeliversTheTargetsAudio) {
    const std::string path = fixtures::Cbr128(false);
    std::vector<int16_t> ref = fixtures::Decoded(path, 44100, 2);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    std::vector<int16_t> head = ReadAll(d, 4096, 2 * 44100 * 2);
    for (long target : {7000L, 3000L, 0L, 9500L}) {
        long ms = target;
        d.SeekToTime(ms);
        EXPECT_GE(ms, target);
        EXPECT_LT(ms, target + 27);
        std::vector<int16_t> block = ReadAll(d, 1024, 2 * 8192);
        ASSERT_GE(block.size(), 2u * 8192);
        // Past the frames that the bit reservoir may cost (their silence keeps the place) and the
        // first one decoded, which lacks its overlap, the audio matches ffmpeg's there.
        const long expected = long(ms * 44.1);
        const long lag = BestLag(ref, block.data() + 2 * 4608, 2 * 1024, expected - 3000, expected + 5000, 2) - 4608;
        EXPECT_LE(labs(lag - expected), 1152) << target << " landed at " << ms << ", audio from frame " << lag;
        EXPECT_GT(Snr(ref.data() + 2 * (lag + 4608), block.data() + 2 * 4608, 2 * 1024), 40.0) << target;
    }
}

// Started at 60 s, the lost frames' silence keeps the audio in its place.
TEST(Mp3Decoder, OpenFromKeepsItsPlace) {
    const std::string path = fixtures::Cbr128(false, 65);
    ASSERT_FALSE(path.empty());
    std::vector<int16_t> ref = fixtures::Decoded(path, 44100, 2);
    CMp3Decoder d;
    ASSERT_EQ(d.OpenFrom(path.c_str(), 60000, 0, 0, nullptr), 0);
    const long start = d.GetStartTime();
    EXPECT_GE(start, 60000);
    EXPECT_LT(start, 60027);
    std::vector<int16_t> out = ReadAll(d, 2048, 2 * 44100);
    ASSERT_GE(out.size(), 2u * 44100);
    EXPECT_EQ(out[0], 0);  // a lost frame's silence first
    // Frame c of the file starts at sample c x 1152; the start time is c x 4608 / 176.4 ms.
    const long first = lround(start * 176.4 / 4608) * 1152;
    const long lag = BestLag(ref, out.data() + 2 * 8192, 2 * 1024, first, first + 16384, 2) - 8192;
    EXPECT_EQ(lag, first);
    EXPECT_GT(Snr(ref.data() + 2 * (first + 8192), out.data() + 2 * 8192, 2 * 30000), 60.0);
}

// Converted at the start time, the lost frames' silence is whole output frames: the sides
// keep their places (440 Hz left, 660 Hz right).
TEST(Mp3Decoder, OpenFromConvertedKeepsTheSides) {
    const std::string path = fixtures::Cbr128(false, 65);
    CMp3Decoder d;
    ASSERT_EQ(d.OpenFrom(path.c_str(), 60000, 48000, 2, nullptr), 0);
    std::vector<int16_t> out = ReadAll(d, 1001, 2 * 48000);
    ASSERT_GE(out.size(), 2u * 48000);
    auto power = [&](int side, double hz) {  // Goertzel over 0.5 s from 0.25 s on
        const double w = 2 * M_PI * hz / 48000;
        double s1 = 0, s2 = 0;
        for (size_t i = 12000; i < 36000; ++i) {
            const double s0 = out[2 * i + size_t(side)] + 2 * cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - 2 * cos(w) * s1 * s2;
    };
    EXPECT_GT(power(0, 440), 100 * power(0, 660));
    EXPECT_GT(power(1, 660), 100 * power(1, 440));
}

TEST(Mp3Decoder, EndsWithMinusOneAndStops) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    ReadAll(d, 8192);
    short buf[16];
    EXPECT_EQ(d.Read(buf, 16), -1);
    const auto t = Clock::now();
    while (d.IsRunning() && MsSince(t) < 1000) usleep(1000);
    EXPECT_FALSE(d.IsRunning());
    EXPECT_LT(MsSince(t), 200);
    EXPECT_EQ(d.Read(buf, 16), -1);
    // The thread that ended by itself is joined by the next open, which plays again.
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    EXPECT_GT(ReadAll(d, 8192).size(), 461u * 2304 - 2 * 2304);
}

TEST(Mp3Decoder, CloseWhileWaitingForRoomIsPrompt) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 48000, 2), 0);
    usleep(300 * 1000);  // the queue is full long before: the decode thread waits for room
    const auto t = Clock::now();
    d.Close();
    EXPECT_LT(MsSince(t), 100);
    EXPECT_FALSE(d.IsRunning());
    short buf[16];
    EXPECT_EQ(d.Read(buf, 16), 0);
}

TEST(Mp3Decoder, WavOutputReadsBackWithSoxi) {
    const std::string path = fixtures::Cbr128(false);
    const std::string wav = fixtures::Path("decoded_out.wav");
    unlink(wav.c_str());
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 22050, 1, wav.c_str()), 0);
    const auto t = Clock::now();
    while (d.IsRunning() && MsSince(t) < 30000) usleep(5000);
    ASSERT_FALSE(d.IsRunning());
    d.Close();
    FILE* p = popen(("soxi -r '" + wav + "'; soxi -c '" + wav + "'; soxi -s '" + wav + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    long rate = 0, channels = 0, samples = 0;
    EXPECT_EQ(fscanf(p, "%ld %ld %ld", &rate, &channels, &samples), 3);
    pclose(p);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    EXPECT_NEAR(double(samples), 461 * 576.0, 2 * 576);
}

TEST(Mp3Decoder, NegativeOffsetGivesSilenceFirst) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 48000, 2), 0);
    const int plain = d.GetDuration();
    d.SetOffset(-250);
    EXPECT_EQ(d.GetDuration(), plain + 250);
    short buf[999];
    int zeros = 0;
    while (zeros < 24000) {
        const int n = d.Read(buf, 999);
        ASSERT_GT(n, 0);
        zeros += n;
    }
    EXPECT_EQ(zeros, 24000);  // 250 ms at 48 kHz stereo, then the song
}

// The total size is the file's; the size of the offset at the song's bitrate goes to the log.
TEST(Mp3Decoder, TotalSizeAndOffsetInTheLog) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 0, 0), 0);
    const int playTime = d.GetDuration();
    d.SetOffset(1000);
    EXPECT_EQ(d.GetDuration(), playTime - 1000);
    LogCapture log;
    EXPECT_EQ(d.GetTotalSize(), int(fixtures::Bytes(path).size()));
    EXPECT_EQ(log.Lines("KLog"), std::vector<std::string>{"I/KLog: offsetSize: 16000000"});
    // The positive offset skips at the next read.
    short buf[2];
    while (d.Read(buf, 2) == 0) usleep(500);
    EXPECT_GE(d.GetStartTime(), 0);
}

TEST(Mp3DecoderThreads, ReadAgainstSeekAndClose) {
    const std::string path = fixtures::Cbr128(false);
    CMp3Decoder d;
    ASSERT_EQ(d.Open(path.c_str(), 48000, 2), 0);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        short buf[1024];
        while (!stop) {
            if (d.Read(buf, 1024) <= 0) usleep(200);
        }
    });
    for (int i = 0; i < 40; ++i) {
        long ms = (i * 733) % 11000;
        d.SeekToTime(ms);
        usleep(5000);
        if (i % 10 == 9) {
            d.Close();
            EXPECT_EQ(d.Open(path.c_str(), 48000, 2), 0);
        }
    }
    d.Close();
    stop = true;
    reader.join();
}

}  // namespace
