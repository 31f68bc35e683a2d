// The AAC frame encoder on fdk-aac: creation codes, the 2048-byte blocks, raw frames without a
// header, and a whole tone decoded by ffmpeg after the frames were wrapped in ADTS the way a
// receiver derives its configuration from rate and channels.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "recording/ZQAudioAACEncoder.h"

using zqktv::ZQAudioAACEncoder;

namespace {

// Interleaved 16-bit sine, the same tone on every channel.
std::vector<int16_t> Sine(double hz, int rate, int channels, int frames, double amplitude = 12000.0) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(lrint(amplitude * sin(2.0 * M_PI * hz * i / rate)));
    return pcm;
}

// Feeds pcm in 1024-byte pieces and drains one frame per piece, as the session's work thread
// does; every frame lands in a buffer of exactly MaxFrameBytes() (so ASan sees an overrun).
std::vector<std::vector<uint8_t>> EncodeAll(ZQAudioAACEncoder& enc, std::vector<int16_t> pcm) {
    std::vector<std::vector<uint8_t>> frames;
    const int max = enc.MaxFrameBytes();
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(max)]);
    char* bytes = reinterpret_cast<char*>(pcm.data());
    const int total = static_cast<int>(pcm.size() * 2);
    auto drain = [&] {
        short len = 0;
        enc.Encode(&len, out.get());
        if (len > 0) frames.emplace_back(out.get(), out.get() + len);
        EXPECT_LE(len, max);
    };
    for (int at = 0; at < total; at += 1024) {
        enc.PutData(bytes + at, std::min(1024, total - at));
        drain();
    }
    while (enc.Queued() >= ZQAudioAACEncoder::kBlockBytes) drain();
    return frames;
}

int FrequencyIndex(int rate) {
    const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i)
        if (rates[i] == rate) return i;
    return -1;
}

// An ADTS stream of raw AAC-LC frames, its header built from rate and channels alone.
std::vector<uint8_t> Adts(const std::vector<std::vector<uint8_t>>& frames, int rate, int channels) {
    std::vector<uint8_t> s;
    const int fi = FrequencyIndex(rate);
    for (const auto& f : frames) {
        const size_t len = f.size() + 7;
        const uint8_t h[7] = {0xFF,
                              0xF1,  // MPEG-4, layer 0, no CRC
                              static_cast<uint8_t>((1 << 6) | (fi << 2) | (channels >> 2)),  // profile LC
                              static_cast<uint8_t>(((channels & 3) << 6) | (len >> 11)),
                              static_cast<uint8_t>((len >> 3) & 0xFF),
                              static_cast<uint8_t>(((len & 7) << 5) | 0x1F),
                              0xFC};
        s.insert(s.end(), h, h + 7);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

// ffmpeg's decoding of an ADTS file, 16-bit interleaved.
std::vector<int16_t> DecodeAdts(const std::string& path, int channels) {
    const std::string cmd = "ffmpeg -nostdin -v error -f aac -i '" + path + "' -f s16le -ac " +
                            std::to_string(channels) + " - 2>/dev/null";
    std::vector<int16_t> pcm;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return pcm;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, p)) > 0) pcm.insert(pcm.end(), buf, buf + n);
    pclose(p);
    return pcm;
}

// Frequency of channel `ch` by counting rising zero crossings between the first and the last.
double ToneHz(const std::vector<int16_t>& pcm, int channels, int ch, int rate, size_t skipFrames) {
    long first = -1, last = -1;
    int crossings = 0;
    const size_t frames = pcm.size() / channels;
    for (size_t i = skipFrames + 1; i < frames; ++i) {
        if (pcm[(i - 1) * channels + ch] < 0 && pcm[i * channels + ch] >= 0) {
            if (first < 0) {
                first = static_cast<long>(i);
            } else {
                ++crossings;
            }
            last = static_cast<long>(i);
        }
    }
    if (crossings == 0) return 0.0;
    return crossings * static_cast<double>(rate) / static_cast<double>(last - first);
}

}  // namespace

TEST(ZQAudioAACEncoder, CreationCodes) {
    // This fdk-aac takes any bit rate (it clamps), so the bit-rate code cannot be provoked.
    struct {
        int rate, channels, bitRate, code;
    } cases[] = {{44100, 2, 32000, 0},  {48000, 1, 64000, 0},  {16000, 2, 32000, 0},
                 {12345, 2, 32000, 5},  {0, 2, 32000, 5},      {-44100, 2, 32000, 5}};
    for (auto c : cases) {
        ZQAudioAACEncoder enc;
        EXPECT_EQ(enc.CreateEecoder(c.rate, c.channels, c.bitRate), c.code) << c.rate << " Hz";
        EXPECT_EQ(enc.IsOpen(), c.code == 0) << c.rate;
        if (c.code == 0) {
            EXPECT_EQ(enc.MaxFrameBytes(), 768 * c.channels) << c.rate;
        }
    }
}

TEST(ZQAudioAACEncoder, ClosedOrFailedEncoderQueuesAndWritesNothing) {
    ZQAudioAACEncoder enc;
    std::vector<int16_t> pcm = Sine(1000, 44100, 2, 4096);
    char out[16];
    memset(out, 0x5A, sizeof(out));
    short len = 77;
    enc.PutData(reinterpret_cast<char*>(pcm.data()), 8192);
    EXPECT_EQ(enc.Queued(), 0);
    enc.Encode(&len, out);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(enc.MaxFrameBytes(), 0);

    ASSERT_EQ(enc.CreateEecoder(0, 2, 32000), 5);
    enc.PutData(reinterpret_cast<char*>(pcm.data()), 8192);
    len = 77;
    enc.Encode(&len, out);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(enc.Queued(), 0);
    for (char c : out) EXPECT_EQ(c, 0x5A);
}

TEST(ZQAudioAACEncoder, ConsumesWhole2048ByteBlocks) {
    ZQAudioAACEncoder enc;
    ASSERT_EQ(enc.CreateEecoder(44100, 2, 32000), 0);
    std::vector<int16_t> pcm = Sine(1000, 44100, 2, 8192);
    char* bytes = reinterpret_cast<char*>(pcm.data());
    std::vector<char> out(static_cast<size_t>(enc.MaxFrameBytes()));
    short len = 77;

    enc.PutData(bytes, 2047);
    enc.Encode(&len, out.data());
    EXPECT_EQ(len, 0);
    EXPECT_EQ(enc.Queued(), 2047);
    enc.PutData(bytes + 2047, 1 + 3000);
    enc.Encode(&len, out.data());
    EXPECT_EQ(enc.Queued(), 3000) << "one block of 2048 consumed, the rest moved up";
    enc.Encode(&len, out.data());
    EXPECT_EQ(enc.Queued(), 952);

    // A new encoder drops what the old one had queued.
    ASSERT_EQ(enc.CreateEecoder(48000, 2, 64000), 0);
    EXPECT_EQ(enc.Queued(), 0);
    len = 77;
    enc.Encode(&len, out.data());
    EXPECT_EQ(len, 0);
    enc.CloseEecoder();
    EXPECT_FALSE(enc.IsOpen());
    EXPECT_EQ(enc.Queued(), 0);
    EXPECT_EQ(enc.CreateEecoder(44100, 1, 32000), 0) << "a closed encoder can be created again";
}

TEST(ZQAudioAACEncoder, StereoGivesAFrameEverySecondBlockMonoEveryBlock) {
    for (int channels : {2, 1}) {
        ZQAudioAACEncoder enc;
        ASSERT_EQ(enc.CreateEecoder(44100, channels, 64000), 0);
        std::vector<int16_t> pcm = Sine(1000, 44100, channels, 1024 * 40 / channels);
        std::vector<char> out(static_cast<size_t>(enc.MaxFrameBytes()));
        std::vector<int> lengths;
        for (int b = 0; b < 40; ++b) {
            enc.PutData(reinterpret_cast<char*>(pcm.data()) + b * 2048, 2048);
            short len = 0;
            enc.Encode(&len, out.data());
            lengths.push_back(len);
        }
        // After the start-up delay the pattern settles: look at the last 20 blocks.
        int withFrame = 0;
        for (int b = 20; b < 40; ++b) {
            if (lengths[b] > 0) ++withFrame;
            if (channels == 2 && b > 20) {
                EXPECT_NE(lengths[b] > 0, lengths[b - 1] > 0) << "block " << b;
            }
        }
        EXPECT_EQ(withFrame, channels == 2 ? 10 : 20) << channels << " channels";
    }
}

TEST(ZQAudioAACEncoder, FramesAreRawAccessUnits) {
    ZQAudioAACEncoder enc;
    ASSERT_EQ(enc.CreateEecoder(44100, 2, 32000), 0);
    auto frames = EncodeAll(enc, Sine(1000, 44100, 2, 44100));
    ASSERT_GT(frames.size(), 30u);
    for (const auto& f : frames) {
        ASSERT_GE(f.size(), 2u);
        EXPECT_FALSE(f[0] == 0xFF && (f[1] & 0xF0) == 0xF0) << "an ADTS sync word";
    }
}

// 2 s of a 1 kHz tone come back from ffmpeg as a 1 kHz tone of the fed length less the
// encoder's delay (the frames are not flushed at the end).
TEST(ZQAudioAACEncoder, DecodedToneKeepsPitchAndLength) {
    struct {
        int rate, channels, bitRate;
    } cases[] = {{44100, 2, 64000}, {48000, 2, 32000}, {48000, 1, 32000}};
    for (auto c : cases) {
        ZQAudioAACEncoder enc;
        ASSERT_EQ(enc.CreateEecoder(c.rate, c.channels, c.bitRate), 0);
        const int fed = 2 * c.rate;
        auto frames = EncodeAll(enc, Sine(1000, c.rate, c.channels, fed));
        const std::string path =
            fixtures::Path("tone_" + std::to_string(getpid()) + "_" + std::to_string(c.rate) + "x" +
                           std::to_string(c.channels) + ".aac");
        fixtures::Write(path.substr(path.rfind('/') + 1), Adts(frames, c.rate, c.channels));
        std::vector<int16_t> pcm = DecodeAdts(path, c.channels);
        unlink(path.c_str());
        ASSERT_FALSE(pcm.empty()) << "ffmpeg decoded nothing at " << c.rate;

        // The stream starts with the encoder's delay as near silence; the tone fills the rest.
        const long decodedFrames = static_cast<long>(pcm.size() / c.channels);
        EXPECT_EQ(decodedFrames, static_cast<long>(frames.size()) * 1024) << c.rate;
        long onset = 0;
        while (onset < decodedFrames && abs(pcm[static_cast<size_t>(onset) * c.channels]) < 2000) ++onset;
        const long delay = static_cast<long>(enc.Info().nDelay);
        EXPECT_NEAR(onset, delay, 256) << c.rate;
        EXPECT_NEAR(decodedFrames - onset, fed - delay, 1024) << c.rate << " Hz, delay " << delay;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(ToneHz(pcm, c.channels, ch, c.rate, 4096), 1000.0, 10.0) << c.rate << " channel " << ch;
    }
}

// At 320 kbit/s frames pass the session's old 768 bytes; they still fit MaxFrameBytes().
TEST(ZQAudioAACEncoder, HighBitRateFramesStayInTheBuffer) {
    ZQAudioAACEncoder enc;
    ASSERT_EQ(enc.CreateEecoder(44100, 2, 320000), 0);
    std::vector<int16_t> noise(44100 * 2 * 2);
    uint32_t seed = 12345;
    for (auto& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(seed >> 16);
    }
    auto frames = EncodeAll(enc, noise);
    ASSERT_FALSE(frames.empty());
    size_t largest = 0;
    for (const auto& f : frames) largest = std::max(largest, f.size());
    EXPECT_GT(largest, 768u);
    EXPECT_LE(largest, static_cast<size_t>(enc.MaxFrameBytes()));
}
