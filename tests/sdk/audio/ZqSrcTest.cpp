/*
 * Runs the SDK sample rate converter through both of its setups. The byte-stream setup takes two
 * rates and a channel count, and ReSample then hands back a buffer that each test releases with
 * free. The block setup takes a packed byte block, and Process writes into a ring owned by the
 * caller. Further tests pin the stage classes picked for a rate pair and search two built
 * libraries for exported converter symbols.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "CSrc.h"  // the SDK converter and its stages, all in namespace zqktv

namespace {

using zqktv::CSrc;

std::vector<short> Stereo(int frames, short left, short right) {
    std::vector<short> v(2 * frames);
    for (int i = 0; i < frames; ++i) {
        v[2 * i] = left;
        v[2 * i + 1] = right;
    }
    return v;
}

TEST(ZqSrc, ByteStreamKeepsTheTailForTheNextCall) {
    CSrc src;
    ASSERT_EQ(src.Set(44100, 48000, 2), 0);
    std::vector<short> pcm = Stereo(100, 1000, -1000);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(pcm.data());
    // Starts as a non-null junk pointer, so the null check below proves that ReSample itself
    // clears it when there is no output.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(src.ReSample(bytes, 150, out), 0);  // less than one 400-byte chunk
    EXPECT_EQ(out, nullptr);
    // The first call ended after 150 bytes, 37 whole frames and half of the next, so the kept tail
    // has to be counted in bytes, not frames.
    const int n = src.ReSample(bytes + 150, 250, out);  // completes the chunk
    ASSERT_NE(out, nullptr);
    // In integer arithmetic 100 * 160 / 147 is 108 frames, or 432 bytes; the tolerance of 8 is two
    // stereo frames.
    EXPECT_NEAR(n, 100 * 160 / 147 * 4, 8);
    EXPECT_EQ(n % 4, 0);
    free(out);
    // A one-call stream of the same bytes gives the same output.
    CSrc whole;
    ASSERT_EQ(whole.Set(44100, 48000, 2), 0);
    unsigned char* out2 = nullptr;
    EXPECT_EQ(whole.ReSample(bytes, 400, out2), n);
    free(out2);
}

TEST(ZqSrc, ByteStreamAtEqualRatesCopies) {
    CSrc src;
    ASSERT_EQ(src.Set(16000, 16000, 1), 0);
    short pcm[3] = {1, 2, 3};
    unsigned char* out = nullptr;
    // Three frames are far below a 100-frame chunk, yet they come out at once: equal rates do not
    // wait for a full chunk.
    ASSERT_EQ(src.ReSample(reinterpret_cast<unsigned char*>(pcm), 6, out), 6);
    EXPECT_EQ(memcmp(out, pcm, 6), 0);
    free(out);
}

// The ring is sized from the ratio: 8 kHz to 192 kHz makes 2400 frames of every 100-frame chunk.
TEST(ZqSrc, HighRatioDoesNotOverrunTheRing) {
    CSrc src;
    ASSERT_EQ(src.Set(8000, 192000, 2), 0);
    EXPECT_GE(src.RingBytes(), 2400 * 4);
    std::vector<short> pcm = Stereo(1000, 3000, -3000);
    unsigned char* out = nullptr;
    const int n = src.ReSample(reinterpret_cast<unsigned char*>(pcm.data()), 4000, out);
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(n / 4, 24000, 30);
    const short* s = reinterpret_cast<const short*>(out);
    // The first 100 output frames, about four input frames at 24 to 1, are not compared. After
    // them a constant input must come out exactly, and the opposite signs would show swapped or
    // mixed channels.
    for (int i = 100; i < n / 4; ++i) {
        ASSERT_EQ(s[2 * i], 3000) << i;
        ASSERT_EQ(s[2 * i + 1], -3000) << i;
    }
    free(out);
}

TEST(ZqSrc, MonoStreamWritesOneSamplePerFrame) {
    CSrc src;
    ASSERT_EQ(src.Set(48000, 44100, 1), 0);
    std::vector<short> pcm(1000, 500);
    unsigned char* out = nullptr;
    const int n = src.ReSample(reinterpret_cast<unsigned char*>(pcm.data()), 2000, out);
    // 1000 * 147 / 160 is 918 samples of two bytes; writing both work channels would give about
    // twice that.
    EXPECT_NEAR(n / 2, 1000 * 147 / 160, 3);
    const short* s = reinterpret_cast<const short*>(out);
    EXPECT_NEAR(s[n / 2 - 1], 500, 2);
    free(out);
}

TEST(ZqSrc, RouteTable) {
    // A null second entry means one stage does the whole conversion. With two stages the path
    // meets at 48 kHz: 8000 * 6 = 48000, then down to 44100.
    struct { int in, out; const std::type_info* first; const std::type_info* second; } routes[] = {
        {8000, 44100, &typeid(zqktv::CSrc6x), &typeid(zqktv::CSrc44_48)},
        {8000, 48000, &typeid(zqktv::CSrc6x), nullptr},
        {22050, 44100, &typeid(zqktv::CSrc2x), nullptr},
        {32000, 48000, &typeid(zqktv::CSrc32_48), nullptr},
        {44100, 192000, &typeid(zqktv::CSrc44_48), &typeid(zqktv::CSrc4x)},
        {192000, 44100, &typeid(zqktv::CSrc4x), &typeid(zqktv::CSrc44_48)},
        {48000, 32000, &typeid(zqktv::CSrc32_48), nullptr},
        // The SDK builds no 3x stage and converts to 16 kHz linearly.
        {8000, 16000, &typeid(zqktv::CSrcAny), nullptr},
        {44100, 16000, &typeid(zqktv::CSrcAny), nullptr},
        {48000, 16000, &typeid(zqktv::CSrcAny), nullptr},
        {48000, 8000, &typeid(zqktv::CSrcAny), nullptr},
        {16000, 48000, &typeid(zqktv::CSrcAny), nullptr},
    };
    for (auto r : routes) {
        CSrc src;
        ASSERT_EQ(src.Set(r.in, r.out, 2), 0) << r.in << "->" << r.out;
        ASSERT_NE(src.FirstStage(), nullptr);
        EXPECT_EQ(typeid(*src.FirstStage()), *r.first) << r.in << "->" << r.out;
        EXPECT_EQ(src.FirstStage()->m_nChannels, 2);  // both work channels always run
        if (r.second) {
            ASSERT_NE(src.SecondStage(), nullptr);
            EXPECT_EQ(typeid(*src.SecondStage()), *r.second) << r.in << "->" << r.out;
        } else {
            EXPECT_EQ(src.SecondStage(), nullptr) << r.in << "->" << r.out;
        }
    }
}

TEST(ZqSrc, BlockInterface) {
    std::vector<uint8_t> bytes(64);
    zqktv::SrcOutputRing ring{bytes.data(), 64, 0, {1, 1, 16000, 64000, 4, 32, 0}};
    uint8_t block[zqktv::kSrcShortSetupBytes];
    zqktv::SrcOutputRing* p = &ring;
    const zqktv::WaveFormat in{1, 1, 16000, 32000, 2, 16, 0};
    // The setup block is the address of the ring followed by the first 16 bytes of the input
    // format. Process writes through that address, so the ring has to outlive its use by the
    // converter.
    memcpy(block, &p, sizeof(p));
    memcpy(block + sizeof(p), &in, 16);
    CSrc src;
    EXPECT_EQ(src.Set(block, sizeof(block) - 1), zqktv::kSrcBadSetup);
    ASSERT_EQ(src.Set(block, sizeof(block)), 0);
    EXPECT_EQ(src.Set(block, sizeof(block)), 0);
    // Mono 16 -> 32 bits at equal rates converts one sample per frame, not two.
    const short pcm[3] = {1, -1, 2};
    src.Process(pcm, 3);
    // Three mono frames of 4 bytes each; a sample moves to the upper half of the 32-bit word, so 1
    // becomes 65536.
    EXPECT_EQ(ring.nWritePos, 12);
    int32_t v[3];
    memcpy(v, bytes.data(), 12);
    EXPECT_EQ(v[0], 65536);
    EXPECT_EQ(v[1], -65536);
    EXPECT_EQ(v[2], 131072);
    CSrc wide;
    const zqktv::WaveFormat six{1, 6, 16000, 192000, 12, 16, 0};
    memcpy(block + sizeof(p), &six, 16);
    EXPECT_EQ(wide.Set(block, sizeof(block)), zqktv::kSrcBadSetup);
}

// Neither library exports its converter classes, so both can live in one process.
TEST(ZqSrc, LibrariesExportNoConverterClass) {
    for (const char* lib : {"libzqktvsdk.so", "libSVKaraokeAndroid.so"}) {
        const std::string cmd = std::string("nm -DC --defined-only '") + KARAOKE_BINARY_DIR + "/lib/" + lib + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        // Without this check a missing library would pass, since nm's error text contains neither
        // name searched for below. The redirected error output is shown on failure.
        ASSERT_EQ(pclose(p), 0) << out;
        EXPECT_EQ(out.find("CSrc"), std::string::npos) << lib;
        EXPECT_EQ(out.find("zqktv::"), std::string::npos) << lib;
    }
}

}  // namespace
