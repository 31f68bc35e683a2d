#include "CAecApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AecEchoScene.h"
#include "AecTestSignals.h"
#include "CEstDelay.h"

using aectest::kFullScale;

namespace {
CAecApp* MakeCanceller() {
    CAecApp* aec = new CAecApp(16000, 32.0f, 32.0f, 16.0f, kFullScale);
    aec->SetMaxDelay(2048);
    aec->SetPostFilterMode(0);
    return aec;
}

// Reaches the canceller's activity step with a reference frame of the test's choosing.
class VadProbe : public CAecApp {
public:
    VadProbe() : CAecApp(16000, 32.0f, 32.0f, 16.0f, kFullScale) {}
    void RunVad(const float* ref, const float* mic) { Vad(m_pNlms->GetStepCtrlFactor(), ref, mic, m_nHop); }
};

// A reference frame: silence, then a loud level from sample `onset` on.
std::vector<float> OnsetFrame(int onset) {
    std::vector<float> x(256, 12000.0f);
    std::fill_n(x.begin(), onset, 0.0f);
    return x;
}
// The flags a fresh detector gives the frame.
float ActiveCount(const std::vector<float>& x) {
    QuorvaneTdVAD vad(16000, kFullScale);
    std::vector<float> flags(x.size());
    vad.Process(x.data(), flags.data(), static_cast<int>(x.size()));
    float a = 0.0f;
    for (float f : flags) a += f;
    return a;
}
}  // namespace

TEST(CAecApp, ConstructionAsTheInterfaceSetsItUp) {
    std::unique_ptr<CAecApp> aec(MakeCanceller());
    ASSERT_TRUE(aec->IsValid());
    EXPECT_EQ(aec->GetHop(), 256);
    EXPECT_EQ(aec->GetFilter()->GetTaps(), 512);
    EXPECT_EQ(aec->GetMaxDelay(), 2048);
    EXPECT_FLOAT_EQ(aec->GetFilter()->GetWeight(), 5.0f);
    EXPECT_FLOAT_EQ(aec->GetFilter()->GetMu(), 0.001f);
    EXPECT_EQ(aec->GetPostFilterMode(), 0);
    EXPECT_EQ(aec->GetTdiPostF()->GetFdPostF(), aec->GetFdPostF());
    EXPECT_EQ(aec->SetPostFilterMode(5), 2);
    EXPECT_EQ(aec->GetFdPostF()->GetMode(), 2);
    EXPECT_EQ(aec->SetPostFilterMode(0), 0);
}

TEST(CAecApp, DelayLineClampsTheDelay) {
    struct { int delay; int used; } cases[] = {{0, 0}, {300, 300}, {2048, 2048}, {5000, 2048}, {-7, 0}};
    for (auto c : cases) {
        std::unique_ptr<CAecApp> aec(MakeCanceller());
        std::vector<float> ramp(256 * 12);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i + 1);
        for (int f = 0; f < 12; ++f) aec->SetAligmentOptional(c.delay, ramp.data() + 256 * f);
        const float* aligned = aec->GetAlignedRef();
        for (int i = 0; i < 256; ++i) ASSERT_EQ(aligned[i], ramp[256 * 11 + i - c.used]) << c.delay << " at " << i;
    }
}

TEST(CAecApp, FirstFrameIsSilentAndSilentReferenceLeavesTheFilterAlone) {
    std::unique_ptr<CAecApp> aec(MakeCanceller());
    std::vector<float> mic = aectest::WhiteNoise(256 * 40, 3000.0f), ref(256, 0.0f), out(256);
    for (int f = 0; f < 40; ++f) {
        EXPECT_EQ(aec->Process(256, out.data(), mic.data() + 256 * f, ref.data(), nullptr, 100), 1);
        if (f == 0) {
            for (float v : out) ASSERT_EQ(v, 0.0f);
        }
        EXPECT_EQ(aec->GetFarEndSilence(), 1.0f);
    }
    EXPECT_EQ(aec->GetFilter()->GetUpdateCount(), 0);
    for (int k = 0; k < 512; ++k) ASSERT_EQ(aec->GetFilter()->GetCoef()[k], 0.0f);
    // With no echo model the output is the DC-removed microphone, one frame late.
    EXPECT_GT(aectest::Energy(out.data(), 256), 0.5 * aectest::Energy(mic.data() + 256 * 38, 256));
}

TEST(CAecApp, EnergyRatioHeldForTheFirstActiveFrames) {
    std::unique_ptr<CAecApp> aec(MakeCanceller());
    aectest::EchoScene scene(4);
    std::vector<float> out(256);
    bool smoothed = false;
    for (int f = 0; f < 4 * 16000 / 256; ++f) {
        const int before = aec->GetActiveFrames();
        aec->Process(256, out.data(), scene.echo.data() + 256 * f, scene.backing.data() + 256 * f, nullptr, 640);
        const int after = aec->GetActiveFrames();
        // Frames 1..61 with an active reference are summed; the ratio moves from the 62nd on.
        if (after < 61 || after != before) {
            ASSERT_FLOAT_EQ(aec->GetEnergyRatio(), 0.4f) << f;
            ASSERT_FLOAT_EQ(aec->GetFilter()->GetWeight(), 2.0f) << f;
        }
        if (aec->GetEnergyRatio() != 0.4f) smoothed = true;
    }
    ASSERT_TRUE(smoothed);
    EXPECT_EQ(aec->GetActiveFrames(), 61);
    // Weight follows ratio x ceiling, limited to 0.02..5.
    const float w = std::max(0.02f, std::min(5.0f, aec->GetEnergyRatio() * 5.0f));
    EXPECT_FLOAT_EQ(aec->GetFilter()->GetWeight(), w);
}

TEST(CAecApp, OnlyFramesActiveOnMoreThanHalfEnterTheEnergySums) {
    // Find onsets giving exactly 128 and 129 active samples out of 256.
    int half = -1, more = -1;
    for (int onset = 0; onset < 256; ++onset) {
        const float a = ActiveCount(OnsetFrame(onset));
        if (a == 128.0f) half = onset;
        if (a == 129.0f) more = onset;
    }
    ASSERT_GE(half, 0);
    ASSERT_GE(more, 0);
    const std::vector<float> mic = aectest::WhiteNoise(256, 1000.0f, 4);
    struct { int onset; int summed; } cases[] = {{half, 0}, {more, 1}};
    for (auto c : cases) {
        VadProbe aec;
        ASSERT_TRUE(aec.IsValid());
        const std::vector<float> ref = OnsetFrame(c.onset);
        aec.RunVad(ref.data(), mic.data());
        EXPECT_EQ(aec.GetActiveFrames(), c.summed) << c.onset;
        EXPECT_EQ(aec.GetFarEndSilence(), 0.0f) << c.onset;  // above a fifth of the frame
        EXPECT_FLOAT_EQ(aec.GetEnergyRatio(), 0.4f);
    }
}

TEST(CAecApp, DivergenceCheckDropsAHeavyTail) {
    std::unique_ptr<CAecApp> aec(MakeCanceller());
    CTdBNlmsVStepBase* f = aec->GetFilter();
    std::vector<float> c(512, 0.0f);
    c[10] = 1.0f;
    c[300] = 0.6f;
    c[400] = -0.3f;
    f->SetFilterCoef(c.data(), 512);
    f->SetUpdateCount(31999);
    aec->AEC_CheckValid();  // not yet due
    EXPECT_EQ(f->GetCoef()[300], 0.6f);
    f->SetUpdateCount(32000);
    aec->AEC_CheckValid();
    EXPECT_EQ(f->GetCoef()[10], 1.0f);
    EXPECT_EQ(f->GetCoef()[300], 0.0f);
    EXPECT_EQ(f->GetCoef()[400], 0.0f);
    EXPECT_EQ(f->GetUpdateCount(), 0);
    // A healthy filter is checked again fs updates later.
    f->SetUpdateCount(32000);
    aec->AEC_CheckValid();
    EXPECT_EQ(f->GetUpdateCount(), 16000);
}

TEST(CAecApp, CancelsAnAlignedEcho) {
    // With the estimator in front, as the interface runs it.
    aectest::EchoScene scene(16);
    std::unique_ptr<CAecApp> aec(MakeCanceller());
    CEstDelay est(16000, 128.0f, 16.0f, kFullScale);
    est.EnableEstDelay(1, 64.0f, 64.0f);
    const int n = static_cast<int>(scene.mic.size());
    std::vector<float> out(n);
    for (int pos = 0; pos < n; pos += 256) {
        const int d = est.EstDelay(scene.mic.data() + pos, scene.backing.data() + pos, 256);
        aec->Process(256, out.data() + pos, scene.mic.data() + pos, scene.backing.data() + pos, nullptr,
                     std::max(0, d - 80));
    }
    EXPECT_EQ(est.GetDelay(), 630);
    // Backing-only stretches after convergence (seconds 7-8, 9-10, ...): output lags one hop.
    double eEcho = 0.0, eOut = 0.0;
    for (int i = 7 * 16000; i + 256 < n; ++i) {
        if (scene.voiceOn[i] || (i % 32000) < 16000 + 2000) continue;  // skip voice and its release
        eEcho += static_cast<double>(scene.echo[i]) * scene.echo[i];
        eOut += static_cast<double>(out[i + 256]) * out[i + 256];
    }
    const double erle = 10.0 * std::log10(eEcho / eOut);
    RecordProperty("erle_db", std::to_string(erle));
    EXPECT_GT(erle, 10.0);
    // While the voice sings, the output is the voice as the canceller passes it without any
    // backing (DC-removed, one hop late): what differs from that stays well below it.
    std::unique_ptr<CAecApp> clean(MakeCanceller());
    std::vector<float> silence(256, 0.0f), voiceOut(n);
    for (int pos = 0; pos < n; pos += 256)
        clean->Process(256, voiceOut.data() + pos, scene.voice.data() + pos, silence.data(), nullptr, 0);
    double eVoice = 0.0, eDiff = 0.0;
    for (int i = 7 * 16000; i + 256 < n; ++i) {
        if (!scene.voiceOn[i]) continue;
        const double v = voiceOut[i + 256], d = out[i + 256] - v;
        eVoice += v * v;
        eDiff += d * d;
    }
    const double voiceToRest = 10.0 * std::log10(eVoice / eDiff);
    RecordProperty("voice_to_residual_db", std::to_string(voiceToRest));
    EXPECT_GT(voiceToRest, 8.0);
}

TEST(CAecApp, EightKilohertzSetUp) {
    CAecApp aec(8000, 32.0f, 32.0f, 16.0f, kFullScale);
    ASSERT_TRUE(aec.IsValid());
    EXPECT_EQ(aec.GetHop(), 128);
    EXPECT_EQ(aec.GetFilter()->GetTaps(), 256);
    EXPECT_EQ(aec.GetFdPostF()->GetBandCount(), 65);
    aec.SetMaxDelay(1024);
    std::vector<float> mic = aectest::WhiteNoise(128 * 20, 3000.0f), ref(128 * 20, 0.0f), out(128 * 20);
    EXPECT_EQ(aec.Process(128 * 20, out.data(), mic.data(), ref.data(), nullptr, 5000), 20);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(out[i], 0.0f);
}

TEST(CAecApp, FixedAlignmentPathDelaysTheReference) {
    // The framework loop with the virtual frame step: the reference is delayed by the fixed
    // alignment through the delay line; without an echo the output is the microphone.
    CAecApp aec(16000, 32.0f, 32.0f, 16.0f, kFullScale);
    aec.SetPostFilterMode(0);
    aec.SetAligmentOptional(300);
    std::vector<float> mic = aectest::WhiteNoise(256 * 10, 3000.0f, 2), ref(256 * 10, 0.0f), out(256 * 10);
    EXPECT_EQ(aec.Process(256 * 10, out.data(), mic.data(), ref.data(), nullptr), 10);
    EXPECT_GT(aectest::Energy(out.data() + 256 * 9, 256), 0.5 * aectest::Energy(mic.data() + 256 * 8, 256));
}

TEST(CAecApp, FixedAlignmentDecidesWhichFrameSeesTheReference) {
    // A loud reference only in frame 0: with 600 samples of fixed alignment the activity step
    // sees it first in frame 2 (reference samples -88..167), without alignment at once.
    struct { int align; std::vector<float> silence; } cases[] = {{0, {0.0f}}, {600, {1.0f, 1.0f, 0.0f}}};
    for (auto& c : cases) {
        CAecApp aec(16000, 32.0f, 32.0f, 16.0f, kFullScale);
        aec.SetPostFilterMode(0);
        aec.SetAligmentOptional(c.align);
        std::vector<float> ref(256 * 3, 0.0f), mic = aectest::WhiteNoise(256 * 3, 1000.0f, 5), out(256);
        const std::vector<float> burst = aectest::WhiteNoise(256, 12000.0f, 6);
        std::copy(burst.begin(), burst.end(), ref.begin());
        for (size_t f = 0; f < c.silence.size(); ++f) {
            EXPECT_EQ(aec.Process(256, out.data(), mic.data() + 256 * f, ref.data() + 256 * f, nullptr), 1);
            EXPECT_EQ(aec.GetFarEndSilence(), c.silence[f]) << c.align << " frame " << f;
        }
    }
}

namespace {
// Reaches the transmit gain control, which no operation switches on.
class TxGainProbe : public CAecApp {
public:
    TxGainProbe() : CAecApp(16000, 32.0f, 32.0f, 16.0f, kFullScale) { m_bTxGainOn = 1; }
    // One frame of ones through the gain step, with the frame energies and far-end state given.
    float Step(float micEnergy, float outEnergy, float farEndSilence, bool loudRef, bool gate = false,
               float level = 1000.0f) {
        m_fMicEnergy = micEnergy;
        m_fOutEnergy = outEnergy;
        m_fFarEndSilence = farEndSilence;
        m_bGateOn = gate;
        // The frame's largest reference envelope: loud, or long decayed below 0.2 F.
        std::vector<float> ref(256, loudRef ? 0.3f * kFullScale : 0.0f), flags(256);
        for (int k = 0; k < (loudRef ? 1 : 4); ++k) m_pVad->Process(ref.data(), flags.data(), 256);
        frame.assign(256, level);
        AEC_TxGainCtrl(frame.data(), 256);
        return m_fTxGain;
    }
    float Erle() const { return m_fErle; }
    std::vector<float> frame;
};
}  // namespace

TEST(CAecApp, TransmitGainFollowsEnhancementAndFarEndActivity) {
    TxGainProbe aec;
    const float slow = std::pow(10.0f, 6.0f * 256 / 16000 / 20.0f);
    const float fast = std::pow(10.0f, 20.0f * 256 / 16000 / 20.0f);
    // 20 dB of enhancement with a loud far end: the floor of 0.1.
    EXPECT_FLOAT_EQ(aec.Step(1e8f, 1e6f, 0.0f, true), 0.1f);
    EXPECT_FLOAT_EQ(aec.Erle(), 20.0f);
    EXPECT_FLOAT_EQ(aec.frame[7], 100.0f);
    // Far end active but not loud: +6 dB/s; the enhancement falls slowly (0.15 new + 0.85 old).
    EXPECT_FLOAT_EQ(aec.Step(1e8f, 1e8f, 0.0f, false), 0.1f * slow);
    EXPECT_FLOAT_EQ(aec.Erle(), 17.0f);
    // Far end silent: +20 dB/s.
    EXPECT_FLOAT_EQ(aec.Step(1e8f, 1e8f, 1.0f, false), 0.1f * slow * fast);
    // Enhancement 8 dB (below the 10 dB threshold once smoothed): the floor lies between.
    TxGainProbe low;
    low.Step(1e8f, 1e8f / std::pow(10.0f, 0.8f), 0.0f, true);
    EXPECT_FLOAT_EQ(low.Erle(), 8.0f);
    EXPECT_NEAR(low.Step(1e8f, 1e8f / std::pow(10.0f, 0.8f), 0.0f, true), 0.1f + 0.2f * 0.5f, 1e-5f);
    // The gate: once the smoothed peak is under 0.03 F (983) the frame is scaled by 0.1 more.
    TxGainProbe gated;
    gated.Step(1e8f, 1e8f, 1.0f, false, true, 1200.0f);
    EXPECT_FLOAT_EQ(gated.frame[0], 1200.0f);
    gated.Step(1e8f, 1e8f, 1.0f, false, true, 500.0f);  // smoothed peak 0.05 x 500 + 0.95 x 1200
    EXPECT_FLOAT_EQ(gated.frame[0], 500.0f);
    for (int f = 0; f < 20; ++f) gated.Step(1e8f, 1e8f, 1.0f, false, true, 500.0f);
    EXPECT_FLOAT_EQ(gated.frame[0], 50.0f);
}

TEST(CAecApp, SmallWeightMode) {
    CAecApp aec(16000, 32.0f, 32.0f, 16.0f, kFullScale);
    aec.Aec_SetMode(NLMS_MODE_SMALL_WEIGHT);
    EXPECT_FLOAT_EQ(aec.GetWeightCeiling(), 0.75f);
    EXPECT_FLOAT_EQ(aec.GetFilter()->GetMu(), 0.002f);
    aec.Aec_SetMode(NLMS_MODE_DEFAULT);
    EXPECT_FLOAT_EQ(aec.GetWeightCeiling(), 5.0f);
}
