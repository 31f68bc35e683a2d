#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <vector>

#include "CSHSPitchTracker.h"
#include "SessionGlobals.h"
#include "SvParams.h"

namespace {

// Restores the globals the tracker reads, whatever a test changes.
class PitchTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = {g_bHighResPitch, g_bSilentBuffer, g_fA4, g_workMode}; }
    void TearDown() override {
        g_bHighResPitch = saved_.highRes;
        g_bSilentBuffer = saved_.silent;
        g_fA4 = saved_.a4;
        g_workMode = saved_.mode;
    }
    struct {
        int highRes, silent;
        float a4;
        WorkMode mode;
    } saved_;
};

// A voice-like tone: harmonics up to 8 with amplitudes falling by 0.8 each.
struct ToneSource {
    int fs;
    long n = 0;
    void Fill(float* buf, int count, float hz, float amp = 3000.0f) {
        for (int i = 0; i < count; ++i, ++n) {
            const double t = double(n) / fs;
            float v = 0.0f;
            for (int h = 1; h <= 8 && h * hz < fs / 2; ++h)
                v += static_cast<float>(amp * pow(0.8, h - 1) * sin(2 * M_PI * hz * h * t));
            buf[i] = v;
        }
    }
};

bool OnGrid(const CSHSPitchTracker& t, float hz) {
    for (int k = 0; k < t.GridSize(); ++k)
        if (t.GridFrequency(k) == hz) return true;
    return false;
}

}  // namespace

TEST_F(PitchTrackerTest, DerivedSizes) {
    struct Case {
        int highRes, fs, doubleFft;
        int fft, hop, grid, bands, band0Upper, band1Upper, relWin;
        float top;
    } cases[] = {
        {1, 16000, 0, 512, 256, 228, 35, 24, 30, 320, 1734.8f},
        {0, 16000, 0, 512, 256, 114, 35, 12, 15, 320, 1709.9f},
        {1, 8000, 0, 256, 128, 228, 35, 24, 30, 160, 1734.8f},
        // Twice the bins per Hz: band 0 ends at the 78-Hz bin centre.
        {1, 16000, 1, 1024, 256, 228, 37, 12, 18, 320, 1734.8f},
    };
    for (const Case& c : cases) {
        g_bHighResPitch = c.highRes;
        WorkMode m = g_workMode;
        m.nDoubleFft = c.doubleFft;
        CSHSPitchTracker t(m, c.fs, 16.0f, 32768.0f);
        SCOPED_TRACE(testing::Message() << "highRes " << c.highRes << " fs " << c.fs << " double " << c.doubleFft);
        EXPECT_EQ(t.FftSize(), c.fft);
        EXPECT_EQ(t.HopSize(), c.hop);
        EXPECT_EQ(t.GridSize(), c.grid);
        EXPECT_EQ(t.BandCount(), c.bands);
        EXPECT_EQ(t.BandUpper(0), c.band0Upper);
        EXPECT_EQ(t.BandUpper(1), c.band1Upper);
        EXPECT_EQ(t.BandUpper(c.bands - 1), c.grid - 1);
        EXPECT_EQ(t.ReliabilityWindow(), c.relWin);
        EXPECT_EQ(t.HarmonicCount(), 27);
        EXPECT_NEAR(t.GridFrequency(0), 65.406f, 1e-3);
        EXPECT_NEAR(t.GridFrequency(c.grid - 1), c.top, 0.2f);
        EXPECT_NEAR(t.EnergyFloor(), 0.32768f, 1e-6);
    }
    g_bHighResPitch = 1;
    CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
    EXPECT_EQ(t.BandUpper(33), 222);  // band 33 = points 217..222, band 34 = 223..227
}

TEST_F(PitchTrackerTest, SilenceGivesZeroReliabilityAndTheLowestGridFrequency) {
    CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
    std::vector<float> hop(t.HopSize(), 0.0f);
    for (int f = 0; f < 20; ++f) {
        float p = -1, r = -1;
        t.GetPitch(hop.data(), p, r);
        EXPECT_EQ(r, 0.0f) << f;
        EXPECT_EQ(p, t.GridFrequency(0)) << f;
        if (f % 5 == 4) {
            float ps[5], rs[5];
            EXPECT_EQ(t.GetLongDelayPitch(ps, rs), 5);
            for (int q = 0; q < 5; ++q) {
                EXPECT_EQ(rs[q], 0.0f);
                EXPECT_TRUE(OnGrid(t, ps[q]));
            }
        }
    }
    float env, noise, voiced;
    t.GetRMSEnv(env, noise, voiced);
    EXPECT_EQ(env, 0.0f);
    EXPECT_EQ(noise, 0.0f);
    EXPECT_EQ(voiced, 0.0f);
}

TEST_F(PitchTrackerTest, SilentBufferFlagZeroesReliabilityEvenOverAVoice) {
    CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
    ToneSource src{16000};
    std::vector<float> hop(t.HopSize());
    g_bSilentBuffer = 1;
    for (int f = 0; f < 10; ++f) {
        src.Fill(hop.data(), t.HopSize(), 220.0f);
        float p, r;
        t.GetPitch(hop.data(), p, r);
        EXPECT_EQ(r, 0.0f) << f;
        EXPECT_TRUE(OnGrid(t, p)) << f;
    }
    float ps[5], rs[5];
    t.GetLongDelayPitch(ps, rs);
    for (int q = 0; q < 5; ++q) EXPECT_EQ(rs[q], 0.0f) << q;
    // The voice is found as soon as the flag clears.
    g_bSilentBuffer = 0;
    float p = 0, r = 0;
    for (int f = 0; f < 6; ++f) {
        src.Fill(hop.data(), t.HopSize(), 220.0f);
        t.GetPitch(hop.data(), p, r);
    }
    EXPECT_NEAR(p, 220.0f, 220.0f * 0.015f);
    EXPECT_GT(r, 0.9f);
}

TEST_F(PitchTrackerTest, HarmonicTonesAtBothRatesAndResolutions) {
    const float pitches[] = {82.0f, 110.0f, 147.0f, 220.0f, 330.0f, 523.0f, 784.0f};
    for (int highRes : {1, 0}) {
        for (int fs : {16000, 8000}) {
            g_bHighResPitch = highRes;
            const float step = powf(2.0f, highRes ? 1.0f / 48 : 1.0f / 24);
            for (float hz : pitches) {
                SCOPED_TRACE(testing::Message() << "highRes " << highRes << " fs " << fs << " hz " << hz);
                CSHSPitchTracker t(g_workMode, fs, 16.0f, 32768.0f);
                ToneSource src{fs};
                std::vector<float> hop(t.HopSize());
                for (int f = 0; f < 30; ++f) {
                    src.Fill(hop.data(), t.HopSize(), hz);
                    float p, r;
                    t.GetPitch(hop.data(), p, r);
                    ASSERT_TRUE(OnGrid(t, p)) << p;
                    if (f < 5) continue;  // two hops fill the frame, one more for the path
                    EXPECT_LE(std::max(p / hz, hz / p), step * 1.0001f) << "frame " << f << " pitch " << p;
                    EXPECT_GT(r, 0.9f) << "frame " << f;
                    if (f % 5 == 4 && f >= 10) {
                        float ps[5], rs[5];
                        t.GetLongDelayPitch(ps, rs);
                        for (int q = 0; q < 5; ++q) {
                            EXPECT_TRUE(OnGrid(t, ps[q]));
                            EXPECT_LE(std::max(ps[q] / hz, hz / ps[q]), step * 1.0001f) << ps[q];
                            EXPECT_GT(rs[q], 0.9f);
                        }
                    }
                }
                float env, noise, voiced;
                t.GetRMSEnv(env, noise, voiced);
                EXPECT_GT(env, 3000.0f);
                EXPECT_GT(voiced, 0.1f * env);  // rises by 0.8 % of the peak per frame
                EXPECT_LT(noise, env / 1.414f);
            }
        }
    }
}

TEST_F(PitchTrackerTest, HoldsThePitchThroughSilenceAfterAVoice) {
    CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
    ToneSource src{16000};
    std::vector<float> hop(t.HopSize());
    float p = 0, r = 0, voicedPitch = 0;
    for (int f = 0; f < 15; ++f) {
        src.Fill(hop.data(), t.HopSize(), 196.0f);
        t.GetPitch(hop.data(), voicedPitch, r);
    }
    std::fill(hop.begin(), hop.end(), 0.0f);
    for (int f = 0; f < 10; ++f) {
        t.GetPitch(hop.data(), p, r);
        if (f >= 2) {
            EXPECT_EQ(r, 0.0f);
            EXPECT_EQ(p, voicedPitch) << f;
        }
    }
}

// Even harmonics of 220 Hz at full strength and odd ones at a fifth: summation prefers 440 Hz,
// but the band an octave below scores nearly as much.
TEST_F(PitchTrackerTest, LongPathMovesASuddenJumpAnOctaveDown) {
    auto fill = [](float* buf, int count, long& n, bool lowTone) {
        for (int i = 0; i < count; ++i, ++n) {
            const double t = n / 16000.0;
            float v = 0.0f;
            for (int h = 1; h <= 8; ++h) {
                if (lowTone)
                    v += static_cast<float>(3000 * pow(0.8, h - 1) * sin(2 * M_PI * 110.0 * h * t));
                else
                    v += static_cast<float>(4000 * ((h % 2) ? 0.2 : 1.0) * sin(2 * M_PI * 220.0 * h * t));
            }
            buf[i] = v;
        }
    };
    auto run = [&](int lowFrames, std::vector<float>& revised, std::vector<float>& live) {
        CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
        std::vector<float> hop(t.HopSize());
        long n = 0;
        for (int f = 0; f < 25; ++f) {
            fill(hop.data(), t.HopSize(), n, f < lowFrames);
            float p, r;
            t.GetPitch(hop.data(), p, r);
            live.push_back(p);
            if (f % 5 == 4) {
                float ps[5], rs[5];
                t.GetLongDelayPitch(ps, rs);
                revised.insert(revised.end(), ps, ps + 5);
            }
        }
    };
    // From the start: no previous batch to jump from, the path stays at 440 Hz.
    std::vector<float> rev, live;
    run(0, rev, live);
    for (int f = 5; f < 25; ++f) {
        EXPECT_NEAR(live[f], 440.0f, 1.0f) << f;
        EXPECT_NEAR(rev[f], 440.0f, 1.0f) << f;
    }
    // After a 110-Hz phrase the path jumps up by far more than 6 bands: that batch is taken an
    // octave down, while the live pitch shows 440 Hz; the next batch no longer jumps.
    rev.clear();
    live.clear();
    run(5, rev, live);
    for (int f = 7; f < 25; ++f) EXPECT_NEAR(live[f], 440.0f, 1.0f) << f;
    for (int f = 6; f < 10; ++f) EXPECT_NEAR(rev[f], 220.0f, 1.0f) << f;
    for (int f = 10; f < 25; ++f) EXPECT_NEAR(rev[f], 440.0f, 1.0f) << f;
}

TEST_F(PitchTrackerTest, BestBandModeAndExtractorForm) {
    // Without the short path search the live pitch is the frame's own best candidate.
    WorkMode m = g_workMode;
    m.nShortPath = 0;
    CSHSPitchTracker t(m, 16000, 16.0f, 32768.0f);
    ToneSource src{16000};
    std::vector<float> hop(t.HopSize());
    float p = 0, r = 0;
    for (int f = 0; f < 10; ++f) {
        src.Fill(hop.data(), t.HopSize(), 247.0f);
        t.GetPitch(hop.data(), p, r);
    }
    EXPECT_NEAR(p, 247.0f, 247.0f * 0.015f);
    EXPECT_GT(r, 0.9f);

    // The extractor form on an already transformed frame: an all-zero frame gives reliability 0
    // and the lowest grid frequency.
    CSHSPitchTracker e(g_workMode, 16000, 16.0f, 32768.0f);
    std::vector<float> spectrum(2 * e.FftSize(), 0.0f), frame(e.FftSize(), 0.0f);
    for (int f = 0; f < 6; ++f) {
        e.GetPitch(nullptr, spectrum.data(), frame.data(), p, r);
        EXPECT_EQ(r, 0.0f);
        EXPECT_EQ(p, e.GridFrequency(0));
    }
    EXPECT_EQ(e.GetPitch(nullptr, p, r), -1);  // the hop form needs samples
}

// A doubled frame starts the reliability window halfway in, so a long period leaves fewer than
// a window's worth of products: the sum must stop at the frame's end (the sanitizer build checks
// the reads) and still measure the voice.
TEST_F(PitchTrackerTest, DoubledFrameMeasuresLowVoicesWithinTheFrame) {
    for (int fs : {16000, 8000}) {
        WorkMode m = g_workMode;
        m.nDoubleFft = 1;
        CSHSPitchTracker t(m, fs, 16.0f, 32768.0f);
        ToneSource src{fs};
        std::vector<float> hop(t.HopSize());
        float p = 0, r = 0;
        for (int f = 0; f < 20; ++f) {
            src.Fill(hop.data(), t.HopSize(), 68.0f);
            t.GetPitch(hop.data(), p, r);
        }
        EXPECT_NEAR(p, 68.0f, 68.0f * 0.015f) << fs;
        EXPECT_GT(r, 0.9f) << fs;
        // A period longer than everything after the window start gives reliability 0.
        float rel = 1.0f;
        t.CheckReliability(static_cast<float>(fs) / (t.FftSize() / 2 + 1), rel, 0);
        EXPECT_EQ(rel, 0.0f);
    }
}

TEST_F(PitchTrackerTest, CorrelationAndPathStep) {
    CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
    std::vector<float> x(64), y(64), neg(64), tiny(64, 1e-4f);
    for (int i = 0; i < 64; ++i) {
        x[i] = y[i] = 100.0f * sinf(0.3f * i);
        neg[i] = -x[i];
    }
    EXPECT_NEAR(t.CalculateCorrelation(x.data(), y.data(), 64), 1.0f, 1e-5);
    EXPECT_NEAR(t.CalculateCorrelation(x.data(), neg.data(), 64), -1.0f, 1e-5);
    EXPECT_EQ(t.CalculateCorrelation(tiny.data(), tiny.data(), 64), 0.0f);  // under the energy floor

    // One path step: each band takes the best score within 3 bands (first on ties).
    const int B = t.BandCount();
    std::vector<float> scores(B, 0.0f), obs(B, 1.0f);
    std::vector<int> back(B, -1);
    scores[10] = 5.0f;
    t.TrackPath_find(scores.data(), obs.data(), back.data());
    for (int j = 0; j < B; ++j) {
        const bool reaches = j >= 7 && j <= 13;
        EXPECT_EQ(back[j], reaches ? 10 : std::max(0, j - 3)) << j;
        EXPECT_EQ(scores[j], reaches ? 6.0f : 1.0f) << j;
    }
}

// The envelope follows each sample with a 1-ms attack and a 10-ms release, and the noise floor
// moves by 0.8 % of the frame's peak per unreliable frame. The extractor form lets the test
// place the samples of the stored frame exactly (the window starts at sample 0 here).
TEST_F(PitchTrackerTest, EnvelopeAndNoiseFloorFollowTheirTimeConstants) {
    struct Case {
        int fs;
        double attack, release;
    } cases[] = {{16000, 0.939413, 0.993769}, {8000, 0.882497, 0.987578}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        CSHSPitchTracker t(g_workMode, c.fs, 16.0f, 32768.0f);
        const int N = t.FftSize(), hop = t.HopSize();
        std::vector<float> spectrum(2 * N, 0.0f), frame(N, 0.0f);
        float p, r, env, noise, voiced;

        // One sample of 1000, then nothing: the peak is the first attack step; no correlation.
        frame[0] = 1000.0f;
        t.GetPitch(nullptr, spectrum.data(), frame.data(), p, r);
        EXPECT_EQ(r, 0.0f);
        t.GetRMSEnv(env, noise, voiced);
        const double peakA = (1.0 - c.attack) * 1000.0;
        EXPECT_NEAR(env, peakA, peakA * 1e-4);
        EXPECT_NEAR(noise, 0.008 * peakA, 0.008 * peakA * 1e-3);
        EXPECT_NEAR(voiced, noise, 1e-6);  // an unvoiced frame lifts the voiced level to the noise

        // A silent frame: the envelope only falls, so the peak is its first release step.
        frame[0] = 0.0f;
        t.GetPitch(nullptr, spectrum.data(), frame.data(), p, r);
        t.GetRMSEnv(env, noise, voiced);
        const double peakB = peakA * pow(c.release, hop);
        EXPECT_NEAR(env, peakB, peakB * 1e-3);
        EXPECT_NEAR(noise, 0.008 * peakB + 0.992 * 0.008 * peakA, 1e-3 * peakB);
    }
}

// In a doubled frame the reliability window starts at sample N - 2 x hop (512) and holds only
// what is left after the lag: a lag of 511 leaves the single product x[512] x[1023].
TEST_F(PitchTrackerTest, DoubledFrameReliabilityWindowStartsHalfwayIn) {
    WorkMode m = g_workMode;
    m.nDoubleFft = 1;
    CSHSPitchTracker t(m, 16000, 16.0f, 32768.0f);
    ASSERT_EQ(t.FftSize(), 1024);
    std::vector<float> spectrum(2 * 1024, 0.0f), frame(1024, 0.0f);
    frame[512] = 1000.0f;
    frame[1023] = -1000.0f;
    float p, r;
    t.GetPitch(nullptr, spectrum.data(), frame.data(), p, r);  // stored in batch slot 0
    float rel = 0.0f;
    t.CheckReliability(16000.0f / 511.0f, rel, 0);
    EXPECT_NEAR(rel, -1.0f, 1e-6);
    t.CheckReliability(16000.0f / 512.0f, rel, 0);
    EXPECT_EQ(rel, 0.0f);  // nothing left after the lag
}

// The short path search reports, for the band it picks, the best point of the previous frame:
// on a slow glide the live pitch is the best-band pitch of one frame earlier.
TEST_F(PitchTrackerTest, LivePitchIsThePreviousFramesBestPoint) {
    WorkMode best = g_workMode;
    best.nShortPath = 0;
    CSHSPitchTracker shortPath(g_workMode, 16000, 16.0f, 32768.0f), bestBand(best, 16000, 16.0f, 32768.0f);
    std::vector<float> hop(shortPath.HopSize());
    std::vector<float> livePitch, bestPitch, liveRel, bestRel;
    double phase = 0.0, hz = 200.0;  // phase-continuous glide up by 0.4 % per frame
    for (int f = 0; f < 60; ++f, hz *= 1.004) {
        for (float& v : hop) {
            phase += 2 * M_PI * hz / 16000.0;
            v = 0.0f;
            for (int h = 1; h <= 8; ++h) v += static_cast<float>(3000 * pow(0.8, h - 1) * sin(h * phase));
        }
        float p, r;
        shortPath.GetPitch(hop.data(), p, r);
        livePitch.push_back(p);
        liveRel.push_back(r);
        bestBand.GetPitch(hop.data(), p, r);
        bestPitch.push_back(p);
        bestRel.push_back(r);
    }
    int compared = 0, moved = 0;
    for (int f = 6; f < 60; ++f) {
        if (liveRel[f] < 0.8f || bestRel[f - 1] < 0.8f) continue;
        ++compared;
        moved += bestPitch[f] != bestPitch[f - 1];
        EXPECT_EQ(livePitch[f], bestPitch[f - 1]) << f;
    }
    EXPECT_GT(compared, 40);
    EXPECT_GT(moved, 10);  // the glide does move the best point
}

// Octave check on given magnitudes (extractor form). A first phrase with a peak at priorBin
// (and a trace of 500 Hz), then a batch with a peak of 1000 at bin 16 (grid point 141, 501.5 Hz,
// band 20) over a plateau of A1 on bins 5..10: the 501.5-Hz band scores about 950 (M at bin
// 16.05), the band an octave below A1 + 0.88 x 950. The path moves down only when
// (A1 + 836) / 950 exceeds 0.95 (A1 = 85: 0.969, A1 = 55: 0.937) and the best band lies more
// than 6 bands above the first phrase's final band: bin 4 (125 Hz) ends in band 4, bin 9
// (grid point 101) in band 13, 7 below; bin 10 (grid point 108) in band 14, only 6 below.
TEST_F(PitchTrackerTest, OctaveCheckNeedsNinetyFivePercentAndAJumpOfMoreThanSixBands) {
    struct Case {
        int priorBin;
        float priorAmp, a1;
        bool movesDown;
    } cases[] = {
        {4, 300.0f, 85.0f, true},
        {4, 300.0f, 55.0f, false},
        {9, 30.0f, 85.0f, true},
        {10, 30.0f, 85.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "prior bin " << c.priorBin << " A1 " << c.a1);
        CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
        const int N = t.FftSize();
        std::vector<float> spectrum(2 * N, 0.0f), frame(N, 1000.0f);  // DC: fully reliable
        float p, r, ps[5], rs[5];
        spectrum[c.priorBin] = c.priorAmp;
        spectrum[16] = 10.0f;  // makes the 500-Hz band the path's entry from this phrase
        for (int f = 0; f < 5; ++f) t.GetPitch(nullptr, spectrum.data(), frame.data(), p, r);
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        for (int b = 5; b <= 10; ++b) spectrum[b] = c.a1;
        spectrum[16] = 1000.0f;
        for (int f = 0; f < 5; ++f) t.GetPitch(nullptr, spectrum.data(), frame.data(), p, r);
        EXPECT_NEAR(p, t.GridFrequency(141), 0.01f);  // the live pitch stays at 501.5 Hz
        ASSERT_EQ(t.GetLongDelayPitch(ps, rs), 5);
        for (int q = 1; q < 5; ++q) {
            EXPECT_EQ(ps[q], t.GridFrequency(c.movesDown ? 93 : 141)) << q;
            EXPECT_NEAR(rs[q], 1.0f, 1e-5) << q;
        }
    }
}

// A half-reliable frame (0.5 <= reliability < 0.8) keeps its own pitch only after a run of at
// least two frames above 0.8. Best-band mode and given magnitudes make each frame's candidate
// exact; a DC frame correlates fully, DC plus an uncorrelated +-650 pattern at about 0.70.
TEST_F(PitchTrackerTest, HalfReliableFramesNeedTwoReliableFramesBefore) {
    WorkMode m = g_workMode;
    m.nShortPath = 0;
    CSHSPitchTracker t(m, 16000, 16.0f, 32768.0f);
    const int N = t.FftSize();
    std::vector<float> spectrum(2 * N, 0.0f), reliable(N, 1000.0f), halfReliable(N);
    std::mt19937 rng(5);
    for (float& v : halfReliable) v = 1000.0f + ((rng() & 1) ? 650.0f : -650.0f);
    struct Step {
        int bin;
        bool half;
        int reportBin;  // the frame's output is the candidate of this bin's frame
    } steps[] = {
        {16, false, 16}, {16, false, 16}, {16, false, 16},
        {10, true, 10},   // a long run before: kept
        {8, true, 10},    // no run: the last pitch is held
        {8, false, 8},
        {16, true, 8},    // a run of one: held
        {16, false, 16}, {16, false, 16},
        {10, true, 10},   // a run of two: kept
    };
    float pitchOfBin[32] = {};
    for (size_t f = 0; f < sizeof(steps) / sizeof(steps[0]); ++f) {
        const Step& s = steps[f];
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        spectrum[s.bin] = 1000.0f;
        float p, r;
        t.GetPitch(nullptr, spectrum.data(), (s.half ? halfReliable : reliable).data(), p, r);
        if (s.half) {
            EXPECT_GT(r, 0.6f) << f;
            EXPECT_LT(r, 0.78f) << f;
        } else {
            EXPECT_GT(r, 0.99f) << f;
            pitchOfBin[s.bin] = p;
        }
        if (s.bin == s.reportBin && s.half) pitchOfBin[s.bin] = p;
        EXPECT_NE(pitchOfBin[s.reportBin], 0.0f) << f;
        EXPECT_EQ(p, pitchOfBin[s.reportBin]) << f;
        EXPECT_NEAR(p, s.reportBin * 31.25f, s.reportBin * 31.25f * 0.01f) << f;
    }
}

// A reliable frame whose envelope peak is not above 1.414 x the noise floor is held too. 300
// uncorrelated frames of +-1000 raise the floor to about 1000 x (1 - 0.992^300) = 910, so the
// bar is about 1287: a DC frame of 1200 is held at f0, one of 1400 gets its own pitch.
TEST_F(PitchTrackerTest, ReliableFramesUnderTheNoiseFloorAreHeld) {
    struct Case {
        float level;
        bool held;
    } cases[] = {{1200.0f, true}, {1400.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        WorkMode m = g_workMode;
        m.nShortPath = 0;
        CSHSPitchTracker t(m, 16000, 16.0f, 32768.0f);
        const int N = t.FftSize();
        std::vector<float> spectrum(2 * N, 0.0f), noiseFrame(N), dc(N, c.level);
        std::mt19937 rng(9);
        float p, r, env, noise, voiced;
        spectrum[8] = 1000.0f;
        for (int f = 0; f < 300; ++f) {
            for (float& v : noiseFrame) v = (rng() & 1) ? 1000.0f : -1000.0f;
            t.GetPitch(nullptr, spectrum.data(), noiseFrame.data(), p, r);
            ASSERT_LT(r, 0.5f) << f;
        }
        t.GetRMSEnv(env, noise, voiced);
        EXPECT_NEAR(noise, 1000.0f * (1.0f - powf(0.992f, 300.0f)), 5.0f);
        EXPECT_EQ(p, t.GridFrequency(0));
        spectrum[8] = 0.0f;
        spectrum[16] = 1000.0f;
        t.GetPitch(nullptr, spectrum.data(), dc.data(), p, r);
        EXPECT_GT(r, 0.99f);
        EXPECT_EQ(p, c.held ? t.GridFrequency(0) : t.GridFrequency(141));
    }
}
