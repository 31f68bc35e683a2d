#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "CFdPitchTracker.h"
#include "CVocalFeatureExtract.h"
#include "SvParams.h"

namespace {

float ExtractorFmin() { return g_fA4 * powf(2.0f, -27.0f / 12.0f); }

struct Tone {
    int fs;
    long n = 0;
    void Fill(float* buf, int count, float hz, float amp) {
        for (int i = 0; i < count; ++i, ++n) {
            const double t = double(n) / fs;
            float v = 0.0f;
            for (int h = 1; h <= 8 && h * hz < fs / 2; ++h)
                v += static_cast<float>(amp * pow(0.8, h - 1) * sin(2 * M_PI * hz * h * t));
            buf[i] = v;
        }
    }
};

}  // namespace

TEST(FdPitchTracker, CandidateGridAndGroups) {
    CFdPitchTracker t(16000, 512, ExtractorFmin(), 40, 30);
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.CandidateCount(), 80);
    EXPECT_EQ(t.GroupCount(), 26);
    EXPECT_EQ(t.HarmonicCount(), 16);
    EXPECT_NEAR(t.Candidate(0), 92.5f, 0.01f);
    EXPECT_NEAR(t.Candidate(79), 905.8f, 0.1f);
    const int firstEnds[] = {10, 18, 24, 29, 34};
    for (int g = 0; g < 5; ++g) EXPECT_EQ(t.GroupEnd(g), firstEnds[g]) << g;
    const int lastEnds[] = {75, 76, 77, 79};
    for (int g = 0; g < 4; ++g) EXPECT_EQ(t.GroupEnd(22 + g), lastEnds[g]) << g;
    // 8 kHz with half the transform has the same bin spacing and so the same groups.
    CFdPitchTracker t8(8000, 256, ExtractorFmin(), 40, 30);
    EXPECT_EQ(t8.GroupCount(), 26);

    // A range reaching past 1500 Hz is cut to the candidates at or below it.
    CFdPitchTracker wide(16000, 512, ExtractorFmin(), 60, 30);
    EXPECT_LE(wide.Candidate(wide.CandidateCount() - 1), 1500.0f);
    EXPECT_GT(wide.Candidate(wide.CandidateCount() - 1) * 1.0293022f, 1500.0f);
    EXPECT_LT(wide.CandidateCount(), 120);
}

TEST(FdPitchTracker, BatchCadenceAndZeroSpectrum) {
    CFdPitchTracker t(16000, 512, ExtractorFmin(), 40, 30);
    std::vector<float> mag(257, 0.0f);
    float f0 = 0;
    EXPECT_EQ(t.GetPitch(mag.data(), f0), 0);
    EXPECT_EQ(f0, t.Candidate(0));  // all scores 0: the lowest candidate
    for (int call = 2; call <= 29; ++call) EXPECT_EQ(t.GetPitch(mag.data(), f0), 0) << call;
    EXPECT_EQ(t.GetPitch(mag.data(), f0), 1);
    for (int i = 0; i < 30; ++i) EXPECT_GT(t.m_pPathF0[i], 0.0f) << i;
    for (int call = 31; call <= 59; ++call) EXPECT_EQ(t.GetPitch(mag.data(), f0), 0) << call;
    EXPECT_EQ(t.GetPitch(mag.data(), f0), 1);

    // A batch of one frame completes on every call.
    CFdPitchTracker one(16000, 512, ExtractorFmin(), 40, 1);
    for (int call = 0; call < 3; ++call) EXPECT_EQ(one.GetPitch(mag.data(), f0), 1);
}

TEST(FdPitchTracker, PathStepStaysWithinOneGroup) {
    CFdPitchTracker t(16000, 512, ExtractorFmin(), 40, 30);
    const int G = t.GroupCount();
    std::vector<float> cost(G, 0.0f), add(G, 1.0f);
    std::vector<short> back(G, -1);
    cost[5] = 3.0f;
    t.TrackPath_find(cost.data(), add.data(), back.data());
    for (int g = 0; g < G; ++g) {
        const bool near = g >= 4 && g <= 6;
        EXPECT_EQ(back[g], near ? 5 : std::max(0, g - 1)) << g;
        EXPECT_EQ(cost[g], near ? 4.0f : 1.0f) << g;
    }
}

TEST(VocalFeatureExtract, SizesAndBands) {
    struct {
        int fs, fft, hop, lo, mid, hi, centreBin;
    } cases[] = {{16000, 512, 256, 3, 128, 249, 6},
                 {8000, 256, 128, 3, 128, 128, 6},
                 // Below 8 kHz the 4-kHz band edge is past Nyquist: the band ends at bin N/2.
                 {6000, 512, 96, 8, 257, 257, 17}};
    for (auto c : cases) {
        CVocalFeatureExtract e(c.fs, 16.0f, 32768.0f, -27, 12, 30);
        ASSERT_TRUE(e.IsValid()) << c.fs;
        EXPECT_EQ(e.FftSize(), c.fft);
        EXPECT_EQ(e.HopSize(), c.hop);
        EXPECT_EQ(e.BandLow(), c.lo);
        EXPECT_EQ(e.BandMid(), c.mid);
        EXPECT_EQ(e.BandHigh(), c.hi);
        EXPECT_EQ(e.CentreFirstBin(), c.centreBin);
        EXPECT_EQ(e.Tracker()->CandidateCount(), 80);
        std::vector<float> hop(e.HopSize(), 1000.0f);
        VocalFeature2 f;
        for (int i = 0; i < 3; ++i) EXPECT_GE(e.GetVocFeat_RT(hop.data(), f, nullptr, nullptr), 0);
        EXPECT_EQ(f.fMaxSpecEneFlux >= f.fSpecEneFlux, true);
    }
    // A batch argument of 0 or less gives batches of one frame.
    CVocalFeatureExtract one(16000, 16.0f, 32768.0f, -27, 12, 0);
    EXPECT_EQ(one.BatchLength(), 1);
    std::vector<float> hop(256, 0.0f);
    VocalFeature2 f;
    EXPECT_EQ(one.GetVocFeat_RT(hop.data(), f, nullptr, nullptr), 1);
    // An empty semitone range cannot be tracked: the extractor refuses frames.
    CVocalFeatureExtract empty(16000, 16.0f, 32768.0f, 13, 14, 30);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetVocFeat_RT(hop.data(), f, nullptr, nullptr), -1);
}

TEST(VocalFeatureExtract, BatchCadenceOnSilence) {
    CVocalFeatureExtract e(16000, 16.0f, 32768.0f, -27, 12, g_nMacroFrmNum);
    std::vector<float> hop(256, 0.0f), spec(1024, -1.0f), frame(512, -1.0f);
    VocalFeature2 f;
    for (int call = 1; call <= 60; ++call) {
        const int ret = e.GetVocFeat_RT(hop.data(), f, spec.data(), frame.data());
        EXPECT_EQ(ret, call % 30 == 0 ? 1 : 0) << call;
        EXPECT_EQ(f.fReliability, 0.0f);
        EXPECT_EQ(f.fSpecCentre, 0.0f);
        EXPECT_EQ(f.fSpecEneFlux, 0.0f);
        EXPECT_EQ(f.fMaxSpecEneFlux, 0.0f);
        EXPECT_EQ(f.fFrmEnv, 0.0f);
    }
    for (float v : spec) EXPECT_EQ(v, 0.0f);
    for (float v : frame) EXPECT_EQ(v, 0.0f);
    for (int j = 0; j < 30; ++j) EXPECT_GT(e.m_pMacroFeat[j].fF0, 0.0f);
}

TEST(VocalFeatureExtract, HarmonicToneAtBothRates) {
    for (int fs : {16000, 8000}) {
        for (float hz : {130.0f, 220.0f, 440.0f}) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, tone " << hz);
            CVocalFeatureExtract e(fs, 16.0f, 32768.0f, -27, 12, 30);
            Tone src{fs};
            std::vector<float> hop(e.HopSize()), spec(2 * e.FftSize()), frame(e.FftSize());
            VocalFeature2 f;
            for (int call = 1; call <= 60; ++call) {
                src.Fill(hop.data(), e.HopSize(), hz, 4000.0f);
                const int ret = e.GetVocFeat_RT(hop.data(), f, spec.data(), frame.data());
                if (call > 3) {
                    EXPECT_LT(fabsf(12.0f * log2f(f.fF0 / hz)), 0.5f) << call << " f0 " << f.fF0;
                    EXPECT_GT(f.fReliability, 0.9f) << call;
                    EXPECT_GT(f.fFrmEnv, 100.0f);
                    EXPECT_GT(f.fSpecCentre, 200.0f);
                }
                if (ret == 1 && call == 60) {
                    for (int j = 0; j < 30; ++j)
                        EXPECT_LT(fabsf(12.0f * log2f(e.m_pMacroFeat[j].fF0 / hz)), 0.5f) << j;
                }
            }
            // The pitch hold followed the voice; the shared spectrum shows its harmonic.
            EXPECT_LT(fabsf(12.0f * log2f(e.RegulatedPitch() / hz)), 0.5f);
            const int bin = static_cast<int>(hz * e.FftSize() / fs + 0.5f);
            EXPECT_GT(spec[bin], spec[bin / 2 > 0 ? bin / 2 : 0]);
        }
    }
}

TEST(VocalFeatureExtract, HighFrequencyBurstRaisesTheHighBandFlux) {
    CVocalFeatureExtract e(16000, 16.0f, 32768.0f, -27, 12, 30);
    std::vector<float> hop(256, 0.0f);
    VocalFeature2 f;
    for (int i = 0; i < 10; ++i) e.GetVocFeat_RT(hop.data(), f, nullptr, nullptr);
    // A 6-kHz burst: nearly all of its energy is in the 4..7.8 kHz band, far above 4 kHz.
    long n = 0;
    for (float& v : hop) v = 8000.0f * sinf(2.0f * static_cast<float>(M_PI) * 6000.0f * (n++) / 16000.0f);
    e.GetVocFeat_RT(hop.data(), f, nullptr, nullptr);
    EXPECT_GT(f.fMaxSpecEneFlux, f.fSpecEneFlux);
    EXPECT_GT(f.fMaxSpecEneFlux, 0.01f);
    EXPECT_GT(f.fSpecCentre, 4500.0f);
    EXPECT_GE(f.fSpecEneFlux, 0.0f);
    // When the burst stops the energy falls: the flux never goes negative and stays near 0.
    const float burstFlux = f.fMaxSpecEneFlux;
    std::fill(hop.begin(), hop.end(), 0.0f);
    for (int i = 0; i < 3; ++i) {
        e.GetVocFeat_RT(hop.data(), f, nullptr, nullptr);
        EXPECT_GE(f.fSpecEneFlux, 0.0f);
        EXPECT_GE(f.fMaxSpecEneFlux, 0.0f);
        EXPECT_LT(f.fMaxSpecEneFlux, 0.01f * burstFlux);
    }
}

// The pitch hold: an unreliable frame, a half-reliable frame after fewer than three reliable
// ones, and a reliable frame under 1.414 x the noise level all keep the last pitch; the record
// itself is never changed.
TEST(VocalFeatureExtract, PitchHoldRules) {
    CVocalFeatureExtract e(16000, 16.0f, 32768.0f, -27, 12, 30);
    const float fmin = ExtractorFmin();
    struct Step {
        const char* what;
        float f0, rel, env;
        float want;  // regulated pitch after the step
    } steps[] = {
        {"unreliable: the starting pitch", 200.0f, 0.3f, 100.0f, fmin},
        {"half reliable, no reliable run", 210.0f, 0.7f, 100.0f, fmin},
        {"first voiced frame", 220.0f, 0.9f, 1000.0f, 220.0f},  // noise rises to 250
        {"half reliable after one voiced", 230.0f, 0.7f, 1000.0f, 220.0f},
        {"voiced 1", 240.0f, 0.9f, 1000.0f, 240.0f},
        {"voiced 2", 250.0f, 0.9f, 1000.0f, 250.0f},
        {"voiced 3", 260.0f, 0.9f, 1000.0f, 260.0f},
        {"half reliable after three voiced", 270.0f, 0.7f, 1000.0f, 270.0f},
        {"voiced but under 1.414 x noise", 280.0f, 0.9f, 300.0f, 270.0f},
        {"voiced and loud", 290.0f, 0.9f, 1000.0f, 290.0f},
    };
    for (const Step& s : steps) {
        VocalFeature2 f{};
        f.fF0 = s.f0;
        f.fReliability = s.rel;
        f.fFrmEnv = s.env;
        e.RegulatePitch(f);
        EXPECT_FLOAT_EQ(e.RegulatedPitch(), s.want) << s.what;
        EXPECT_EQ(f.fF0, s.f0);
    }
}

// The first frame is half history (zeros) and half new, pre-filtered input; from the second
// call on the history holds the previous hop.
TEST(VocalFeatureExtract, FirstFrameHasAZeroHistoryHalf) {
    CVocalFeatureExtract e(16000, 16.0f, 32768.0f, -27, 12, 30);
    std::vector<float> hop(256, 1000.0f), frame(512, -1.0f);
    VocalFeature2 f;
    EXPECT_EQ(e.GetVocFeat_RT(hop.data(), f, nullptr, frame.data()), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(frame[i], 0.0f) << i;
    // A step of 1000 through the high-pass: 0.9714 x 1000 first, then decaying by 0.9428.
    EXPECT_NEAR(frame[256], 971.4f, 0.01f);
    EXPECT_NEAR(frame[257], 971.4f * 0.9428f, 0.01f);
    const std::vector<float> firstNew(frame.begin() + 256, frame.end());
    EXPECT_EQ(e.GetVocFeat_RT(hop.data(), f, nullptr, frame.data()), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(frame[i], firstNew[i]) << i;
}
