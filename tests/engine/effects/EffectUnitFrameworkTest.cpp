#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "CDelayBuffer.h"
#include "CDynamicFrame.h"
#include "CProWrap.h"

namespace {

WAVEFORMATEXTENSIBLE Format(int channels, int rate) { return MakeFormat32(kWaveFormatFloat, channels, rate); }

// A frame unit that doubles every sample, so the frame machinery's routing and delay show.
class CDoubler : public CDynamicFrame {
public:
    // The frame length decides both which block sizes run directly and the delay in buffered mode,
    // 128 - 1 = 127.
    CDoubler() { SetFrameLen(128); }
    using CDynamicFrame::Process;
    // The using declaration keeps the base's block forms, which take a length, visible beside
    // these overrides; RunRamp calls one of them.
    int Process(float** io) override { return Process(io, io); }
    int Process(float** in, float** out) override {
        for (int c = 0; c < GetFormat()->nChannels; ++c)
            for (int i = 0; i < GetFrameLen(); ++i) out[c][i] = 2.0f * in[c][i];
        // Counts frames, not blocks, so a test can tell how a block was divided.
        ++frames;
        return 0;
    }
    int GetFade() override { return 0; }
    int frames = 0;
};

// Runs a ramp through the unit in blocks of the given lengths; returns channel 0's output.
std::vector<float> RunRamp(CDoubler& u, const std::vector<int>& blocks) {
    std::vector<float> all;
    float next = 1.0f;
    for (int n : blocks) {
        std::vector<float> a(n), b(n);
        // Both channels carry the same ramp, which continues across blocks, so a lost, repeated or
        // swapped sample shows up. The two pointers require a two-channel format.
        for (int i = 0; i < n; ++i) a[i] = b[i] = next++;
        float* io[2] = {a.data(), b.data()};
        EXPECT_EQ(u.Process(io, n), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]);
        all.insert(all.end(), a.begin(), a.end());
    }
    return all;
}

TEST(DynamicFrame, WholeFramesRunDirectlyWithoutDelay) {
    CDoubler u;
    WAVEFORMATEXTENSIBLE f = Format(2, 16000);
    ASSERT_EQ(u.SetFormat(&f), 0);
    std::vector<float> out = RunRamp(u, {256, 256, 128});
    EXPECT_FALSE(u.IsBuffered());
    // 256, 256 and 128 samples are 2 + 2 + 1 frames of 128.
    EXPECT_EQ(u.frames, 5);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 2.0f * (float)(i + 1)) << i;
}

TEST(DynamicFrame, OddBlockSwitchesToBufferedModeWithDelayOfFrameMinusOne) {
    CDoubler u;
    WAVEFORMATEXTENSIBLE f = Format(2, 16000);
    ASSERT_EQ(u.SetFormat(&f), 0);
    // The first block of 100 is no whole number of frames. The delay must then stay at 127 through
    // the 256-sample blocks as well, since returning to direct mode in mid-stream would break the
    // ramp.
    std::vector<float> out = RunRamp(u, {100, 256, 256, 37, 256});
    EXPECT_TRUE(u.IsBuffered());
    for (size_t i = 0; i < out.size(); ++i) {
        // Output 127 is the first real one: 2 * (127 - 127 + 1) = 2, twice the first ramp value.
        const float want = i < 127 ? 0.0f : 2.0f * (float)(i - 127 + 1);
        ASSERT_EQ(out[i], want) << i;
    }
    // A new format returns to direct mode.
    ASSERT_EQ(u.SetFormat(&f), 0);
    // The ramp restarts at 1, so a first output of 2 shows that neither the delay nor old samples
    // survived the new format.
    std::vector<float> again = RunRamp(u, {256});
    EXPECT_FALSE(u.IsBuffered());
    EXPECT_EQ(again[0], 2.0f);
}

TEST(DynamicFrame, SeparateOutputBuffersReceiveTheProcessedSignal) {
    CDoubler u;
    WAVEFORMATEXTENSIBLE f = Format(1, 16000);
    ASSERT_EQ(u.SetFormat(&f), 0);
    std::vector<float> in(256, 3.0f), out(256, 0.0f);
    float* pi[1] = {in.data()};
    float* po[1] = {out.data()};
    EXPECT_EQ(u.Process(pi, po, 256), 256);
    EXPECT_EQ(out[0], 6.0f);
    EXPECT_EQ(out[255], 6.0f);
    EXPECT_EQ(in[0], 6.0f); // direct mode processes in the caller's input buffers
}

TEST(UnitFormat, ChannelCountsTheUnitsCannotAddressAreRefused) {
    CDoubler u;
    WAVEFORMATEXTENSIBLE good = Format(2, 22050);
    ASSERT_EQ(u.SetFormat(&good), 0);
    // 9 is one more than the eight channels accepted below, and 65535 is the largest value the
    // 16-bit field holds. The rate differs from the good format's, so a partly stored bad format
    // would be noticed.
    for (int ch : {0, 9, 65535}) {
        WAVEFORMATEXTENSIBLE bad = Format(ch, 8000);
        EXPECT_EQ(u.SetFormat(&bad), -1) << ch;
        EXPECT_EQ(u.GetFormat()->nChannels, 2) << ch;
        EXPECT_EQ(u.GetInFormat()->nSamplesPerSec, 22050u) << ch;
    }
    EXPECT_EQ(u.SetFormat(nullptr), -1);
    WAVEFORMATEXTENSIBLE eight = Format(8, 48000);
    EXPECT_EQ(u.SetFormat(&eight), 0);
}

TEST(UnitBase, DefaultsAndState) {
    CDoubler u;
    EXPECT_EQ(u.GetState(), kPlayStatusInitial);
    EXPECT_EQ(u.SetState((tPlayStatus)5), (tPlayStatus)5);
    EXPECT_EQ(u.GetState(), (tPlayStatus)5);
    const WAVEFORMATEXTENSIBLE* f = u.GetFormat();
    // Before any SetFormat the unit reports 16-bit PCM stereo, not float: 2 channels * 2 bytes = 4
    // per frame, and 4 * 44100 = 176400 bytes per second.
    EXPECT_EQ(f->wFormatTag, 1);
    EXPECT_EQ(f->nChannels, 2);
    EXPECT_EQ(f->nSamplesPerSec, 44100u);
    EXPECT_EQ(f->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f->nBlockAlign, 4);
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(f->cbSize, 0);
}

TEST(ProUnit, CopyDataZeroesOutputChannelsBeyondTheInput) {
    CDoubler u;
    WAVEFORMATEXTENSIBLE in1 = Format(1, 16000);
    ASSERT_EQ(u.SetFormat(&in1), 0);
    // The pointer gives write access to the output format alone, so input and output channel
    // counts now differ. The outputs start at -1 so that a channel left unwritten cannot pass for
    // a zeroed one.
    u.GetFormat()->nChannels = 2; // output format of two channels
    std::vector<float> a(16, 7.0f), o0(16, -1.0f), o1(16, -1.0f);
    float* pin[1] = {a.data()};
    float* pout[2] = {o0.data(), o1.data()};
    EXPECT_EQ(u.CopyData(pin, pout, 16), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(o0[i], 7.0f);
        EXPECT_EQ(o1[i], 0.0f);
    }
}

TEST(ProUnit, Process522FoldsSixChannelsToTwo) {
    CDoubler u;
    float ch[6][1] = {{1.0f}, {2.0f}, {3.0f}, {4.0f}, {5.0f}, {6.0f}};
    float* io[6] = {ch[0], ch[1], ch[2], ch[3], ch[4], ch[5]};
    EXPECT_EQ(u.Process522(io, 1), 1);
    // Channels 2 and 3 go to both sides at 0.707, channel 4 to the first side and channel 5 to the
    // second. Here (1 + 2.121 + 2.828 + 5) * 1.414 / 2.707 is about 5.72.
    EXPECT_FLOAT_EQ(ch[0][0], (1.0f + 0.707f * 3 + 0.707f * 4 + 5) * 1.414f / 2.707f);
    EXPECT_FLOAT_EQ(ch[1][0], (2.0f + 0.707f * 3 + 0.707f * 4 + 6) * 1.414f / 2.707f);
}

TEST(DelayBuffer, RingIsTheSmallestFrameMultipleAboveTheLongestDelay) {
    CDelayBuffer d;
    WAVEFORMATEXTENSIBLE f = Format(1, 16000);
    // Before SetFormat there is no ring to clear, which is reported as -1.
    EXPECT_EQ(d.Clear(), -1);
    ASSERT_EQ(d.SetFormat(&f, 0.1f, 128), 0);
    // 0.1 s at 16000 Hz is 1600 frames, or 12.5 frames of 128, rounded up to 13 * 128 = 1664.
    EXPECT_EQ(d.GetLength(), 1664);
    EXPECT_EQ(d.Clear(), 0);
    WAVEFORMATEXTENSIBLE f48 = Format(2, 48000);
    ASSERT_EQ(d.SetFormat(&f48, 0.05f, 128), 0);
    // 0.05 s at 48000 Hz is 2400 frames, or 18.75 frames of 128, rounded up to 19 * 128 = 2432.
    EXPECT_EQ(d.GetLength(), 2432);
}

TEST(DelayBuffer, BothReadFormsYieldTheSameDelayedBlock) {
    CDelayBuffer a, b;
    WAVEFORMATEXTENSIBLE f = Format(1, 16000);
    ASSERT_EQ(a.SetFormat(&f, 0.1f, 128), 0);
    ASSERT_EQ(b.SetFormat(&f, 0.1f, 128), 0);
    const int n = 128, delay = 300;
    float next = 1.0f;
    for (int blk = 0; blk < 40; ++blk) { // wraps the 1,664-frame ring several times
        std::vector<float> x(n), before(n), after(n);
        const float first = next;
        for (float& v : x) v = next++;
        // The flat form is read before the block is written and starts delay frames behind the
        // write position. The pointer-array form below is read after the write and starts delay +
        // n behind it. Swapping either order would shift that result by one block.
        ASSERT_EQ(b.GetData(before.data(), n, delay), n);
        b.Process(x.data(), n);
        float* px[1] = {x.data()};
        a.Process(px, n);
        float* pa[1] = {after.data()};
        ASSERT_EQ(a.GetData(pa, n, delay), n);
        for (int i = 0; i < n; ++i) {
            const float want = first + (float)i - (float)delay;
            // In block 3 the first input is 385, so the first delayed value is 385 - 300 = 85.
            // Positions before the start of the stream read as the ring's initial zeros.
            ASSERT_EQ(after[i], want > 0 ? want : 0.0f) << blk << " " << i;
            ASSERT_EQ(before[i], after[i]) << blk << " " << i;
        }
    }
}

TEST(DelayBuffer, ReadsNeverStartBeforeTheRing) {
    CDelayBuffer d;
    WAVEFORMATEXTENSIBLE f = Format(1, 8000);
    ASSERT_EQ(d.SetFormat(&f, 0.03f, 64), 0); // 240 frames -> 256
    ASSERT_EQ(d.GetLength(), 256);
    std::vector<float> x(64);
    for (int i = 0; i < 64; ++i) x[i] = (float)(i + 1);
    d.Process(x.data(), 64); // write position 64
    std::vector<float> out(128, -1.0f);
    float* po[1] = {out.data()};
    // delay + n = 384 reaches more than one ring length back from the write position: the
    // start is reduced into the ring rather than lying before it.
    ASSERT_EQ(d.GetData(po, 128, 256), 128);
    // The start is 64 - 384 = -320, which wraps to 192 in the 256-frame ring. Frames 192 to 255
    // are still zero, then the read wraps to frame 0 and returns 1 to 64.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(out[i], i < 64 ? 0.0f : (float)(i - 63)) << i;
    // Beyond the ring: nothing is copied.
    std::vector<float> big(300, -1.0f);
    float* pb[1] = {big.data()};
    // A length above the ring, a delay above the ring and a negative delay all return 0, and the
    // -1 checked at the end shows the destination untouched.
    EXPECT_EQ(d.GetData(pb, 300, 0), 0);
    EXPECT_EQ(d.GetData(pb, 10, 257), 0);
    EXPECT_EQ(d.GetData(big.data(), 10, 257), 0);
    EXPECT_EQ(d.GetData(big.data(), 10, -5), 0);
    EXPECT_EQ(big[0], -1.0f);
}

TEST(DelayBuffer, WritesLongerThanTheRingKeepItsLastSamples) {
    CDelayBuffer d;
    WAVEFORMATEXTENSIBLE f = Format(1, 8000);
    ASSERT_EQ(d.SetFormat(&f, 0.01f, 32), 0); // 80 -> 96 frames
    std::vector<float> x(250);
    for (int i = 0; i < 250; ++i) x[i] = (float)i;
    EXPECT_EQ(d.Process(x.data(), 250), 250);
    std::vector<float> out(96);
    float* po[1] = {out.data()};
    ASSERT_EQ(d.GetData(po, 96, 0), 96);
    // Of the values 0 to 249 the ring keeps the last 96, so the oldest one left is 250 - 96 = 154.
    for (int i = 0; i < 96; ++i) EXPECT_EQ(out[i], (float)(154 + i)) << i;
    d.Process(16); // zeros
    ASSERT_EQ(d.GetData(po, 16, 0), 16);
    EXPECT_EQ(out[0], 0.0f);
}

// A unit whose SetFormat result is chosen by the test.
class CFormatProbe : public CProUnitBase2 {
public:
    using CProUnitBase2::Process;
    // The format is ignored, so the test alone decides what the wrapper gets back.
    int SetFormat(WAVEFORMATEXTENSIBLE*) override { return result; }
    int Update() override { return 0; }
    // Each Process form adds a different amount to n, so the returned number identifies the
    // overload that was reached.
    int Process(float**, int n) override { return n; }
    int Process(float**, float**, int n) override { return n + 1; }
    int Process(float*, int n) override { return n + 2; }
    int Process(float*, float*, int n) override { return n + 3; }
    int GetFade() override { return 9; }
    int result = 0;
};

class CProbeWrap : public CProWrap {
public:
    // The unit is a local of the test declared before the wrapper, so it outlives it.
    explicit CProbeWrap(CProUnitBase2* u) { m_pUnit = u; }
};

TEST(ProWrap, ForwardsToItsUnitAndAnswersNeutrallyWithoutOne) {
    CFormatProbe probe;
    CProbeWrap w(&probe);
    WAVEFORMATEXTENSIBLE f = Format(1, 8000);
    EXPECT_EQ(w.SetFormat(&f), 0);
    // Any non-zero result becomes -1, positive ones included; the unit's own code is not passed
    // through.
    for (int r : {1, -1, 7}) {
        probe.result = r;
        EXPECT_EQ(w.SetFormat(&f), -1) << r;
    }
    float x[4] = {0};
    float* px[1] = {x};
    EXPECT_EQ(w.Process(px, 4), 4);
    EXPECT_EQ(w.Process(px, px, 4), 5);
    EXPECT_EQ(w.Process(x, 4), 6);
    EXPECT_EQ(w.Process(x, x, 4), 7);
    EXPECT_EQ(w.GetFade(), 9);
    EXPECT_EQ(w.GetFormat(), probe.GetFormat());

    // With no unit, processing reports 0 samples and the format getters return null, so callers
    // must check the pointer before reading a format.
    CProbeWrap none(nullptr);
    EXPECT_EQ(none.SetFormat(&f), -1);
    EXPECT_EQ(none.Process(px, 4), 0);
    EXPECT_EQ(none.Process(x, x, 4), 0);
    EXPECT_EQ(none.GetFade(), 0);
    EXPECT_EQ(none.GetFormat(), nullptr);
    EXPECT_EQ(none.GetInFormat(), nullptr);
}

} // namespace
