// Offline PSOLA pitch correction: containers, pass-through, stretches and carried parts.
#include <gtest/gtest.h>

#include <math.h>
#include <algorithm>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "PC_PitchCorrection.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr float U = kPcUndefined;
constexpr float kFs = 16000.0f;
constexpr int kD = 256;  // 16 ms at 16 kHz

// A 150 Hz voice: a damped 700 Hz formant struck once per period, about half full scale.
std::vector<float> Voice(size_t n, double f0 = 150.0) {
    std::vector<float> x(n, 0.0f);
    const double period = kFs / f0;
    for (double start = 0; start < static_cast<double>(n); start += period) {
        const size_t s = static_cast<size_t>(start);
        for (size_t k = 0; s + k < n && k < static_cast<size_t>(3 * period); ++k) {
            const double t = static_cast<double>(k) / kFs;
            x[s + k] += static_cast<float>(0.5 * exp(-400.0 * t) * sin(2 * kPi * 700.0 * t));
        }
    }
    return x;
}

// Feeds x frame by frame and gathers what comes back. `correct(i)` says whether frame i is.
template <typename F>
std::vector<float> Feed(PC_PitchCorrection& pc, const std::vector<float>& x, float f0, float target, F correct,
                        std::vector<int>* counts = nullptr) {
    std::vector<float> y;
    for (size_t i = 0; (i + 1) * kD <= x.size(); ++i) {
        int n = -1;
        const float* out = pc.Process(&x[i * kD], f0, target, 1.0f, correct(i) ? 1 : 0, &n);
        if (counts) counts->push_back(n);
        if (out) y.insert(y.end(), out, out + n);
        else EXPECT_EQ(n, 0);
    }
    return y;
}

double Rms(const std::vector<float>& y, size_t from, size_t len) {
    double e = 0;
    for (size_t k = from; k < from + len; ++k) e += static_cast<double>(y[k]) * y[k];
    return sqrt(e / static_cast<double>(len));
}

// Period in samples from the first strong peak of the normalised autocorrelation.
double MeasurePeriod(const std::vector<float>& y, size_t from, size_t len) {
    std::vector<double> r(260, 0.0);
    for (int lag = 20; lag < 258; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t k = from; k < from + len; ++k) {
            const double a = y[k], b = y[k + static_cast<size_t>(lag)];
            sxy += a * b;
            sxx += a * a;
            syy += b * b;
        }
        r[static_cast<size_t>(lag)] = sxy / sqrt(sxx * syy + 1e-30);
    }
    const double best = *std::max_element(r.begin() + 21, r.begin() + 257);
    for (size_t lag = 21; lag < 257; ++lag) {
        if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] > 0.8 * best) {
            const double den = r[lag - 1] - 2 * r[lag] + r[lag + 1];
            return static_cast<double>(lag) + (den != 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / den : 0.0);
        }
    }
    return -1;
}

}  // namespace

TEST(PC_Sampled, MinimumMaximumAndExtremum) {
    PC_Sampled s(100.0f, 8, 0.005f);
    const float v[] = {3, -7, 5, 1, -2};
    EXPECT_EQ(s.Add(v, 5), 5);
    struct { float a, b; float minimum, maximum, absolute; } cases[] = {
        {0, 4, -7, 5, 7}, {1.5f, 3, 1, 5, 5}, {2, 2, 5, 5, 5}, {-3, 0.5f, 3, 3, 3}, {3.2f, 3.8f, U, U, U},
        {4, 40, -2, -2, 2},
    };
    for (auto c : cases) {
        EXPECT_EQ(s.getMinimum(c.a, c.b), c.minimum) << c.a << ".." << c.b;
        EXPECT_EQ(s.getMaximum(c.a, c.b), c.maximum) << c.a << ".." << c.b;
        EXPECT_EQ(s.getAbsoluteExtremum(c.a, c.b), c.absolute) << c.a << ".." << c.b;
    }
}

TEST(PC_Sampled, CapacityAndReading) {
    PC_Sampled s(100.0f, 4, 0.005f);  // index i at 5 + 10 i ms
    const float v[] = {10, 20, U};
    EXPECT_EQ(s.Add(v, 3), 3);
    EXPECT_EQ(s.Add(v, 2), -1);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Add(40.0f), 4);
    EXPECT_EQ(s.Add(50.0f), -1);
    struct { float t; int interpolate; float want; } cases[] = {
        {0.005f, 0, 10}, {0.0125f, 0, 20}, {0.0095f, 0, 10}, {0.05f, 0, U},
        {0.0075f, 1, 12.5f}, {0.019f, 1, 20}, {0.021f, 1, U}, {0.0275f, 1, U}, {0.0325f, 1, 40},
    };
    for (auto c : cases) EXPECT_FLOAT_EQ(s.getValueAtTime(c.t, c.interpolate), c.want) << c.t << " " << c.interpolate;
    EXPECT_EQ(s.SetCount(5), -1);
    EXPECT_EQ(s.Copy(3, 0, 2), -1);
    EXPECT_EQ(s.readFile("x"), 1);
}

TEST(PC_Point, InsertionAndLookups) {
    PC_Point p(4);
    EXPECT_EQ(p.Add(0.2f, 2), 0);
    EXPECT_EQ(p.Add(0.1f, 1), 0);
    EXPECT_EQ(p.Add(0.2f, 9), 1);  // before the equal time
    EXPECT_EQ(p.Add(0.4f, 4), 3);
    EXPECT_EQ(p.Add(0.5f, 5), -1);
    EXPECT_EQ(p.indexToValue(1), 9.0f);
    EXPECT_EQ(p.indexToTime(4), U);
    EXPECT_EQ(p.timeToLowIndex(0.05f), -1);
    EXPECT_EQ(p.timeToLowIndex(0.3f), 2);
    EXPECT_EQ(p.timeToHighIndex(0.3f), 3);
    EXPECT_EQ(p.timeToHighIndex(0.45f), -1);
    EXPECT_EQ(p.timeToNearestIndex(0.14f), 0);
    EXPECT_EQ(p.timeToNearestIndex(0.16f), 1);
    EXPECT_EQ(p.timeToIndex(0.4f), 3);
    EXPECT_FLOAT_EQ(p.getValueAtTime(0.3f), 3.0f);
    EXPECT_FLOAT_EQ(p.getValueAtTime(9.0f), 4.0f);
    p.ShiftOriginTo(0.1f);
    EXPECT_FLOAT_EQ(p.indexToTime(3), 0.3f);
    PC_Point none(0);
    EXPECT_EQ(none.timeToLowIndex(0.0f), -2);
}

TEST(PC_PitchCorrection, SetUp) {
    PC_PitchCorrection pc(kFs, 16.0f);
    EXPECT_EQ(pc.FrameLength(), 256);
    EXPECT_EQ(pc.BufferLength(), 625 * 256);
    PC_PitchCorrection pc44(44100.0f, 16.0f);
    EXPECT_EQ(pc44.FrameLength(), 706);
    int n = 5;
    EXPECT_EQ(pc.Process(nullptr, 150, 150, 1, 1, &n), nullptr);
    EXPECT_EQ(n, 0);
}

// Without correcting frames the output is the input one frame late, sample for sample; an
// unvoiced stretch comes out the same way (no pulses, so a plain copy under its cross-fade).
TEST(PC_PitchCorrection, PassThrough) {
    const std::vector<float> x = Voice(kD * 40);
    struct { float f0; int from, to; } cases[] = {{150.0f, 0, 0}, {0.0f, 10, 20}, {60.0f, 5, 39}};
    for (auto c : cases) {
        PC_PitchCorrection pc(kFs, 16.0f);
        std::vector<int> counts;
        const std::vector<float> y =
            Feed(pc, x, c.f0, c.f0, [&](size_t i) { return static_cast<int>(i) >= c.from && static_cast<int>(i) < c.to; }, &counts);
        EXPECT_EQ(counts[0], 0);
        // A stretch ended by the last frame returns that frame too; otherwise one frame waits.
        ASSERT_EQ(y.size(), x.size() - (c.to == 39 ? 0 : kD)) << c.f0;
        for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], x[k], 1e-6f) << c.f0 << " at " << k;
    }
}

// A corrected stretch comes back whole when the first uncorrected frame arrives: the frame that
// waited in the delay line, the stretch and that frame, its first frame faded in from the input.
TEST(PC_PitchCorrection, StretchIsReturnedAtItsEnd) {
    const std::vector<float> x = Voice(kD * 60);
    PC_PitchCorrection pc(kFs, 16.0f);
    std::vector<int> counts;
    const std::vector<float> y = Feed(pc, x, 150.0f, 300.0f, [](size_t i) { return i >= 5 && i < 45; }, &counts);
    for (int i = 5; i < 45; ++i) EXPECT_EQ(counts[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(counts[45], 42 * kD);
    EXPECT_EQ(counts[46], 0);  // the delay line starts again empty
    EXPECT_EQ(counts[47], kD);
    ASSERT_EQ(y.size(), x.size() - kD);
    // Before the stretch: the input one frame late; the stretch starts from the input sample.
    for (size_t k = 0; k < 4 * kD; ++k) ASSERT_EQ(y[k], x[k]);
    EXPECT_NEAR(y[4 * kD], x[4 * kD], 1e-3f);
    // Inside it: one octave up.
    const double period = MeasurePeriod(y, 15 * kD, 20 * kD);
    EXPECT_NEAR(period / kFs, 1.0 / 300.0, 0.03 / 300.0);
    EXPECT_GT(Rms(y, 15 * kD, 20 * kD), 0.3 * Rms(x, 15 * kD, 20 * kD));
}

// A voiced stretch longer than the 10-s buffer is processed in parts; each holds back four frames,
// which open the next part, so the stream stays continuous and in pitch across the seam.
TEST(PC_PitchCorrection, LongStretchCarriesOver) {
    const size_t frames = 700;
    const std::vector<float> x = Voice(kD * frames);
    PC_PitchCorrection pc(kFs, 16.0f);
    std::vector<int> counts;
    const std::vector<float> y = Feed(pc, x, 150.0f, 200.0f, [&](size_t i) { return i >= 1 && i < frames - 1; }, &counts);
    // The delay-line frame and 624 corrected frames fill the buffer at frame 624.
    EXPECT_EQ(counts[623], 0);
    EXPECT_EQ(counts[624], (625 - 4) * kD);
    EXPECT_EQ(counts[frames - 1], static_cast<int>(frames - 621) * kD);
    ASSERT_EQ(y.size(), x.size());
    const size_t seam = 621 * kD;
    for (size_t from : {seam - 20 * kD, seam - 2 * kD, seam + 10 * kD}) {
        const double period = MeasurePeriod(y, from, 6 * kD);
        EXPECT_NEAR(period / kFs, 1.0 / 200.0, 0.03 / 200.0) << from;
    }
    // No gap of silence at the seam: every frame around it carries the voice.
    const double level = Rms(y, seam - 40 * kD, 30 * kD);
    for (size_t f = seam - 4 * kD; f < seam + 8 * kD; f += kD) EXPECT_GT(Rms(y, f, kD), 0.5 * level) << f;
}

TEST(PC_PitchCorrection, DelayLineHelpers) {
    PC_PitchCorrection pc(kFs, 16.0f);
    std::vector<float> a(kD, 1.0f), b(kD, 2.0f);
    EXPECT_EQ(pc.cb_Push(a.data(), 100, 110), 1);
    EXPECT_EQ(pc.cb_Push(b.data(), 200, 220), 2);
    EXPECT_EQ(pc.cb_Push(b.data(), 200, 220), -1);
    float* f = nullptr;
    float f0 = 0, target = 0;
    EXPECT_EQ(pc.cb_Pop(&f, &f0, &target), 1);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f0, 100.0f);
    EXPECT_EQ(pc.cb_Pop(&f, &f0, &target), 0);
    EXPECT_EQ(target, 220.0f);
    EXPECT_EQ(pc.cb_Pop(&f, &f0, &target), -1);
    EXPECT_EQ(pc.isBufferFull(1), 0);
}

TEST(PC_PitchCorrection, DebugScript) {
    PC_PitchCorrection pc(kFs, 16.0f);
    PC_Sound s(kFs, 40, 0.5f / kFs), t(kFs, 40, 0.5f / kFs);
    for (int i = 0; i < 33; ++i) s.Add(0.5f);
    t.Add(0.25f);
    PC_Pitch f0(62.5f, 4, 0.008f, 85.0f, 1000.0f);
    f0.Add(150.0f);
    PC_Pulse sp(4), tp(4);
    sp.AddPulse(0.001f);
    char path[] = "/tmp/pc_debug_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(pc.DEBUG_(path, s, f0, sp, tp, t, kFs, 16.0f, 80.0f), 0);
    std::string text;
    if (FILE* f = fopen(path, "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
        fclose(f);
    }
    unlink(path);
    std::string samples = "s = [...\n    ";
    for (int i = 0; i < 33; ++i) samples += std::string(i == 32 ? " ...\n    " : "") + "0.500000,";
    samples += " ...\n];\n";
    EXPECT_EQ(text.compare(0, samples.size(), samples), 0) << text.substr(0, 200);
    EXPECT_NE(text.find("spitch = [ ...\n    150.000000,1.000000;  ...\n];\n"), std::string::npos);
    EXPECT_NE(text.find("spitch_step = 0.016000; %sec.\nspitch_offset = 0.008000; %sec.\n"), std::string::npos);
    EXPECT_NE(text.find("sp = [...\n    0.001000, ...\n];\ntp = [...\n     ...\n];\n"), std::string::npos);
    EXPECT_NE(text.find("minpitchHz = 80.000000;\n"), std::string::npos);
    EXPECT_NE(text.find("plot(sp,s(round(sp*16000.000000)+1),'r*');\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 10), "hold off;\n");
    EXPECT_EQ(pc.DEBUG_("/nonexistent/dir/x.m", s, f0, sp, tp, t, kFs, 16.0f, 80.0f), -1);
}
