// The canceller's output on a 10 s karaoke scene, compared sample by sample with an output
// recorded from the straightforward one-tap-at-a-time filter before its loops were vectorised.
// Only the summation order of the filter's dot product may differ, so the outputs may differ
// by float rounding, never by more.
//
// To record the file again (only after a deliberate change of what the canceller computes), run
// the test with KARAOKE_AEC_RECORD=tests/data/aec/echo_scene_10s.f32 in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AecEchoScene.h"
#include "SvAec.h"
#include "SvParams.h"

namespace {

const std::string kRecording = std::string(KARAOKE_TEST_DATA_DIR) + "/aec/echo_scene_10s.f32";

// The whole chain (delay search, alignment, filter, post filter) in the frame form, as the
// scoring session drives it: 10 s with the voice singing over the backing from second 6 on.
std::vector<float> RunScene() {
    g_nEngineSampleRate = 16000;
    g_nBufLen = 256;
    aectest::EchoScene scene(10);
    const int n = static_cast<int>(scene.mic.size());
    std::vector<float> mic = scene.mic, out(n);
    if (SvAECStart(16000, 1, 16000, 1, nullptr) != 0) return {};
    for (int pos = 0; pos + 256 <= n; pos += 256)
        SvAECProcess(mic.data() + pos, scene.backing.data() + pos, out.data() + pos, 256);
    SvAECStop();
    return out;
}

// The file is little-endian 32-bit float, one sample per value, as are the engine's targets.
std::vector<float> ReadRecording(const std::string& path) {
    std::vector<float> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return v;
    float buf[1024];
    size_t got;
    while ((got = fread(buf, sizeof(float), 1024, f)) > 0) v.insert(v.end(), buf, buf + got);
    fclose(f);
    return v;
}

}  // namespace

TEST(AecRecordedOutput, TenSecondsMatchTheRecordedOutput) {
    const std::vector<float> out = RunScene();
    ASSERT_EQ(out.size(), 160000u);
    if (const char* record = std::getenv("KARAOKE_AEC_RECORD")) {
        FILE* f = fopen(record, "wb");
        ASSERT_NE(f, nullptr) << record;
        ASSERT_EQ(fwrite(out.data(), sizeof(float), out.size(), f), out.size());
        fclose(f);
        GTEST_SKIP() << "recorded " << record;
    }
    const std::vector<float> recorded = ReadRecording(kRecording);
    ASSERT_EQ(recorded.size(), out.size()) << kRecording;

    // The output peaks near 9300 on the 16-bit scale. Reordering the 512-term sums changes an
    // echo estimate by a few units in its last place (about 10^-3 at this level), and the
    // adaptation carries such differences on without letting them grow: over these 10 s they
    // stay near 0.025. The bound, 0.05, is a twentieth of one 16-bit step.
    const float kTolerance = 0.05f;
    double maxDiff = 0.0, eDiff = 0.0, eOut = 0.0;
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double d = std::fabs(static_cast<double>(out[i]) - recorded[i]);
        if (d > maxDiff) {
            maxDiff = d;
            worst = static_cast<int>(i);
        }
        eDiff += d * d;
        eOut += static_cast<double>(recorded[i]) * recorded[i];
    }
    const double relDb = eDiff > 0.0 ? 10.0 * std::log10(eDiff / eOut) : -400.0;
    printf("largest difference %.6g at sample %d; difference energy %.1f dB below the output\n", maxDiff, worst,
           -relDb);
    RecordProperty("max_difference", std::to_string(maxDiff));
    EXPECT_LE(maxDiff, kTolerance) << "at sample " << worst << ": " << out[worst] << " vs " << recorded[worst];
}
