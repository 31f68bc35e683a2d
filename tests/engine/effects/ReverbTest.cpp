#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "CERFilter.h"
#include "CReverbConfig.h"
#include "CReverbNet.h"
#include "CReverbWrap.h"
#include "ReverbPresets.h"

namespace {

WAVEFORMATEXTENSIBLE Format(int channels, int rate) { return MakeFormat32(kWaveFormatPcm, channels, rate); }

// The preset table is process-wide and writable: every test here puts it back.
class ReverbTest : public ::testing::Test {
protected:
    void SetUp() override { memcpy(m_Saved, GReverbParam, sizeof(m_Saved)); }
    void TearDown() override { memcpy(GReverbParam, m_Saved, sizeof(m_Saved)); }
    ReverbDetail m_Saved[kReverbPresetCount];
};

TEST_F(ReverbTest, ReflectionTapsAt48And8Kilohertz) {
    struct {
        int rate;
        int left[6], right[6];
        float gl[6], gr[6];
    } cases[] = {
        {48000, {192, 264, 384, 470, 561, 652}, {240, 369, 432, 528, 643, 720},
         {1, 0.9217f, 0.7913f, 0.6978f, 0.5989f, 0.5f}, {1, 0.8656f, 0.8f, 0.7f, 0.5802f, 0.5f}},
        {8000, {32, 44, 64, 78, 93, 108}, {40, 61, 72, 88, 107, 120}, {0}, {0}},
    };
    for (auto& c : cases) {
        CERFilter er;
        WAVEFORMATEXTENSIBLE f = Format(2, c.rate);
        ASSERT_EQ(er.SetFormat(&f, 128), 0);
        for (int j = 0; j < 6; ++j) {
            EXPECT_EQ(er.GetLeftPositions()[j], c.left[j]) << c.rate << " " << j;
            EXPECT_EQ(er.GetRightPositions()[j], c.right[j]) << c.rate << " " << j;
            if (c.rate == 48000) {
                EXPECT_NEAR(er.GetLeftGains()[j], c.gl[j], 1e-4) << j;
                EXPECT_NEAR(er.GetRightGains()[j], c.gr[j], 1e-4) << j;
            }
        }
    }
    CERFilter er;
    WAVEFORMATEXTENSIBLE f = Format(2, 44100);
    ASSERT_EQ(er.SetFormat(&f, 128), 0);
    EXPECT_EQ(er.GetReflectionLen(), 661);
}

TEST_F(ReverbTest, LeftImpulseGivesSixLeftReflectionsAndNothingRight) {
    CERFilter er;
    WAVEFORMATEXTENSIBLE f = Format(2, 48000);
    ASSERT_EQ(er.SetFormat(&f, 128), 0);
    std::vector<float> l(128 * 8, 0.0f), r(128 * 8, 0.0f), ol(128 * 8), orr(128 * 8);
    l[0] = 1.0f;
    for (int b = 0; b < 8; ++b) {
        float* in[2] = {&l[b * 128], &r[b * 128]};
        float* out[2] = {&ol[b * 128], &orr[b * 128]};
        ASSERT_EQ(er.Process(in, out, 128), 128);
    }
    int tap = 0;
    for (int i = 0; i < 128 * 8; ++i) {
        EXPECT_EQ(orr[i], 0.0f) << i;
        if (tap < 6 && i == er.GetLeftPositions()[tap]) {
            EXPECT_FLOAT_EQ(ol[i], er.GetLeftGains()[tap]) << i;
            ++tap;
        } else {
            ASSERT_EQ(ol[i], 0.0f) << i;
        }
    }
    EXPECT_EQ(tap, 6);
}

TEST_F(ReverbTest, LateLineLengths) {
    CReverbNet net;
    WAVEFORMATEXTENSIBLE f = Format(2, 48000);
    ASSERT_EQ(net.SetFormat(&f, 128), 0);
    EXPECT_EQ(net.GetMinLen(), 44100); // before any parameters
    // Diffusion 0: four equal lines whatever the generator gives.
    net.SetParams(4.0f, 0.0f, 1.8f, 6000.0f, 0.6f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(net.GetLineLen(i), 2763) << i;
    EXPECT_EQ(net.GetMinLen(), 2763);
    net.SetParams(1.0f, 0.0f, 1.8f, 6000.0f, 0.6f); // S = (1 + 1) x 5 = 10
    EXPECT_EQ(net.GetLineLen(0), 48000 * 10 / 330);
    // The KTV size with diffusion 1: line 1 has no stretch, the others within 5 %. Many seeds,
    // so that the generator's upper half (where 2 x rand() exceeds INT_MAX) is covered.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        srand(seed);
        net.SetParams(4.0f, 1.0f, 1.8f, 6000.0f, 0.6f);
        EXPECT_EQ(net.GetLineLen(1), 2763);
        int shortest = INT_MAX;
        for (int i = 0; i < 4; ++i) {
            const double nominal = 2763.0 * (1.0 + Random_delay_ratio[i]);
            EXPECT_NEAR(net.GetLineLen(i), nominal, 0.05 * 2763.0 * Random_delay_ratio[i] + 2.0) << seed << " " << i;
            shortest = std::min(shortest, net.GetLineLen(i));
        }
        EXPECT_EQ(net.GetMinLen(), shortest);
    }
}

TEST_F(ReverbTest, LatePassLosesSixtyDecibelsInTheDecayTime) {
    CReverbNet net;
    WAVEFORMATEXTENSIBLE f = Format(2, 16000);
    ASSERT_EQ(net.SetFormat(&f, 128), 0);
    net.SetParams(4.0f, 0.0f, 2.0f, 5000.0f, 1.0f); // flat loop: no damping
    const int L = net.GetLineLen(0);
    const float g = (float)pow(10.0, -3.0 * L / (2.0 * 16000));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(net.GetDamping(i), 0.0f);
        EXPECT_FLOAT_EQ(net.GetLoopGain(i), g);
    }
    // An impulse on send 0 leaves at half amplitude at once and returns after L samples
    // through the matrix: -0.5 on its own line, +0.5 on the others, each times g.
    const int n = 128 * ((L + 1) / 128 + 2);
    std::vector<std::vector<float>> in(2, std::vector<float>(n, 0.0f)), sends(4, std::vector<float>(n, 0.0f)),
        out(4, std::vector<float>(n, 0.0f));
    sends[0][0] = 1.0f;
    for (int b = 0; b < n; b += 128) {
        float* pi[2] = {&in[0][b], &in[1][b]};
        float* ps[4] = {&sends[0][b], &sends[1][b], &sends[2][b], &sends[3][b]};
        float* po[4] = {&out[0][b], &out[1][b], &out[2][b], &out[3][b]};
        ASSERT_EQ(net.ProcessNew(pi, ps, po, 128), 128);
    }
    EXPECT_FLOAT_EQ(out[0][0], 0.5f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(out[i][0], 0.0f);
    for (int k = 1; k < L; ++k)
        for (int i = 0; i < 4; ++i) ASSERT_EQ(out[i][k], 0.0f) << i << " " << k;
    EXPECT_FLOAT_EQ(out[0][L], -0.25f * g);
    for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(out[i][L], 0.25f * g) << i;
}

// With an HF decay ratio below 0.99 each loop keeps its DC gain g but loses more at the HF
// reference: about g^(1 / ratio) per pass, so the highs die away in ratio x DecayTime.
TEST_F(ReverbTest, DampedLoopDecaysFasterAtTheHFReference) {
    CReverbNet net;
    WAVEFORMATEXTENSIBLE f = Format(2, 48000);
    ASSERT_EQ(net.SetFormat(&f, 128), 0);
    srand(7);
    net.SetParams(4.0f, 1.0f, 1.8f, 6000.0f, 0.6f); // the KTV row
    const double w = 6.283185307179586 * 6000.0 / 48000.0;
    for (int i = 0; i < 4; ++i) {
        const double g = pow(10.0, -3.0 * net.GetLineLen(i) / (1.8 * 48000.0));
        const double B = net.GetDamping(i), K = net.GetLoopGain(i);
        EXPECT_GT(B, 0.1) << i;
        EXPECT_NEAR(K / (1.0 - B), g, 1e-5 * g) << i;
        const double hf = K / sqrt(1.0 - 2.0 * B * cos(w) + B * B);
        EXPECT_NEAR(hf, pow(g, 1.0 / 0.6), 0.01 * pow(g, 1.0 / 0.6)) << i;
    }
}

TEST_F(ReverbTest, PresetRowsNamesAndSize) {
    const ReverbDetail row0 = {-10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000};
    const ReverbDetail row24 = {-2350, -300, 0.0f, 1.8f, 0.6f, 250, 0.05f, 500, 0.05f, 100, 100, 6000};
    EXPECT_EQ(memcmp(&GReverbParam[0], &row0, sizeof(row0)), 0);
    EXPECT_EQ(memcmp(&GReverbParam[24], &row24, sizeof(row24)), 0);
    // Two of the standard environments, and the HF ratios that switch damping off.
    EXPECT_EQ(GReverbParam[1].lRoom, -1000);
    EXPECT_FLOAT_EQ(GReverbParam[1].flDecayTime, 1.49f);
    EXPECT_FLOAT_EQ(GReverbParam[9].flDecayHFRatio, 1.3f);
    EXPECT_FLOAT_EQ(GReverbParam[21].flDecayHFRatio, 1.5f);
    const char* names[] = {"Default", "Generic", "Paddedcell", "Room", "Bathroom", "Livingroom", "Stoneroom",
                           "Auditorium", "Concerthall", "Cave", "Arena", "Hanger", "Carpetedhallway", "Hallway",
                           "Stonecorridor", "Alley", "Forest", "City", "Mountains", "Quarry", "Plain",
                           "Parkinglot", "Sewerpipe", "Underwater", "KTV"};
    CReverbConfig r(1);
    EXPECT_EQ(r.GetConfigSize(), 25);
    for (int i = 0; i < 25; ++i) EXPECT_STREQ(r.GetConfigName(i), names[i]) << i;
    EXPECT_STREQ(r.GetConfigName(25), "");
    EXPECT_STREQ(r.GetConfigName(-1), "");
    EXPECT_EQ(r.SetConfig(24), 0);
    EXPECT_EQ(r.GetRoom(), -2350);
    EXPECT_FLOAT_EQ(r.GetDecayTime(), 1.8f);
    // Indices outside the table are ignored.
    EXPECT_EQ(r.SetConfig(25), 1);
    EXPECT_EQ(r.SetConfig(-3), 1);
    EXPECT_EQ(r.GetConfig(), 24);
}

TEST_F(ReverbTest, WrapperForwardsAndPresetRowsAreShared) {
    CReverbWrap a, b;
    EXPECT_EQ(a.GetConfigSize(), 25);
    EXPECT_EQ(a.GetConfig(), 0);
    EXPECT_STREQ(a.GetConfigName(24), "KTV");
    a.SetConfig(24);
    b.SetConfig(24);
    a.SetRoom(-1000);
    EXPECT_EQ(b.GetRoom(), -1000);
    EXPECT_EQ(GReverbParam[24].lRoom, -1000);
    int32_t lo = 1, hi = 1;
    a.GetReverbMinMax(lo, hi);
    EXPECT_EQ(lo, -10000);
    EXPECT_EQ(hi, 2000);
    a.SetObstruction(-500, 0.3f);
    int32_t mB = 0;
    float ratio = 0;
    a.GetObstruction(mB, ratio);
    EXPECT_EQ(mB, -500);
    EXPECT_FLOAT_EQ(ratio, 0.3f);
}

TEST_F(ReverbTest, FormatsOfOneOrTwoChannelsOnly) {
    CReverbConfig r(1);
    for (int ch : {0, 3, 4, 6}) {
        WAVEFORMATEXTENSIBLE f = Format(ch, 48000);
        EXPECT_EQ(r.SetFormat(&f), -1) << ch;
    }
    WAVEFORMATEXTENSIBLE zero = Format(2, 0);
    EXPECT_EQ(r.SetFormat(&zero), -1);
    for (int ch : {1, 2}) {
        WAVEFORMATEXTENSIBLE f = Format(ch, 48000);
        EXPECT_EQ(r.SetFormat(&f), 0) << ch;
    }
}

// Runs n samples per channel through the reverb in 128-sample blocks.
void RunFrames(CReverbConfig& r, std::vector<std::vector<float>>& ch) {
    const int n = (int)ch[0].size();
    for (int b = 0; b + 128 <= n; b += 128) {
        float* io[2] = {&ch[0][b], ch.size() > 1 ? &ch[1][b] : nullptr};
        r.Process(io, 128);
    }
}

TEST_F(ReverbTest, DisabledReverbPassesTheInput) {
    CReverbConfig r(1);
    WAVEFORMATEXTENSIBLE f = Format(1, 16000);
    ASSERT_EQ(r.SetFormat(&f), 0);
    r.SetConfig(24);
    r.SetEnable(0);
    std::vector<std::vector<float>> ch(1, std::vector<float>(128 * 20));
    for (size_t i = 0; i < ch[0].size(); ++i) ch[0][i] = (float)((i * 7919) % 2001) - 1000.0f;
    const std::vector<float> dry = ch[0];
    RunFrames(r, ch);
    EXPECT_EQ(ch[0], dry);
}

TEST_F(ReverbTest, UnformattedReverbPassesTheInput) {
    CReverbConfig r(1);
    std::vector<float> a(300, 5.0f), b(300, -5.0f);
    float* io[2] = {a.data(), b.data()};
    r.Process(io, 300); // buffered: delayed by 127 frames, but unchanged
    EXPECT_EQ(a[126], 0.0f);
    EXPECT_EQ(a[127], 5.0f);
    EXPECT_EQ(b[299], -5.0f);
}

TEST_F(ReverbTest, WetOnlyOutputStartsWithTheFirstReflection) {
    CReverbConfig r(1);
    WAVEFORMATEXTENSIBLE f = Format(2, 48000);
    ASSERT_EQ(r.SetFormat(&f), 0);
    r.SetConfig(24);
    r.SetMixSource(0);
    std::vector<std::vector<float>> ch(2, std::vector<float>(128 * 80, 0.0f));
    ch[0][0] = ch[1][0] = 10000.0f;
    RunFrames(r, ch);
    const int refl = (int)(48000 * 0.05f); // 2400 samples
    ASSERT_EQ(r.GetReflectionDelaySamples(), refl);
    // The reflections are read one frame behind the send, then the first tap (4 ms) follows.
    const int first = refl + 128 + r.GetReflectionUnit()->GetLeftPositions()[0];
    for (int i = 0; i < first; ++i) {
        ASSERT_EQ(ch[0][i], 0.0f) << i;
        ASSERT_EQ(ch[1][i], 0.0f) << i;
    }
    EXPECT_NE(ch[0][first], 0.0f);
    double energy = 0;
    for (size_t i = first; i < ch[0].size(); ++i) energy += ch[0][i] * ch[0][i];
    EXPECT_GT(energy, 0.0);
}

TEST_F(ReverbTest, KtvTailFallsAboutSixtyDecibelsInItsDecayTime) {
    srand(7); // the line lengths follow the generator
    CReverbConfig r(1);
    const int rate = 48000;
    WAVEFORMATEXTENSIBLE f = Format(1, rate);
    ASSERT_EQ(r.SetFormat(&f), 0);
    r.SetConfig(24);
    r.SetMixSource(0);
    r.SetMixReflections(0);
    const float T = r.GetDecayTime();
    const int n = 128 * (int)(rate * (T + 0.6f) / 128);
    std::vector<std::vector<float>> ch(1, std::vector<float>(n, 0.0f));
    ch[0][0] = 10000.0f;
    RunFrames(r, ch);
    // Energy in 50-ms windows: one where the late reverb has built up (0.25 s after the input),
    // one a decay time later. The loop gains set exactly 60 dB per decay time at low
    // frequencies and more above the HF reference (HF ratio 0.6), so the broadband fall lies
    // at 60 dB or a few dB beyond (64 dB measured); 3 dB below allows for the window
    // estimate and the random line lengths.
    auto windowDb = [&](double t0) {
        const int a = (int)(t0 * rate), b = a + rate / 20;
        double e = 0;
        for (int i = a; i < b; ++i) e += (double)ch[0][i] * ch[0][i];
        return 10.0 * log10(e + 1e-30);
    };
    const double fall = windowDb(0.25) - windowDb(0.25 + T);
    EXPECT_GT(fall, 57.0);
    EXPECT_LT(fall, 70.0);
}

TEST_F(ReverbTest, ListenerSettersWriteTheSharedRowAndMarkOnlyTheCaller) {
    CReverbConfig a(1), b(1);
    WAVEFORMATEXTENSIBLE f = Format(2, 16000);
    ASSERT_EQ(a.SetFormat(&f), 0);
    ASSERT_EQ(b.SetFormat(&f), 0);
    a.SetConfig(24);
    b.SetConfig(24);
    EXPECT_EQ(a.Update(), 1);
    EXPECT_EQ(b.Update(), 1);
    EXPECT_EQ(a.Update(), 0); // nothing pending
    a.SetReflectionsDelay(0.1f);
    EXPECT_FLOAT_EQ(b.GetReflectionsDelay(), 0.1f);
    EXPECT_EQ(b.Update(), 0);
    EXPECT_EQ(b.GetReflectionDelaySamples(), 800); // still the old 50 ms
    EXPECT_EQ(a.Update(), 1);
    EXPECT_EQ(a.GetReflectionDelaySamples(), 1600);
    EXPECT_EQ(a.GetSourceDelaySamples(3), (int)(16000 * (0.1f + 0.05f)) + 400 + 128);
    a.SetRoomROF(3.0f); // stored only
    EXPECT_EQ(a.Update(), 0);
    a.SetRoomSource(-100);
    EXPECT_EQ(a.Update(), 1);
}

} // namespace
