#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AudioCompare.h"
#include "AudioFixtures.h"
#include "readers/CAudioReader.h"
#include "readers/CAudioReader2.h"
#include "readers/CMp3File.h"

namespace {

using Clock = std::chrono::steady_clock;
using fixtures::Ramp;
using fixtures::WavHeader;
using zqktv::CAudioReader;
using zqktv::CAudioReader2;

long MsSince(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

std::string Wav(const std::string& name, const WavHeader& header, const std::vector<int16_t>& samples) {
    return fixtures::Write(name, fixtures::WavBytes(header, samples));
}

// A stereo WAV whose left samples are the ramp and right samples its negative.
std::string SidesWav() {
    std::vector<int16_t> pcm(2 * 5000);
    for (size_t i = 0; i < 5000; ++i) pcm[2 * i] = Ramp(i), pcm[2 * i + 1] = int16_t(-Ramp(i));
    return Wav("sides.wav", WavHeader(), pcm);
}

template <class Reader>
std::vector<int16_t> ReadAll(Reader& r, int chunk, size_t limit = 100000000, long waitMs = 30000) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(chunk);
    const auto t = Clock::now();
    while (out.size() < limit && MsSince(t) < waitMs) {
        const int n = r.Read(buf.data(), chunk);
        if (n < 0) break;
        if (n == 0) {
            usleep(500);
            continue;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

TEST(AudioReader2, PassesTheReadersResultsThrough) {
    WavHeader u8;
    u8.bits = 8;
    std::vector<uint8_t> text(3000, 't');
    struct {
        const char* name;
        std::string path;
        int result;
    } cases[] = {
        {"missing", fixtures::Path("none.wav"), 2},
        {"44 bytes", Wav("r44.wav", WavHeader(), {}), 3},
        {"8-bit", Wav("r8.wav", u8, fixtures::RampSamples(8)), 4},
        {"WAV", SidesWav(), 0},
        {"MP3", fixtures::Cbr128(false), 0},
        {"neither", fixtures::Write("neither.txt", text), 0},
    };
    CAudioReader2 r;
    for (auto& c : cases) EXPECT_EQ(r.Open(c.path.c_str(), 0, 0, 2), c.result) << c.name;
    short buf[16];
    EXPECT_EQ(r.Read(buf, 16), -1);  // the last: neither WAV nor MP3
}

TEST(AudioReader2, ChannelModes) {
    const std::string path = SidesWav();
    struct {
        int mode;
        int left, right;  // of frame i: 1 the ramp, -1 its negative
    } cases[] = {{1, 1, 1}, {2, 1, -1}, {3, 1, 1}, {4, -1, -1}, {7, 1, -1}};
    for (auto c : cases) {
        CAudioReader2 r;
        ASSERT_EQ(r.Open(path.c_str(), 0, 0, c.mode), 0);
        std::vector<int16_t> out = ReadAll(r, 778);
        ASSERT_EQ(out.size(), 10000u);
        for (size_t i = 0; i < 5000; ++i) {
            ASSERT_EQ(out[2 * i], c.left * Ramp(i)) << c.mode << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], c.right * Ramp(i)) << c.mode << " frame " << i;
        }
    }
}

// The modes take every buffer as stereo frames: a mono file read at its own channel count
// through mode 3 has each odd sample replaced by the even one before it.
TEST(AudioReader2, ModeThreeOnMonoData) {
    WavHeader mono;
    mono.channels = 1;
    const std::string path = Wav("mono_modes.wav", mono, fixtures::RampSamples(3001));
    CAudioReader2 r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0, 3), 0);
    std::vector<int16_t> out = ReadAll(r, 1001);  // odd reads: the last sample stays as read
    ASSERT_EQ(out.size(), 3001u);
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t chunkStart = i / 1001 * 1001;
        const size_t inChunk = i - chunkStart;
        const bool copied = inChunk % 2 == 1 && inChunk != 1000;
        ASSERT_EQ(out[i], copied ? Ramp(i - 1) : Ramp(i)) << i;
    }
}

TEST(AudioReader2, FormatsAndSizes) {
    const std::string mp3 = fixtures::Cbr128(false);
    const std::string monoMp3 = fixtures::Mp3("mono22_64k.mp3", 22050, 1, 12, "-b:a 64k -id3v2_version 0");
    WavHeader mono22;
    mono22.channels = 1;
    mono22.rate = 22050;
    const std::string wav = Wav("mono22.wav", mono22, fixtures::RampSamples(22050));
    struct {
        std::string path;
        int rate, channels;
        int size;
    } cases[] = {
        {mp3, 44100, 2, int(fixtures::Bytes(mp3).size())},
        {monoMp3, 22050, 1, int(fixtures::Bytes(monoMp3).size())},
        {wav, 44100, 2, 44100},  // a WAV file's output format; its data bytes
    };
    for (auto& c : cases) {
        CAudioReader2 r;
        ASSERT_EQ(r.Open(c.path.c_str(), 44100, 2, 2), 0) << c.path;
        EXPECT_EQ(r.GetSamprate(), c.rate) << c.path;
        EXPECT_EQ(r.GetChannels(), c.channels) << c.path;
        EXPECT_EQ(r.GetContentSize(), c.size) << c.path;
        EXPECT_GT(r.GetDuration(), 900) << c.path;
    }
}

TEST(AudioReader2, OffsetDoesNothingAndSeeksReachTheReader) {
    const std::string path = SidesWav();
    CAudioReader2 r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0, 2), 0);
    r.Offset(-1000);
    short buf[4];
    ASSERT_EQ(r.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], Ramp(0));
    long ms = 100;
    r.SeekToTime(ms);
    ASSERT_EQ(r.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], Ramp(4410));
    r.Close();
    EXPECT_EQ(r.Read(buf, 4), 0);
}

TEST(AudioReader, OpenResults) {
    std::vector<uint8_t> text(3000, 't');
    struct {
        const char* name;
        std::string path;
        int result;
    } cases[] = {
        {"missing", fixtures::Path("none.wav"), 101},
        {"44 bytes", Wav("r44.wav", WavHeader(), {}), 101},
        {"neither", fixtures::Write("neither.txt", text), 0},
    };
    for (auto& c : cases) {
        CAudioReader r;
        EXPECT_EQ(r.Open(c.path.c_str(), 0, 0, 2), c.result) << c.name;
        r.Close();  // also after a failed open: no loader to join
    }
    // Neither WAV nor MP3: -1 as soon as the loader has seen the end.
    CAudioReader r;
    ASSERT_EQ(r.Open(fixtures::Path("neither.txt").c_str(), 0, 0, 2), 0);
    short buf[8];
    int n = 0;
    const auto t = Clock::now();
    while ((n = r.Read(buf, 8)) == 0 && MsSince(t) < 2000) usleep(500);
    EXPECT_EQ(n, -1);
    // A reader whose open failed is deleted without a close.
    CAudioReader* failed = new CAudioReader();
    EXPECT_EQ(failed->Open(fixtures::Path("none.wav").c_str(), 0, 0, 2), 101);
    delete failed;
}

TEST(AudioReader, LeadingSilenceThenTheFile) {
    const std::vector<int16_t> pcm = fixtures::RampSamples(2 * 44100);
    const std::string path = Wav("reader_offset.wav", WavHeader(), pcm);
    for (int chunk : {1000, 4096, 100001}) {
        CAudioReader r;
        ASSERT_EQ(r.Open(path.c_str(), 0, 0, 2), 0);
        r.Offset(-1000);
        std::vector<int16_t> out = ReadAll(r, chunk);
        ASSERT_EQ(out.size(), 88000u + pcm.size()) << chunk;  // 176,000 zero bytes
        for (size_t i = 0; i < 88000; ++i) ASSERT_EQ(out[i], 0) << i;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin() + 88000)) << chunk;
        EXPECT_TRUE(r.IsLoaded());
    }
    // Before the rate is known an offset is ignored.
    CAudioReader fresh;
    fresh.Offset(-1000);
    ASSERT_EQ(fresh.Open(path.c_str(), 0, 0, 2), 0);
    std::vector<int16_t> out = ReadAll(fresh, 4096);
    EXPECT_EQ(out, pcm);
}

TEST(AudioReader, ReadsWhatIsLoadedThenEnds) {
    const std::string path = fixtures::Cbr128(false);
    CAudioReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0, 2), 0);
    EXPECT_EQ(r.GetSamprate(), 44100);
    EXPECT_EQ(r.GetChannels(), 2);
    short buf[4096];
    std::vector<int16_t> out;
    const auto t = Clock::now();
    int n;
    while ((n = r.Read(buf, 4096)) != -1 && MsSince(t) < 20000) {
        ASSERT_GE(n, 0);  // 0 while the loader is behind, never -1 before the end
        if (n == 0) usleep(200);
        out.insert(out.end(), buf, buf + n);
    }
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_EQ(r.Read(buf, 16), -1);
    EXPECT_NEAR(double(out.size()), 461.0 * 2304, 2 * 2304);
}

TEST(AudioReader, SeekLimitsAndFrameAlignedPositions) {
    // 22,500 Hz mono: 45 bytes per ms, rounded down to 44, a whole sample.
    WavHeader odd;
    odd.channels = 1;
    odd.rate = 22500;
    const std::string path = Wav("odd_p.wav", odd, fixtures::RampSamples(22500));
    CAudioReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0, 2), 0);
    const int duration = r.GetDuration();
    EXPECT_EQ(duration, 1000);
    EXPECT_EQ(r.SeekToTime(100), 100);
    std::vector<int16_t> out = ReadAll(r, 4, 4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], Ramp(2200));
    EXPECT_EQ(out[1], Ramp(2201));
    // One ms past the duration is ignored, the duration itself accepted.
    r.SeekToTime(duration + 1);
    ASSERT_EQ(ReadAll(r, 2, 2).at(0), Ramp(2204));
    r.SeekToTime(duration);
    ASSERT_EQ(ReadAll(r, 2, 2).at(0), Ramp(22000));
}

// A seek far beyond the loaded part of an MP3 reads from a second decoder at once; its lost
// frames' silence keeps the audio where ffmpeg has it.
TEST(AudioReader, FarSeekUsesASecondDecoder) {
    const std::string path = fixtures::Cbr128(false, 65);
    const std::vector<int16_t> ref = fixtures::Decoded(path, 44100, 2);
    CAudioReader r;
    ASSERT_EQ(r.Open(path.c_str(), 0, 0, 2), 0);
    r.SeekToTime(50000);
    const auto t = Clock::now();
    std::vector<int16_t> out = ReadAll(r, 4096, 2 * 44100);
    ASSERT_GE(out.size(), 2u * 44100);
    EXPECT_LT(MsSince(t), 2500);  // long before the main pass would arrive at 50 s
    EXPECT_FALSE(r.IsLoaded());
    // The second decoder starts at frame c (time S = c x 4608 / 176.4); its data stand at
    // S x 176 bytes. Everything before is zero, the stretch up to S included.
    size_t zeros = 0;
    while (zeros < out.size() && out[zeros] == 0) ++zeros;
    EXPECT_GE(zeros, 1152u * 2);  // at least the lost frame
    long s = 50000;  // the frame the second decoder starts at, as the scanner finds it
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    zqktv::CMp3File::SkipWithTime(f, s);
    fclose(f);
    const long c = lround(s * 176.4 / 4608);
    const long startFrame = (s - 50000) * 44;
    ASSERT_GE(startFrame, 0);
    const long probe = startFrame + 4 * 1152;
    const long lag = fixtures::BestLag(ref, out.data() + 2 * probe, 2 * 1024, c * 1152, c * 1152 + 8 * 1152, 2);
    EXPECT_EQ(lag - (probe - startFrame), c * 1152);
    EXPECT_GT(fixtures::Snr(ref.data() + 2 * lag, out.data() + 2 * probe, 2 * 1024), 60.0);
}

TEST(AudioReader, CloseMidLoadAndReopen) {
    const std::string longSong = fixtures::Cbr128(false, 65);
    CAudioReader r;
    ASSERT_EQ(r.Open(longSong.c_str(), 0, 0, 2), 0);
    usleep(20 * 1000);
    auto t = Clock::now();
    r.Close();
    EXPECT_LT(MsSince(t), 200);
    EXPECT_FALSE(r.IsLoaded() && r.GetDuration() != 0);
    short buf[8];
    EXPECT_EQ(r.Read(buf, 8), -1);
    // A second open closes the first.
    ASSERT_EQ(r.Open(longSong.c_str(), 0, 0, 2), 0);
    const std::string wav = SidesWav();
    ASSERT_EQ(r.Open(wav.c_str(), 0, 0, 4), 0);
    std::vector<int16_t> out = ReadAll(r, 1000);
    ASSERT_EQ(out.size(), 10000u);
    EXPECT_EQ(out[0], -Ramp(0));  // mode 4 on the new file
    EXPECT_EQ(out[1], -Ramp(0));
}

TEST(AudioReaderThreads, ReadWhileLoadingSeekingAndClosing) {
    const std::string path = fixtures::Cbr128(false);
    CAudioReader r;
    ASSERT_EQ(r.Open(path.c_str(), 48000, 2, 2), 0);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        short buf[1024];
        while (!stop) {
            if (r.Read(buf, 1024) <= 0) usleep(100);
        }
    });
    for (int i = 0; i < 30; ++i) {
        r.SeekToTime((i * 1777) % 11000);
        r.Offset(i % 3 == 0 ? -10 : 5);
        usleep(3000);
        if (i % 10 == 9) {
            r.Close();
            ASSERT_EQ(r.Open(path.c_str(), 48000, 2, 2), 0);
        }
    }
    r.Close();
    stop = true;
    reader.join();
}

TEST(AudioReader2Threads, ReadWhileSeekingAndClosing) {
    WavHeader header;
    const std::string wav = Wav("threads2.wav", header, fixtures::RampSamples(44100 * 4));
    for (const std::string& path : {wav, fixtures::Cbr128(false)}) {
        CAudioReader2 r;
        ASSERT_EQ(r.Open(path.c_str(), 48000, 2, 3), 0);
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            short buf[1024];
            while (!stop) {
                if (r.Read(buf, 1024) <= 0) usleep(100);
            }
        });
        for (int i = 0; i < 30; ++i) {
            long ms = (i * 311) % 3000;
            r.SeekToTime(ms);
            usleep(2000);
        }
        r.Close();
        usleep(2000);
        stop = true;
        reader.join();
    }
}

}  // namespace
