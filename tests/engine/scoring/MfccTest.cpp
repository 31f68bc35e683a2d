/*
 * Tests the MFCC front end from single frames up to whole signals. Synthetic signals go through
 * the library, and the results are compared with a slow double-precision reference, with a second
 * route through the library, or with values worked out by hand. An MfccInfo carries the tables and
 * the work buffers such as fb.fbank, so a later call on the same info can overwrite what an
 * earlier one left there. Cepstra come out of the frame functions as c0 to c12, while the
 * signal-level functions store c1 to c12 followed by the log energy.
 */
#include "Mfcc.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// Owns the info and frees it at the end of the scope, also when an ASSERT leaves the test early.
// It must not be copied, because both copies would free the same pointer. The conversion operator
// lets it be passed straight to the library calls.
struct InfoPtr {
    MfccInfo* p;
    explicit InfoPtr(MfccInfo* info) : p(info) {}
    ~InfoPtr() { Wav2MFCC_Free(p); }
    MfccInfo* operator->() const { return p; }
    operator MfccInfo*() const { return p; }
};

// Three sines plus noise from a seeded generator, so a seed gives the same signal on each call.
// The constant 100 gives the frames a non-zero mean, without which a missing mean removal would
// hardly show. The sines and the offset reach at most 8800, which leaves ample room for the noise
// in 16 bits.
std::vector<float> Voice(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        v[i] = static_cast<float>(5000 * sin(2 * kPi * 220 * t) + 2500 * sin(2 * kPi * 440 * t + 0.3) +
                                  1200 * sin(2 * kPi * 1330 * t) + 100 + noise(rng));
    }
    return v;
}

std::vector<short> ToPcm(const std::vector<float>& v) {
    std::vector<short> s(v.size());
    for (size_t i = 0; i < v.size(); ++i) s[i] = static_cast<short>(lrint(v[i]));
    return s;
}

// An independent double-precision rendering of one frame: naive DFT and triangular filters
// evaluated straight from the mel centres.
std::vector<double> ReferenceCeps(std::vector<double> x, int fs, double* logE) {
    const int n = static_cast<int>(x.size());
    // Smallest power of two that holds the frame: 400 samples give 512, and 512 stays 512.
    int fftN = 2;
    while (fftN < n) fftN *= 2;
    double mean = 0;
    for (double v : x) mean += v;
    mean /= n;
    // The energy is taken after mean removal but before pre-emphasis and windowing, so neither of
    // those affects logE.
    double e = 0;
    for (double& v : x) {
        v -= mean;
        e += v * v;
    }
    *logE = log(e);
    // Runs from the end so that x[i - 1] is still the unfiltered sample. The first sample has no
    // predecessor and is treated as if preceded by itself, which leaves 1 - 0.97 = 0.03 of it.
    for (int i = n - 1; i > 0; --i) x[i] -= 0.97 * x[i - 1];
    x[0] *= 0.03;
    // The divisor is n, not n - 1, so for 512 samples the window is 0.08 at index 0 and exactly 1
    // at index 256.
    for (int i = 0; i < n; ++i) x[i] *= 0.54 - 0.46 * cos(2 * kPi * i / n);

    auto mel = [](double f) { return 1127.0 * log(1.0 + f / 700.0); };
    const double mlo = mel(125.0), range = mel(8000.0) - mlo;
    double cf[27];
    // 26 channels need 27 entries: cf[26] is the upper edge of the last channel, at mel(8000).
    for (int i = 0; i < 27; ++i) cf[i] = mlo + (i + 1) / 27.0 * range;
    // With fs 16000 and 512 points a bin is 31.25 Hz wide. klo is int(4 + 1.5) = 5, the first bin
    // above 125 Hz, and khi is int(256 - 0.5) = 255.
    const int klo = std::max(1, int(125.0 / fs * fftN + 1.5));
    const int khi = std::min(int(8000.0 / fs * fftN - 0.5), fftN / 2 - 1);
    std::vector<double> chans(26, 0.0);
    for (int k = klo; k <= khi; ++k) {
        std::complex<double> X = 0;
        // Summing over n samples with fftN in the exponent equals zero-padding the frame to the
        // FFT length.
        for (int t = 0; t < n; ++t) X += x[t] * std::polar(1.0, -2 * kPi * k * t / fftN);
        const double mk = mel(double(k) * fs / fftN);
        for (int c = 0; c < 26; ++c) {
            const double lo = c == 0 ? mlo : cf[c - 1], mid = cf[c], hi = cf[c + 1];
            double w = 0;
            // Between two centres the falling weight of one channel and the rising weight of the
            // next add up to 1.
            if (mk > lo && mk <= mid) w = (mk - lo) / (mid - lo);
            else if (mk > mid && mk < hi) w = (hi - mk) / (hi - mid);
            chans[c] += w * std::abs(X);
        }
    }
    // Magnitudes below 1 are raised to 1, so the logarithm never goes negative and silence gives
    // 0.
    for (double& c : chans) c = log(std::max(1.0, c));
    std::vector<double> ceps(13);
    for (int j = 0; j <= 12; ++j) {
        double s = 0;
        // c0 is the plain scaled sum of the channels. The others get the cosine transform and then
        // the lifter 1 + 11 sin(pi j / 22).
        for (int k = 0; k < 26; ++k) s += chans[k] * (j == 0 ? 1.0 : cos(j * kPi * (k + 0.5) / 26));
        ceps[j] = sqrt(2.0 / 26) * s * (j == 0 ? 1.0 : 1 + 11 * sin(kPi * j / 22));
    }
    return ceps;
}

}  // namespace

TEST(Mfcc, SetUpAt16kHzWith512SampleFrames) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 512));
    ASSERT_NE(info.p, nullptr);
    const MfccFilterBank& fb = info->fb;
    EXPECT_EQ(fb.fftN, 512);
    EXPECT_EQ(fb.klo, 5);
    EXPECT_EQ(fb.khi, 255);
    EXPECT_EQ(fb.numChans, 26);
    // The sample period counts 100 ns units: 1e7 / 16000 = 625.
    EXPECT_EQ(fb.sampPeriod, 625);
    EXPECT_EQ(fb.usePower, 0);
    EXPECT_EQ(fb.takeLogs, 1);
    // The width of one bin divided by 700 Hz, here 31.25 / 700, which is the step of f / 700 in
    // the mel formula.
    EXPECT_NEAR(fb.fres, 1e7 / (625.0 * 512 * 700), 1e-7);
    EXPECT_NEAR(fb.cf[0], 185.16954 + 2654.8682 / 27, 1e-3);
    EXPECT_NEAR(fb.cf[26], 1127 * log(1 + 8000 / 700.0), 1e-2);  // top edge at 8 kHz
    EXPECT_EQ(info->numCeps, 12);
    EXPECT_EQ(info->cepLifter, 22);
    EXPECT_FLOAT_EQ(info->preEmph, 0.97f);
    EXPECT_NEAR(info->lifter[0], 1 + 11 * sin(kPi / 22), 1e-5);
    EXPECT_NEAR(info->lifter[10], 12.0, 1e-5);  // n = 11: the lifter's peak
    EXPECT_NEAR(info->hamWin[0], 0.08, 1e-6);
    EXPECT_NEAR(info->hamWin[256], 1.0, 1e-6);
    for (int k = 0; k < 5; ++k) {  // below the bank
        EXPECT_EQ(fb.loChan[k], -1) << k;
        EXPECT_EQ(fb.loWt[k], 0.0f) << k;
    }
    // Bin 5 (156.25 Hz) lies on channel 0's rising edge; bin 255 just below the top edge.
    const double m5 = 1127 * log(1 + 156.25 / 700);
    EXPECT_EQ(fb.loChan[5], -1);
    // loWt is the complement of the rising weight in ReferenceCeps. Bin 5 lies at about 227.07 mel
    // between 185.17 and 283.50, so loWt is about 0.574 and channel 0's share is 0.426.
    EXPECT_NEAR(fb.loWt[5], (fb.cf[0] - m5) / (fb.cf[0] - 185.16954), 1e-4);
    EXPECT_EQ(fb.loChan[255], 25);

    // Other rates and frame sizes: the FFT length is the next power of two.
    InfoPtr odd(Wav2MFCC_Init(1.0f, 8000, 200));
    EXPECT_EQ(odd->fb.fftN, 256);
    EXPECT_EQ(odd->fb.sampPeriod, 1250);
    // At 8 kHz the 8000 Hz upper limit lies beyond half the sampling rate, so khi is capped at
    // fftN / 2 - 1.
    EXPECT_EQ(odd->fb.khi, 127);
    EXPECT_EQ(Wav2MFCC_Init(1.0f, 0, 512), nullptr);
    // At this rate the sample period would be 1e7 / 20000000 = 0.5, less than one unit.
    EXPECT_EQ(Wav2MFCC_Init(1.0f, 20000000, 512), nullptr);
    EXPECT_EQ(Wav2MFCC_Init(0.0f, 16000, 512), nullptr);
    EXPECT_EQ(Wav2MFCC_Init(1.0f, 16000, 0), nullptr);
    Wav2MFCC_Free(nullptr);
}

TEST(Mfcc, WarpingMovesTheCentresAndCanBeUndone) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 400));
    float plain[27];
    // The centres are copied first because SetAlpha changes them in the info.
    for (int i = 0; i < 27; ++i) plain[i] = info->fb.cf[i];
    Wav2MFCC_SetAlpha(1.1f, info);
    EXPECT_EQ(info->fb.fftN, 512);
    EXPECT_EQ(info->fb.sampPeriod, 625);
    EXPECT_EQ(info->frameSize, 400);
    // Middle centres move down by the factor 1 / 1.1 in Hz.
    const double hz = 700 * (exp(plain[10] / 1127.0) - 1);
    EXPECT_NEAR(info->fb.cf[10], 1127 * log(1 + hz / 1.1 / 700), 1e-2);
    EXPECT_NE(info->fb.cf[10], plain[10]);
    // Alpha is absolute, not applied on top of the previous warp, so 1.0 brings back the initial
    // centres.
    Wav2MFCC_SetAlpha(1.0f, info);
    for (int i = 0; i < 27; ++i) EXPECT_FLOAT_EQ(info->fb.cf[i], plain[i]) << i;
}

TEST(Mfcc, FrameAgreesWithAnIndependentDoublePrecisionComputation) {
    // 512 fills the FFT exactly, while 400 also exercises the zero-padding.
    for (int frameSize : {512, 400}) {
        InfoPtr info(Wav2MFCC_Init(1.0f, 16000, frameSize));
        std::vector<float> frame = Voice(frameSize, 1);
        std::vector<double> ref;
        double refE = 0;
        ref = ReferenceCeps(std::vector<double>(frame.begin(), frame.end()), 16000, &refE);
        float ceps[13], logE = 0;
        Wav2MFCC(frame.data(), frameSize, ceps, 12, &logE, info);
        EXPECT_NEAR(logE, refE, 1e-4 * fabs(refE));
        // The 1 + |ref| term makes the tolerance relative for large coefficients and keeps it from
        // vanishing near zero.
        for (int j = 0; j <= 12; ++j) EXPECT_NEAR(ceps[j], ref[j], 2e-3 * (1 + fabs(ref[j]))) << frameSize << " c" << j;
    }
}

TEST(Mfcc, SpectrumPathGivesTheSameCepstra) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 512));
    std::vector<float> a = Voice(512, 2), b = a;
    float ceps[13], viaBins[13], e1 = 0, e2 = 0;
    Wav2MFCC(a.data(), 512, ceps, 12, &e1, info);
    // The filler -7 shows that the bins below the bank are really written as 0 and not just
    // skipped. The returned 255 equals khi.
    std::vector<float> bins(256, -7.0f);
    EXPECT_EQ(Wav2LFB(b.data(), 512, bins.data(), 256, &e2, info), 255);
    EXPECT_FLOAT_EQ(e1, e2);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(bins[k], 0.0f);
    EXPECT_GT(bins[7], 0.0f);  // 220 Hz sits near bin 7
    LFB2MFCC(bins.data(), 0, viaBins, 12, info);
    for (int j = 0; j <= 12; ++j) EXPECT_NEAR(viaBins[j], ceps[j], 1e-4 * (1 + fabs(ceps[j]))) << j;
}

TEST(Mfcc, SilenceAndRefusedFrames) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 512));
    std::vector<float> zero(512, 0.0f);
    float ceps[13], logE = 0;
    Wav2MFCC(zero.data(), 512, ceps, 12, &logE, info);
    EXPECT_EQ(logE, -1e10f);
    for (int c = 0; c < 26; ++c) EXPECT_EQ(info->fb.fbank[c], 0.0f);  // ln(1)
    for (float c : ceps) EXPECT_EQ(c, 0.0f);

    // One fault per row: a frame length other than the info's, more than 12 cepstra, and a bin
    // buffer below 256. The last row concerns only Wav2LFB, hence the branch below.
    struct { int n; int numCeps; int nBins; } bad[] = {{511, 12, 256}, {512, 13, 256}, {512, 12, 255}};
    for (auto c : bad) {
        std::vector<float> frame = Voice(512, 3), untouched = frame;
        // 14 floats would hold c0 to c13, so a call that wrongly accepted 13 cepstra would show up
        // in the filler check rather than overrun the array.
        float out[14];
        for (float& v : out) v = 42.0f;
        testing::internal::CaptureStderr();
        if (c.nBins == 256) {
            Wav2MFCC(frame.data(), c.n, out, c.numCeps, nullptr, info);
            Wav2MFCC_debug(frame.data(), c.n, out, c.numCeps, nullptr, info);
        } else {
            std::vector<float> bins(256, 42.0f);
            EXPECT_EQ(Wav2LFB(frame.data(), c.n, bins.data(), c.nBins, nullptr, info), -1);
            EXPECT_EQ(bins[10], 42.0f);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("invalid frameSize or numCeps\n"), std::string::npos) << c.n;
        EXPECT_EQ(frame, untouched);
        for (float v : out) EXPECT_EQ(v, 42.0f);
    }
    // Missing buffers are refused too.
    Wav2MFCC(zero.data(), 512, nullptr, 12, &logE, info);
    Wav2MFCC(nullptr, 512, ceps, 12, &logE, info);
    EXPECT_EQ(Wav2LFB(zero.data(), 512, nullptr, 256, nullptr, info), -1);
    LFB2MFCC(nullptr, 0, ceps, 12, info);
    EXPECT_EQ(Wav2MFCC_D_A(nullptr, 3, 39), nullptr);
}

TEST(Mfcc, DebugFormSkipsMeanRemovalAndPreEmphasis) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 256));
    std::vector<float> frame = Voice(256, 4), windowed = frame;
    float ceps[13], logE = 0;
    double e = 0;
    // The raw sum of squares, with the signal's offset still in it, is what the debug form must
    // report.
    for (float v : frame) e += double(v) * v;
    Wav2MFCC_debug(frame.data(), 256, ceps, 12, &logE, info);
    EXPECT_NEAR(logE, log(e), 1e-4 * log(e));
    // The same as the filter bank on the plainly windowed frame.
    for (int i = 0; i < 256; ++i) windowed[i] *= info->hamWin[i];
    // This overwrites info->fb.fbank, which does no harm because the debug call has already put
    // its result in ceps.
    Wav2MFCC_FilterBank(windowed.data(), &info->fb);
    float c0 = 0;
    for (int k = 0; k < 26; ++k) c0 += info->fb.fbank[k];
    EXPECT_NEAR(ceps[0], sqrt(2.0 / 26) * c0, 1e-3);
}

TEST(Mfcc, HCopyFramesAndNormalisation) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 400));
    std::vector<short> pcm = ToPcm(Voice(16000, 5));
    int vec = 0, frames = 0;
    float* out = Wav2MFCC_HCopy(pcm.data(), 16000, 0, 400, 160, nullptr, 0, &vec, &frames, info);
    ASSERT_NE(out, nullptr);
    // 39 values are 13 statics followed by 13 first and 13 second differences.
    EXPECT_EQ(vec, 39);
    EXPECT_EQ(frames, (16000 - 400) / 160 + 1);
    double maxE = -1e30;
    for (int j = 0; j < 12; ++j) {
        double s = 0, s2 = 0;
        for (int t = 0; t < frames; ++t) {
            s += out[t * 39 + j];
            s2 += double(out[t * 39 + j]) * out[t * 39 + j];
        }
        // With the mean at 0, the mean square checked next is the variance. The energy at index 12
        // is left out, as it is scaled to a maximum of 1 instead.
        EXPECT_NEAR(s / frames, 0.0, 1e-4) << j;
        EXPECT_NEAR(s2 / frames, 1.0, 1e-3) << j;
    }
    for (int t = 0; t < frames; ++t) maxE = std::max<double>(maxE, out[t * 39 + 12]);
    EXPECT_NEAR(maxE, 1.0, 1e-6);
    for (int i = 0; i < 39 * frames; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
    // With a null output pointer the function allocates the buffer and the caller must free it. A
    // caller's own buffer, as below, is handed back as the result.
    free(out);

    // Exactly one window gives one frame; its single-frame deltas are zero.
    float one[39];
    EXPECT_EQ(Wav2MFCC_HCopy(pcm.data(), 400, 0, 400, 160, one, 39, &vec, &frames, info), one);
    EXPECT_EQ(frames, 1);
    for (int i = 13; i < 39; ++i) EXPECT_EQ(one[i], 0.0f);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Wav2MFCC_HCopy(pcm.data(), 400, 0, 400, 160, one, 38, &vec, &frames, info), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "too short feature buffer: 38<39\n");
    // Too few samples or a non-positive shift: nothing to compute.
    EXPECT_EQ(Wav2MFCC_HCopy(pcm.data(), 399, 0, 400, 160, nullptr, 0, &vec, &frames, info), nullptr);
    EXPECT_EQ(Wav2MFCC_HCopy(pcm.data(), 16000, 0, 400, 0, nullptr, 0, &vec, &frames, info), nullptr);
    EXPECT_EQ(Wav2MFCC_HCopy(pcm.data(), 16000, 0, 400, -160, nullptr, 0, &vec, &frames, info), nullptr);
}

TEST(Mfcc, ConstantCoefficientsStayMeanRemovedWithoutNaN) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 400));
    // A 500 Hz tone repeats every 32 samples, so every 160-sample shift gives the same frame.
    std::vector<short> tone(8000);
    // 160 samples are exactly five periods of 32, so the coefficients have no variance and
    // normalisation could divide by zero.
    for (int i = 0; i < 8000; ++i) tone[i] = static_cast<short>(lrint(8000 * sin(2 * kPi * 500 * i / 16000.0)));
    std::vector<short> silence(8000, 0);
    for (auto* pcm : {&tone, &silence}) {
        int vec = 0, frames = 0;
        float* out = Wav2MFCC_HCopy(pcm->data(), 8000, 0, 400, 160, nullptr, 0, &vec, &frames, info);
        ASSERT_NE(out, nullptr);
        for (int t = 0; t < frames; ++t) {
            for (int j = 0; j < 39; ++j) {
                const float v = out[t * 39 + j];
                ASSERT_TRUE(std::isfinite(v)) << t << "," << j;
                if (j == 12) {
                    // Energy is shifted so that the loudest frame becomes 1. Here the frames are
                    // equally loud, so each of them gets 1.
                    EXPECT_FLOAT_EQ(v, 1.0f);
                } else {
                    EXPECT_NEAR(v, 0.0f, 1e-3) << t << "," << j;
                }
            }
        }
        free(out);
    }
}

TEST(Mfcc, StaticVectorsAtAStride) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 400));
    std::vector<short> pcm = ToPcm(Voice(1200, 6));
    const int frames = (1200 - 400) / 160 + 1;
    // 26 is two blocks of 13. The function fills the first block of each vector, and the 99 filler
    // shows that the second stays untouched.
    std::vector<float> out(26 * frames, 99.0f);
    int vec = 0, n = 0;
    ASSERT_EQ(Wav2MFCC_MFCC_E(pcm.data(), 1200, 0, 400, 160, out.data(), 26 * frames, &vec, &n, 2, info), out.data());
    EXPECT_EQ(vec, 26);
    EXPECT_EQ(n, frames);
    for (int t = 0; t < frames; ++t) {
        std::vector<float> f(pcm.begin() + 160 * t, pcm.begin() + 160 * t + 400);
        float ceps[13], logE;
        Wav2MFCC(f.data(), 400, ceps, 12, &logE, info);
        for (int j = 0; j < 12; ++j) EXPECT_FLOAT_EQ(out[26 * t + j], ceps[j + 1]);
        EXPECT_FLOAT_EQ(out[26 * t + 12], logE);
        for (int j = 13; j < 26; ++j) EXPECT_EQ(out[26 * t + j], 99.0f);  // room for a further block
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(Wav2MFCC_MFCC_E(pcm.data(), 1200, 0, 400, 160, out.data(), 26 * frames - 1, &vec, &n, 2, info), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "too short feature buffer: " + std::to_string(26 * frames - 1) + "<" + std::to_string(26 * frames) + "\n");
}

TEST(Mfcc, DeltasEnergyAndVarianceHelpers) {
    // Deltas of a ramp over +-2 frames, the ends clamped to the range.
    std::vector<float> data(12, 0.0f);  // six frames of (value, delta)
    for (int t = 0; t < 6; ++t) data[2 * t] = static_cast<float>(t);
    AddDiff(data.data(), 6, 2, 0, 1, 1, 2, 0, 0);
    // Each delta is the sum of d * (x[t + d] - x[t - d]) for d = 1 and 2, divided by 10. At t = 0
    // that is (1 * 1 + 2 * 2) / 10 = 0.5, and at t = 1 it is (2 + 2 * 3) / 10 = 0.8.
    const float expect[6] = {0.5f, 0.8f, 1.0f, 1.0f, 0.8f, 0.5f};
    for (int t = 0; t < 6; ++t) EXPECT_FLOAT_EQ(data[2 * t + 1], expect[t]) << t;

    std::vector<float> e = {-1e10f, 0.0f, 5.0f, 10.0f};
    NormaliseLogE(e.data(), 4, 1);
    // Energies are floored at 11.512925, or 5 ln 10, below the maximum before the maximum is moved
    // to 1. 0 lies above the floor of -1.51 and simply becomes 0 - 10 + 1 = -9.
    EXPECT_FLOAT_EQ(e[0], 1.0f - 11.512925f);
    EXPECT_FLOAT_EQ(e[1], -9.0f);
    EXPECT_FLOAT_EQ(e[2], -4.0f);
    EXPECT_FLOAT_EQ(e[3], 1.0f);

    // CVN scales without removing the mean; a constant coefficient is left alone.
    std::vector<float> v = {1, 7, 3, 7, 5, 7};  // coefficient 0: 1, 3, 5; coefficient 1: constant 7
    CVN(v.data(), 2, 3, 2);
    // Mean square minus squared mean: 35 / 3 - 9 = 2.667, so sd is about 1.633.
    const double sd = sqrt((1 + 9 + 25) / 3.0 - 9.0);
    EXPECT_NEAR(v[0], 1 / sd, 1e-6);
    EXPECT_NEAR(v[4], 5 / sd, 1e-6);
    EXPECT_EQ(v[1], 7.0f);
    CMN(v.data(), 2, 3, 2);
    EXPECT_NEAR(v[2], 0.0, 1e-6);
    EXPECT_EQ(v[3], 0.0f);
}

TEST(Mfcc, SpectraOfAWholeSignal) {
    InfoPtr info(Wav2MFCC_Init(1.0f, 16000, 512));
    std::vector<short> pcm = ToPcm(Voice(4096, 7));
    float* out = Wav2LFB_Hcopy(pcm.data(), 4096, 0, 1024, 256, 0, 0, info);
    ASSERT_NE(out, nullptr);
    // Frame i holds the spectrum of the first 512 samples of a 1024-sample window that ends at
    // sample 256 (i + 1), zeros before the signal start.
    InfoPtr ref(Wav2MFCC_Init(1.0f, 16000, 512));
    // Frame 0 starts at sample -768, so the 512 samples used are zeros. Frame 3 is the first to
    // start at sample 0, and frame 15 ends at the last sample, 4096.
    for (int i : {0, 3, 4, 15}) {
        std::vector<float> win(1024, 0.0f);
        for (int t = 0; t < 1024; ++t) {
            const int s = 256 * (i + 1) - 1024 + t;
            if (s >= 0) win[t] = pcm[s];
        }
        std::vector<float> bins(256);
        Wav2LFB(win.data(), 512, bins.data(), 256, nullptr, ref);
        for (int k = 0; k < 256; ++k) ASSERT_FLOAT_EQ(out[i * 256 + k], bins[k]) << i << "," << k;
    }
    free(out);

    // Set-ups that would reach outside a buffer are refused.
    InfoPtr big(Wav2MFCC_Init(1.0f, 16000, 1024));
    EXPECT_EQ(Wav2LFB_Hcopy(pcm.data(), 4096, 0, 400, 160, 0, 0, info), nullptr);   // window under 512
    EXPECT_EQ(Wav2LFB_Hcopy(pcm.data(), 4096, 0, 512, 600, 0, 0, info), nullptr);   // shift over the window
    EXPECT_EQ(Wav2LFB_Hcopy(pcm.data(), 4096, 0, 512, 0, 0, 0, info), nullptr);
    EXPECT_EQ(Wav2LFB_Hcopy(pcm.data(), 4096, 0, 1024, 256, 0, 0, big), nullptr);   // not a 512-point info
    EXPECT_EQ(Wav2LFB_Hcopy(pcm.data(), 100, 0, 512, 256, 0, 0, info), nullptr);    // not one shift of input
}
