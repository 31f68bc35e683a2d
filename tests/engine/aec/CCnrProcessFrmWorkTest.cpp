/*
 * Runs the hop framework with a subclass whose frame step copies channel 0 to the output, so
 * whatever else shows in the output comes from the framework itself. Samples enter through Process
 * in blocks of various sizes, reach FrameProcess one hop at a time and come out one hop later,
 * while ShortDelayProcess returns them without that lag. Tests that compare the output with the
 * raw input switch DC removal off before the first call, because the filter would alter the
 * samples.
 */
#include "CCnrProcessFrmWork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"

using aectest::kFullScale;

namespace {

// Frame processing that passes channel 0 through, with switches the system never touches
// reachable for the test.
class PassThroughFrmWork : public CCnrProcessFrmWork {
public:
    PassThroughFrmWork(int fs, int channels) : CCnrProcessFrmWork(fs, channels, 0, 32.0f, 16.0f, kFullScale) {}
    void FrameProcess(float* out, float* ch0, float*, float*) override {
        for (int i = 0; i < m_nHop; ++i) out[i] = ch0[i];
        ++frames;
    }
    void SetDCRemove(int on) { m_bDCRemove = on; }
    void SetCNG(int on) { m_bCNGOn = on; }
    int frames = 0;
};

}  // namespace

TEST(CCnrProcessFrmWork, HopCadenceAndOneHopLatencyWhateverTheCallSize) {
    for (int call : {100, 256, 1, 700}) {
        PassThroughFrmWork fw(16000, 1);
        fw.SetDCRemove(0);
        const int n = 256 * 12;
        // The -1 fill shows that the zeros of the first hop are written by Process and not left
        // over from the allocation.
        std::vector<float> in = aectest::WhiteNoise(n, 1000.0f), out(n, -1.0f);
        std::vector<int> completed;
        for (int pos = 0; pos < n; pos += call) {
            // 3072 samples are not a multiple of 100 or 700, so the last call is shorter there: 4
            // x 700 leaves 272.
            const int take = std::min(call, n - pos);
            completed.push_back(fw.Process(take, out.data() + pos, in.data() + pos, nullptr, nullptr));
        }
        for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 0.0f) << call;
        for (int i = 256; i < n; ++i) ASSERT_EQ(out[i], in[i - 256]) << call << " at " << i;
        if (call == 100) {
            // Blocks of 100 bring the input to 300 samples on the third call, past 256, and to 600
            // on the sixth, past 512; those calls complete a frame.
            const std::vector<int> first(completed.begin(), completed.begin() + 6);
            EXPECT_EQ(first, (std::vector<int>{0, 0, 1, 0, 0, 1}));
        }
        EXPECT_EQ(fw.frames, 12);
    }
}

TEST(CCnrProcessFrmWork, OutputMayOverwriteTheInput) {
    PassThroughFrmWork fw(16000, 1);
    fw.SetDCRemove(0);
    // The untouched copy is needed for the comparison, since buf is overwritten with delayed
    // output block by block.
    std::vector<float> in = aectest::WhiteNoise(1024, 1000.0f), buf = in;
    for (int pos = 0; pos < 1024; pos += 128) fw.Process(128, buf.data() + pos, buf.data() + pos, nullptr, nullptr);
    for (int i = 256; i < 1024; ++i) ASSERT_EQ(buf[i], in[i - 256]);
}

TEST(CCnrProcessFrmWork, DCRemovalRejectsDCAndKeepsVoiceBand) {
    struct { int fs; float hz; float minGain; float maxGain; } cases[] = {
        {16000, 0.0f, 0.0f, 1e-4f}, {16000, 1000.0f, 0.97f, 1.03f}, {8000, 0.0f, 0.0f, 1e-4f}, {8000, 1000.0f, 0.97f, 1.03f},
        // The -3 dB corners: about 65 Hz at 16 kHz and 183 Hz at 8 kHz.
        {16000, 65.0f, 0.69f, 0.73f}, {8000, 183.0f, 0.69f, 0.73f}};
    for (auto c : cases) {
        PassThroughFrmWork fw(c.fs, 1);
        const int n = c.fs * 2;
        // A 0 Hz tone would be all zeros and make the energy ratio 0/0, so a constant level stands
        // for DC.
        std::vector<float> in = c.hz == 0.0f ? std::vector<float>(n, 10000.0f) : aectest::Tone(n, 10000.0f, c.hz, c.fs);
        std::vector<float> out(n);
        fw.Process(n, out.data(), in.data(), nullptr, nullptr);
        // Only the last quarter second is measured, after the filter's start-up transient has died
        // away; the one-hop lag then hardly matters to the energy.
        const int tail = c.fs / 4;
        const double ratio = std::sqrt(aectest::Energy(out.data() + n - tail, tail) / aectest::Energy(in.data() + n - tail, tail));
        EXPECT_GE(ratio, c.minGain) << c.fs << " " << c.hz;
        EXPECT_LE(ratio, c.maxGain) << c.fs << " " << c.hz;
    }
}

// Every channel is filtered on its own, whatever the channel count: each frame holds the
// single-channel recursion of its own input, carried across frames.
TEST(CCnrProcessFrmWork, DCRemovalKeepsTheChannelsApart) {
    class Probe : public PassThroughFrmWork {
    public:
        using PassThroughFrmWork::PassThroughFrmWork;
        void FrameProcess(float*, float* ch0, float* ch1, float* ch2) override {
            float* ch[] = {ch0, ch1, ch2};
            for (int c = 0; c < m_nChannels; ++c) seen[c].insert(seen[c].end(), ch[c], ch[c] + m_nHop);
        }
        std::vector<float> seen[3];
    };
    for (int channels : {1, 2, 3}) {
        Probe fw(16000, channels);
        const int n = 256 * 6;
        std::vector<float> in[3] = {aectest::WhiteNoise(n, 9000.0f, 41), aectest::Tone(n, 7000.0f, 300.0f, 16000),
                                    std::vector<float>(n, 5000.0f)};
        std::vector<float> out(n);
        fw.Process(n, out.data(), in[0].data(), in[1].data(), in[2].data());
        for (int c = 0; c < channels; ++c) {
            float s1 = 0.0f, s2 = 0.0f;
            ASSERT_EQ(fw.seen[c].size(), static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                const float x = in[c][i], w = s1 + x;
                // s1 takes the previous s2, so it must be updated first. For the constant 5000, w
                // starts at 5000 (output 4910), s1 becomes -180 and s2 177, so the next w is 4820;
                // w decays to 0 because the recursion has a double zero at DC.
                s1 = 2.0f * (0.982f * w - x) + s2;
                s2 = x - 0.9646f * w;
                // Equality is exact, so regrouping the filter's float operations can fail this
                // test by rounding alone.
                ASSERT_EQ(fw.seen[c][i], 0.982f * w) << channels << " channels, channel " << c << " at " << i;
            }
        }
    }
}

TEST(CCnrProcessFrmWork, ShortDelayLoopReturnsAlignedFramesAtOnce) {
    PassThroughFrmWork fw(16000, 1);
    fw.SetDCRemove(0);
    std::vector<float> in = aectest::WhiteNoise(1024, 1000.0f), out(1024);
    for (int pos = 0; pos < 1024; pos += 256)
        EXPECT_EQ(fw.ShortDelayProcess(256, out.data() + pos, in.data() + pos, nullptr, nullptr), 1);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[i], in[i]);
}

TEST(CCnrProcessFrmWork, ResetSwitchesTheAgcOff) {
    PassThroughFrmWork fw(16000, 1);
    fw.SetAGCOption(1, 1, 20.0f);
    EXPECT_TRUE(fw.IsAnalogAgcOn() && fw.IsDigitalAgcOn());
    fw.Reset();
    EXPECT_FALSE(fw.IsAnalogAgcOn());
    EXPECT_FALSE(fw.IsDigitalAgcOn());
    EXPECT_EQ(fw.GetFarEndSilence(), 1.0f);
    EXPECT_EQ(fw.GetPhase(), 0);
}

TEST(CCnrProcessFrmWork, ComfortNoiseAddsScaledGeneratorOutput) {
    PassThroughFrmWork plain(16000, 1), noisy(16000, 1);
    noisy.SetCNG(1);
    EXPECT_NEAR(noisy.GetCNGCoef(), 0.0035566f, 1e-6f);
    // A separate generator with the same rate and scale must give the same sequence as the one
    // inside noisy, drawn here in the same blocks of 256.
    CGenCNG gen(16000, kFullScale);
    std::vector<float> in = aectest::WhiteNoise(256 * 4, 500.0f), a(in.size()), b(in.size()), noise(256);
    plain.Process(1024, a.data(), in.data(), nullptr, nullptr);
    noisy.Process(1024, b.data(), in.data(), nullptr, nullptr);
    // Output frame k (k >= 1) is frame k-1 processed, carrying the generator's (k-1)-th block.
    for (int k = 1; k < 4; ++k) {
        gen.GenNoise(noise.data(), 256);
        for (int i = 0; i < 256; ++i) ASSERT_NEAR(b[256 * k + i], a[256 * k + i] + noise[i] * noisy.GetCNGCoef(), 1e-3f);
    }
}
