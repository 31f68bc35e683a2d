/*
 * Drives the vocal effects chain through its public calls and checks samples, getters and the
 * global preset table. A test builds its own CVocalEffects, usually sets a format (channels, rate,
 * stereo, fold), switches stages on and then passes arrays of channel pointers to Process, which
 * overwrites the voice in place and can also fill separate wet buffers. Setting a level writes row
 * 24 of GReverbParam, which outlives the object, so the fixture saves the table before each test
 * and restores it afterwards. Expected numbers are worked out from the rate, the delay and the
 * gains.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "CVocalEffects.h"

namespace {

// The product starts with a double, so i * hz / rate is never an integer division. A period is
// rate / hz samples long: 400 Hz at 16000 gives 40 samples. The phase is in radians.
std::vector<float> Tone(int n, int rate, double hz, float amp, double phase = 0) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = amp * (float)sin(6.283185307179586 * hz * i / rate + phase);
    return x;
}

// The chain writes the shared preset table: every test puts it back.
class VocalEffectsTest : public ::testing::Test {
protected:
    // Copies kReverbPresetCount rows as raw bytes; TearDown uses the same size, so the two must
    // change together.
    void SetUp() override { memcpy(m_Saved, GReverbParam, sizeof(m_Saved)); }
    void TearDown() override { memcpy(GReverbParam, m_Saved, sizeof(m_Saved)); }
    ReverbDetail m_Saved[kReverbPresetCount];
};

// The rows lie on straight lines with corners at 0, 25, 50, 75 and 100. From 0 to 25 the room
// rises 84 per level: -4300 + 24 * 84 = -2284. From 50 to 75 the delay rises 0.8 per level and is
// cut to whole milliseconds: 160 + 24 * 0.8 = 179.2 gives 179. Levels 24 and 74 catch a segment
// that is chosen one level too early.
TEST_F(VocalEffectsTest, LevelTable) {
    struct {
        int level;
        int32_t room;
        float decay, gain;
        int delay;
    } cases[] = {
        {0, -4300, 0.6f, 0.0f, 110},     {24, -2284, 1.56f, 0.048f, 134}, {25, -2200, 1.6f, 0.05f, 135},
        {50, -2100, 1.8f, 0.5f, 160},    {74, -2004, 2.376f, 0.692f, 179}, {75, -2000, 2.4f, 0.7f, 180},
        {100, -1900, 2.8f, 1.0f, 200},
    };
    for (auto c : cases) {
        // A fresh chain per row means no echo setting carries over from the level before; only the
        // shared table does.
        CVocalEffects fx;
        ASSERT_EQ(fx.SetFormat(2, 44100, 1, 0), 0);
        ASSERT_EQ(fx.SetVocalEffectsLevel(c.level), 0) << c.level;
        EXPECT_EQ(fx.GetVocalEffectsLevel(), c.level);
        EXPECT_EQ(GReverbParam[24].lRoom, c.room) << c.level;
        EXPECT_NEAR(GReverbParam[24].flDecayTime, c.decay, 1e-5) << c.level;
        EXPECT_NEAR(fx.GetEchoGain(), c.gain, 1e-6) << c.level;
        EXPECT_EQ(fx.GetEchoDelay(), c.delay) << c.level;
        EXPECT_FLOAT_EQ(fx.GetEchoDecayFactor(), 0.5f);
        // Channels count from 1. Both echo units must hold the values the chain reports, not just
        // the first one.
        for (int ch = 1; ch <= 2; ++ch) {
            EXPECT_NEAR(fx.GetEcho(ch)->GetGain(), c.gain, 1e-6);
            EXPECT_EQ(fx.GetEcho(ch)->GetEchoDelay(), (uint32_t)c.delay);
        }
        // The table row was checked above; this checks that the reverb itself has picked up the
        // new room value as well.
        EXPECT_EQ(fx.GetReverb()->GetRoom(), c.room);
    }
}

TEST_F(VocalEffectsTest, RefusedArgumentsChangeNothing) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetVocalEffectsLevel(30), 0);
    // A copy, not a reference, because the refused calls below would otherwise be compared with
    // the very row they might have changed.
    const ReverbDetail before = GReverbParam[24];
    EXPECT_EQ(fx.SetVocalEffectsLevel(101), 2);
    EXPECT_EQ(fx.SetVocalEffectsLevel(-1), 2);
    EXPECT_EQ(fx.GetVocalEffectsLevel(), 30);
    EXPECT_EQ(memcmp(&before, &GReverbParam[24], sizeof(before)), 0);
    EXPECT_EQ(fx.SetEchoGain(1.7f), 2);
    EXPECT_EQ(fx.SetEchoGain(-0.1f), 2);
    // 1.6 is accepted while 1.7 is refused, so the echo gain may go above 1. The reverb gain below
    // is held tighter: 1.5 is already refused.
    EXPECT_EQ(fx.SetEchoGain(1.6f), 0);
    EXPECT_FLOAT_EQ(fx.GetEchoGain(), 1.6f);
    EXPECT_EQ(fx.SetReverbGain(1.5f), 2);
    EXPECT_EQ(fx.SetReverbGain(0.8f), 0);
    EXPECT_FLOAT_EQ(fx.GetReverb()->GetUnit()->GetGain(), 0.8f);
    // A bad band or channel gives 2, a gain outside -12 to 12 dB gives 3. The last row is the
    // accepted corner: band 9 at exactly -12 dB on channel 2.
    struct {
        int band;
        float dB;
        int channel;
        int result;
    } gains[] = {{10, 3, 1, 2}, {-1, 3, 1, 2}, {0, 12.5f, 1, 3}, {0, -13, 2, 3}, {0, 3, 3, 2}, {0, 3, 0, 2}, {9, -12, 2, 0}};
    for (auto g : gains) EXPECT_EQ(fx.SetEQBandGain(g.band, g.dB, g.channel), g.result) << g.band << " " << g.dB;
    // The form without a channel applies the same gain limit, and band 0 must still read 0 dB
    // after all the refusals.
    EXPECT_EQ(fx.SetEQBandGain(0, 20.0f), 3);
    EXPECT_FLOAT_EQ(fx.GetEQBandGain(0, 1), 0.0f);
    EXPECT_EQ(fx.SetFormat(3, 16000, 1, 0), 2);
    EXPECT_EQ(fx.SetFormat(1, 0, 1, 0), 2);
}

TEST_F(VocalEffectsTest, LevelBeforeFirstFormatChangesTheKtvRow) {
    const ReverbDetail row0 = GReverbParam[0];
    CVocalEffects fx;
    // A chain that has never been given a format already points at row 24, so a level set this
    // early must land there and leave row 0 alone.
    EXPECT_EQ(fx.GetReverb()->GetConfig(), 24);
    ASSERT_EQ(fx.SetVocalEffectsLevel(0), 0);
    EXPECT_EQ(memcmp(&row0, &GReverbParam[0], sizeof(row0)), 0);
    EXPECT_EQ(GReverbParam[24].lRoom, -4300);
}

TEST_F(VocalEffectsTest, BandListsAreCheckedAndNumberedInListOrder) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(1, 16000, 0, 0), 0);
    // Each entry is index, type, frequency and Q. Type 0 goes to the low slot, type 2 to the high
    // slot, and only type 1 takes a numbered band, so list entry 1 becomes band 0.
    EQConfig mixed[3] = {{0, 0, 200, 1}, {1, 1, 1000, 1}, {2, 2, 6000, 1}};
    ASSERT_EQ(fx.ConfigureEQ(3, mixed, 1), 0);
    // Reads the live equaliser of channel 1, so the same check serves after configuring, after a
    // new format and after each refused list.
    auto check = [&](const char* when) {
        const Cquorv_EQ* eq = fx.GetEQ(1);
        EXPECT_EQ(eq->GetLfEnable(), 1) << when;
        EXPECT_EQ(eq->GetLfFreq(), 200) << when;
        EXPECT_EQ(eq->GetHfEnable(), 1) << when;
        EXPECT_EQ(eq->GetHfFreq(), 6000) << when;
        EXPECT_EQ(eq->GetBandNum(), 1) << when;
        EXPECT_EQ(eq->GetBandFreq(0), 1000) << when; // the first band-pass entry is band 0
    };
    check("configured");
    // Setting the format again must keep the configured list instead of going back to the default
    // one.
    ASSERT_EQ(fx.SetFormat(1, 16000, 0, 0), 0);
    check("reformatted");
    // Its gain reaches band 0 too.
    ASSERT_EQ(fx.SetEQBandGain(1, 6.0f, 1), 0);
    // The gain was set by list position 1 but is read here by band-pass number 0; the two
    // numberings differ as soon as a low or high entry comes first.
    EXPECT_FLOAT_EQ(fx.GetEQ(1)->GetBandGain(0), 6.0f);

    // Refused lists leave everything as it was.
    EQConfig twoLow[2] = {{0, 0, 100, 1}, {1, 0, 300, 1}};
    EQConfig twoHigh[2] = {{0, 2, 5000, 1}, {1, 2, 7000, 1}};
    EQConfig badType[1] = {{0, 7, 500, 1}};
    EQConfig many[11];
    // Every entry is an ordinary band-pass from 100 to 1100 Hz, so the count of eleven is what
    // gets this list refused.
    for (int i = 0; i < 11; ++i) many[i] = {i, 1, 100 * (i + 1), 1.0f};
    // Covers two low entries, two high entries, an unknown type, too many entries, a negative
    // count, channels outside 1 and 2, and a null list with a positive count.
    struct {
        int count;
        EQConfig* list;
        int channel;
    } refused[] = {{2, twoLow, 1}, {2, twoHigh, 1}, {1, badType, 1}, {11, many, 1}, {-1, mixed, 1},
                   {3, mixed, 3}, {3, mixed, 0}, {1, nullptr, 1}};
    for (auto r : refused) {
        EXPECT_EQ(fx.ConfigureEQ(r.count, r.list, r.channel), 1) << r.count << " " << r.channel;
        check("refused");
        // The stored list is checked next to the live equaliser, since a refused list must not
        // replace either of them.
        EXPECT_EQ(fx.GetEQEntry(0, 1)->nFreq, 200);
    }
    // Two channels: channel 2 is left alone when channel 1 refuses.
    EXPECT_EQ(fx.ConfigureEQ(2, twoLow), 1);
    // Two is the band-pass count of the default list. Had channel 2 taken the refused list, which
    // has no band-pass entry, the count would be 0.
    EXPECT_EQ(fx.GetEQBandPassCount(2), 2);
    EXPECT_EQ(fx.ConfigureEQ(3, mixed), 0);
    EXPECT_EQ(fx.GetEQBandPassCount(2), 1);
}

TEST_F(VocalEffectsTest, GainBeyondTheListIsStoredAndUsedLater) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(1, 16000, 0, 0), 0);
    ASSERT_EQ(fx.SetEQBandGain(4, 9.0f, 1), 0); // the default list has two entries
    // Neither default band may pick up a gain that was meant for position 4.
    for (int b = 0; b < 2; ++b) EXPECT_FLOAT_EQ(fx.GetEQ(1)->GetBandGain(b), 0.0f);
    EXPECT_FLOAT_EQ(fx.GetEQBandGain(4, 1), 9.0f);
    EQConfig five[5] = {{0, 1, 100, 1}, {1, 1, 300, 1}, {2, 1, 600, 1}, {3, 1, 2000, 1}, {4, 1, 4000, 1}};
    ASSERT_EQ(fx.ConfigureEQ(5, five, 1), 0);
    // The stored 9 dB reaches the equaliser once a list has an entry at position 4, while its
    // neighbour stays flat.
    EXPECT_FLOAT_EQ(fx.GetEQ(1)->GetBandGain(4), 9.0f);
    EXPECT_FLOAT_EQ(fx.GetEQ(1)->GetBandGain(3), 0.0f);
}

TEST_F(VocalEffectsTest, EqualiserBandLiftsItsCentre) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(1, 16000, 0, 0), 0);
    fx.EnableEQ(1);
    ASSERT_EQ(fx.SetEQBandGain(0, 6.0f, 1), 0); // 400 Hz band
    std::vector<float> x = Tone(16000, 16000, 400, 8000), ref = x;
    float* ch[1] = {x.data()};
    // The tone goes through in 64 blocks of 250 samples, so the filter has to carry its state from
    // one call to the next.
    for (int b = 0; b < 16000; b += 250) {
        float* p[1] = {ch[0] + b};
        fx.Process(p, 250);
    }
    double ey = 0, ex = 0;
    // Only the second half counts, which leaves the filter 8000 samples to settle. The root of the
    // energy ratio is the gain in amplitude: 6 dB is 10^(6/20), about 1.995.
    for (int i = 8000; i < 16000; ++i) ey += x[i] * x[i], ex += ref[i] * ref[i];
    EXPECT_NEAR(sqrt(ey / ex), 1.995, 0.02);
}

TEST_F(VocalEffectsTest, EverythingOffPassesTheVoice) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(2, 44100, 1, 0), 0);
    std::vector<float> a = Tone(1000, 44100, 300, 5000), b = Tone(1000, 44100, 500, 3000);
    const std::vector<float> a0 = a, b0 = b;
    float* ch[2] = {a.data(), b.data()};
    EXPECT_EQ(fx.Process(ch, 1000), 0);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    // Filled with ones, so the zeros expected below can only come from Process writing the wet
    // buffers.
    std::vector<float> wa(1000, 1.0f), wb(1000, 1.0f);
    float* wet[2] = {wa.data(), wb.data()};
    EXPECT_EQ(fx.Process(ch, 1000, wet), 0);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(wa[i] == 0.0f && wb[i] == 0.0f) << i;
}

TEST_F(VocalEffectsTest, FoldAndStereoRouting) {
    const int n = 512;
    const std::vector<float> a0 = Tone(n, 16000, 300, 5000), b0 = Tone(n, 16000, 700, 3000);
    {   // stereo and fold: both channels leave as the mixed channel
        CVocalEffects fx;
        ASSERT_EQ(fx.SetFormat(2, 16000, 1, 1), 0);
        std::vector<float> a = a0, b = b0;
        float* ch[2] = {a.data(), b.data()};
        fx.Process(ch, n);
        // Process overwrites its input, so the expected mix is computed from the untouched copies
        // a0 and b0.
        for (int i = 0; i < n; ++i) {
            ASSERT_FLOAT_EQ(a[i], (a0[i] + b0[i]) * 0.707f) << i;
            ASSERT_EQ(b[i], a[i]) << i;
        }
    }
    {   // no stereo: the low cut acts on channel 1 only; fold copies channel 1 over channel 2
        CVocalEffects fx;
        ASSERT_EQ(fx.SetFormat(2, 16000, 0, 0), 0);
        fx.EnableLowFreqCut(1);
        std::vector<float> a = a0, b = b0;
        float* ch[2] = {a.data(), b.data()};
        fx.Process(ch, n);
        EXPECT_NE(a, a0);
        EXPECT_EQ(b, b0);
        ASSERT_EQ(fx.SetFormat(2, 16000, 0, 1), 0);
        // Both buffers were changed or used by the run before, so they are reloaded before the
        // folded run.
        a = a0, b = b0;
        fx.Process(ch, n);
        EXPECT_EQ(b, a);
    }
    {   // stereo without fold: the channels are treated independently
        CVocalEffects fx;
        ASSERT_EQ(fx.SetFormat(2, 16000, 1, 0), 0);
        fx.EnableLowFreqCut(1);
        fx.EnableEcho(1);
        std::vector<float> a = a0, b = b0, c = a0, d = a0;
        float* ch[2] = {a.data(), b.data()};
        fx.Process(ch, n);
        float* same[2] = {c.data(), d.data()};
        // The twin gets the first voice on both channels. Equal output on channel 1 of both
        // chains, although their second channels differ, shows that nothing leaks across.
        CVocalEffects twin;
        ASSERT_EQ(twin.SetFormat(2, 16000, 1, 0), 0);
        twin.EnableLowFreqCut(1);
        twin.EnableEcho(1);
        twin.Process(same, n);
        EXPECT_EQ(a, c); // channel 1 does not depend on channel 2
        EXPECT_EQ(c, d);
        EXPECT_NE(b, a);
    }
}

TEST_F(VocalEffectsTest, EchoRepeatsTheVoiceAtTheLevelsDelay) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(1, 16000, 0, 0), 0);
    ASSERT_EQ(fx.SetVocalEffectsLevel(100), 0); // gain 1.0, 200 ms, decay 0.5
    fx.EnableEcho(1);
    fx.EnableEchoLpf(0);
    std::vector<float> x(4000, 0.0f);
    x[0] = 1000.0f;
    // The last block is shorter: 4000 - 3840 leaves 160 samples.
    for (int b = 0; b < 4000; b += 256) {
        float* p[1] = {x.data() + b};
        fx.Process(p, std::min(256, 4000 - b));
    }
    // 200 ms at 16000 is 3200 samples, and the repeat is 1000 * 1.0 * 0.5 = 500. A second repeat
    // would come at 6400, beyond the buffer.
    EXPECT_FLOAT_EQ(x[3200], 1000.0f * 1.0f * 0.5f);
    for (int i = 1; i < 3200; ++i) ASSERT_EQ(x[i], 0.0f) << i;
}

TEST_F(VocalEffectsTest, WetVariantTakesLongBlocksInPieces) {
    // Longer than the 768-sample work buffers; whole 128-sample reverb frames throughout, so
    // the reverb runs without buffering both ways.
    const int n = 1920;
    auto make = [](CVocalEffects& fx) {
        // Reseeding on each call matters: without it the second chain would draw different lengths
        // and the outputs could not be compared.
        srand(3); // the same late-line lengths in both chains
        ASSERT_EQ(fx.SetFormat(2, 16000, 1, 0), 0);
        ASSERT_EQ(fx.SetVocalEffectsLevel(60), 0);
        fx.EnableVocalEffects(1);
    };
    CVocalEffects whole, pieces;
    make(whole);
    make(pieces);
    std::vector<float> a = Tone(n, 16000, 220, 6000), b = Tone(n, 16000, 330, 4000);
    std::vector<float> a2 = a, b2 = b, wa(n), wb(n), wa2(n), wb2(n);
    float* ch[2] = {a.data(), b.data()};
    float* wet[2] = {wa.data(), wb.data()};
    whole.Process(ch, n, wet);
    // Five pieces of 384 samples, each three whole reverb frames and short enough for the work
    // buffers.
    for (int pos = 0; pos < n; pos += 384) {
        float* c[2] = {a2.data() + pos, b2.data() + pos};
        float* w[2] = {wa2.data() + pos, wb2.data() + pos};
        pieces.Process(c, 384, w);
    }
    double wetEnergy = 0;
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(a[i], a2[i], 1e-2) << i;
        ASSERT_NEAR(wb[i], wb2[i], 1e-2) << i;
        // Guards against a pass in which both chains are simply silent.
        wetEnergy += wa[i] * wa[i];
    }
    EXPECT_GT(wetEnergy, 0.0);
}

TEST_F(VocalEffectsTest, WetVariantWithoutStereoSendsChannelTwoDry) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(2, 16000, 0, 0), 0);
    fx.EnableEcho(1);
    const int n = 256;
    // The odd fill value in wb shows that channel 2's wet buffer is really written with zeros, not
    // skipped.
    std::vector<float> a(n, 0.0f), b = Tone(n, 16000, 500, 2000), wa(n), wb(n, 12345.0f);
    const std::vector<float> b0 = b;
    float* ch[2] = {a.data(), b.data()};
    float* wet[2] = {wa.data(), wb.data()};
    fx.Process(ch, n, wet); // reverb off: channel 2 gets no wet signal at all
    EXPECT_EQ(b, b0);
    for (int i = 0; i < n; ++i) ASSERT_EQ(wb[i], 0.0f) << i;
}

// With the reverb off the wet variant delivers only the echo tap (800 samples ahead of the
// 160 ms echo, unfiltered), both in wet and added to the dry chain; the echo's own output
// stays in the work buffer. With fold, channel 2 receives channel 1's signals.
TEST_F(VocalEffectsTest, WetVariantWithoutReverbDeliversTheEchoTap) {
    struct {
        int channels, stereo, fold;
        float first; // channel 1 after the fold mix
    } cases[] = {{1, 0, 0, 1000.0f}, {2, 1, 1, (1000.0f + 1000.0f) * 0.707f}};
    for (auto c : cases) {
        CVocalEffects fx; // level 50: echo gain 0.5, decay 0.5, 160 ms
        ASSERT_EQ(fx.SetFormat(c.channels, 16000, c.stereo, c.fold), 0);
        fx.EnableEcho(1);
        // Long enough to reach past sample 2560, so an echo output that slipped into the result at
        // 160 ms would be caught.
        const int n = 3072;
        std::vector<float> a(n, 0.0f), b(n, 0.0f), wa(n, 7.0f), wb(n, 7.0f);
        a[0] = b[0] = 1000.0f;
        for (int pos = 0; pos < n; pos += 256) {
            float* ch[2] = {a.data() + pos, b.data() + pos};
            float* wet[2] = {wa.data() + pos, wb.data() + pos};
            ASSERT_EQ(fx.Process(ch, 256, wet), 0);
        }
        // 160 ms at 16000 is 2560 samples, less 800 gives 1760. The tap there is 1000 * 0.5 * 0.5
        // = 250 for one channel and 1414 * 0.25 = 353.5 after the fold.
        const int tapAt = 2560 - 800;
        for (int i = 0; i < n; ++i) {
            const float tap = i == tapAt ? c.first * 0.5f * 0.5f : 0.0f;
            ASSERT_FLOAT_EQ(wa[i], tap) << c.channels << " " << i;
            ASSERT_FLOAT_EQ(a[i], (i == 0 ? c.first : 0.0f) + tap) << c.channels << " " << i;
            if (c.channels == 2) {
                ASSERT_EQ(wb[i], wa[i]) << i;
                ASSERT_EQ(b[i], a[i]) << i;
            }
        }
    }
}

TEST_F(VocalEffectsTest, FullChainStaysBoundedAndAddsReverb) {
    CVocalEffects fx;
    ASSERT_EQ(fx.SetFormat(2, 44100, 1, 0), 0);
    ASSERT_EQ(fx.SetVocalEffectsLevel(100), 0);
    EXPECT_EQ(fx.EnableVocalEffects(1), 0);
    const int n = 44100 * 2;
    std::vector<float> a(n, 0.0f), b(n, 0.0f);
    std::vector<float> burst = Tone(4410, 44100, 440, 10000);
    std::copy(burst.begin(), burst.end(), a.begin());
    std::copy(burst.begin(), burst.end(), b.begin());
    for (int pos = 0; pos < n; pos += 441) {
        float* ch[2] = {a.data() + pos, b.data() + pos};
        fx.Process(ch, 441);
    }
    double tail = 0;
    // This window starts at one second, 0.9 s after the burst has ended.
    for (int i = 44100; i < 44100 + 4410; ++i) {
        ASSERT_TRUE(std::isfinite(a[i]));
        tail += a[i] * a[i];
    }
    EXPECT_GT(tail, 0.0); // the reverb rings on after the burst
    float peak = 0;
    for (float v : a) peak = std::max(peak, fabsf(v));
    // Four times the burst's amplitude. The chain works in float, so peaks above the 16-bit range
    // are allowed; the limit catches feedback that grows.
    EXPECT_LT(peak, 40000.0f);
}

} // namespace
