#include "SvAec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AecEchoScene.h"
#include "AecTestSignals.h"
#include "SvAecState.h"
#include "SvParams.h"
#include "SvSampleRate.h"

namespace fs = std::filesystem;

namespace {

// Every test leaves the canceller stopped; files go to a private temporary directory.
class SvAecTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nEngineSampleRate = 16000;
        g_nBufLen = 256;
        dir_ = fs::temp_directory_path() / ("svaec_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        SvAECStop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    static std::vector<int16_t> ReadPairs(const std::string& path) {
        std::vector<int16_t> v;
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr) return v;
        int16_t x;
        while (fread(&x, sizeof(x), 1, f) == 1) v.push_back(x);
        fclose(f);
        return v;
    }

    fs::path dir_;
};

// The framework's DC removal at 16 kHz, for the expected outputs.
std::vector<float> DcRemoved(const std::vector<float>& x) {
    std::vector<float> y(x.size());
    float s1 = 0.0f, s2 = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        const float w = s1 + x[i];
        s1 = 2.0f * (0.982f * w - x[i]) + s2;
        s2 = x[i] - 0.9646f * w;
        y[i] = 0.982f * w;
    }
    return y;
}

}  // namespace

TEST_F(SvAecTest, SilentReferenceGivesTheDcRemovedMicrophoneOneFrameLate) {
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, nullptr), 0);
    const int frames = 30;
    std::vector<float> mic = aectest::WhiteNoise(256 * frames, 4000.0f);
    for (float& v : mic) v += 1500.0f;  // a DC offset to remove
    const std::vector<float> expected = DcRemoved(mic);
    std::vector<float> ref(256, 0.0f), buf(256);
    for (int f = 0; f < frames; ++f) {
        std::copy_n(mic.data() + 256 * f, 256, buf.data());
        ASSERT_EQ(SvAECProcess(buf.data(), ref.data(), buf.data(), 256), 0);  // in place
        for (int i = 0; i < 256; ++i) {
            const float want = f == 0 ? 0.0f : expected[256 * (f - 1) + i];
            ASSERT_NEAR(buf[i], want, 0.05f) << "frame " << f << " sample " << i;
        }
    }
    EXPECT_EQ(pEstDelay->GetDelay(), -1);
}

TEST_F(SvAecTest, DelayHandOffRule) {
    SvAECStart(16000, 1, 16000, 1, nullptr);
    struct { int estimate; int handed; } cases[] = {{300, 220}, {81, 1}, {80, 0}, {79, 0}, {0, 0}, {-1, 0}};
    for (auto c : cases) EXPECT_EQ(SvAecCancellerDelay(c.estimate), c.handed) << c.estimate;
    // The offset is 5 ms at the backing rate the start was given.
    SvAECStart(8000, 1, 16000, 1, nullptr);
    EXPECT_EQ(SvAecCancellerDelay(300), 260);
}

TEST_F(SvAecTest, StopTwiceAndProcessingWhileStopped) {
    EXPECT_EQ(SvAECStop(), 0);
    std::vector<float> mic(256, 100.0f), ref(256, 0.0f), out(256, 7.0f);
    // Stopped: both forms refuse without touching the buffers.
    EXPECT_EQ(SvAECProcess(mic.data(), ref.data(), out.data(), 256), -1);
    EXPECT_EQ(out[0], 7.0f);
    float* bg[2] = {ref.data(), nullptr};
    int used = 5;
    EXPECT_EQ(SvAECProcess(mic.data(), bg, out.data(), 256, &used), -1);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(SvAECProcess(mic.data(), bg, out.data(), 256, nullptr), 1);
    EXPECT_EQ(SvAECProcess(nullptr, bg, out.data(), 256, &used), 1);

    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, nullptr), 0);
    EXPECT_EQ(SvAECProcess(mic.data(), ref.data(), out.data(), 256), 0);
    EXPECT_EQ(SvAECStop(), 0);
    EXPECT_EQ(SvAECStop(), 0);
    EXPECT_EQ(pAec, nullptr);
    EXPECT_EQ(pEstDelay, nullptr);
    EXPECT_EQ(g_sBuffer, nullptr);
    EXPECT_EQ(SvAECProcess(mic.data(), ref.data(), out.data(), 256), -1);
}

TEST_F(SvAecTest, DumpFileLayout) {
    const std::string path = Path("dump.pcm");
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, path.c_str()), 0);
    std::vector<float> ref(256, 0.0f);
    std::vector<std::vector<float>> outs;
    std::vector<std::vector<float>> mics;
    for (int f = 0; f < 3; ++f) {
        std::vector<float> mic = aectest::WhiteNoise(256, 20000.0f, 40 + f);
        mic[0] = 40000.0f;   // clipped
        mic[1] = -40000.0f;  // clipped
        mic[2] = 2.5f;       // rounds away from zero
        mic[3] = -2.5f;
        mics.push_back(mic);
        std::vector<float> out(256);
        SvAECProcess(mic.data(), ref.data(), out.data(), 256);
        outs.push_back(out);
    }
    SvAECStop();
    const std::vector<int16_t> pairs = ReadPairs(path);
    ASSERT_EQ(pairs.size(), 3u * 256u * 2u);
    for (int f = 0; f < 3; ++f) {
        const int16_t* p = pairs.data() + f * 512;
        EXPECT_EQ(p[0], 32767);
        EXPECT_EQ(p[2], -32768);
        EXPECT_EQ(p[4], 3);
        EXPECT_EQ(p[6], -3);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(p[2 * i], ClipToInt16(mics[f][i])) << f << " " << i;
            ASSERT_EQ(p[2 * i + 1], f == 0 ? 0 : ClipToInt16(outs[f][i])) << f << " " << i;
        }
    }
    // A start without a path writes nothing more into the old file.
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, nullptr), 0);
    std::vector<float> mic(256, 5.0f), out(256);
    SvAECProcess(mic.data(), ref.data(), out.data(), 256);
    EXPECT_EQ(ReadPairs(path).size(), 3u * 512u);
}

TEST_F(SvAecTest, UnopenableDumpPathConfiguresNothing) {
    const std::string bad = Path("missing/dir/dump.pcm");
    g_nSamplingRateBG = 24000;
    EXPECT_EQ(SvAECStart(16000, 1, 16000, 1, bad.c_str()), 2);
    EXPECT_EQ(pAec, nullptr);
    EXPECT_EQ(g_sBuffer, nullptr);
    EXPECT_EQ(g_nSamplingRateBG, 24000);
    std::vector<float> mic(256, 5.0f), ref(256, 0.0f), out(256);
    EXPECT_EQ(SvAECProcess(mic.data(), ref.data(), out.data(), 256), -1);

    // After a good start, a failing one closes the old dump and leaves the canceller running.
    const std::string good = Path("dump.pcm");
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, good.c_str()), 0);
    CAecApp* running = pAec;
    SvAECProcess(mic.data(), ref.data(), out.data(), 256);
    EXPECT_EQ(SvAECStart(8000, 1, 8000, 1, bad.c_str()), 2);
    EXPECT_EQ(pAec, running);
    EXPECT_EQ(fpDump, nullptr);
    EXPECT_EQ(g_nSamplingRateBG, 16000);
    EXPECT_EQ(SvAECProcess(mic.data(), ref.data(), out.data(), 256), 0);
    EXPECT_EQ(ReadPairs(good).size(), 512u);
}

TEST_F(SvAecTest, EchoOfTheBackingTrackIsReducedAndTheVoicePasses) {
    aectest::EchoScene scene(16);
    const int n = static_cast<int>(scene.mic.size());
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, nullptr), 0);
    std::vector<float> out(n);
    for (int pos = 0; pos < n; pos += 256) {
        std::copy_n(scene.mic.data() + pos, 256, out.data() + pos);
        SvAECProcess(out.data() + pos, scene.backing.data() + pos, out.data() + pos, 256);
    }
    EXPECT_EQ(pEstDelay->GetDelay(), 630);  // 40 ms, latched

    // Echo return loss enhancement over the backing-only stretches after convergence
    // (the output lags one 256-sample frame).
    double eEcho = 0.0, eOut = 0.0;
    for (int i = 7 * 16000; i + 256 < n; ++i) {
        if (scene.voiceOn[i] || (i % 32000) < 18000) continue;  // skip the voice and its release
        eEcho += static_cast<double>(scene.echo[i]) * scene.echo[i];
        eOut += static_cast<double>(out[i + 256]) * out[i + 256];
    }
    const double erle = 10.0 * std::log10(eEcho / eOut);
    RecordProperty("erle_db", std::to_string(erle));
    printf("echo return loss enhancement: %.1f dB\n", erle);
    EXPECT_GE(erle, 10.0);

    // While the voice sings, the output matches the voice as passed without any backing.
    const std::vector<float> voiceRef = DcRemoved(scene.voice);
    double eVoice = 0.0, eDiff = 0.0;
    for (int i = 7 * 16000; i + 256 < n; ++i) {
        if (!scene.voiceOn[i]) continue;
        const double v = voiceRef[i], d = out[i + 256] - v;
        eVoice += v * v;
        eDiff += d * d;
    }
    const double voiceToResidual = 10.0 * std::log10(eVoice / eDiff);
    RecordProperty("voice_to_residual_db", std::to_string(voiceToResidual));
    printf("voice to residual while singing: %.1f dB\n", voiceToResidual);
    EXPECT_GT(voiceToResidual, 8.0);
}

TEST_F(SvAecTest, BlockFormAtTheEngineRate) {
    aectest::EchoScene scene(3);
    const int n = 16000 * 3;
    // The stereo pair averages to the mono track.
    std::vector<float> left(n), right(n);
    for (int i = 0; i < n; ++i) {
        left[i] = scene.backing[i] + 1000.0f * std::sin(i * 0.01f);
        right[i] = scene.backing[i] - 1000.0f * std::sin(i * 0.01f);
    }
    struct Run {
        std::vector<float> out;
        std::vector<int> used;
        std::vector<char> written;  // output positions the call wrote
    };
    // Feeds the microphone in blocks; out null writes each block's output over it.
    auto run = [&](float* first, float* second, bool ownOut, int block) {
        Run r;
        r.out.assign(n, 0.0f);
        r.written.assign(n, 0);
        std::vector<float> mic = scene.mic;
        EXPECT_EQ(SvAECStart(16000, 2, 16000, 1, nullptr), 0);
        int bgPos = 0, outPos = 0;
        for (int pos = 0; pos < n; pos += block) {
            const int take = std::min(block, n - pos);
            float* chans[2] = {first + bgPos, second ? second + bgPos : nullptr};
            int u = -1;
            EXPECT_EQ(SvAECProcess(mic.data() + pos, chans, ownOut ? r.out.data() + outPos : nullptr, take, &u), 0);
            // Over the microphone the output stops at the end of the block handed in.
            const int w = ownOut ? u : std::min(u, take);
            if (!ownOut) std::copy_n(mic.data() + pos, w, r.out.data() + outPos);
            std::fill_n(r.written.begin() + outPos, w, 1);
            r.used.push_back(u);
            bgPos += u;
            outPos += u;  // equal rates: one engine sample out per backing sample taken
        }
        return r;
    };
    const Run mono = run(scene.backing.data(), nullptr, true, 1000);
    const Run stereo = run(left.data(), right.data(), true, 1000);
    // Whole frames per block: each frame's output lands where its own input was.
    const Run overMic = run(scene.backing.data(), nullptr, false, 1024);
    int total = 0;
    for (int u : mono.used) {
        EXPECT_EQ(u % 256, 0);  // each completed frame takes exactly one frame of backing
        total += u;
    }
    EXPECT_EQ(total, n / 256 * 256);
    EXPECT_EQ(stereo.used, mono.used);
    for (int i = 0; i < n / 256 * 256; ++i) {
        ASSERT_TRUE(overMic.written[i]) << i;
        ASSERT_EQ(overMic.out[i], mono.out[i]) << i;
    }
    for (int i = 0; i < n; ++i) ASSERT_NEAR(stereo.out[i], mono.out[i], 0.5f) << i;
    // The block form runs the same chain as the frame form.
    EXPECT_EQ(pEstDelay->GetDelay(), 630);
}

TEST_F(SvAecTest, BlockFormOverTheMicrophoneStopsAtItsEnd) {
    // Blocks of 1000 carry a partial frame, so some calls complete 1024 output samples; written
    // over the microphone block, only its 1000 samples may be touched (each block has its own
    // exactly sized buffer, so a write past it is caught).
    aectest::EchoScene scene(2);
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, nullptr), 0);
    int bgPos = 0, longCalls = 0;
    for (int pos = 0; pos + 1000 <= 32000; pos += 1000) {
        std::vector<float> block(scene.mic.begin() + pos, scene.mic.begin() + pos + 1000);
        float* chans[2] = {scene.backing.data() + bgPos, nullptr};
        int used = 0;
        ASSERT_EQ(SvAECProcess(block.data(), chans, nullptr, 1000, &used), 0);
        longCalls += used > 1000;
        bgPos += used;
    }
    EXPECT_GT(longCalls, 0);
}

TEST_F(SvAecTest, BlockFormWithoutBackingWritesNoOutput) {
    const std::string path = Path("dump.pcm");
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, path.c_str()), 0);
    std::vector<float> mic = aectest::WhiteNoise(1000, 3000.0f), out(1000, 9.0f);
    int used = -1;
    EXPECT_EQ(SvAECProcess(mic.data(), nullptr, out.data(), 1000, &used), 0);
    EXPECT_EQ(used, 0);
    for (float v : out) ASSERT_EQ(v, 9.0f);
    SvAECStop();
    const std::vector<int16_t> pairs = ReadPairs(path);
    ASSERT_EQ(pairs.size(), 3u * 512u);  // three whole frames of the 1000 samples
    for (size_t i = 1; i < pairs.size(); i += 2) ASSERT_EQ(pairs[i], 0);
    EXPECT_EQ(pairs[0], ClipToInt16(mic[0]));
}

TEST_F(SvAecTest, BlockFormWithResampledSignals) {
    // A 44.1 kHz stereo backing track and a 48 kHz microphone through the converters.
    // The converters keep the configuration of the first start in the process.
    if (srcBG.IsConfigured() || srcRec.IsConfigured()) GTEST_SKIP() << "needs a process whose converters are unconfigured";
    const int bgRate = 44100, recRate = 48000, seconds = 2;
    ASSERT_EQ(SvAECStart(bgRate, 2, recRate, 1, nullptr), 0);
    std::vector<float> left = aectest::WhiteNoise(bgRate * seconds + 4096, 5000.0f, 1);
    std::vector<float> right = aectest::WhiteNoise(bgRate * seconds + 4096, 5000.0f, 2);
    std::vector<float> mic = aectest::WhiteNoise(recRate * seconds, 2000.0f, 3);
    std::vector<float> out(1024);  // 960 samples at 48 kHz complete at most two frames
    int bgPos = 0;
    for (int pos = 0; pos + 960 <= recRate * seconds; pos += 960) {
        float* chans[2] = {left.data() + bgPos, right.data() + bgPos};
        int used = -1;
        ASSERT_EQ(SvAECProcess(mic.data() + pos, chans, out.data(), 960, &used), 0);
        ASSERT_GE(used, 0);
        bgPos += used;
    }
    // About one backing second per microphone second was taken.
    EXPECT_NEAR(bgPos, bgRate * seconds, bgRate / 10);
}

TEST_F(SvAecTest, ShortBackingFrameIsReportedAndNotOverdrawn) {
    // The converters keep the configuration of their first start: after a 32 kHz start, a
    // 16 kHz start asks for one frame of backing per frame but gets half of it converted.
    if (srcBG.IsConfigured()) GTEST_SKIP() << "needs a process whose converters are unconfigured";
    ASSERT_EQ(SvAECStart(32000, 1, 16000, 1, nullptr), 0);
    ASSERT_EQ(SvAECStart(16000, 1, 16000, 1, nullptr), 0);
    std::vector<float> bg = aectest::WhiteNoise(16000, 5000.0f), mic = aectest::WhiteNoise(2560, 2000.0f);
    std::vector<float> out(2560);
    float* chans[2] = {bg.data(), nullptr};
    int used = 0;
    testing::internal::CaptureStderr();
    ASSERT_EQ(SvAECProcess(mic.data(), chans, out.data(), 2560, &used), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error! BG SRC result not enough! ("), std::string::npos) << err;
    // What the buffer held was removed, never more: it stays between empty and its capacity.
    EXPECT_GE(g_outBufBG.nWritePos, 0);
    EXPECT_LE(g_outBufBG.nWritePos, 256 * 4 + 80);
    EXPECT_GT(used, 0);
}
