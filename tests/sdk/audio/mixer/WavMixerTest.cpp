// The splice (no Java caller) and the mixer's thread handling, without a Java VM.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "AudioFixtures.h"
#include "mixer/CWavMixer.h"

using namespace zqktv;

namespace {

// Writes constant-valued mono WAV files, splices them on the mixer's own thread and checks the
// result byte by byte or sample by sample. Replace returns before the splice is done, so tests
// either poll for idle or call Stop before they read the output. Constant inputs make each output
// sample predictable from its position alone. The last test runs stop, listener changes and
// deletion against a live splice.
std::string MonoWav(const std::string& name, int rate, size_t samples, int16_t value) {
    fixtures::WavHeader h;
    h.channels = 1;
    h.rate = uint32_t(rate);
    return fixtures::Write(name, fixtures::WavBytes(h, std::vector<int16_t>(samples, value)));
}

// Polls every 2 ms and gives up after the limit, so a splice that hangs fails the test instead of
// blocking it.
bool WaitIdle(const CWavMixer& mixer, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (mixer.IsRunning()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The top byte is widened before its shift because a value of 0x80 or more would not fit a signed
// int at bit 24. The caller must ensure that four bytes exist from the offset.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Needs at least the 44 header bytes: with fewer, the unsigned subtraction would wrap to a huge
// count.
std::vector<int16_t> Samples(const std::vector<uint8_t>& b) {
    std::vector<int16_t> s((b.size() - 44) / 2);
    memcpy(s.data(), b.data() + 44, s.size() * 2);
    return s;
}

}  // namespace

TEST(WavMixer, HeaderFields) {
    uint8_t h[CWavMixer::kHeaderBytes];
    CWavMixer::MakeHeader(h, 44100, 2, 1000);
    const std::vector<uint8_t> b(h, h + sizeof(h));
    EXPECT_EQ(0, memcmp(h, "RIFF", 4));
    // The RIFF size leaves out its own first 8 bytes: 1000 data bytes + 44 header bytes - 8 =
    // 1036.
    EXPECT_EQ(1036u, Le32(b, 4));
    EXPECT_EQ(0, memcmp(h + 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, Le32(b, 16));
    // Two 16-bit fields are read as one word: format 1 in the low half, 2 channels in the high
    // half.
    EXPECT_EQ(1u | 2u << 16, Le32(b, 20));
    EXPECT_EQ(44100u, Le32(b, 24));
    // Bytes per second: 44100 frames * 2 channels * 2 bytes = 176400.
    EXPECT_EQ(176400u, Le32(b, 28));
    EXPECT_EQ(4u | 16u << 16, Le32(b, 32));
    EXPECT_EQ(0, memcmp(h + 36, "data", 4));
    EXPECT_EQ(1000u, Le32(b, 40));
}

// Base: 1 s of 1000 at 8 kHz mono (16 bytes per ms); new part: 0.5 s of 3000. The splice keeps
// the base up to the splice time, crossfades 60 ms, then writes the rest of the new part; past
// the base's end the old side of the crossfade is silence.
TEST(WavMixer, SpliceCrossfadesSixtyMilliseconds) {
    const std::string base = MonoWav("splice_base.wav", 8000, 8000, 1000);
    const std::string part = MonoWav("splice_part.wav", 8000, 4000, 3000);
    // At 400 ms the part covers samples 3200 to 7199, so the base's last 800 samples remain and
    // the length stays 8000. At 990 ms it starts at 7920 and runs past the base, giving 11920.
    struct { long spliceMs; size_t total; } cases[] = {{400, 8000}, {990, 7920 + 4000}};
    for (auto k : cases) {
        const std::string out = fixtures::Path("splice_out_" + std::to_string(k.spliceMs) + ".wav");
        CWavMixer mixer(nullptr);
        ASSERT_EQ(0, mixer.Replace(part.c_str(), base.c_str(), out.c_str(), k.spliceMs));
        ASSERT_TRUE(WaitIdle(mixer));
        const std::vector<uint8_t> bytes = fixtures::Bytes(out);
        ASSERT_EQ(44 + 2 * k.total, bytes.size()) << k.spliceMs;
        EXPECT_EQ(bytes.size() - 8, Le32(bytes, 4));
        EXPECT_EQ(bytes.size() - 44, Le32(bytes, 40));
        const std::vector<int16_t> s = Samples(bytes);
        const size_t at = size_t(k.spliceMs) * 8;
        std::vector<int16_t> expected(k.total, 1000);
        for (int step = 0; step < 60; ++step) {
            // The weight changes once per millisecond, so all 8 samples of a step share it. At
            // step 30 it is 0.5: 1000 and 3000 give 2000, or 1500 where the base has already
            // ended.
            const float w = step / 60.0f;
            for (int j = 0; j < 8; ++j) {
                const size_t i = at + size_t(step) * 8 + size_t(j);
                const float old = i < 8000 ? 1000.0f : 0.0f;
                expected[i] = int16_t(old * (1 - w) + 3000 * w);
            }
        }
        // The fade took 60 * 8 = 480 samples of the part's 4000; the remaining 3520 are expected
        // unmixed.
        for (size_t i = at + 480; i < at + 4000; ++i) expected[i] = 3000;
        EXPECT_EQ(expected, s) << k.spliceMs;
    }
}

TEST(WavMixer, SpliceFailuresLeaveTheMixerIdle) {
    const std::string base = MonoWav("splice_base.wav", 8000, 8000, 1000);
    const std::string missing = fixtures::Path("splice_missing.wav");
    const std::string out = fixtures::Path("splice_fail.wav");
    struct { std::string part, base, out; } cases[] = {
        {base, missing, out}, {missing, base, out}, {base, base, fixtures::Path("no/such/dir.wav")}};
    CWavMixer mixer(nullptr);
    for (auto& k : cases) {
        // Replace still returns 0 for files that cannot be opened; the failure happens after the
        // start. Reusing one mixer also shows that each failure leaves it ready for the next job.
        ASSERT_EQ(0, mixer.Replace(k.part.c_str(), k.base.c_str(), k.out.c_str(), 0));
        EXPECT_TRUE(WaitIdle(mixer));
    }
    // A null path, by contrast, is refused at once through the return code.
    EXPECT_EQ(CWavMixer::kNullPath, mixer.Replace(nullptr, base.c_str(), out.c_str(), 0));
}

TEST(WavMixer, BusyWhileSplicing) {
    // A minute of audio keeps the first splice running long enough for the second call to find it
    // busy.
    const std::string base = MonoWav("splice_long.wav", 44100, 44100 * 60, 1000);
    const std::string out = fixtures::Path("splice_busy.wav");
    CWavMixer mixer(nullptr);
    ASSERT_EQ(0, mixer.Replace(base.c_str(), base.c_str(), out.c_str(), 0));
    EXPECT_EQ(CWavMixer::kBusy, mixer.Replace(base.c_str(), base.c_str(), out.c_str(), 0));
    mixer.Stop();
    EXPECT_FALSE(mixer.IsRunning());
    const std::vector<uint8_t> bytes = fixtures::Bytes(out);
    ASSERT_GE(bytes.size(), 44u);
    // A stopped splice must still leave a header whose data size matches the bytes really written.
    EXPECT_EQ(bytes.size() - 44, Le32(bytes, 40));
}

// Stop, listener replacement and deletion against a running splice thread.
TEST(WavMixerThreads, StopAndDeleteWhileSplicing) {
    const std::string base = MonoWav("splice_threads.wav", 44100, 44100 * 2, 1000);
    const std::string out = fixtures::Path("splice_threads_out.wav");
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        CWavMixer* mixer = new CWavMixer(nullptr);
        ASSERT_EQ(0, mixer->Replace(base.c_str(), base.c_str(), out.c_str(), 100));
        std::thread other([&] {
            for (int i = 0; i < 5; ++i) {
                mixer->SetListener(nullptr);
                (void)mixer->IsRunning();
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        // In odd rounds this Stop can overlap the other thread's SetListener and IsRunning calls.
        if (round % 2) mixer->Stop();
        other.join();
        if (round % 3 == 0) {
            mixer->Stop();
            EXPECT_FALSE(mixer->IsRunning());
            // The second splice is still fresh when the delete below comes, so deletion meets a
            // running job even after an earlier Stop.
            EXPECT_EQ(0, mixer->Replace(base.c_str(), base.c_str(), out.c_str(), 0)) << "a second splice";
        }
        delete mixer;  // stops and joins whatever runs
    }
}
