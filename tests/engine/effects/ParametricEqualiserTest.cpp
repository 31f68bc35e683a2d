/*
 * Checks the equaliser from three sides: what its setters accept and report, what gain a sine
 * really gets, and how block mode delays the signal. Constructor flags choose the setup: 1 selects
 * block mode, 2 the cascade, 4 and 8 together both shelves, and the bits from 16 upwards hold the
 * band count. Gains are measured by running a sine and comparing RMS levels once the start-up
 * transient has died away. Since an equaliser keeps its filter state between calls, tests that
 * need a clean start build a new one.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "Cquorv_EQ.h"

namespace {

const double kTwoPi = 6.283185307179586;

std::vector<float> Sine(double hz, int rate, int n, float amp = 10000.0f) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = amp * (float)sin(kTwoPi * hz * i / rate);
    return x;
}

// Averages over the half-open range from..to, so to must be greater than from.
double Rms(const std::vector<float>& x, int from, int to) {
    double s = 0;
    for (int i = from; i < to; ++i) s += (double)x[i] * x[i];
    return sqrt(s / (to - from));
}

// Steady-state gain of the equaliser for a sine, measured after the transient.
double MeasuredGain(Cquorv_EQ& eq, double hz, int rate) {
    const int n = rate; // one second
    std::vector<float> x = Sine(hz, rate, n), y(n);
    eq.process(x.data(), y.data(), n);
    // Both levels use the same second half, which drops the start-up transient and anything left
    // in the filters by an earlier call.
    return Rms(y, n / 2, n) / Rms(x, n / 2, n);
}

TEST(Equaliser, SetterResults) {
    Cquorv_EQ eq(16000, 32); // two bands
    // The result is a bit mask of what was adjusted: 1 for frequency, 2 for gain and, for bands, 4
    // for Q.
    EXPECT_EQ(eq.SetHfOption(9000, 3), 1);
    EXPECT_EQ(eq.GetHfFreq(), 7000);
    // A negative frequency selects 5300 Hz here instead of a lower limit, as the accepted 3000
    // below shows. With the gain cut from 20 to 12 dB the mask is 1 + 2 = 3.
    EXPECT_EQ(eq.SetHfOption(-1, 20), 3);
    EXPECT_EQ(eq.GetHfFreq(), 5300);
    EXPECT_FLOAT_EQ(eq.GetHfGain(), 12.0f);
    EXPECT_EQ(eq.SetHfOption(3000, -4), 0);
    // The low shelf returns 0 even when it adjusts its values, so callers must read them back to
    // notice.
    EXPECT_EQ(eq.SetLfOption(6000, 0), 0);
    EXPECT_EQ(eq.GetLfFreq(), 4000);
    EXPECT_EQ(eq.SetLfOption(-5, -30), 0);
    EXPECT_EQ(eq.GetLfFreq(), 80);
    EXPECT_FLOAT_EQ(eq.GetLfGain(), -12.0f);
    // With two bands only indices 0 and 1 are valid, and a bad index is refused with -1.
    EXPECT_EQ(eq.SetBPFOption(2, 1000, 3, 20), -1);
    EXPECT_EQ(eq.SetBPFOption(-1, 1000, 3, 1), -1);
    EXPECT_EQ(eq.SetBPFOption(1, 1000, 3, 20), 4);
    EXPECT_FLOAT_EQ(eq.GetBandQ(1), 10.0f);
    // All three values are out of range: 8000 becomes 7000, -13 becomes -12 and 0.1 becomes 0.5,
    // so the mask is 1 + 2 + 4 = 7.
    EXPECT_EQ(eq.SetBPFOption(0, 8000, -13, 0.1f), 7);
    EXPECT_EQ(eq.GetBandFreq(0), 7000);
    EXPECT_FLOAT_EQ(eq.GetBandGain(0), -12.0f);
    EXPECT_FLOAT_EQ(eq.GetBandQ(0), 0.5f);
    EXPECT_EQ(eq.SetBPFOption(0, -1, 0, 1), 1);
    EXPECT_EQ(eq.GetBandFreq(0), 80);
}

TEST(Equaliser, FlagsAndPrecision) {
    Cquorv_EQ eq(44100, 4 | 8 | (5 << 4));
    EXPECT_EQ(eq.GetBandNum(), 5);
    EXPECT_EQ(eq.GetLfEnable(), 1);
    EXPECT_EQ(eq.GetHfEnable(), 1);
    EXPECT_EQ(eq.GetBandEanble(3), 1);
    EXPECT_EQ(eq.GetBandFreq(0), 4000);
    EXPECT_EQ(eq.GetPrecision(), 2);
    eq.SetPrecision(0);
    EXPECT_EQ(eq.GetPrecision(), 0);
    eq.SetPrecision(1);
    EXPECT_EQ(eq.GetPrecision(), 1);
    eq.SetBandNum(40);
    EXPECT_EQ(eq.GetBandNum(), 15);
    eq.SetBandEnable(3, false);
    EXPECT_EQ(eq.GetBandEanble(3), 0);
    // Defaults at or above half the rate are pulled below it.
    Cquorv_EQ low(8000, 15 << 4);
    for (int b = 0; b < 15; ++b) EXPECT_LT(low.GetBandFreq(b), 4000) << b;
}

TEST(Equaliser, ZeroDecibelSectionsLeaveTheSignalUnchanged) {
    // The second flag set adds 2, so the same sections also run in cascade. The comparison below
    // is exact, so a 0 dB section may not add even rounding error.
    for (int flags : {4 | 8 | (3 << 4), 2 | 4 | 8 | (3 << 4)}) {
        Cquorv_EQ eq(16000, flags);
        eq.SetLfOption(300, 0);
        eq.SetHfOption(5000, 0);
        for (int b = 0; b < 3; ++b) eq.SetBPFOption(b, 500 + 1000 * b, 0, 2);
        std::vector<float> x = Sine(777, 16000, 4000), y(4000);
        EXPECT_EQ(eq.process(x.data(), y.data(), 4000), 0);
        for (int i = 0; i < 4000; ++i) ASSERT_EQ(y[i], x[i]) << flags << " " << i;
    }
}

TEST(Equaliser, BandAtItsCentreScalesBySixDecibels) {
    Cquorv_EQ eq(16000, 32);
    eq.SetBPFOption(0, 1000, 6, 1);
    eq.SetBPFOption(1, 4000, 0, 1);
    // 6 dB is 10^(6/20) = 1.995 as an amplitude ratio. The other band is set to 0 dB so that it
    // adds nothing.
    EXPECT_NEAR(MeasuredGain(eq, 1000, 16000), 1.995, 0.01 * 1.995);
    // In place, and in cascade, the same band gives the same gain at its centre.
    Cquorv_EQ cas(16000, 2 | 16);
    cas.SetBPFOption(0, 2500, 6, 3);
    // The copy is needed because process overwrites x in place.
    std::vector<float> x = Sine(2500, 16000, 16000), ref = x;
    cas.process(x.data(), x.data(), 16000);
    EXPECT_NEAR(Rms(x, 8000, 16000) / Rms(ref, 8000, 16000), 1.995, 0.01 * 1.995);
}

TEST(Equaliser, ShelvesReachTheirGainsFarFromTheCorner) {
    Cquorv_EQ eq(16000, 4 | 8);
    eq.SetLfOption(200, 6);
    eq.SetHfOption(3000, -6);
    EXPECT_NEAR(20 * log10(MeasuredGain(eq, 30, 16000)), 6.0, 0.2);
    EXPECT_NEAR(20 * log10(MeasuredGain(eq, 7500, 16000)), -6.0, 0.3);
}

TEST(Equaliser, ReportedResponseMatchesAMeasuredSweep) {
    for (int flags : {4 | 8 | (3 << 4), 2 | 4 | 8 | (3 << 4)}) {
        Cquorv_EQ eq(16000, flags);
        eq.SetLfOption(250, 5);
        eq.SetBPFOption(0, 1000, -6, 2);
        eq.SetBPFOption(1, 2500, 9, 1.5f);
        eq.SetBPFOption(2, 4000, 3, 4);
        eq.SetHfOption(6000, -4);
        const double freqs[] = {60, 250, 700, 1000, 1800, 2500, 3300, 4000, 5000, 6500, 7600};
        const int n = (int)(sizeof(freqs) / sizeof(freqs[0]));
        // GetFreqResponse also writes to the angle array: after the n requested angles it appends
        // the low shelf, each band and the high shelf. With three bands that takes n + 3 + 2
        // entries, while the result arrays need only n.
        std::vector<float> db(n), ph(n), ang(n + 3 + 2);
        for (int k = 0; k < n; ++k) ang[k] = (float)(kTwoPi * freqs[k] / 16000);
        eq.GetFreqResponse(db.data(), ph.data(), ang.data(), n);
        EXPECT_FLOAT_EQ(ang[n], (float)(kTwoPi * 250 / 16000));
        EXPECT_FLOAT_EQ(ang[n + 2], (float)(kTwoPi * 2500 / 16000));
        EXPECT_FLOAT_EQ(ang[n + 4], (float)(kTwoPi * 6000 / 16000));
        for (int k = 0; k < n; ++k) {
            // A fresh equaliser for each frequency keeps one sine's tail out of the next. Its
            // settings must stay identical to those of eq above, or the curves will differ.
            Cquorv_EQ probe(16000, flags);
            probe.SetLfOption(250, 5);
            probe.SetBPFOption(0, 1000, -6, 2);
            probe.SetBPFOption(1, 2500, 9, 1.5f);
            probe.SetBPFOption(2, 4000, 3, 4);
            probe.SetHfOption(6000, -4);
            EXPECT_NEAR(20 * log10(MeasuredGain(probe, freqs[k], 16000)), db[k], 0.1) << flags << " " << freqs[k];
        }
    }
}

TEST(Equaliser, WideBandNearNyquistStaysStable) {
    // 6 kHz with Q 0.5 at 16 kHz asks for a bandwidth wider than the band can hold.
    Cquorv_EQ eq(16000, 16);
    // The bandwidth asked for is 6000 / 0.5 = 12000 Hz, more than the 8000 Hz that exist below
    // half the rate.
    eq.SetBPFOption(0, 6000, 12, 0.5f);
    std::vector<float> x(16000 * 4);
    unsigned s = 1;
    for (float& v : x) {
        // Unsigned wrap-around is intended and makes the noise repeatable. The upper 16 bits,
        // centred and halved, give values from -16384 to 16383.5.
        s = s * 1664525u + 1013904223u;
        v = (float)((int)(s >> 16) - 32768) * 0.5f;
    }
    std::vector<float> y(x.size());
    eq.process(x.data(), y.data(), (int)x.size());
    float peak = 0;
    for (float v : y) {
        // This check must come before the peak, because fmaxf drops a NaN operand and would hide
        // it.
        ASSERT_TRUE(std::isfinite(v));
        peak = fmaxf(peak, fabsf(v));
    }
    // A 12 dB boost is only about a factor of 4, so a limit of 20 times the input peak catches
    // runaway growth, not gain errors.
    EXPECT_LT(peak, 16384.0f * 20.0f);
}

TEST(Equaliser, ProcessRefusals) {
    Cquorv_EQ eq(16000, 32);
    float buf[256] = {0};
    EXPECT_EQ(eq.process(nullptr, buf, 256), 0);
    EXPECT_EQ(eq.process(buf, nullptr, 256), 0);
    Cquorv_EQ blk(16000, 1 | 32);
    // Block mode works on 256 samples at a time, so 255 is refused.
    EXPECT_EQ(blk.process(buf, buf, 255), -1);
    EXPECT_EQ(blk.process(buf, buf, 256), 0);
    // Block mode switched on later has no buffers to work in.
    eq.SetPhaseOpt(1);
    EXPECT_EQ(eq.process(buf, buf, 256), -1);
}

// Runs a signal through a block-mode equaliser 256 samples at a time.
std::vector<float> RunBlocks(Cquorv_EQ& eq, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    // Samples after the last whole block are not processed and stay zero in y, so callers pass
    // multiples of 256.
    for (size_t i = 0; i + 256 <= x.size(); i += 256) EXPECT_EQ(eq.process((float*)&x[i], &y[i], 256), 0);
    return y;
}

TEST(EqualiserBlockMode, FlatSettingsDelayTheInputByPrecisionPlusOneBlock) {
    for (int prec : {0, 1, 2}) {
        Cquorv_EQ eq(16000, 1 | 4 | 8 | 32);
        eq.SetPrecision(prec);
        // The lag is 512, 768 or 1280 samples for precision 0, 1 or 2.
        const int lag = (prec == 0 ? 256 : prec == 1 ? 512 : 1024) + 256;
        std::vector<float> x = Sine(440, 16000, 256 * 40);
        std::vector<float> y = RunBlocks(eq, x);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], i < (size_t)lag ? 0.0f : x[i - lag]) << prec << " " << i;
    }
}

TEST(EqualiserBlockMode, ZeroPhaseBandKeepsTheWaveformAlignedAndScaled) {
    Cquorv_EQ eq(16000, 1 | 16);
    eq.SetBPFOption(0, 1000, 6, 1);
    const int lag = 1024 + 256;
    std::vector<float> x = Sine(1000, 16000, 256 * 100);
    std::vector<float> y = RunBlocks(eq, x);
    // After the tails settle the output is the input, delayed by the lag, times 1.995.
    double err = 0, ref = 0;
    // Skips 60 blocks, 15360 samples, and compares the remaining 40.
    for (size_t i = 256 * 60; i < x.size(); ++i) {
        const double want = 1.995 * x[i - lag];
        err += (y[i] - want) * (y[i] - want);
        ref += want * want;
    }
    // The relative error catches wrong timing as well as wrong gain: at 1000 Hz a shift of one
    // sample is 22.5 degrees, an error of about 0.39.
    EXPECT_LT(sqrt(err / ref), 0.01);
}

} // namespace
