#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "CPortDetection.h"
#include "CVibDetection.h"

namespace {

const float kSure = 0.9f;
const float kUnsure = 0.1f;

// Feeds reliable frames and one unreliable frame that ends the run; returns the sum of the
// Process results.
int FeedRun(CPortDetection& det, const std::vector<int>& pitches) {
    int found = 0;
    for (int p : pitches) found += det.Process(p, kSure);
    found += det.Process(0, kUnsure);
    return found;
}

std::vector<int> Hold(int frames, int pitch) { return std::vector<int>(frames, pitch); }

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Integer vibrato: cycles of a raised cosine with the given period (frames) and depth.
std::vector<int> Cycles(int cycles, int period, double depth) {
    std::vector<int> v;
    for (int t = 0; t < cycles * period; ++t) v.push_back(static_cast<int>(lround(depth * 0.5 * (1 - cos(2 * M_PI * t / period)))));
    return v;
}

}  // namespace

TEST(PortDetection, ReliabilityThresholdIsDoublePrecision) {
    // 0.7f lies just below 0.7: such frames are not collected.
    std::vector<port_seg_output> list;
    CPortDetection det(&list);
    const std::vector<int> rise = Join({Hold(10, 0), {1, 2, 3, 3, 4, 5}, Hold(10, 5)});
    for (int p : rise) det.Process(p, 0.7f);
    det.Process(0, 0.0f);
    EXPECT_TRUE(list.empty());
    for (int p : rise) det.Process(p, 0.70001f);
    det.Process(0, 0.0f);
    EXPECT_EQ(list.size(), 1u);
}

TEST(PortDetection, HoldRiseHoldGivesOneGoodUpSegment) {
    std::vector<port_seg_output> list;
    CPortDetection det(&list);
    EXPECT_EQ(FeedRun(det, Join({Hold(10, 0), {1, 2, 3, 3, 4, 5}, Hold(10, 5)})), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nType, kPortUp);
    EXPECT_EQ(list[0].bGood, 1);
    // The rise spans frames 8..17 of the smoothed run (the run starts at frame 0).
    EXPECT_GT(list[0].fStart, 16.0f * 6);
    EXPECT_LT(list[0].fStart, 16.0f * 11);
    EXPECT_GE(list[0].fEnd, 16.0f * 13);
    EXPECT_LT(list[0].fEnd, 16.0f * 20);
    std::vector<port_seg_output>* all = nullptr;
    EXPECT_EQ(det.GetAllPortamentoList(&all), 0);
    EXPECT_EQ(all, &list);
}

TEST(PortDetection, RunsShorterThanTwentyOneFramesAreDropped) {
    const std::vector<int> run21 = Join({Hold(7, 0), {1, 2, 3, 3, 4, 5}, Hold(8, 5)});
    ASSERT_EQ(run21.size(), 21u);
    std::vector<port_seg_output> list;
    CPortDetection det(&list);
    EXPECT_EQ(FeedRun(det, std::vector<int>(run21.begin() + 1, run21.end())), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FeedRun(det, run21), 1);
    ASSERT_EQ(list.size(), 1u);
    // The second run starts at frame 21 (20 frames, one unreliable).
    EXPECT_GT(list[0].fStart, 16.0f * 21);
}

TEST(PortDetection, FallSoonAfterARiseBecomesRiffsAndRuns) {
    std::vector<port_seg_output> list;
    CPortDetection det(&list);
    EXPECT_EQ(FeedRun(det, Join({Hold(10, 0), {1, 2, 3, 4, 5, 6, 7}, {6, 5, 4, 3, 2, 1, 0}, Hold(10, 0)})), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nType, kPortRiffsAndRuns);
    EXPECT_EQ(list[0].bGood, 1);  // kept from the up segment
    EXPECT_GT(list[0].fEnd, 16.0f * 20);

    // A deeper fall is a down segment of its own.
    list.clear();
    CPortDetection deep(&list);
    FeedRun(deep, Join({Hold(10, 0), {2, 4, 6, 8, 10, 12}, {10, 8, 6, 4, 2, 0}, Hold(10, 0)}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nType, kPortUp);
    EXPECT_EQ(list[1].nType, kPortDown);
}

TEST(PortDetection, FullBufferIsAnalysedAndCollectionGoesOn) {
    std::vector<port_seg_output> list;
    CPortDetection det(&list);
    const std::vector<int> first = Join({Hold(680, 0), {1, 2, 3, 3, 4, 5}, Hold(13, 5)});
    ASSERT_EQ(first.size(), 699u);
    for (size_t i = 0; i + 1 < first.size(); ++i) ASSERT_EQ(det.Process(first[i], kSure), 0) << i;
    EXPECT_EQ(det.Process(first.back(), kSure), 1);  // the 699th frame analyses the buffer
    EXPECT_EQ(FeedRun(det, Join({Hold(10, 5), {6, 7, 8, 8, 9, 10}, Hold(10, 10)})), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_GT(list[1].fStart, 16.0f * 699);
}

TEST(PortDetection, ForcedDetectionAnalysesAnOpenRun) {
    std::vector<port_seg_output> list;
    CPortDetection det(&list);
    const std::vector<int> run = Join({Hold(10, 0), {1, 2, 3, 3, 4, 5}, Hold(10, 5)});
    for (int p : run) det.Process(p, kSure);
    EXPECT_EQ(det.ForceDetection(), &det);
    EXPECT_EQ(det.Process(5, kSure), 1);
    EXPECT_EQ(list.size(), 1u);
}

TEST(VibDetection, StandardDeviationOfDoubles) {
    const double x[4] = {1, 2, 3, 4};
    const int four[2] = {1, 4}, one[2] = {1, 1}, none[2] = {1, 0};
    EXPECT_NEAR(CVibDetection::b_std(x, four), sqrt(5.0 / 3.0), 1e-12);
    EXPECT_EQ(CVibDetection::b_std(x, one), 0.0);
    EXPECT_EQ(CVibDetection::b_std(x, none), 0.0);
}

TEST(VibDetection, TwoPeakRule) {
    struct Case { int period; int segments; int good; } cases[] = {{9, 1, 1}, {7, 1, 0}, {13, 0, 0}};
    for (const auto& c : cases) {
        std::vector<vib_seg_output> list;
        CVibDetection det(&list);
        std::vector<float> run;
        for (int p : Join({Hold(8, 0), Cycles(2, c.period, 8), Hold(8, 0)})) run.push_back(static_cast<float>(p));
        short found = -1;
        det.vib_eva_alg(run.data(), nullptr, static_cast<int>(run.size()), 100, &found);
        ASSERT_EQ(static_cast<int>(list.size()), c.segments) << c.period;
        EXPECT_EQ(found, c.segments) << c.period;
        if (c.segments == 0) continue;
        EXPECT_EQ(list[0].nKind, kVibByTwoPeaks);
        EXPECT_EQ(list[0].bGood, c.good) << c.period;
        EXPECT_EQ(list[0].bLong, 0);
        EXPECT_EQ(list[0].nPeaks, 0);
        // Peaks at run frames 8 + period / 2 and one period later; the run ends at frame 100.
        const int u = static_cast<int>(run.size());
        EXPECT_NEAR(list[0].fEnd - list[0].fStart, 16.0f * c.period, 16.0f);
        EXPECT_NEAR(list[0].fStart, 16.0f * (100 - u + 9 + c.period / 2.0), 32.0f);
    }
}

TEST(VibDetection, RegularPeaksGiveOneLongSegment) {
    std::vector<vib_seg_output> list;
    CVibDetection det(&list);
    std::vector<float> run;
    for (int p : Join({Hold(8, 0), Cycles(6, 8, 8), Hold(8, 0)})) run.push_back(static_cast<float>(p));
    const int u = static_cast<int>(run.size());
    short found = 0;
    det.vib_eva_alg(run.data(), nullptr, u, 200, &found);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(list.size(), 1u);
    const vib_seg_output& v = list[0];
    EXPECT_EQ(v.nKind, kVibByWindow);
    EXPECT_EQ(v.bLong, 1);
    EXPECT_EQ(v.nPeaks, 5);  // the window from the second peak to the sixth
    EXPECT_EQ(v.bGood, 1);
    EXPECT_LT(v.fHeightStd, 0.01f);
    EXPECT_GT(v.fPromMean, 6.0f);
    // From about the first peak (run frame 12) to the last (52).
    EXPECT_NEAR(v.fStart, 16.0f * (200 - u + 10), 48.0f);
    EXPECT_NEAR(v.fEnd, 16.0f * (200 - u + 54), 48.0f);

    // Uneven prominences (one cycle far deeper) make it not good.
    list.clear();
    run.clear();
    for (int p : Join({Hold(8, 0), Cycles(2, 8, 2), Cycles(1, 8, 12), Cycles(2, 8, 2), Hold(8, 0)})) {
        run.push_back(static_cast<float>(p));
    }
    det.vib_eva_alg(run.data(), nullptr, static_cast<int>(run.size()), 200, &found);
    for (const auto& seg : list) EXPECT_EQ(seg.bGood, 0);
}

TEST(VibDetection, ThirdUnreliableFrameEndsTheRun) {
    std::vector<vib_seg_output> list;
    CVibDetection det(&list);
    const std::vector<int> run = Join({Hold(8, 0), Cycles(2, 9, 8), Hold(6, 0)});
    int frame = 0;
    for (int p : run) {
        // Two unreliable frames inside the vibrato keep it one run.
        const bool dropout = frame == 15 || frame == 16;
        EXPECT_EQ(det.Process(p, dropout ? kUnsure : kSure), 0) << frame;
        ++frame;
    }
    EXPECT_EQ(det.Process(0, kUnsure), 0);
    EXPECT_EQ(det.Process(0, kUnsure), 0);
    EXPECT_EQ(det.Process(0, kUnsure), 1);  // the third ends and analyses it
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nKind, kVibByTwoPeaks);
    // Times are absolute: the first peak sits near frame 8 + 4.5.
    EXPECT_NEAR(list[0].fStart, 16.0f * 13, 32.0f);
    // Short runs give nothing.
    for (int i = 0; i < 12; ++i) det.Process(0, kSure);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(det.Process(0, kUnsure), 0);
}

TEST(VibDetection, WindowScanOrderAndEnd) {
    struct Case {
        std::vector<int> L;
        std::vector<float> h;
        int s, a;
    } cases[] = {
        // Windows as (s, a). Intervals 12, 8, 8, 8, 4: (1, 3) and (1, 4) are chosen in turn
        // ((1, 5) deviates too much); the next qualifying window (2, 3) is shorter and ends the
        // scan, so the equally long (2, 5) after it is never examined.
        {{10, 22, 30, 38, 46, 50}, {0, 0, 0, 0, 0, 0}, 1, 4},
        // Peak 0 stands out: no window with s = 1 qualifies. (2, 3) and (3, 4) both qualify and
        // the later wins; (2, 4) between them has intervals 5, 8, 11.
        {{10, 18, 23, 31, 42}, {20, 0, 0, 0, 0}, 3, 4},
    };
    for (const auto& c : cases) {
        const int P = static_cast<int>(c.L.size());
        std::vector<double> D;
        for (int k = 0; k + 1 < P; ++k) D.push_back(c.L[static_cast<size_t>(k + 1)] - c.L[static_cast<size_t>(k)]);
        int s = -1, a = -1;
        double heightStd = -1;
        ASSERT_TRUE(CVibDetection::FindRegularWindow(c.L.data(), D.data(), c.h.data(), P, 2.5, 4.5, 6.0, 16.0, s, a,
                                                     heightStd));
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(heightStd, 0.0);
    }
}
