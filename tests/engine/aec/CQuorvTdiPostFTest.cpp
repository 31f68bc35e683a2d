#include "CQuorvTdiPostF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecTestSignals.h"

using aectest::kFullScale;

namespace {
// A frequency-domain filter that leaves every bin untouched.
class UnityFd : public CQuorvFdPostFBase {
public:
    UnityFd() : CQuorvFdPostFBase(2, 512, 16000, 16.0f, kFullScale) {}
    void Process(const float*, const float*, float*) override {
        // The override writes the per-bin gains directly and skips the band analysis, so
        // resynthesis errors can't come from the gain computation.
        for (int b = 0; b < m_nBins; ++b) m_pGainLin[b] = 1.0f;
        ++calls;
    }
    int calls = 0;
};
}  // namespace

TEST(CQuorvTdiPostF, ModeZeroCopiesInPlaceOrNot) {
    CQuorvTdiPostF pf(0, 16000, 16.0f, kFullScale);
    ASSERT_TRUE(pf.IsValid());
    EXPECT_EQ(pf.GetFdPostF(), nullptr);
    std::vector<float> in = aectest::WhiteNoise(256, 5000.0f), out(256), inPlace = in;
    pf.Process(out.data(), in.data(), nullptr, nullptr);
    // Input and output are the same buffer here, so the copy has to tolerate full overlap.
    pf.Process(inPlace.data(), inPlace.data(), nullptr, nullptr);
    EXPECT_EQ(out, in);
    EXPECT_EQ(inPlace, in);
}

TEST(CQuorvTdiPostF, UnityGainsResynthesiseTheInputOneHopLate) {
    CQuorvTdiPostF pf(2, 16000, 16.0f, kFullScale);
    UnityFd unity;
    pf.SetFdPostF(&unity);
    std::vector<float> in = aectest::WhiteNoise(256 * 6, 5000.0f), ref(256, 0.0f), out(256 * 6);
    for (int h = 0; h < 6; ++h) pf.Process(out.data() + 256 * h, in.data() + 256 * h, ref.data(), nullptr);
    EXPECT_EQ(unity.calls, 6);
    // The first hop has no earlier frame to overlap with, so its output is silence.
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-3f);
    // Squared rise plus squared fall of the square-root window sum to one.
    for (int i = 256; i < 256 * 6; ++i) ASSERT_NEAR(out[i], in[i - 256], 0.05f) << i;
    // unity is declared after pf and is therefore destroyed first; detaching it keeps pf from
    // holding the address of a dead object.
    pf.SetFdPostF(nullptr);
}

TEST(CQuorvTdiPostF, MaximumNoiseReductionFloor) {
    CQuorvTdiPostF pf(1, 16000, 16.0f, kFullScale);
    ASSERT_NE(pf.GetFdPostF(), nullptr);
    // Requests under 6 dB are raised to 6 dB, which is why 3 and 6 give the same floor, 10^(-6/20)
    // = 0.501. Above that the floor is 10^(-db/20), and it is handed on to the frequency-domain
    // filter.
    struct { float db; float floor; } cases[] = {{3.0f, 0.50118723f}, {6.0f, 0.50118723f}, {20.0f, 0.1f}, {40.0f, 0.01f}};
    for (auto c : cases) {
        pf.SetMaxNR(c.db);
        EXPECT_NEAR(pf.GetFloorGain(), c.floor, 1e-6f) << c.db;
        EXPECT_NEAR(pf.GetFdPostF()->GetMinGains()[20], c.floor, 1e-6f) << c.db;
    }
}

TEST(CQuorvTdiPostF, NoiseReductionModeAttenuatesStationaryNoise) {
    CQuorvTdiPostF pf(1, 16000, 16.0f, kFullScale);
    pf.SetMaxNR(20.0f);
    const int hops = 250;
    std::vector<float> in = aectest::WhiteNoise(256 * hops, 2000.0f), out(256 * hops);
    for (int h = 0; h < hops; ++h) pf.Process(out.data() + 256 * h, in.data() + 256 * h, nullptr, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-3f);  // empty tails
    // The last 50 of 250 hops are measured, which gives the noise estimate 200 hops, or 3.2 s, to
    // settle. The one-hop delay hardly matters for the energy of steady noise.
    const int tail = 256 * 50;
    const double reduction = 10.0 * std::log10(aectest::Energy(in.data() + 256 * hops - tail, tail) /
                                               aectest::Energy(out.data() + 256 * hops - tail, tail));
    EXPECT_GT(reduction, 10.0);
    EXPECT_LT(reduction, 25.0);
}

TEST(CQuorvTdiPostF, OutputDataCopiesTheInputSpectrum) {
    CQuorvTdiPostF pf(1, 16000, 16.0f, kFullScale);
    pf.EnableOutputData(1);
    std::vector<float> in(256, 0.0f), out(256);
    // This silent hop becomes the older half of the next frame, so that frame holds nothing but
    // the impulse.
    pf.Process(out.data(), in.data(), nullptr, nullptr);
    in[0] = 1000.0f;
    pf.Process(out.data(), in.data(), nullptr, nullptr);
    ASSERT_NE(pf.GetOutputRe(), nullptr);
    // An impulse at frame position 256 (window value 1): flat magnitude 1000.
    EXPECT_NEAR(std::hypot(pf.GetOutputRe()[5], pf.GetOutputIm()[5]), 1000.0f, 1.0f);
}
