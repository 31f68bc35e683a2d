#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <utility>
#include <vector>

#include "CKaraFeatureRT.h"
#include "SkillTrackers.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {

const int kFrame = 256;   // samples per 16-ms frame at 16 kHz
const int kHop = 1024;    // samples per 64-ms slot at 16 kHz
const float kSure = 0.9f;
const float kUnsure = 0.1f;

// Frame level (0..100) that lands a slot at `db` on the skill scale (100 -> 85 dB).
float LevelForDb(double db) { return static_cast<float>(100.0 * pow(10.0, (db - 85.0) / 20.0)); }
double DbOf(double level) { return 20.0 * log10(level); }

// Every global the skill object reads or writes, restored after each test.
class SkillObject : public ::testing::Test {
protected:
    void SetUp() override {
        m_newEngine = g_bNewSkillEngine;
        m_rescoring = g_bVibRescoring;
        m_simplified = g_bSimplifiedFeatureEngine;
        m_maxVib = g_iMaxVibrato;
        m_maxPort = g_iMaxPortamento;
        m_method = g_iScoringMethod;
        m_weights = g_iNumOfWeights;
        m_effThr = g_EffThr;
        m_total = g_fTotalScore;
        m_remapped = g_fRemappedScore;
        m_w[0] = g_fPitchWeight;
        m_w[1] = g_fVibratoWeight;
        m_w[2] = g_fPortamentoWeight;
        m_w[3] = g_fVolumeVarWeight;
        m_w[4] = g_fTempoWeight;
        m_w[5] = g_fLongNotesWeight;
        memset(&output, 0, sizeof(output));
        ResetRecords();
    }
    void TearDown() override {
        ResetRecords();
        g_bNewSkillEngine = m_newEngine;
        g_bVibRescoring = m_rescoring;
        g_bSimplifiedFeatureEngine = m_simplified;
        g_iMaxVibrato = m_maxVib;
        g_iMaxPortamento = m_maxPort;
        g_iScoringMethod = m_method;
        g_iNumOfWeights = m_weights;
        g_EffThr = m_effThr;
        g_fTotalScore = m_total;
        g_fRemappedScore = m_remapped;
        g_fPitchWeight = m_w[0];
        g_fVibratoWeight = m_w[1];
        g_fPortamentoWeight = m_w[2];
        g_fVolumeVarWeight = m_w[3];
        g_fTempoWeight = m_w[4];
        g_fLongNotesWeight = m_w[5];
        ReleaseVFTResource();
    }

    // The live total then equals the live vibrato score (pitch 0 remaps to 0 and takes all the
    // remapped weight).
    void OnlyVibratoWeighs() {
        g_fPitchWeight = 0.0f;
        g_fVibratoWeight = 100.0f;
        g_fPortamentoWeight = g_fVolumeVarWeight = g_fTempoWeight = g_fLongNotesWeight = 0.0f;
    }

    // Frees what a stop left in the records and zeroes them for the next case.
    void ResetRecords() {
        delete[] output.pSkillList;
        delete[] output.pLoudness;
        memset(&output, 0, sizeof(output));
        memset(&detail, 0, sizeof(detail));
        memset(&skill, 0, sizeof(skill));
    }

    int StopData(CKaraFeatureRT& k) { return k.Stop(nullptr, 0, nullptr, 0, &detail, &skill, 0, &output, 0); }

    ScoreOutput output;
    ScoreDetail detail;
    SkillDetail skill;

private:
    int m_newEngine, m_rescoring, m_simplified, m_maxVib, m_maxPort, m_method, m_weights;
    EffectiveThreshold m_effThr;
    float m_total, m_remapped, m_w[6];
};

struct Event {
    int code;
    int position;
    int frame;
};

// Feeds pitch-path frames and collects the events.
struct Feeder {
    CKaraFeatureRT& k;
    std::vector<Event> events;
    int frame = 0;
    explicit Feeder(CKaraFeatureRT& obj) : k(obj) {}
    void Frame(int pitch, float reliability, float level) {
        int e = -7, p = -7;
        EXPECT_EQ(k.Process(pitch, reliability, level, &e, &p), 0);
        if (e != 0) events.push_back({e, p, frame});
        ++frame;
    }
    // Slot s gets a constant pitch and level: the first slot closes after 8 frames, every
    // later one after 4 more.
    void Slots(const std::vector<int>& pitch, const std::vector<float>& level) {
        for (size_t s = 0; s < pitch.size(); ++s) {
            const int frames = s == 0 ? 8 : 4;
            for (int i = 0; i < frames; ++i) Frame(pitch[s], kSure, level[s]);
        }
    }
    void Run(const std::vector<int>& pitches, float reliability = kSure) {
        for (int p : pitches) Frame(p, reliability, 50.0f);
    }
    int Count(int code) const {
        int n = 0;
        for (const Event& e : events) n += e.code == code;
        return n;
    }
};

std::vector<int> Hold(int frames, int pitch) { return std::vector<int>(frames, pitch); }

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A raised-cosine pitch wobble: `cycles` periods of `period` frames, `depth` eighth tones.
std::vector<int> Cycles(int cycles, int period, double depth) {
    std::vector<int> v;
    for (int t = 0; t < cycles * period; ++t) {
        v.push_back(static_cast<int>(lround(depth * 0.5 * (1 - cos(2 * M_PI * t / period)))));
    }
    return v;
}

// Detector runs that each end in one segment: an up glide, a rise-and-fall riff, a two-peak
// vibrato (the third unreliable frame closes the vibrato run).
const std::vector<int> kUpRun = Join({Hold(10, 0), {1, 2, 3, 3, 4, 5}, Hold(10, 5)});
const std::vector<int> kRiffRun = Join({Hold(10, 0), {1, 2, 3, 4, 5, 6, 7}, {6, 5, 4, 3, 2, 1, 0}, Hold(10, 0)});
const std::vector<int> kVibRun = Join({Hold(8, 0), Cycles(2, 9, 8), Hold(8, 0)});

void FeedRun(Feeder& f, const std::vector<int>& run) {
    f.Run(run);
    for (int i = 0; i < 3; ++i) f.Frame(0, kUnsure, 50.0f);
}

// A take of one note from 0 to `endMs`, scored `score` (or -1 for unscored).
struct OneNoteTake {
    std::vector<NoteInfo> notes;
    std::vector<float> scores;
    std::vector<float> accum;
    InProgScoreDetail progress{};
    OneNoteTake(uint32_t endMs, float score) : scores(2, score), accum(2, 0.0f) {
        notes.push_back(MakeNote(0, 0));
        notes.push_back(MakeNote(endMs, kPitchRest));
    }
    int Start(CKaraFeatureRT& k, int slots, int rate = 16000) {
        const int hop = rate * 64 / 1000;
        return k.Start(rate, 1, (slots + 1) * hop, notes.data(), scores.data(), accum.data(),
                       static_cast<int>(notes.size()), &progress, nullptr, 1);
    }
};

}  // namespace

// ---- slot geometry ----------------------------------------------------------------------------

TEST_F(SkillObject, SlotsCloseOnTheEighthFrameThenEveryFourthAtBothRates) {
    struct Case { int rate; int frame; } cases[] = {{16000, 256}, {8000, 128}};
    for (const Case& c : cases) {
        CKaraFeatureRT k;
        const int capacity = 200 * c.frame;
        ASSERT_EQ(k.Start(c.rate, 1, capacity, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
        EXPECT_EQ(k.GetSlotCount(), capacity / (c.rate * 64 / 1000) - 1) << c.rate;
        Feeder f(k);
        // Frames the scorer has not filled advance nothing.
        for (int i = 0; i < 20; ++i) f.Frame(kPitchNotAnalysed, kSure, 50.0f);
        EXPECT_EQ(k.GetCurrentSlot(), 0);
        for (int j = 1; j <= 200; ++j) {
            f.Frame(0, kSure, 50.0f);
            const int expected = j < 8 ? 0 : (j - 8) / 4 + 1;
            ASSERT_EQ(k.GetCurrentSlot(), expected) << c.rate << " frame " << j;
        }
        EXPECT_EQ(k.GetCurrentSlot(), k.GetSlotCount());
        // The capacity is reached: later frames change nothing.
        int e = -7, p = -7;
        EXPECT_EQ(k.Process(0, kSure, 50.0f, &e, &p), 0);
        EXPECT_EQ(e, 0);
        EXPECT_EQ(p, -1);
        EXPECT_EQ(k.GetCurrentSlot(), k.GetSlotCount());
    }
}

TEST_F(SkillObject, OldEngineFirstVibratoGroupClosesOnTheThirtySixthFrameAtBothRates) {
    // Slot pitches one eighth tone up and down: group 0 (slots 0..7) is a vibrato, found when
    // slot 7 closes on real frame 8 + 7 x 4 = 36, whatever unfilled frames come in between.
    g_bNewSkillEngine = 0;
    for (int rate : {16000, 8000}) {
        const int frame = rate == 16000 ? 256 : 128;
        CKaraFeatureRT k;
        ASSERT_EQ(k.Start(rate, 1, 200 * frame, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
        ASSERT_EQ(k.GetPortamento(), nullptr);
        Feeder f(k);
        auto unfilled = [&k](int frames) {
            for (int i = 0; i < frames; ++i) EXPECT_EQ(k.Process(kPitchNotAnalysed, kSure, 50.0f, nullptr, nullptr), 0);
        };
        unfilled(20);
        for (int j = 1; j <= 40; ++j) {
            const int slot = j <= 8 ? 0 : (j - 5) / 4;
            f.Frame(slot % 2 ? 1 : -1, kSure, 50.0f);
            unfilled(2);
        }
        ASSERT_EQ(f.events.size(), 1u) << rate;
        EXPECT_EQ(f.events[0].code, CKaraFeatureRT::kEventVibrato);
        EXPECT_EQ(f.events[0].position, 0);
        EXPECT_EQ(f.events[0].frame, 35) << rate;  // the 36th real frame
        EXPECT_EQ(k.GetCurrentSlot(), 9) << rate;
    }
}

TEST_F(SkillObject, UnfilledFrameLeavesTheOutputsAlone) {
    CKaraFeatureRT k;
    ASSERT_EQ(k.Start(16000, 1, 100 * kFrame, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
    int e = 5, p = 1234;
    EXPECT_EQ(k.Process(kPitchNotAnalysed, kSure, 50.0f, &e, &p), 0);
    EXPECT_EQ(e, 5);
    EXPECT_EQ(p, 1234);
}

TEST_F(SkillObject, CapacityOffTheFrameGridNeverWritesPastTheLastSlot) {
    // 49 hops and 800 samples: 48 slots, but the 200th frame ends on the 50th hop boundary.
    CKaraFeatureRT k;
    ASSERT_EQ(k.Start(16000, 1, 49 * kHop + 800, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
    ASSERT_EQ(k.GetSlotCount(), 48);
    Feeder f(k);
    for (int j = 0; j < 210; ++j) f.Frame(0, kSure, 50.0f);
    EXPECT_EQ(k.GetCurrentSlot(), 48);
}

TEST_F(SkillObject, SlotValuesAreRunningMeansOfTheFrames) {
    CKaraFeatureRT k;
    ASSERT_EQ(k.Start(16000, 1, 40 * kHop, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
    Feeder f(k);
    for (int i = 0; i < 8; ++i) f.Frame(0, kSure, 50.0f);
    EXPECT_FLOAT_EQ(k.GetFundamentalTrack()[0], g_fA4);
    EXPECT_NEAR(k.GetLevelTrack()[0], 0.5 * 17782.795, 0.01);
    // Each frame halves the weight of what came before: f1, f1, f1, f2 gives (f1 + f2) / 2.
    f.Frame(0, kSure, 20.0f);
    f.Frame(0, kSure, 20.0f);
    f.Frame(0, kSure, 20.0f);
    f.Frame(48, kSure, 60.0f);
    EXPECT_FLOAT_EQ(k.GetFundamentalTrack()[1], 1.5f * g_fA4);
    EXPECT_NEAR(k.GetLevelTrack()[1], 0.4 * 17782.795, 0.01);
}

TEST_F(SkillObject, StartRefusesARateWithoutAHop) {
    CKaraFeatureRT k;
    EXPECT_EQ(k.Start(0, 1, 100 * kFrame, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), -1);
    EXPECT_EQ(k.Start(15, 1, 100 * kFrame, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), -1);
    int e = -7, p = -7;
    EXPECT_EQ(k.Process(0, kSure, 50.0f, &e, &p), 0);
    EXPECT_EQ(k.GetCurrentSlot(), 0);
    EXPECT_EQ(k.Start(16000, 1, 100 * kFrame, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
}

TEST_F(SkillObject, SecondStartBeginsACleanTake) {
    // Run under the leak checker: the first take's detectors and segments must not be lost.
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 100), 0);
    Feeder f(k);
    FeedRun(f, kUpRun);
    EXPECT_EQ(take.progress.nPortamentoUp, 1);
    ASSERT_EQ(take.Start(k, 100), 0);
    Feeder g(k);
    g.Frame(0, kSure, 50.0f);
    EXPECT_EQ(take.progress.nPortamentoUp, 0);
    EXPECT_EQ(k.GetCurrentSlot(), 0);
}

// ---- PCM feed ---------------------------------------------------------------------------------

TEST_F(SkillObject, PcmFeedTracksHarmonicsPerSlot) {
    g_bSimplifiedFeatureEngine = 0;
    g_bNewSkillEngine = 0;
    CKaraFeatureRT k;
    ASSERT_EQ(k.Start(16000, 2, 40 * kHop, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
    // A 440-Hz voice with two overtones in the second channel, silence in the first.
    std::vector<float> block(2 * kFrame);
    long n = 0;
    for (int b = 1; b <= 40; ++b) {
        for (int i = 0; i < kFrame; ++i, ++n) {
            double v = 0.0;
            for (int h = 1; h <= 3; ++h) v += sin(2 * M_PI * 440.0 * h * n / 16000.0) / h;
            block[2 * i] = 0.0f;
            block[2 * i + 1] = static_cast<float>(3276.8 * v);
        }
        int e = -7, p = -7;
        ASSERT_EQ(k.Process(block.data(), kFrame, &e, &p, 1), 0);
        ASSERT_EQ(k.GetCurrentSlot(), b < 8 ? 0 : (b - 8) / 4 + 1) << b;
    }
    // 440 Hz lies 56.3 bins of 7.8 Hz up a 2048-point transform.
    EXPECT_NEAR(k.GetFundamentalTrack()[0], 56.3f, 1.5f);
    // The RMS of the three partials lifted by 91 dB.
    const double rms = 0.1 * sqrt((1.0 + 1.0 / 4 + 1.0 / 9) / 2.0);
    EXPECT_NEAR(k.GetLevelTrack()[0], rms * pow(10.0, 91.0 / 20.0), 0.02 * rms * pow(10.0, 91.0 / 20.0));
}

TEST_F(SkillObject, PcmFeedStopsAtTheCapacityAndNeedsItsBuffer) {
    g_bSimplifiedFeatureEngine = 0;
    std::vector<float> block(kFrame, 1000.0f);
    {
        // 2148 samples: the ninth block is cut at the capacity (clean under the address checker).
        CKaraFeatureRT k;
        ASSERT_EQ(k.Start(16000, 1, 2 * kHop + 100, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
        for (int b = 0; b < 12; ++b) {
            int e = -7, p = -7;
            EXPECT_EQ(k.Process(block.data(), kFrame, &e, &p, 0), 0);
            EXPECT_EQ(e, 0);
        }
        EXPECT_EQ(k.GetSlotCount(), 1);
        EXPECT_EQ(k.GetCurrentSlot(), 1);
    }
    {
        // Started for the pitch feed there is no PCM buffer; the PCM feed does nothing.
        g_bSimplifiedFeatureEngine = 1;
        CKaraFeatureRT k;
        ASSERT_EQ(k.Start(16000, 1, 40 * kHop, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1), 0);
        for (int b = 0; b < 40; ++b) EXPECT_EQ(k.Process(block.data(), kFrame, nullptr, nullptr, 0), 0);
        EXPECT_EQ(k.GetCurrentSlot(), 0);
        EXPECT_EQ(k.Process(nullptr, kFrame, nullptr, nullptr, 0), 0);
    }
}

// ---- old skill engine -------------------------------------------------------------------------

namespace {

// Slot pitches (eighth tones) with glides of three steps (3, 6, 3 eighth tones) starting at
// the given slots, each rising 12.
std::vector<int> Glides(int slots, std::initializer_list<int> starts) {
    std::vector<int> p(slots, 0);
    for (int r : starts) {
        for (int s = r; s < slots; ++s) p[s] += s == r ? 3 : s == r + 1 ? 9 : 12;
    }
    return p;
}

}  // namespace

TEST_F(SkillObject, OldEngineGivesOneEventPerGlideSeenByOverlappingWindows) {
    g_bNewSkillEngine = 0;
    // Glides at slot 10 and 18 fall into consecutive windows of the same type: one event.
    // Glides at slot 10 and 34 have a flat window between them: two events.
    struct Case { int second; int events; } cases[] = {{18, 1}, {34, 2}};
    for (const Case& c : cases) {
        OneNoteTake take(60000, -1.0f);
        CKaraFeatureRT k;
        ASSERT_EQ(take.Start(k, 64), 0);
        Feeder f(k);
        f.Slots(Glides(64, {10, c.second}), std::vector<float>(64, 50.0f));
        EXPECT_EQ(f.Count(CKaraFeatureRT::kEventUpPortamento), c.events) << c.second;
        EXPECT_EQ(static_cast<int>(f.events.size()), c.events) << c.second;
        ASSERT_FALSE(f.events.empty());
        // The glide's middle step at window position 10 of the first window: 10 x 64 ms.
        EXPECT_EQ(f.events[0].position, 640);
        if (c.events == 2) {
            EXPECT_EQ(f.events[1].position, 34 * 64);
        }
    }
}

TEST_F(SkillObject, OldEngineConfirmsSkillsOnceTheirNotesAreScored) {
    g_bNewSkillEngine = 0;
    OneNoteTake take(60000, -1.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 64), 0);
    Feeder f(k);
    std::vector<int> pitch = Glides(64, {10, 34});
    // A vibrato in group 6 (slots 48..55): one eighth tone up and down slot by slot.
    for (int s = 48; s < 56; ++s) pitch[s] += s % 2 ? 1 : -1;
    f.Slots(pitch, std::vector<float>(64, 50.0f));
    ASSERT_EQ(f.Count(CKaraFeatureRT::kEventUpPortamento), 2);
    ASSERT_EQ(f.Count(CKaraFeatureRT::kEventVibrato), 1);
    for (const Event& e : f.events) {
        if (e.code == CKaraFeatureRT::kEventVibrato) {
            EXPECT_EQ(e.position, 6 * 512);
        }
    }
    // Nothing counts while the note is unscored.
    EXPECT_EQ(take.progress.nPortamentoUp, 0);
    EXPECT_EQ(k.CheckEffectiveness(), 0);

    // Scored well: the next frame confirms every skill detected so far, also those found after
    // a check that had nothing to confirm.
    take.scores[0] = take.scores[1] = 90.0f;
    EXPECT_EQ(k.CheckEffectiveness(), 3);
    EXPECT_EQ(take.progress.nPortamentoUp, 2);
    EXPECT_EQ(take.progress.nVibrato, 1);
    EXPECT_FLOAT_EQ(take.progress.fAccumFeature, 50.0f);
    EXPECT_FLOAT_EQ(take.accum[0], 50.0f);
    // Each skill is checked once.
    EXPECT_EQ(k.CheckEffectiveness(), 0);
    EXPECT_EQ(k.CheckAllEffectiveness(), 0);
    EXPECT_EQ(take.progress.nPortamentoUp, 2);

    ASSERT_EQ(StopData(k), 0);
    // Old list: as many entries as detections; glides carry their interval sum (3 semitones).
    ASSERT_EQ(output.nSkillCount, 3);
    EXPECT_EQ(output.pSkillList[0].type, kSkillUpPort);
    EXPECT_EQ(output.pSkillList[0].start, 640);
    EXPECT_EQ(output.pSkillList[0].end, 640);
    EXPECT_NEAR(output.pSkillList[0].value, 3.0f, 0.01f);
    EXPECT_EQ(output.pSkillList[1].type, kSkillUpPort);
    EXPECT_EQ(output.pSkillList[2].type, kSkillVibrato);
    EXPECT_EQ(output.pSkillList[2].start, 6 * 512);
    EXPECT_EQ(detail.nPortamentoUp, 2);
    EXPECT_EQ(detail.nVibrato, 1);
    EXPECT_EQ(skill.UpPort, 2);
    EXPECT_EQ(skill.TotalPortCount, 2);
    // The old engine's vibrato score is its own confirmed count against the maximum.
    EXPECT_FLOAT_EQ(detail.fVibrato, 100.0f / g_iMaxVibrato);
    EXPECT_FLOAT_EQ(detail.fPortamento, 200.0f / g_iMaxPortamento);
}

TEST_F(SkillObject, OldEngineConfirmsSkillsFoundAfterAQuietCheck) {
    // The note is scored from the first frame on, so every frame checks; groups that have not
    // been tracked yet must wait for their slots rather than be passed over as empty.
    g_bNewSkillEngine = 0;
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 64), 0);
    Feeder f(k);
    std::vector<int> pitch = Glides(64, {10, 34});
    for (int s = 48; s < 56; ++s) pitch[s] += s % 2 ? 1 : -1;
    f.Slots(pitch, std::vector<float>(64, 50.0f));
    EXPECT_EQ(take.progress.nPortamentoUp, 2);
    EXPECT_EQ(take.progress.nVibrato, 1);
    EXPECT_FLOAT_EQ(take.progress.fAccumFeature, 50.0f);
}

TEST_F(SkillObject, OldEngineLeavesPoorlySungSkillsUncountedAndListsThemAsSuch) {
    g_bNewSkillEngine = 0;
    OneNoteTake take(60000, 50.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 63), 0);
    ASSERT_EQ(k.GetSlotCount(), 63);
    Feeder f(k);
    std::vector<int> pitch = Glides(63, {10});
    // A vibrato in the last group (6, slots 48..55): counted but not listed.
    for (int s = 48; s < 56; ++s) pitch[s] += s % 2 ? 1 : -1;
    f.Slots(pitch, std::vector<float>(63, 50.0f));
    EXPECT_EQ(take.progress.nPortamentoUp, 0);
    ASSERT_EQ(StopData(k), 0);
    ASSERT_EQ(output.nSkillCount, 2);
    EXPECT_EQ(output.pSkillList[0].type, kSkillUpPortNotCounted);
    EXPECT_EQ(output.pSkillList[1].type, kSkillNone);
}

// ---- new skill engine -------------------------------------------------------------------------

TEST_F(SkillObject, NewEngineReportsDetectorSegmentsAsEvents) {
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 200), 0);
    ASSERT_NE(k.GetPortamento(), nullptr);
    Feeder f(k);
    FeedRun(f, kUpRun);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].code, CKaraFeatureRT::kEventUpPortamento);
    EXPECT_EQ(f.events[0].frame, static_cast<int>(kUpRun.size()));  // the run ends there
    EXPECT_EQ(take.progress.nPortamentoUp, 1);
    FeedRun(f, kVibRun);
    ASSERT_EQ(f.Count(CKaraFeatureRT::kEventVibrato), 1);
    EXPECT_EQ(take.progress.nVibrato, 1);  // no sentence data: the segments taken

    ASSERT_EQ(StopData(k), 0);
    // Vibratos first, then the glides.
    ASSERT_GE(output.nSkillCount, 2);
    EXPECT_EQ(output.pSkillList[0].type, kSkillVibrato);
    EXPECT_EQ(output.pSkillList[0].isGood, 1);
    const SkillItem* up = nullptr;
    for (int i = 1; i < output.nSkillCount; ++i) {
        EXPECT_NE(output.pSkillList[i].type, kSkillVibrato);
        if (output.pSkillList[i].type == kSkillUpPort && up == nullptr) up = &output.pSkillList[i];
    }
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->isGood, 0);  // goodness is in the code
    // The event position is the segment's midpoint.
    EXPECT_NEAR(f.events[0].position, (up->start + up->end) / 2.0, 1.0);
}

TEST_F(SkillObject, NewEngineGivesThePositionOfASegmentThatRaisesNoEvent) {
    // A held note that falls a semitone and holds: a down glide that is not good. It raises no
    // event and counts nothing, but the live position still moves to its midpoint.
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 200), 0);
    const std::vector<int> run = Join({Hold(10, 16), {15, 14, 13, 12, 11, 10, 9, 8}, Hold(18, 8)});
    std::vector<int> positions;
    auto frame = [&](int pitch, float reliability) {
        int e = -7, p = -7;
        ASSERT_EQ(k.Process(pitch, reliability, 50.0f, &e, &p), 0);
        EXPECT_EQ(e, 0);
        if (p != -1) positions.push_back(p);
    };
    for (int p : run) frame(p, kSure);
    for (int i = 0; i < 3; ++i) frame(0, kUnsure);
    EXPECT_EQ(take.progress.nPortamentoDown, 0);
    ASSERT_EQ(StopData(k), 0);
    ASSERT_EQ(output.nSkillCount, 1);
    const SkillItem& down = output.pSkillList[0];
    ASSERT_EQ(down.type, kSkillDownPortNotCounted);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], (down.start + down.end) / 2);
}

TEST_F(SkillObject, LiveVibratoScoreGrowsWithTheShareOfScoredNotes) {
    OnlyVibratoWeighs();
    g_iMaxVibrato = 3;
    // Note count, notes scored after the vibratos, vibrato segments and the live score (= the
    // total so far).
    struct Case { int notes; int scored; int segments; float live; } cases[] = {
        {1, 1, 1, 100.0f / 3},  // V = 3 / 1
        {1, 1, 3, 100.0f},
        {1, 1, 4, 100.0f},      // capped
        {4, 1, 1, 100.0f},      // frontier 1: V = 2 x 3 / 4 = 1
        {4, 4, 1, 100.0f / 3},  // frontier 3: V = 3
    };
    for (const Case& c : cases) {
        std::vector<NoteInfo> notes;
        for (int i = 0; i < c.notes; ++i) notes.push_back(MakeNote(1000 * i, 0));
        std::vector<float> scores(c.notes, -1.0f);
        InProgScoreDetail progress{};
        CKaraFeatureRT k;
        ASSERT_EQ(k.Start(16000, 1, 1000 * kHop, notes.data(), scores.data(), nullptr, c.notes, &progress, nullptr, 1),
                  0);
        Feeder f(k);
        for (int s = 0; s < c.segments; ++s) FeedRun(f, kVibRun);
        ASSERT_EQ(f.Count(CKaraFeatureRT::kEventVibrato), c.segments);
        EXPECT_EQ(progress.nVibrato, 0);
        // The notes' scores arrive: the next frame moves the frontier and updates the record.
        for (int i = 0; i < c.scored; ++i) scores[i] = 90.0f;
        f.Frame(0, kSure, 50.0f);
        ASSERT_EQ(progress.nVibrato, c.segments);
        EXPECT_NEAR(progress.fTotalScore, c.live, 1e-3) << c.notes << " " << c.scored << " " << c.segments;
    }
}

TEST_F(SkillObject, LiveTotalsOfOneScoredNoteWithThirtyVibratos) {
    // One note, frontier 0: V = 30, so 30 vibratos give a live vibrato score of 100; the up
    // glide that opens each vibrato run counts against P = 40, 30 of them give 75. Pitch 62.5
    // remaps to 72.5 with a pitch weight of 80 and the other weights halved; the volume counts
    // as 80 and a tempo of 0 as 80.
    g_fPitchWeight = 60.0f;
    g_fVibratoWeight = g_fPortamentoWeight = g_fVolumeVarWeight = 10.0f;
    g_fTempoWeight = g_fLongNotesWeight = 5.0f;
    ASSERT_EQ(g_iMaxVibrato, 30);
    ASSERT_EQ(g_iMaxPortamento, 40);
    struct Case { float tempo; float total; float remapped; } cases[] = {
        {0.0f, 70.5f, 74.5f},    // (3750 + 1000 + 750 + 800 + 400 + 350) / 100
        {60.0f, 69.5f, 74.0f},
    };
    for (const Case& c : cases) {
        NoteInfo note = MakeNote(0, 0);
        float score = -1.0f;
        InProgScoreDetail progress{};
        progress.fPitchScore = 62.5f;
        progress.fTempoScore = c.tempo;
        progress.fLongNotesScore = 70.0f;
        CKaraFeatureRT k;
        ASSERT_EQ(k.Start(16000, 1, 2000 * kHop, &note, &score, nullptr, 1, &progress, nullptr, 1), 0);
        Feeder f(k);
        for (int i = 0; i < 30; ++i) FeedRun(f, kVibRun);
        ASSERT_EQ(f.Count(CKaraFeatureRT::kEventVibrato), 30);
        score = 90.0f;
        f.Frame(0, kSure, 50.0f);
        ASSERT_EQ(progress.nVibrato, 30);
        ASSERT_EQ(progress.nPortamentoUp + progress.nPortamentoDown, 30);
        EXPECT_NEAR(progress.fTotalScore, c.total, 1e-3) << c.tempo;
        EXPECT_NEAR(progress.fRemappedTotalScore, c.remapped, 1e-3) << c.tempo;
    }
}

TEST_F(SkillObject, LiveScoresWaitForTheFirstScoredNote) {
    OneNoteTake take(60000, -1.0f);
    take.progress.fTotalScore = -5.0f;
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 200), 0);
    Feeder f(k);
    FeedRun(f, kUpRun);
    EXPECT_EQ(take.progress.nPortamentoUp, 0);
    EXPECT_FLOAT_EQ(take.progress.fTotalScore, -5.0f);
    take.scores[0] = 80.0f;
    f.Frame(0, kSure, 50.0f);
    EXPECT_EQ(take.progress.nPortamentoUp, 1);
    EXPECT_NE(take.progress.fTotalScore, -5.0f);
}

TEST_F(SkillObject, NewEnginePortamentoScoreCurve) {
    // With a maximum of 4 the curve of a maximum of 40 at a tenth of the counts:
    // F = 1 -> 1.5 / 4, F = 2 -> 3 / 4, F = 3 -> (0.5 + 3) / 4, F >= 4 -> 100.
    g_iMaxPortamento = 4;
    struct Case { int riffs; float score; } cases[] = {{1, 37.5f}, {2, 75.0f}, {3, 87.5f}, {4, 100.0f}, {5, 100.0f}};
    for (const Case& c : cases) {
        ResetRecords();
        OneNoteTake take(60000, 90.0f);
        CKaraFeatureRT k;
        ASSERT_EQ(take.Start(k, 800), 0);
        Feeder f(k);
        for (int i = 0; i < c.riffs; ++i) FeedRun(f, kRiffRun);
        ASSERT_EQ(take.progress.nRiffsAndRuns, c.riffs);
        ASSERT_EQ(take.progress.nPortamentoUp + take.progress.nPortamentoDown, 0);
        ASSERT_EQ(StopData(k), 0);
        EXPECT_FLOAT_EQ(detail.fPortamento, c.score) << c.riffs;
        EXPECT_EQ(skill.RiffAdnRun, c.riffs);
        EXPECT_EQ(skill.TotalPortCount, skill.UpPort + skill.DownPort + skill.RiffAdnRun);
        EXPECT_EQ(output.nRiffnRunsCount, c.riffs);
    }
}

TEST_F(SkillObject, NewEnginePortamentoScoreWeighsUpDownAndRiffs) {
    // F = 0.8 up + 0.4 down + riffs against the default maximum of 40:
    // F = 10 -> 15 / 40, F = 20 -> 30 / 40, F = 30 -> (5 + 30) / 40, F = 40 -> 100.
    // A run that opens with a slow one-semitone fall and holds: a good down glide.
    const std::vector<int> downRun = Join({{16, 15, 14, 13, 12, 11, 10, 9}, Hold(18, 8)});
    ASSERT_EQ(g_iMaxPortamento, 40);
    struct Case { int up, down, riffs; float score; } cases[] = {
        {5, 5, 4, 37.5f}, {10, 10, 8, 75.0f}, {15, 15, 12, 87.5f}, {20, 20, 16, 100.0f}, {0, 25, 0, 37.5f}, {25, 0, 0, 75.0f},
    };
    for (const Case& c : cases) {
        ResetRecords();
        OneNoteTake take(60000, 90.0f);
        CKaraFeatureRT k;
        ASSERT_EQ(take.Start(k, 4000), 0);
        Feeder f(k);
        for (int i = 0; i < c.up; ++i) FeedRun(f, kUpRun);
        for (int i = 0; i < c.down; ++i) FeedRun(f, downRun);
        for (int i = 0; i < c.riffs; ++i) FeedRun(f, kRiffRun);
        ASSERT_EQ(take.progress.nPortamentoUp, c.up);
        ASSERT_EQ(take.progress.nPortamentoDown, c.down);
        ASSERT_EQ(take.progress.nRiffsAndRuns, c.riffs);
        ASSERT_EQ(StopData(k), 0);
        EXPECT_NEAR(detail.fPortamento, c.score, 1e-3) << c.up << " " << c.down << " " << c.riffs;
    }
}

TEST_F(SkillObject, FourWeightTotalTakesTheJointSkillWeightAndNoLongNotes) {
    g_iNumOfWeights = 4;
    g_fPitchWeight = 60.0f;
    g_fVibratoPortamentoWeight = 20.0f;
    g_fVolumeVarWeight = 10.0f;
    g_fTempoWeight = 10.0f;
    // Six-weight settings that must not take part.
    g_fVibratoWeight = g_fPortamentoWeight = 30.0f;
    g_fLongNotesWeight = 40.0f;
    g_iMaxPortamento = 4;
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 200), 0);
    Feeder f(k);
    FeedRun(f, kRiffRun);  // portamento 1.5 / 4 -> 37.5, vibrato 0 (no rescoring)
    detail.fPitch = 90.0f;
    detail.fTempo = 70.0f;
    detail.fLongNotes = 50.0f;
    ASSERT_EQ(StopData(k), 0);
    ASSERT_FLOAT_EQ(detail.fPortamento, 37.5f);
    ASSERT_EQ(detail.fVibrato, 0.0f);
    // Vibrato and portamento take 10 each; pitch 90 is above the remapping range.
    const float total = (60.0f * 90.0f + 10.0f * 37.5f + 10.0f * detail.fVolume + 10.0f * 70.0f) / 100.0f;
    EXPECT_NEAR(detail.fTotal, total, 1e-3);
    EXPECT_NEAR(detail.fRemappedTotal, total, 1e-3);
}

TEST_F(SkillObject, MaximaOfZeroGiveFiniteScores) {
    g_iMaxPortamento = 0;
    g_iMaxVibrato = 0;
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 200), 0);
    Feeder f(k);
    FeedRun(f, kRiffRun);
    EXPECT_TRUE(isfinite(take.progress.fTotalScore));
    ASSERT_EQ(StopData(k), 0);
    EXPECT_FLOAT_EQ(detail.fPortamento, 100.0f);
    EXPECT_TRUE(isfinite(detail.fTotal));
}

TEST_F(SkillObject, VibratoRescoringOffKeepsTheCallersVibratoFields) {
    g_bVibRescoring = 0;
    OneNoteTake take(60000, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 200), 0);
    Feeder f(k);
    FeedRun(f, kVibRun);
    skill.GoodVibLong = 7;
    skill.TotalVibCount = 9;
    std::vector<PitchData> track(400, MakeInitialPitchData());
    SentenceData sentence{0, 2000, 0, 0, 80.0f, 0.0f, 0};
    ASSERT_EQ(k.Stop(track.data(), 400, &sentence, 1, &detail, &skill, 0, &output, 0), 0);
    EXPECT_EQ(detail.fVibrato, 0.0f);
    EXPECT_EQ(skill.GoodVibLong, 7);
    EXPECT_EQ(skill.TotalVibCount, 9);
    EXPECT_EQ(detail.nVibrato, 1);  // the segments taken stand
}

TEST_F(SkillObject, AccumulativeFeatureOnlyUnderMethodOne) {
    for (int method = 0; method <= 1; ++method) {
        ResetRecords();
        g_iScoringMethod = method;
        OneNoteTake take(60000, 90.0f);
        CKaraFeatureRT k;
        ASSERT_EQ(take.Start(k, 400), 0);
        Feeder f(k);
        FeedRun(f, kUpRun);
        FeedRun(f, kVibRun);
        // 10 per glide and 30 per vibrato taken from the detectors.
        ASSERT_GE(take.progress.fAccumFeature, 40.0f);
        ASSERT_EQ(StopData(k), 0);
        EXPECT_FLOAT_EQ(detail.fAccumFeature, method == 1 ? take.progress.fAccumFeature : 0.0f) << method;
    }
}

// ---- stop: loudness, forte-piano, vocal percentage --------------------------------------------

TEST_F(SkillObject, GainRaisesQuietVoicesToSeventyFiveDecibels) {
    // Even slots at a, odd slots at b dB; only slots above 60 dB make the mean.
    struct Case { double a, b, gain, vocal; } cases[] = {
        {65.0, 52.0, pow(10.0, 0.5), 100.0},  // raised by 10 dB: b lands at 62 dB
        {75.0, 55.0, 1.0, 100.0 * 32 / 63},   // the 32 even slots of 63
        {80.0, 55.0, 1.0, 100.0 * 32 / 63},   // never lowered
    };
    for (const Case& c : cases) {
        ResetRecords();
        OneNoteTake take(64 * 64, 90.0f);
        CKaraFeatureRT k;
        ASSERT_EQ(take.Start(k, 63), 0);
        Feeder f(k);
        std::vector<float> level(63);
        for (int s = 0; s < 63; ++s) level[s] = LevelForDb(s % 2 ? c.b : c.a);
        f.Slots(std::vector<int>(63, 0), level);
        std::vector<float> before(k.GetLevelTrack(), k.GetLevelTrack() + 63);
        ASSERT_EQ(StopData(k), 0);
        EXPECT_NEAR(k.GetLevelTrack()[0] / before[0], c.gain, 1e-3 * c.gain) << c.a;
        EXPECT_NEAR(k.GetLevelTrack()[1] / before[1], c.gain, 1e-3 * c.gain) << c.a;
        EXPECT_NEAR(detail.fVocalPercent, c.vocal, 1e-3) << c.a;
        // The chart shows the raw levels: the mean of 8 slots, 4 at a and 4 at b dB.
        ASSERT_EQ(output.nLoudnessCount, 63 / 8 - 2);
        const double raw = (pow(10.0, c.a / 20.0) + pow(10.0, c.b / 20.0)) / 2.0;
        EXPECT_NEAR(output.pLoudness[0], DbOf(raw), 0.01) << c.a;
    }
}

TEST_F(SkillObject, LongSongsUseTheLongSongForteParameters) {
    // Level blocks all alike, no events, gain 1: 87 with the short-song weights, 72 (clamped
    // from 60) with the long-song weights.
    struct Case { uint32_t lastStart; float volume; } cases[] = {{150000, 87.0f}, {150001, 72.0f}};
    for (const Case& c : cases) {
        ResetRecords();
        OneNoteTake take(c.lastStart, 90.0f);
        CKaraFeatureRT k;
        ASSERT_EQ(take.Start(k, 96), 0);
        Feeder f(k);
        f.Slots(std::vector<int>(96, 0), std::vector<float>(96, LevelForDb(80.0)));
        ASSERT_EQ(StopData(k), 0);
        EXPECT_NEAR(detail.fVolume, c.volume, 1e-3) << c.lastStart;
    }
}

TEST_F(SkillObject, ForteRightAfterAForteIsNotCountedAgain) {
    // Block means X, X, X, X, 1.5X, 2X, 2.5X, 3X (X = 70 dB): forte in blocks 5, 6 and 7; the one
    // in block 6 follows a flagged block and is stored as 0, the one in block 7 counts again.
    // A long song, whose event target of 6 tells two events from three.
    const double ratio[8] = {1, 1, 1, 1, 1.5, 2, 2.5, 3};
    const double x = pow(10.0, 70.0 / 20.0);
    OneNoteTake take(150001, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 256), 0);
    Feeder f(k);
    std::vector<float> level(256);
    for (int s = 0; s < 256; ++s) level[s] = LevelForDb(DbOf(x * ratio[s / 32]));
    f.Slots(std::vector<int>(256, 0), level);
    float means[8];
    for (int b = 0; b < 8; ++b) means[b] = k.GetLevelTrack()[32 * b];
    ASSERT_EQ(StopData(k), 0);

    double sum = 0.0;
    for (int b = 0; b < 8; ++b) sum += means[b];
    const float gain = static_cast<float>(pow(10.0, (75.0 - DbOf(sum / 8.0)) / 20.0));
    ASSERT_GT(gain, 1.0f);
    const float two = GetFortePianoScore(means, 8, 2, 6.0f, 0.2f, 0.5f, 0.3f, gain, 0.0f, 10.0f);
    const float three = GetFortePianoScore(means, 8, 3, 6.0f, 0.2f, 0.5f, 0.3f, gain, 0.0f, 10.0f);
    ASSERT_NE(two, three);
    EXPECT_NEAR(detail.fVolume, two, 1e-3);
}

TEST_F(SkillObject, SilentTakeScoresWithoutNaN) {
    OneNoteTake take(64 * 64, 90.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(take.Start(k, 63), 0);
    Feeder f(k);
    f.Slots(std::vector<int>(63, 0), std::vector<float>(63, 0.0f));
    ASSERT_EQ(StopData(k), 0);
    EXPECT_EQ(detail.fVocalPercent, 0.0f);
    EXPECT_EQ(detail.fVolume, 60.0f);
    EXPECT_TRUE(isfinite(detail.fTotal));
    EXPECT_TRUE(isfinite(detail.fRemappedTotal));
    ASSERT_EQ(output.nLoudnessCount, 5);
    for (int i = 0; i < output.nLoudnessCount; ++i) EXPECT_EQ(output.pLoudness[i], 0.0f);
}

TEST_F(SkillObject, StopWithoutPitchDataOrSlots) {
    {
        CKaraFeatureRT k;
        OneNoteTake take(1000, 90.0f);
        ASSERT_EQ(take.Start(k, 100), 0);
        EXPECT_EQ(k.Stop(static_cast<CKaraScoreRT*>(nullptr), &detail, &skill, 0, &output, 0), -1);
        EXPECT_EQ(output.pSkillList, nullptr);
        EXPECT_EQ(output.pLoudness, nullptr);
    }
    {
        // Shorter than two hops: no slot, no chart, still a total.
        CKaraFeatureRT k;
        OneNoteTake take(1000, 90.0f);
        ASSERT_EQ(k.Start(16000, 1, kHop, take.notes.data(), take.scores.data(), nullptr, 2, nullptr, nullptr, 1), 0);
        EXPECT_EQ(k.GetSlotCount(), 0);
        Feeder f(k);
        for (int i = 0; i < 10; ++i) f.Frame(0, kSure, 50.0f);
        ASSERT_EQ(StopData(k), 0);
        EXPECT_EQ(output.nLoudnessCount, 0);
        EXPECT_EQ(output.pLoudness, nullptr);
        EXPECT_TRUE(isfinite(detail.fTotal));
    }
    {
        // Without a ScoreOutput the stop still scores.
        CKaraFeatureRT k;
        OneNoteTake take(64 * 64, 90.0f);
        ASSERT_EQ(take.Start(k, 63), 0);
        Feeder f(k);
        FeedRun(f, kUpRun);
        EXPECT_EQ(k.Stop(nullptr, 0, nullptr, 0, &detail, &skill, 0, nullptr, 0), 0);
        EXPECT_EQ(detail.nPortamentoUp, 1);
        EXPECT_EQ(skill.UpPort, 1);
    }
}

// ---- lyric take -------------------------------------------------------------------------------

TEST_F(SkillObject, LyricTakeMakesRestsOfPausesAndSeparators) {
    // Words at 0 and 3072 ms, a pause at 1024 and a separator at 2048, the end at 4096.
    std::vector<RefLyricInfo> entries = {0u | (kLyricKindWord << 24), 1024u | (kLyricKindPause << 24),
                                         2048u | (kLyricKindSeparator << 24), 3072u | (kLyricKindWord << 24),
                                         4096u | (kLyricKindPause << 24)};
    std::vector<float> scores(entries.size(), 100.0f);
    g_fRemappedScore = -3.0f;
    CKaraFeatureRT k;
    ASSERT_EQ(k.Start(16000, 1, 64 * kHop, entries.data(), scores.data(), nullptr, static_cast<int>(entries.size()),
                      nullptr),
              0);
    Feeder f(k);
    // Loud while the words are due, quiet over the pause and the separator.
    std::vector<float> level(63);
    for (int s = 0; s < 63; ++s) level[s] = LevelForDb(s >= 17 && s < 48 ? 40.0 : 80.0);
    f.Slots(std::vector<int>(63, 0), level);
    FeedRun(f, kUpRun);
    detail.fTempo = 50.0f;
    ASSERT_EQ(StopData(k), 0);
    // Only the word spans are voice: every one of their slots is loud.
    EXPECT_NEAR(detail.fVocalPercent, 100.0f, 1e-3);
    // The lyric total, and the remapped total left alone.
    EXPECT_FLOAT_EQ(g_fTotalScore, 20.0f * 50.0f + 5.0f * detail.fVolume + 0.0f);
    EXPECT_FLOAT_EQ(g_fRemappedScore, -3.0f);
    EXPECT_FLOAT_EQ(detail.fTotal, g_fTotalScore);
}

TEST_F(SkillObject, LyricTakeWithoutStopFreesItsNotes) {
    // Run under the leak checker.
    std::vector<RefLyricInfo> entries = {0u | (kLyricKindWord << 24), 1024u | (kLyricKindPause << 24)};
    std::vector<float> scores(entries.size(), -1.0f);
    CKaraFeatureRT k;
    ASSERT_EQ(k.Start(16000, 1, 64 * kHop, entries.data(), scores.data(), nullptr, 2, nullptr), 0);
    ASSERT_EQ(k.Start(16000, 1, 64 * kHop, entries.data(), scores.data(), nullptr, 2, nullptr), 0);
    CKaraFeatureRT empty;
    EXPECT_EQ(empty.Start(16000, 1, 64 * kHop, nullptr, scores.data(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(empty.CheckEffectiveness(), 0);
}
