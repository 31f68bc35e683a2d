/*
 * Checks WAV writing and reading by round trips, by raw file bytes and by comparison with sox.
 * Samples go through the whole-buffer writers or the block class CWavFileOp into a temporary
 * directory made for each test, and come back through the matching readers or as plain bytes.
 * Stored fixtures supply layouts that do not come from these writers. Error tests capture stderr
 * and compare the full message, so the wording is part of what is fixed here. A writer's FILE or
 * object has to be closed before its output is read back, because buffered bytes may not be on
 * disk yet.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CWavFileOp.h"
#include "SvWavFile.h"

namespace {

// KARAOKE_TEST_DATA_DIR has to be defined by the build as a string; the fixtures are read from its
// wav subdirectory.
std::string Fixture(const char* name) { return std::string(KARAOKE_TEST_DATA_DIR) + "/wav/" + name; }

// GoogleTest builds a new object for each TEST_F, so dir_ is never shared between tests and fixed
// names such as u8.wav cannot collide.
class WavFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/wavtest.XXXXXX";
        // A fatal failure here leaves dir_ empty, and GoogleTest then skips the test body but
        // still calls TearDown.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    static std::vector<unsigned char> Bytes(const std::string& path) {
        std::vector<unsigned char> v;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return v;
        // An int keeps EOF distinct from the byte 255; with a char type, a file holding 0xFF could
        // end the loop early.
        int c;
        while ((c = fgetc(f)) != EOF) v.push_back(static_cast<unsigned char>(c));
        fclose(f);
        return v;
    }
    // Output of a shell command, or "" with *ok false.
    static std::string Run(const std::string& cmd, bool* ok) {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) {
            *ok = false;
            return out;
        }
        char buf[256];
        // The text is appended by count, so zero bytes survive, which the raw float output of sox
        // needs. A command that exits with an error sets *ok to false, but what it printed is
        // still returned and can be shown in the failure message.
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        *ok = pclose(p) == 0;
        return out;
    }
    // Both programs have to be on the PATH: sox converts and synthesizes, while soxi prints the
    // header facts.
    static bool HaveSox() { return system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

    std::string dir_;
};

TEST_F(WavFileTest, SixteenBitWriteRoundsAndClips) {
    // Scaled by 32768 these are 32768, -32768, 0.5 and -0.5. The first exceeds 32767 and is the
    // one clipped sample; -32768 just fits. Halves round upward, so 0.5 becomes 1 and -0.5 becomes
    // 0.
    float in[4] = {1.0f, -1.0f, 0.5f / 32768.0f, -0.5f / 32768.0f};
    const std::string path = Path("clip.wav");
    testing::internal::CaptureStderr();
    EXPECT_EQ(wavwrite(path.c_str(), in, nullptr, 4, 1, 8000, 16, 0), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavwrite: 1 sample(s) clipped\n");
    int frames = 0, channels = 0, rate = 0, bits = 0;
    // The reader returns an array that the caller has to release with delete[].
    short* s = wavread_ShortRaw(path.c_str(), nullptr, &frames, &channels, &rate, &bits, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(bits, 16);
    const short want[4] = {32767, -32768, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i], want[i]) << i;
    delete[] s;

    // The header is the canonical 44 bytes.
    const std::vector<unsigned char> b = Bytes(path);
    // 44 header bytes plus 4 samples of 2 bytes.
    ASSERT_EQ(b.size(), 52u);
    WAV_HEADER h;
    // Copying raw bytes into the struct works only while WAV_HEADER matches the file layout
    // without padding.
    memcpy(&h, b.data(), 44);
    EXPECT_EQ(memcmp(h.chunkId, "RIFF", 4), 0);
    // The RIFF size leaves out the id and the size field itself: 52 - 8 = 44.
    EXPECT_EQ(h.riffSize, 44u);
    // Eight bytes are compared at once, covering the form type and the fmt chunk id that directly
    // follows it.
    EXPECT_EQ(memcmp(h.formType, "WAVEfmt ", 8), 0);
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(h.formatTag, 1);
    EXPECT_EQ(h.byteRate, 16000u);
    EXPECT_EQ(h.blockAlign, 2);
    EXPECT_EQ(memcmp(h.dataId, "data", 4), 0);
    EXPECT_EQ(h.dataSize, 8u);

    // The file is opened before any sample is converted: a file that cannot be created reports
    // only that, not the clip count of samples that were never written.
    const std::string nowhere = Path("missing-dir/clip.wav");
    testing::internal::CaptureStderr();
    EXPECT_EQ(wavwrite(nowhere.c_str(), in, nullptr, 4, 1, 8000, 16, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavwrite: failed to open file\n");
    // Short input with 8-bit output needs a conversion too, so the order of opening and converting
    // is checked for this writer as well.
    const short in16[2] = {0x1234, -1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(wavwrite_ShortRaw(nowhere.c_str(), in16, nullptr, 2, 1, 8000, 8, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavwrite: failed to open file\n");
}

TEST_F(WavFileTest, SixteenBitReadScales) {
    // One stereo frame holding both ends of the range. Division by 32768 gives -1 and
    // 0.999969482421875, both exact in a float, so the comparisons need no tolerance.
    short in[2] = {-32768, 32767};
    const std::string path = Path("scale.wav");
    ASSERT_EQ(wavwrite_ShortRaw(path.c_str(), in, nullptr, 1, 2, 8000, 16, 1), 1);
    int frames = 0;
    float* f = wavread(path.c_str(), nullptr, &frames, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.999969482421875f);
    delete[] f;
}

TEST_F(WavFileTest, StereoCountsSamplesOfAllChannels) {
    std::vector<float> in(200);
    // Steps of 1/128 are 256 steps of the 16-bit scale, so nothing is rounded: -100/128 is stored
    // as -25600 and reads back equal.
    for (int i = 0; i < 200; ++i) in[i] = (i - 100) / 128.0f;
    const std::string path = Path("stereo.wav");
    ASSERT_EQ(wavwrite(path.c_str(), in.data(), nullptr, 100, 2, 44100, 16, 0), 100);
    WAV_HEADER h;
    int frames = 0;
    float* f = wavread(path.c_str(), &h, &frames, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(frames, 100);
    // Frame counts are per channel but byte counts are not: 100 frames x 2 channels x 2 bytes =
    // 400.
    EXPECT_EQ(h.dataSize, 400u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(f[i], in[i]) << i;
    delete[] f;
}

TEST_F(WavFileTest, FloatFilesUseTagThreeAndAreRefusedByTheBlockReader) {
    // Two of the values lie outside -1..1, which shows that the float path does not clip.
    float in[3] = {0.25f, -2.0f, 1.5f};
    const std::string path = Path("float.wav");
    ASSERT_EQ(wavwrite(path.c_str(), in, nullptr, 3, 1, 16000, 32, 0), 3);
    WAV_HEADER h;
    // On success the caller receives the open FILE and has to close it.
    FILE* f = wavreadheader(path.c_str(), &h, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(h.formatTag, 3);
    float* r = wavread(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i], in[i]);  // copied, never clipped
    delete[] r;
    CWavFileOp op(const_cast<char*>(path.c_str()), "rb");
    // The status is already -1 after construction, before any call to ReadHeader: opening with
    // "rb" is enough to have the header judged.
    EXPECT_EQ(op.Status(), -1);
}

TEST_F(WavFileTest, HeaderTemplateGivesTheSizeWithinTheCallersBuffer) {
    WAV_HEADER t;
    short in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // This writes a header for 2 mono frames of 16 bits and no samples, so its data size is 4.
    // Closing the file flushes it before Bytes reads it.
    FILE* f = wavwriteheader(Path("t.wav").c_str(), nullptr, 2, 1, 8000, 16);
    ASSERT_NE(f, nullptr);
    fclose(f);
    memcpy(&t, Bytes(Path("t.wav")).data(), 44);
    EXPECT_EQ(t.dataSize, 4u);
    // The template's size wins over a larger frame count...
    ASSERT_EQ(wavwrite_ShortRaw(Path("a.wav").c_str(), in, &t, 8, 1, 8000, 16, 1), 2);
    EXPECT_EQ(Bytes(Path("a.wav")).size(), 48u);
    // ...but never makes the writer read past the frames the caller holds.
    t.dataSize = 1000000;
    // The template claims 1000000 bytes but the buffer holds 8 frames, so 8 frames are written.
    // The new header has to carry the real 16 bytes and a RIFF size of 60 - 8 = 52, not the sizes
    // of the template.
    ASSERT_EQ(wavwrite_ShortRaw(Path("b.wav").c_str(), in, &t, 8, 1, 8000, 16, 1), 8);
    const std::vector<unsigned char> b = Bytes(Path("b.wav"));
    ASSERT_EQ(b.size(), 44u + 16u);
    WAV_HEADER h;
    memcpy(&h, b.data(), 44);
    EXPECT_EQ(h.dataSize, 16u);
    EXPECT_EQ(h.riffSize, 52u);
}

TEST_F(WavFileTest, EightBitIsUnsigned) {
    // The 8-bit value is the sample times 128 plus 128: -1 gives 0, 0 gives 128 and 0.5 gives 192.
    float in[3] = {-1.0f, 0.0f, 0.5f};
    const std::string path = Path("u8.wav");
    ASSERT_EQ(wavwrite(path.c_str(), in, nullptr, 3, 1, 8000, 8, 0), 3);
    const std::vector<unsigned char> b = Bytes(path);
    ASSERT_EQ(b.size(), 48u);  // three samples and the pad byte of the odd chunk
    EXPECT_EQ(b[44], 0);
    EXPECT_EQ(b[45], 128);
    EXPECT_EQ(b[46], 192);
    // Shorts drop to their upper byte and are then shifted by 128: -32768 becomes -128 and then 0,
    // and 0x7F00 becomes 127 and then 255.
    short s[2] = {-32768, 0x7F00};
    ASSERT_EQ(wavwrite_ShortRaw(Path("u8s.wav").c_str(), s, nullptr, 2, 1, 8000, 8, 0), 2);
    const std::vector<unsigned char> c = Bytes(Path("u8s.wav"));
    EXPECT_EQ(c[44], 0);
    EXPECT_EQ(c[45], 255);
}

TEST_F(WavFileTest, ReadErrorsNameTheirCause) {
    FILE* f = fopen(Path("junk.wav").c_str(), "wb");
    fputs("RIFX", f);
    fclose(f);
    f = fopen(Path("short.wav").c_str(), "wb");
    // The id is right, but just one of the four size bytes follows, so reading fails at the size
    // and not at the id.
    fputs("RIFF\1", f);
    fclose(f);
    f = fopen(Path("notwave.wav").c_str(), "wb");
    // The length is passed explicitly because the text contains zero bytes, at which fputs would
    // stop.
    fwrite("RIFF\4\0\0\0AVI ", 1, 12, f);
    fclose(f);
    struct { std::string path; const char* message; } cases[] = {
        {Path("missing.wav"), "wavread: failed to open file\n"},
        {Path("junk.wav"), "wavread: missing RIFF chunk id\n"},
        {Path("short.wav"), "wavread: failed to read RIFF chunk size\n"},
        {Path("notwave.wav"), "wavread: missing WAVE chunk id\n"},
        {Fixture("zero_align.wav"), ""},
    };
    for (const auto& c : cases) {
        // The start value of 7 shows that a failed read really stores -1 and does not leave the
        // variable alone.
        int frames = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(wavreadheader(c.path.c_str(), nullptr, &frames, nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.path;
        EXPECT_EQ(frames, -1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(wavread(c.path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.path;
    }
    float x = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wavwrite((dir_ + "/no/such/dir.wav").c_str(), &x, nullptr, 1, 1, 8000, 16, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavwrite: failed to open file\n");
    // A depth that cannot be converted is refused before a file is made.
    testing::internal::CaptureStderr();
    // The message differs from the one for a failed open, and the access check below confirms that
    // not even an empty file is left.
    EXPECT_EQ(wavwrite(Path("w24.wav").c_str(), &x, nullptr, 1, 1, 8000, 24, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wavwrite: failed to write file\n");
    EXPECT_NE(access(Path("w24.wav").c_str(), F_OK), 0);
}

// Files of foreign layout: every reader takes what it can and never reads what is not sample data.
TEST_F(WavFileTest, ForeignLayouts) {
    // frames, channels, bits and samples are what the whole-file readers have to deliver for each
    // fixture. opStatus is kept apart because CWavFileOp accepts less: it refuses float data and a
    // file with another chunk ahead of fmt, both of which wavread can load.
    struct {
        const char* name;
        int frames, channels, bits;
        int opStatus;                 // CWavFileOp after ReadHeader
        std::vector<float> samples;   // wavread
    } cases[] = {
        {"list_chunk.wav", 4, 1, 16, 0, {1000 / 32768.0f, -1000 / 32768.0f, 32767 / 32768.0f, -1.0f}},
        {"fmt18.wav", 2, 2, 16, 0, {1000 / 32768.0f, -1000 / 32768.0f, 32767 / 32768.0f, -1.0f}},
        {"odd_chunk.wav", 4, 1, 16, 0, {1000 / 32768.0f, -1000 / 32768.0f, 32767 / 32768.0f, -1.0f}},
        {"truncated.wav", 4, 1, 16, 0, {1000 / 32768.0f, -1000 / 32768.0f, 32767 / 32768.0f, -1.0f}},
        {"chunk_before_fmt.wav", 4, 1, 16, -1, {1000 / 32768.0f, -1000 / 32768.0f, 32767 / 32768.0f, -1.0f}},
        {"float.wav", 3, 1, 32, -1, {0.5f, -0.25f, 1.0f}},
        {"u8.wav", 3, 1, 8, 0, {-1.0f, 0.0f, 127 / 128.0f}},
    };
    for (const auto& c : cases) {
        const std::string path = Fixture(c.name);
        int frames = 0, channels = 0, bits = 0, offset = 0;
        FILE* f = wavreadheader(path.c_str(), nullptr, &frames, &channels, nullptr, &bits, &offset);
        ASSERT_NE(f, nullptr) << c.name;
        // The returned FILE has to stand at the first sample, wherever the extra chunks have
        // pushed it.
        EXPECT_EQ(ftell(f), offset) << c.name;
        fclose(f);
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(channels, c.channels) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        float* r = wavread(path.c_str(), nullptr, &frames, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(r, nullptr) << c.name;
        for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(r[i], c.samples[i]) << c.name << " " << i;
        delete[] r;

        CWavFileOp op(const_cast<char*>(path.c_str()), "rb");
        WAV_HEADER h;
        EXPECT_EQ(op.ReadHeader(&h), c.opStatus) << c.name;
        // A refused file has no header or samples to compare on the block reader.
        if (c.opStatus != 0) continue;
        EXPECT_EQ(h.channels, c.channels) << c.name;
        // The size has to match the frames that are really there, as with truncated.wav: 4 frames
        // x 2 bytes = 8.
        EXPECT_EQ(h.dataSize, static_cast<uint32_t>(c.frames * h.blockAlign)) << c.name;
        // 512 shorts are exactly the 1024 bytes requested below, since ReadSample counts in bytes.
        short buf[512];
        EXPECT_EQ(op.ReadSample(buf, 1024), c.frames * h.blockAlign) << c.name;  // stops at the data's end
        // At the end of the data the result is 0, which keeps it apart from the negative error
        // codes.
        EXPECT_EQ(op.ReadSample(buf, 1024), 0) << c.name;
    }
    short s[3];
    // The raw reader moves 8-bit samples to be centred on 0 but does not scale them to 16 bits:
    // the bytes 0, 128 and 255 give -128, 0 and 127.
    short* r = wavread_ShortRaw(Fixture("u8.wav").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    memcpy(s, r, sizeof(s));
    delete[] r;
    EXPECT_EQ(s[0], -128);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 127);
    CWavFileOp zero(const_cast<char*>(Fixture("zero_align.wav").c_str()), "rb");
    EXPECT_EQ(zero.Status(), -1);
    CWavFileOp none(const_cast<char*>(Path("missing.wav").c_str()), "rb");
    // -2 means that no file could be opened, while -1 stands for a file that was opened and
    // refused. ReadSample repeats the -2.
    EXPECT_EQ(none.Status(), -2);
    short buf[4];
    EXPECT_EQ(none.ReadSample(buf, 8), -2);
}

TEST_F(WavFileTest, BlockWriterUpdatesItsHeader) {
    const std::string path = Path("op.wav");
    WAV_HEADER t;
    // The template is mono with no frames; the UpdateHeader calls below change it to stereo.
    FILE* f = wavwriteheader(Path("tmpl.wav").c_str(), nullptr, 0, 1, 22050, 16);
    ASSERT_NE(f, nullptr);
    fclose(f);
    memcpy(&t, Bytes(Path("tmpl.wav")).data(), 44);
    {
        // The inner scope destroys op, so the file is finished before wavread_ShortRaw opens it.
        CWavFileOp op(const_cast<char*>(path.c_str()), "wb");
        ASSERT_EQ(op.Status(), 0);
        EXPECT_EQ(op.WriteHeader(t), 0);
        short a[4] = {1, 2, 3, 4};
        EXPECT_EQ(op.WriteSample(a, 8), 0);
        // The second argument is the total number of data bytes so far, not an increment: 8 here
        // and 16 after the next block. The final 16 bytes at 2 channels x 2 bytes make 4 frames.
        EXPECT_EQ(op.UpdateHeader(2, 8), 0);
        short b[4] = {5, 6, 7, 8};
        EXPECT_EQ(op.WriteSample(b, 8), 0);  // still appends after the header update
        EXPECT_EQ(op.UpdateHeader(2, 16), 0);
    }
    int frames = 0, channels = 0;
    short* s = wavread_ShortRaw(path.c_str(), nullptr, &frames, &channels, nullptr, nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(channels, 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], i + 1);
    delete[] s;
}

TEST_F(WavFileTest, SoxReadsWhatWeWriteAndWeReadWhatSoxWrites) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    bool ok = false;
    std::vector<float> in(2 * 441);
    for (int i = 0; i < 441; ++i) {
        in[2 * i] = 0.5f * sinf(i * 0.1f);
        in[2 * i + 1] = -0.25f;
    }
    struct { const char* name; int bits; const char* encoding; } cases[] = {
        {"s16.wav", 16, "Signed Integer PCM"}, {"u8.wav", 8, "Unsigned Integer PCM"},
        {"f32.wav", 32, "Floating Point PCM"},
    };
    for (auto c : cases) {
        const std::string path = Path(c.name);
        ASSERT_EQ(wavwrite(path.c_str(), in.data(), nullptr, 441, 2, 44100, c.bits, 0), 441);
        // stderr is merged into the text so that a failing soxi explains itself in the assertion
        // message.
        const std::string info = Run("soxi '" + path + "' 2>&1", &ok);
        ASSERT_TRUE(ok) << info;
        EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
        EXPECT_NE(info.find("441 samples"), std::string::npos) << info;
        EXPECT_NE(info.find(c.encoding), std::string::npos) << info;
        EXPECT_EQ(Run("soxi -b '" + path + "' 2>/dev/null", &ok), std::to_string(c.bits) + "\n");
        // sox decodes the same values (as 32-bit floats).
        const std::string raw = Run("sox '" + path + "' -t f32 -e floating-point -b 32 - 2>/dev/null", &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(raw.size(), 441u * 2 * 4) << c.name;
        // Integer formats may differ by one step of their own resolution, 1/128 or 1/32768. Float
        // samples are stored unrounded and get a far tighter limit.
        const float tol = c.bits == 8 ? 1.0f / 128 : (c.bits == 16 ? 1.0f / 32768 : 1e-7f);
        for (int i = 0; i < 882; ++i) {
            float v;
            // memcpy avoids reading a float through a char buffer that may not be aligned for it.
            memcpy(&v, raw.data() + 4 * i, 4);
            ASSERT_NEAR(v, in[i], tol) << c.name << " " << i;
        }
    }
    // sox writes its own layouts (an 18-byte fmt chunk and a fact chunk for floats).
    for (const char* enc : {"-b 16 -e signed-integer", "-b 32 -e floating-point", "-b 8 -e unsigned-integer"}) {
        const std::string path = Path("sox.wav");
        // 0.05 s at 16000 Hz gives the 800 frames expected below.
        Run(std::string("sox -n -r 16000 -c 1 ") + enc + " '" + path + "' synth 0.05 sine 440 vol 0.5", &ok);
        ASSERT_TRUE(ok) << enc;
        int frames = 0, channels = 0, rate = 0;
        float* r = wavread(path.c_str(), nullptr, &frames, &channels, &rate, nullptr, 0);
        ASSERT_NE(r, nullptr) << enc;
        EXPECT_EQ(frames, 800) << enc;
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(rate, 16000);
        // The reference is what sox itself decodes from the file, so the test does not depend on
        // how sox generated or rounded the sine.
        const std::string raw = Run("sox '" + path + "' -t f32 -e floating-point -b 32 -", &ok);
        ASSERT_EQ(raw.size(), 800u * 4);
        for (int i = 0; i < 800; ++i) {
            float v;
            memcpy(&v, raw.data() + 4 * i, 4);
            ASSERT_NEAR(r[i], v, 1e-6f) << enc << " " << i;
        }
        delete[] r;
    }
}

}  // namespace
