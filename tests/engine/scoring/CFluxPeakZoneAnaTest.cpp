/*
 * Checks the zone analyser on hand-made flux and feature arrays, first its peak picking alone and
 * then the whole analysis. A Track starts out silent; a test lays sung or noisy frames and flux
 * peaks over it, and Analyse hands the arrays to the analyser. The averages read back from the
 * analyser describe its latest run, so they are checked before the next track goes through it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CFluxPeakZoneAna.h"

namespace {

struct Track {
    std::vector<float> flux;
    std::vector<VocalFeature2> feat;
    explicit Track(int n) : flux(n, 0.0f), feat(n + 1, VocalFeature2{}) {}
    void Peak(int j, float v) { flux[j] = v; }
    // Frames [a, b) sung: voiced and loud.
    void Voiced(int a, int b, float env = 1000.0f) {
        for (int k = a; k < b; ++k) {
            feat[k].fReliability = 0.9f;
            feat[k].fFrmEnv = env;
            feat[k].fSpecCentre = 800.0f;
        }
    }
    // Frames [a, b) unvoiced noise at a spectral centre.
    void Noise(int a, int b, float env, float centre) {
        for (int k = a; k < b; ++k) {
            feat[k].fReliability = 0.1f;
            feat[k].fFrmEnv = env;
            feat[k].fSpecCentre = centre;
        }
    }
    int Analyse(CFluxPeakZoneAna& ana, std::vector<FluxPeakZoneInfo>& zones) {
        // One entry per frame leaves room for a zone at every frame.
        zones.assign(flux.size(), FluxPeakZoneInfo{});
        // Starting at -1 makes a count that was never written differ from every expected one, zero
        // included.
        int count = -1;
        ana.GetFluxPeakZone(zones.data(), count, flux.data(), feat.data(), static_cast<int>(flux.size()));
        return count;
    }
};

}  // namespace

TEST(FluxPeakZoneAna, PeakPicking) {
    CFluxPeakZoneAna ana(6, 0.1f, 327.68f, 16);
    std::vector<FluxPeakZoneInfo> zones(8);
    int count = -1;
    float two[] = {0.0f, 1.0f};
    ana.FindPZPos(zones.data(), count, two, 2);
    EXPECT_EQ(count, 0);  // fewer than 3 values

    // With a spacing of 6, peaks at 10 and 13 share one zone, which keeps the larger value, while
    // peaks at 10 and 16 are just far enough apart to stay separate.
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> peaks;
        std::vector<std::pair<int, float>> want;
    } cases[] = {
        {"near frame 0 opens no zone", {{3, 0.5f}, {12, 0.5f}}, {{12, 0.5f}}},
        {"closer smaller peak is ignored", {{10, 0.5f}, {13, 0.4f}}, {{10, 0.5f}}},
        {"closer larger peak moves the zone", {{10, 0.5f}, {13, 0.8f}}, {{13, 0.8f}}},
        {"below the minimum flux", {{10, 0.05f}, {20, 0.3f}}, {{20, 0.3f}}},
        {"far apart", {{10, 0.5f}, {16, 0.2f}, {30, 0.7f}}, {{10, 0.5f}, {16, 0.2f}, {30, 0.7f}}},
    };
    for (const Case& c : cases) {
        std::vector<float> flux(40, 0.0f);
        for (auto p : c.peaks) flux[p.first] = p.second;
        ana.FindPZPos(zones.data(), count, flux.data(), 40);
        // Must stop the test on a mismatch, because the loop below indexes want by count.
        ASSERT_EQ(count, static_cast<int>(c.want.size())) << c.name;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(zones[i].nPeakFrm, c.want[i].first) << c.name;
            EXPECT_FLOAT_EQ(zones[i].fPeakFlux, c.want[i].second) << c.name;
        }
    }
}

TEST(FluxPeakZoneAna, VoicedZonesAndAverages) {
    CFluxPeakZoneAna ana(6, 0.1f, 327.68f, 16);
    Track t(80);
    t.Voiced(10, 30);
    t.Voiced(45, 70, 2000.0f);
    t.Peak(11, 0.6f);
    t.Peak(46, 0.4f);
    std::vector<FluxPeakZoneInfo> z;
    ASSERT_EQ(t.Analyse(ana, z), 2);
    EXPECT_NEAR(ana.MeanVoicedRel(), 0.9f, 1e-5);
    // The mean is weighted by frame, not by zone: 70000 / 45 is about 1555.6, not 1500.
    EXPECT_NEAR(ana.MeanVoicedEnv(), (20 * 1000.0f + 25 * 2000.0f) / 45, 1e-2);
    EXPECT_NEAR(ana.MeanPeakFlux(), 0.5f, 1e-6);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(z[i].nVoiced, 1) << i;
        EXPECT_EQ(z[i].fVoicing, 1.0f) << i;
    }
    // Each zone spans its sung frames, from the silent frame before the onset.
    EXPECT_EQ(z[0].nStartFrm, 9);
    EXPECT_EQ(z[0].nEndFrm, 30);
    // The end frame is exclusive, so frames 9 to 29 make 21, and the one silent frame pulls the
    // mean down to about 952.4.
    EXPECT_NEAR(z[0].fAvgEnv, 1000.0f * 20 / 21, 1e-2);
    EXPECT_EQ(z[1].nStartFrm, 44);
    EXPECT_EQ(z[1].nEndFrm, 70);

    // Without a zone or a voiced frame the averages fall back to their floors.
    Track quiet(40);
    // The same analyser runs again, so this also shows that nothing carries over from the sung
    // track.
    ASSERT_EQ(quiet.Analyse(ana, z), 0);
    EXPECT_FLOAT_EQ(ana.MeanPeakFlux(), 0.4f);
    EXPECT_FLOAT_EQ(ana.MeanVoicedEnv(), 4 * 327.68f);
    EXPECT_FLOAT_EQ(ana.MeanVoicedRel(), 0.6f);
}

TEST(FluxPeakZoneAna, UnvoicedZonesGetADegreeOfVoicing) {
    struct Case {
        float centre;
        // The factor is 2 at the high centre, 0 at the middle one and 1 at the low one.
        float want;  // relative to ratio = zone mean / voiced mean
    } cases[] = {{4500.0f, 2.0f}, {3000.0f, 0.0f}, {1000.0f, 1.0f}};
    for (auto c : cases) {
        CFluxPeakZoneAna ana(6, 0.1f, 327.68f, 16);
        Track t(80);
        t.Voiced(10, 30, 2000.0f);
        t.Peak(11, 0.6f);
        t.Noise(45, 55, 500.0f, c.centre);  // ten noisy frames, quarter of the voiced level
        t.Peak(46, 0.4f);
        std::vector<FluxPeakZoneInfo> z;
        ASSERT_EQ(t.Analyse(ana, z), 2) << c.centre;
        EXPECT_EQ(z[1].nVoiced, 0) << c.centre;
        const float ratio = z[1].fAvgEnv / ana.MeanVoicedEnv();
        // With a ratio of zero all three cases would expect 0 and the centre would go untested.
        EXPECT_GT(ratio, 0.0f);
        EXPECT_NEAR(z[1].fVoicing, c.want * ratio, 1e-5) << c.centre;
    }
}
