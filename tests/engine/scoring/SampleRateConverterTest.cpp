/*
 * Drives sample rate conversion at three levels: the streaming converter from the factory, small
 * in-place and clipping helpers, and whole WAV files. The converter tests check status codes,
 * frame counts worked out from the rate ratio, and signal level once the filter has settled. The
 * file tests write their input with the WAV writer, convert it and read the result back. One of
 * them also feeds the same samples to a CSrc directly and requires identical bytes.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CSrc.h"
#include "SvSampleRate.h"
#include "SvWavFile.h"

namespace {

// Frees through Release() instead of delete, so the interface object ends its own life.
struct ConverterDeleter {
    void operator()(ISampleRateConverter* c) const {
        if (c) c->Release();
    }
};
using ConverterPtr = std::unique_ptr<ISampleRateConverter, ConverterDeleter>;

TEST(SampleRateConverter, StepsThroughLongBuffers) {
    ISampleRateConverter* raw = nullptr;
    ASSERT_EQ(SvCreateSampleRateConverter(&raw, 2, 44100, 16000, true), 0);
    ConverterPtr c(raw);
    std::vector<short> in(2 * 1000, 1000), out(2 * 500, 0);
    int outFrames = -1;
    ASSERT_EQ(c->Process(in.data(), out.data(), 1000, &outFrames), 0);  // 7 x 128 + 104 frames
    // 1000 x 16000 / 44100 = 362.8; the tolerance of 2 leaves room for filter start-up and
    // rounding.
    EXPECT_NEAR(outFrames, 363, 2);
    EXPECT_EQ(c->Process(in.data(), out.data(), 0, &outFrames), 0);
    // The count must be overwritten with 0, not left at the previous call's value.
    EXPECT_EQ(outFrames, 0);
    // The level of a settled DC input comes through.
    ASSERT_EQ(c->Process(in.data(), out.data(), 1000, &outFrames), 0);
    // The first call has already filled the filter history with 1000, and frame 300 lies well
    // inside the roughly 363 produced. Left and right are interleaved, hence 2 x 300 and the
    // sample after it.
    EXPECT_NEAR(out[2 * 300], 1000, 3);
    EXPECT_NEAR(out[2 * 300 + 1], 1000, 3);
}

TEST(SampleRateConverter, FloatBuffers) {
    ISampleRateConverter* raw = nullptr;
    ASSERT_EQ(SvCreateSampleRateConverter(&raw, 1, 48000, 16000, false), 0);
    ConverterPtr c(raw);
    std::vector<float> in(4800), out(2000);
    for (int i = 0; i < 4800; ++i) in[i] = 10000.0f * sinf(2 * M_PI * 500 * i / 48000.0f);
    int outFrames = 0;
    ASSERT_EQ(c->Process(in.data(), out.data(), 4800, &outFrames), 0);
    // The ratio is exactly 3, so 4800 / 3 leaves no remainder and no tolerance is needed.
    EXPECT_EQ(outFrames, 1600);
    float peak = 0;
    // Skips the first half, where the filter is still settling. The 800 samples left hold 25
    // cycles of the 500 Hz tone, at 32 samples each.
    for (int i = 800; i < 1600; ++i) peak = std::max(peak, fabsf(out[i]));
    EXPECT_NEAR(peak, 10000.0f, 20.0f);
}

TEST(SampleRateConverter, InitResults) {
    ISampleRateConverter* raw = nullptr;
    EXPECT_EQ(SvCreateSampleRateConverter(&raw, 4, 44100, 16000, true), 2);
    ASSERT_NE(raw, nullptr);  // handed out anyway; it refuses to convert
    ConverterPtr bad(raw);
    short s[8] = {};
    int n = -1;
    // A refused setup still has to write the frame count: n goes from -1 to 0.
    EXPECT_EQ(bad->Process(s, s, 2, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(SvCreateSampleRateConverter(&raw, 1, 0, 16000, true), 2);
    ConverterPtr zero(raw);
    EXPECT_EQ(SvCreateSampleRateConverter(nullptr, 1, 8000, 16000, true), 2);
}

TEST(ChannelFolds, InPlace) {
    // Three mono frames in a buffer sized for six samples, since the stereo result grows in place.
    short m[6] = {1, 2, 3, 0, 0, 0};
    ConvertMonoToStereo(m, 3);
    const short want[6] = {1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], want[i]);
    short s[6] = {1, -1, 2, -2, 3, -3};
    EXPECT_EQ(ConvertStereoToMono(s, 3), 3);
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 2);
    EXPECT_EQ(s[2], 3);
}

TEST(ClipToInt16, RoundsHalfAwayFromZero) {
    struct { float x; short v; } cases[] = {{2.5f, 3}, {-0.5f, -1}, {40000.0f, 32767}, {-40000.0f, -32768},
                                            {0.49f, 0}, {-2.5f, -3}, {32766.6f, 32767}};
    for (auto c : cases) EXPECT_EQ(ClipToInt16(c.x), c.v) << c.x;
    // -40000 already saturates, so the input is on the 16-bit scale; the negative limit is one
    // above the smallest 32-bit value.
    EXPECT_EQ(ClipToInt32(-40000.0f), -2147483647);
}

class WavConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters, so this must be a writable array, not a pointer to
        // a literal.
        char tmpl[] = "/tmp/wavconv.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
    std::string Path(const char* n) const { return dir_ + "/" + n; }
    static char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }
    std::string dir_;
};

TEST_F(WavConvertTest, StereoToMonoKeepsTheLeftChannel) {
    const int frames = 44100 / 2;
    std::vector<short> st(2 * frames), left(frames);
    for (int i = 0; i < frames; ++i) {
        left[i] = static_cast<short>(8000 * sin(2 * M_PI * 1000 * i / 44100.0));
        st[2 * i] = left[i];
        // The right channel carries a different tone, so mixing it in or picking the wrong side
        // would change the compared bytes.
        st[2 * i + 1] = static_cast<short>(8000 * sin(2 * M_PI * 3000 * i / 44100.0));
    }
    ASSERT_EQ(wavwrite_ShortRaw(C(Path("in.wav")), st.data(), nullptr, frames, 2, 44100, 16, 1), frames);
    ASSERT_EQ(SvWavConvert(C(Path("in.wav")), C(Path("out.wav")), 16000, 1), 0);

    // The same left channel through a converter of its own.
    std::vector<uint8_t> bytes(2 * 9000);
    // The expected 8000 mono samples take 16000 bytes, which fit in the 18000 here without
    // wrapping.
    SrcOutputRing ring{bytes.data(), static_cast<int32_t>(bytes.size()), 0, {1, 1, 16000, 32000, 2, 16, 0}};
    SrcSetup setup{&ring, {1, 1, 44100, 88200, 2, 16, 0}, {0, 0}};
    CSrc src;
    ASSERT_EQ(src.Set(&setup, sizeof(setup)), kSrcOk);
    // 22050 frames make 94 blocks of 233 and a last one of 148, which std::min keeps inside the
    // buffer.
    for (int i = 0; i < frames; i += 233) src.Process(left.data() + i, std::min(233, frames - i));

    int outFrames = 0, channels = 0, rate = 0;
    short* out = wavread_ShortRaw(C(Path("out.wav")), nullptr, &outFrames, &channels, &rate, nullptr, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 16000);
    // nWritePos counts bytes, two per mono 16-bit sample.
    ASSERT_EQ(outFrames, ring.nWritePos / 2);
    EXPECT_NEAR(outFrames, 8000, 4);
    EXPECT_EQ(memcmp(out, bytes.data(), outFrames * 2), 0);
    delete[] out;

    // An outside check of the header's rate, made only where soxi is installed.
    if (system("command -v soxi >/dev/null 2>&1") == 0) {
        FILE* p = popen(("soxi -r '" + Path("out.wav") + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[64] = {};
        ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
        pclose(p);
        EXPECT_STREQ(line, "16000\n");
    }
}

TEST_F(WavConvertTest, ResultCodes) {
    short mono[64] = {};
    float f[64] = {};
    ASSERT_EQ(wavwrite_ShortRaw(C(Path("mono.wav")), mono, nullptr, 64, 1, 8000, 16, 1), 64);
    ASSERT_EQ(wavwrite(C(Path("u8.wav")), f, nullptr, 64, 1, 8000, 8, 0), 64);
    ASSERT_EQ(wavwrite(C(Path("float.wav")), f, nullptr, 64, 1, 8000, 32, 0), 64);
    // Result 1 is a missing file, 2 a sample format other than 16-bit PCM, 3 mono asked to become
    // stereo, and 4 an unusable channel count or rate.
    struct { std::string in; int rate, channels, result; } cases[] = {
        {Path("none.wav"), 16000, 1, 1},  {Path("u8.wav"), 16000, 1, 2},   {Path("float.wav"), 16000, 1, 2},
        {Path("mono.wav"), 16000, 2, 3},  {Path("mono.wav"), 16000, 3, 4}, {Path("mono.wav"), 16000, 0, 4},
        {Path("mono.wav"), 0, 1, 4},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(SvWavConvert(C(c.in), C(Path("out.wav")), c.rate, c.channels), c.result) << c.in << " " << c.channels;
        testing::internal::GetCapturedStderr();
        // No case may create out.wav, so one leftover file would also fail the cases after it.
        EXPECT_NE(access(Path("out.wav").c_str(), F_OK), 0) << "nothing is written";
    }
    // A write that fails is reported.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SvWavConvert(C(Path("mono.wav")), C(dir_ + "/no/dir/out.wav"), 16000, 1), 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavwrite: failed to open file\n");
}

TEST_F(WavConvertTest, TruncatedInputConvertsWhatTheFileHolds) {
    const std::string in = std::string(KARAOKE_TEST_DATA_DIR) + "/wav/truncated.wav";  // says 100 frames, holds 4
    ASSERT_EQ(SvWavConvert(C(in), C(Path("out.wav")), 16000, 1), 0);
    int frames = 0;
    short* out = wavread_ShortRaw(C(Path("out.wav")), nullptr, &frames, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(out, nullptr);
    // The count follows the 4 frames present, giving 8, not the 200 that the header's 100 would
    // suggest.
    EXPECT_EQ(frames, 8);  // 2x interpolation of 4 frames
    delete[] out;
}

}  // namespace
