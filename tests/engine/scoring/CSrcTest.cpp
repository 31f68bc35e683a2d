/*
 * Drives the sample-rate converter from outside: a test builds input and output formats,
 * configures the converter with Set, feeds it blocks through Process, then reads the bytes and the
 * write position left in an output ring. Set has to succeed before Process does any work, and the
 * ring wraps, so the expected positions are remainders once the output outgrows it. The early
 * tests check result codes, the choice of conversion stages and exact sample bytes. The later ones
 * pass sines through whole seconds of audio and measure the leftover error, the gain and the
 * rejection of tones the output rate can't carry.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <typeinfo>
#include <vector>

#include "CSrc.h"
#include "CSrc2x.h"
#include "CSrc32_48.h"
#include "CSrc3x.h"
#include "CSrc44_48.h"
#include "CSrc4x.h"
#include "CSrc6x.h"
#include "CSrcAny.h"
#include "SvSampleRate.h"

namespace {

// The sizes are derived so that they can't disagree with the other fields: 2 channels of 16 bits
// give a block of 4 bytes, and at 48000 Hz 192000 bytes a second.
WaveFormat Format(int tag, int channels, int rate, int bits) {
    WaveFormat f{};
    f.wFormatTag = static_cast<uint16_t>(tag);
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

// A converter with its own ring of `ringFrames` output frames.
struct Rig {
    CSrc src;
    std::vector<uint8_t> bytes;
    // The ring points into `bytes` and the setup points at this ring, so a Rig has to stay where
    // it was built: a copy would still refer to the original's members.
    SrcOutputRing ring{};
    SrcSetup setup{};

    // The size is counted in bytes of output samples but with the input's channel count, so both
    // formats are expected to have the same number of channels. For example, 10 mono frames at 24
    // bits take 10 * 1 * 3 = 30 bytes.
    Rig(WaveFormat in, WaveFormat out, long ringFrames) : bytes(ringFrames * in.nChannels * (out.wBitsPerSample / 8)) {
        ring.pData = bytes.data();
        ring.nSize = static_cast<int32_t>(bytes.size());
        ring.nWritePos = 0;
        ring.format = out;
        setup.pRing = &ring;
        setup.format = in;
    }
    // Kept apart from the constructor so that a test can alter the setup or the ring's format
    // first and see how Set reacts.
    int Set() { return src.Set(&setup, sizeof(setup)); }
};

// Copies `count` samples, not frames, from the start of the ring, wherever the write position
// stands. The caller keeps count * sizeof(T) within the ring; memcpy avoids reading the byte
// buffer through a pointer of another type.
template <class T>
std::vector<T> RingAs(const Rig& r, long count) {
    std::vector<T> v(count);
    memcpy(v.data(), r.bytes.data(), count * sizeof(T));
    return v;
}

TEST(CSrc, SetResultCodes) {
    {
        Rig r(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 256);
        // One byte short of the required setup size is enough to be refused, and the refusal
        // leaves the converter unconfigured.
        EXPECT_EQ(r.src.Set(&r.setup, kSrcSetupBytes - 1), kSrcBadSetup);
        EXPECT_FALSE(r.src.IsConfigured());
    }
    {
        Rig r(Format(3, 1, 48000, 32), Format(1, 1, 16000, 16), 256);
        // Float input with integer output is refused, since both sides must agree on being float.
        EXPECT_EQ(r.Set(), kSrcFloatMismatch);
        EXPECT_EQ(static_cast<unsigned>(r.Set()), 0xC000000Du);
        EXPECT_FALSE(r.src.IsConfigured());
        r.ring.format = Format(3, 1, 16000, 32);
        EXPECT_EQ(r.Set(), kSrcOk);  // refused before set-up: a later Set can succeed
    }
    // The rig is built with one valid channel and only the setup is changed afterwards, so the
    // channel count alone causes the refusal.
    for (int channels : {0, 4}) {
        Rig r(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 256);
        r.setup.format.nChannels = static_cast<uint16_t>(channels);
        EXPECT_EQ(r.Set(), kSrcBadSetup) << channels;
    }
    {
        Rig r(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 256);
        r.ring.format.wBitsPerSample = 0;  // no output depth: W cannot be divided out
        EXPECT_EQ(r.Set(), kSrcBadSetup);
    }
    {
        // A second Set keeps the first configuration, even for other rates.
        Rig r(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 256);
        ASSERT_EQ(r.Set(), kSrcOk);
        const CSrcCommon* first = r.src.FirstStage();
        // At 8000 Hz the route would be a 2x up stage, so finding the same 3x stage below shows
        // that the second Set rebuilt nothing.
        r.setup.format.nSamplesPerSec = 8000;
        EXPECT_EQ(r.Set(), kSrcOk);
        EXPECT_EQ(r.src.FirstStage(), first);
        EXPECT_NE(dynamic_cast<const CSrc3x*>(first), nullptr);
    }
    {
        CSrc unset;
        short s[4] = {};
        EXPECT_EQ(unset.Process(s, 2), -1);
    }
}

// Checks which stages Set picks for a pair of rates. Pairs with two stages meet at 48000 Hz: 24000
// to 16000 goes up by 2 and then down by 3, and 44100 to 192000 goes up to 48000 and then up by 4.
TEST(CSrc, RouteTable) {
    struct Route {
        int in, out;
        const std::type_info* first;
        bool firstUp;
        const std::type_info* second;
        bool secondUp;
    } routes[] = {
        {8000, 16000, &typeid(CSrc2x), true, nullptr, false},
        {8000, 44100, &typeid(CSrc6x), true, &typeid(CSrc44_48), false},
        {8000, 48000, &typeid(CSrc6x), true, nullptr, false},
        {16000, 8000, &typeid(CSrc2x), false, nullptr, false},
        {16000, 48000, &typeid(CSrc3x), true, nullptr, false},
        {22050, 44100, &typeid(CSrc2x), true, nullptr, false},
        {24000, 16000, &typeid(CSrc2x), true, &typeid(CSrc3x), false},
        {24000, 48000, &typeid(CSrc2x), true, nullptr, false},
        {32000, 48000, &typeid(CSrc32_48), true, nullptr, false},
        {44100, 16000, &typeid(CSrc44_48), true, &typeid(CSrc3x), false},
        {44100, 48000, &typeid(CSrc44_48), true, nullptr, false},
        {44100, 96000, &typeid(CSrc44_48), true, &typeid(CSrc2x), true},
        {44100, 192000, &typeid(CSrc44_48), true, &typeid(CSrc4x), true},
        {48000, 8000, &typeid(CSrc6x), false, nullptr, false},
        {48000, 16000, &typeid(CSrc3x), false, nullptr, false},
        {48000, 32000, &typeid(CSrc32_48), false, nullptr, false},
        {48000, 44100, &typeid(CSrc44_48), false, nullptr, false},
        {48000, 96000, &typeid(CSrc2x), true, nullptr, false},
        {48000, 192000, &typeid(CSrc4x), true, nullptr, false},
        {96000, 44100, &typeid(CSrc2x), false, &typeid(CSrc44_48), false},
        {96000, 48000, &typeid(CSrc2x), false, nullptr, false},
        {96000, 192000, &typeid(CSrc2x), true, nullptr, false},
        {192000, 44100, &typeid(CSrc4x), false, &typeid(CSrc44_48), false},
        {192000, 48000, &typeid(CSrc4x), false, nullptr, false},
        {192000, 96000, &typeid(CSrc2x), false, nullptr, false},
        // The table is not symmetric: these use the any-ratio stage.
        {16000, 24000, &typeid(CSrcAny), true, nullptr, false},
        {16000, 44100, &typeid(CSrcAny), true, nullptr, false},
        {48000, 24000, &typeid(CSrcAny), false, nullptr, false},
        {44100, 22050, &typeid(CSrcAny), false, nullptr, false},
        {44100, 8000, &typeid(CSrcAny), false, nullptr, false},
        {8000, 32000, &typeid(CSrcAny), true, nullptr, false},
        {16000, 16000, &typeid(CSrcAny), false, nullptr, false},
    };
    for (const Route& rt : routes) {
        Rig r(Format(1, 2, rt.in, 16), Format(1, 2, rt.out, 16), 2048);
        ASSERT_EQ(r.Set(), kSrcOk) << rt.in << "->" << rt.out;
        const CSrcCommon* s1 = r.src.FirstStage();
        const CSrcCommon* s2 = r.src.SecondStage();
        ASSERT_NE(s1, nullptr);
        // typeid on the dereferenced pointer gives the stage's actual class rather than the common
        // base, which is what the table lists.
        EXPECT_EQ(typeid(*s1), *rt.first) << rt.in << "->" << rt.out;
        // The direction flag isn't compared for the any-ratio stage, so the `firstUp` values in
        // those rows have no effect.
        if (rt.first != &typeid(CSrcAny)) {
            EXPECT_EQ(s1->m_bUp, rt.firstUp) << rt.in << "->" << rt.out;
        }
        if (rt.second) {
            ASSERT_NE(s2, nullptr) << rt.in << "->" << rt.out;
            EXPECT_EQ(typeid(*s2), *rt.second) << rt.in << "->" << rt.out;
            EXPECT_EQ(s2->m_bUp, rt.secondUp) << rt.in << "->" << rt.out;
            EXPECT_EQ(s1->m_pOut[0], s2->m_pIn[0]);  // the first stage feeds the second directly
        } else {
            EXPECT_EQ(s2, nullptr) << rt.in << "->" << rt.out;
        }
        // Callers hand their samples to the first stage, so its capacity is the limit that counts
        // even when a second stage follows.
        EXPECT_EQ(r.src.InputCapacity(), s1->m_nInCap);
    }
}

TEST(CSrc, EqualRatesCopyOrChangeDepth) {
    // The same six values serve as three stereo frames or, in the mono case, as three frames taken
    // from the front.
    const short in[6] = {1, -2, 32767, -32768, 1000, -1000};
    {
        Rig r(Format(1, 2, 16000, 16), Format(1, 2, 16000, 16), 3);
        ASSERT_EQ(r.Set(), kSrcOk);
        ASSERT_EQ(r.src.Process(in, 3), 0);
        EXPECT_EQ(r.ring.nWritePos, 0);  // ended exactly at the ring's end
        EXPECT_EQ(memcmp(r.bytes.data(), in, sizeof(in)), 0);
    }
    {
        Rig r(Format(1, 2, 16000, 16), Format(1, 2, 16000, 32), 8);
        ASSERT_EQ(r.Set(), kSrcOk);
        r.src.Process(in, 3);
        EXPECT_EQ(r.ring.nWritePos, 24);
        auto out = RingAs<int32_t>(r, 6);
        // Widening puts the 16 bits at the top of the 32, so -2 becomes -131072 and full scale
        // stays full scale.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i] * 65536) << i;
    }
    {
        // Mono 16 -> 24 bits converts frames x channels samples, not two per frame.
        Rig r(Format(1, 1, 16000, 16), Format(1, 1, 16000, 24), 10);
        ASSERT_EQ(r.Set(), kSrcOk);
        r.src.Process(in, 3);
        EXPECT_EQ(r.ring.nWritePos, 9);
        // The added low byte is zero and comes first: 1 becomes 0x000100, stored 00 01 00; -2
        // becomes 0xFFFE00, stored 00 FE FF; 32767 becomes 0x7FFF00, stored 00 FF 7F.
        const uint8_t want[9] = {0x00, 0x01, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0xFF, 0x7F};
        EXPECT_EQ(memcmp(r.bytes.data(), want, 9), 0);
        // The first byte past the three converted samples must be untouched.
        EXPECT_EQ(r.bytes[9], 0);
    }
    {
        // Narrowing keeps the top bits: 0x12345678 becomes 0x1234 at 16 bits and 0x123456 at 24.
        // The value -1 tells a shift from a division, which would give 0.
        const int32_t in32[3] = {0x12345678, -65536, -1};
        Rig r(Format(1, 3, 16000, 32), Format(1, 3, 16000, 16), 4);
        ASSERT_EQ(r.Set(), kSrcOk);
        r.src.Process(in32, 1);
        auto out = RingAs<int16_t>(r, 3);
        EXPECT_EQ(out[0], 0x1234);
        EXPECT_EQ(out[1], -1);
        EXPECT_EQ(out[2], -1);  // arithmetic shift
        Rig r24(Format(1, 1, 16000, 32), Format(1, 1, 16000, 24), 4);
        ASSERT_EQ(r24.Set(), kSrcOk);
        r24.src.Process(in32, 1);
        const uint8_t want[3] = {0x56, 0x34, 0x12};
        EXPECT_EQ(memcmp(r24.bytes.data(), want, 3), 0);
    }
    {
        // An unsupported depth pair writes nothing and keeps the write position.
        Rig r(Format(1, 2, 16000, 16), Format(1, 2, 16000, 8), 8);
        ASSERT_EQ(r.Set(), kSrcOk);
        r.ring.nWritePos = 4;
        // Called directly to see its return value, which is the write position in bytes. It starts
        // at 4 rather than 0 so that a reset would be noticed.
        EXPECT_EQ(r.src.ConvertBitDepth(in, 3), 4);
        EXPECT_EQ(r.ring.nWritePos, 4);
        for (uint8_t b : r.bytes) EXPECT_EQ(b, 0);
    }
}

TEST(CSrc, Mono48To16TurnsEveryBlockIntoAThird) {
    Rig r(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 160);
    ASSERT_EQ(r.Set(), kSrcOk);
    // Ensures that 480 samples fit in one piece, so the counts below don't depend on how longer
    // blocks are split.
    ASSERT_GE(r.src.InputCapacity(), 480);
    std::vector<short> in(480, 100);
    for (int b = 0; b < 3; ++b) {
        r.ring.nWritePos = 0;
        r.src.Process(in.data(), 480);
        EXPECT_EQ(r.ring.nWritePos, 0) << b;  // 160 frames fill the 160-frame ring exactly
    }
    // The opposite direction multiplies by six: 100 frames become 600, or 1200 bytes, well inside
    // the ring, so the position is the full amount written.
    Rig r8(Format(1, 1, 8000, 16), Format(1, 1, 48000, 16), 4096);
    ASSERT_EQ(r8.Set(), kSrcOk);
    r8.src.Process(in.data(), 100);
    EXPECT_EQ(r8.ring.nWritePos, 600 * 2);
}

// A block longer than the first stage's capacity is converted whole, in pieces: the ring then
// holds what two half-size calls leave in it.
TEST(CSrc, OversizedBlockLosesNothing) {
    std::vector<short> in(960);
    // A changing signal makes a dropped, repeated or shifted sample visible, which a constant one
    // would hide.
    for (int i = 0; i < 960; ++i) in[i] = static_cast<short>(10000 * sin(i * 0.05));
    Rig whole(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 300);
    Rig halves(Format(1, 1, 48000, 16), Format(1, 1, 16000, 16), 300);
    ASSERT_EQ(whole.Set(), kSrcOk);
    ASSERT_EQ(halves.Set(), kSrcOk);
    ASSERT_EQ(whole.src.InputCapacity(), 900);
    const long cap = whole.src.InputCapacity();
    whole.src.Process(in.data(), 960);
    // The split falls at the capacity: 900 samples give 300 output frames and fill the ring, then
    // the remaining 60 give 20 frames that overwrite its start. The filter history has to carry
    // over between the two calls for the rings to match.
    halves.src.Process(in.data(), cap);
    halves.src.Process(in.data() + cap, 960 - cap);
    EXPECT_EQ(whole.ring.nWritePos, (320 - 300) * 2);  // 320 frames through a 300-frame ring
    EXPECT_EQ(whole.ring.nWritePos, halves.ring.nWritePos);
    EXPECT_EQ(whole.bytes, halves.bytes);
}

TEST(CSrc, OutputClipsInEveryDepth) {
    // The interleave applies the converter clip rules (float input reaches every value).
    struct { float x; int32_t v32; int16_t v16; } cases[] = {
        {40000.0f, 2147483647, 32767}, {-40000.0f, -2147483647, -32768}, {1.5f, 98304, 2},
        {-1.5f, -98304, -2},           {2.5f, 163840, 3},                 {-0.5f, -32768, -1},
        {32767.0f, 2147418112, 32767},
    };
    // Halves round away from zero, so 2.5 gives 3 and -0.5 gives -1. The 32-bit form scales by
    // 65536 first, which keeps the fraction: 1.5 becomes 98304. Its negative limit is -2147483647,
    // one above the lowest int32_t, while the 16-bit limit is -32768.
    for (auto c : cases) {
        EXPECT_EQ(ClipToInt16(c.x), c.v16) << c.x;
        EXPECT_EQ(ClipToInt32(c.x), c.v32) << c.x;
    }
    EXPECT_EQ(ClipToInt24(40000.0f), 8388607);
    EXPECT_EQ(ClipToInt24(-40000.0f), -8388608);
    // The 24-bit form scales by 256, so -1.5 is exact at -384.
    EXPECT_EQ(ClipToInt24(-1.5f), -384);
    // Through the converter: 2x up of a float stream written as 24 bits over the ring's end.
    Rig r(Format(3, 2, 8000, 32), Format(3, 2, 16000, 32), 64);
    ASSERT_EQ(r.Set(), kSrcOk);
    std::vector<float> in(2 * 100, 1234.5f);
    r.src.Process(in.data(), 100);  // 200 frames through a 64-frame ring
    // 200 frames go round the ring three times and leave 8 more; at two 4-byte floats a frame that
    // is byte 64.
    EXPECT_EQ(r.ring.nWritePos, (200 % 64) * 8);
    auto out = RingAs<float>(r, 128);
    // Sample 100 is the left channel of ring frame 50. The last 8 frames only reached ring frames
    // 0 to 7, so this one still holds output frame 178, long after the filter's start-up. The
    // factor 1.001 is the filter's gain.
    EXPECT_NEAR(out[100], 1234.5f * 1.001f, 1.0f);
}

// The interleave writes 24-bit output as three little-endian bytes per sample, channel by
// channel within each frame, with the 24-bit clip rules.
TEST(CSrc, TwentyFourBitOutputInterleavesThreeBytes) {
    Rig r(Format(1, 2, 8000, 16), Format(1, 2, 16000, 24), 400);
    ASSERT_EQ(r.Set(), kSrcOk);
    std::vector<short> in(2 * 150);
    for (int i = 0; i < 150; ++i) {
        in[2 * i] = 1000;
        in[2 * i + 1] = -32768;  // the filter's gain of 1.001 takes it past full scale
    }
    r.src.Process(in.data(), 150);
    EXPECT_EQ(r.ring.nWritePos, 300 * 2 * 3);
    // The first 200 output frames are skipped because the filter is still filling from silence
    // there; after that a constant input gives a constant output.
    for (int i = 200; i < 300; ++i) {
        const uint8_t* p = r.bytes.data() + i * 6;
        // Joins the three bytes, moves them to the top of a 32-bit word and shifts back down as a
        // signed value, so that bit 23 becomes the sign. The upward shift is done unsigned to keep
        // it well defined.
        const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
        // The tolerance is 384 and the gain of 1.001 accounts for 256 of it.
        EXPECT_NEAR(left, 1000 * 256, 1000 * 256 * 0.0015) << i;
        EXPECT_EQ(p[3], 0x00) << i;  // -8388608 = 0x800000
        EXPECT_EQ(p[4], 0x00) << i;
        EXPECT_EQ(p[5], 0x80) << i;
    }
}

// Fits a sine of known frequency to the signal and returns the power of what is left over,
// in dB relative to the sine.
double ResidualDb(const std::vector<float>& y, double freq, double rate, double* amplitude) {
    // Sums for a least-squares fit of a cosine and a sine together. Fitting both lets the phase
    // come out freely, so the converter's delay isn't counted as error.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double c = cos(2 * M_PI * freq * i / rate), s = sin(2 * M_PI * freq * i / rate);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += y[i] * c;
        ys += y[i] * s;
    }
    // Solves the two normal equations by determinants. The determinant vanishes for an empty
    // signal, or when the sine is zero at all samples, as at 0 Hz or half the rate, so the
    // frequency must lie between those.
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    double res = 0, sig = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double fit = a * cos(2 * M_PI * freq * i / rate) + b * sin(2 * M_PI * freq * i / rate);
        res += (y[i] - fit) * (y[i] - fit);
        sig += fit * fit;
    }
    *amplitude = sqrt(a * a + b * b);
    // At -80 dB the leftover has a hundred-millionth of the sine's power, or a ten-thousandth of
    // its amplitude.
    return 10 * log10(res / sig);
}

TEST(CSrc, SineKeepsItsFrequencyWithoutAliasing) {
    struct { int inRate, channels; double freq, gainDb; } cases[] = {
        {44100, 1, 1000.0, 0.1}, {44100, 1, 3000.0, 0.1}, {44100, 2, 440.0, 0.1},
        {48000, 1, 1000.0, 0.1}, {48000, 2, 3000.0, 0.1}, {48000, 2, 6000.0, 0.1},
    };
    for (auto c : cases) {
        const long frames = c.inRate;  // one second
        std::vector<float> in(frames * c.channels);
        for (long i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch) in[i * c.channels + ch] = 16000.0f * sin(2 * M_PI * c.freq * i / c.inRate);
        // The ring holds more than one second of output, so it never wraps and the write position
        // gives the total produced.
        Rig r(Format(3, c.channels, c.inRate, 32), Format(3, c.channels, 16000, 32), 17000);
        ASSERT_EQ(r.Set(), kSrcOk);
        // Feeding short blocks also tests the joins, since a break in the filter state between
        // calls would add to the residual. At 48000 Hz the last block has only 372 frames, hence
        // the min.
        for (long i = 0; i < frames; i += 441) r.src.Process(in.data() + i * c.channels, std::min(441L, frames - i));
        const long outFrames = r.ring.nWritePos / (4 * c.channels);
        ASSERT_NEAR(outFrames, 16000, 20);
        for (int ch = 0; ch < c.channels; ++ch) {
            std::vector<float> y;
            // Drops the filter's start-up and the last 100 frames. Starting at frame 1000 only
            // shifts the phase, which the fit absorbs.
            for (long i = 1000; i < outFrames - 100; ++i) y.push_back(reinterpret_cast<float*>(r.bytes.data())[i * c.channels + ch]);
            double amp = 0;
            const double db = ResidualDb(y, c.freq, 16000.0, &amp);
            EXPECT_LT(db, -80.0) << c.inRate << " " << c.freq;
            // Checked apart from the residual, because the fit adapts to whatever amplitude it
            // finds and a wrong gain would leave no error behind.
            EXPECT_LT(fabs(20 * log10(amp / 16000.0)), c.gainDb) << c.inRate << " " << c.freq;
        }
    }
}

// A tone above the output band (it would alias into it) is removed by the decimating stages.
// 48 -> 44.1 kHz steps through all 147 rows of its table; a row that does not continue its
// neighbours shows up as a spur once every 147 outputs.
TEST(CSrc, Sine48To44KeepsItsFrequencyWithoutSpurs) {
    for (double freq : {1000.0, 5000.0}) {
        std::vector<float> in(48000);
        for (long i = 0; i < 48000; ++i) in[i] = 16000.0f * sin(2 * M_PI * freq * i / 48000.0);
        Rig r(Format(3, 1, 48000, 32), Format(3, 1, 44100, 32), 45000);
        ASSERT_EQ(r.Set(), kSrcOk);
        // 480 inputs make 441 outputs, three passes over the 147 rows, so a whole second runs
        // through the table 300 times.
        for (long i = 0; i < 48000; i += 480) r.src.Process(in.data() + i, 480);
        const long outFrames = r.ring.nWritePos / 4;
        ASSERT_NEAR(outFrames, 44100, 2);
        std::vector<float> y(reinterpret_cast<float*>(r.bytes.data()) + 1000,
                             reinterpret_cast<float*>(r.bytes.data()) + outFrames - 100);
        double amp = 0;
        EXPECT_LT(ResidualDb(y, freq, 44100.0, &amp), -80.0) << freq;
        EXPECT_LT(fabs(20 * log10(amp / 16000.0)), 0.1) << freq;
    }
}

TEST(CSrc, ToneAboveTheOutputBandIsSuppressed) {
    // These tones lie above 8000 Hz, half the output rate, and would fold back into the band:
    // 10000 Hz would appear at 6000, and 12000 and 20000 both at 4000. The limit is loosest for
    // the tone nearest the band edge.
    struct { int inRate; double freq, maxDb; } cases[] = {
        {48000, 10000.0, -65.0}, {48000, 12000.0, -70.0}, {48000, 20000.0, -75.0},
        {44100, 10000.0, -65.0}, {44100, 12000.0, -70.0}, {44100, 20000.0, -75.0},
    };
    for (auto c : cases) {
        std::vector<float> in(c.inRate);
        for (int i = 0; i < c.inRate; ++i) in[i] = 16000.0f * sin(2 * M_PI * c.freq * i / c.inRate);
        Rig r(Format(3, 1, c.inRate, 32), Format(3, 1, 16000, 32), 17000);
        ASSERT_EQ(r.Set(), kSrcOk);
        for (int i = 0; i < c.inRate; i += 480) r.src.Process(in.data() + i, std::min(480, c.inRate - i));
        const long outFrames = r.ring.nWritePos / 4;
        // The total power is summed without fitting a frequency, so a remnant counts wherever it
        // has folded to.
        double power = 0;
        for (long i = 1000; i < outFrames; ++i) {
            const float y = reinterpret_cast<float*>(r.bytes.data())[i];
            power += y * y;
        }
        power /= (outFrames - 1000);
        // The reference is the mean power of the input sine, half its squared amplitude. The
        // loosest limit, -65 dB, allows an RMS of about 6.4 against the input's 11314.
        const double db = 10 * log10(power / (16000.0 * 16000.0 / 2));
        EXPECT_LT(db, c.maxDb) << c.inRate << " " << c.freq;
    }
}

}  // namespace
