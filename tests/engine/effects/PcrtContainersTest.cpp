// Series and point tiers of the streaming PSOLA engine.
#include <gtest/gtest.h>

#include <math.h>
#include <memory>

#include "pcrt_Point.h"
#include "pcrt_Sampled.h"

namespace {

// These tests check two fixed-capacity containers against results worked out by hand: a series,
// whose times follow from a start, a step and a rate, and a tier, which stores a time with each
// value. Each test fills a container through the append or insert calls, then reads it back by
// index or by time and inspects its fields directly. Reads that find nothing are expected to
// return U. Those checks use plain equality, so U has to be a value that equals itself, which a
// NaN would not. Smart pointers own the containers and release them when a test ends.
constexpr float U = kPcrtUndefined;

struct SeriesDeleter {
    void operator()(pcrt_Sampled* s) const { pcrt_Sampled_free(s); }
};
// A fatal ASSERT leaves the test body early, and the tier is still freed because the pointer owns
// it. unique_ptr does not call the deleter when it holds null.
struct TierDeleter {
    void operator()(pcrt_Point* p) const { pcrt_Point_free(p); }
};
using Series = std::unique_ptr<pcrt_Sampled, SeriesDeleter>;
using Tier = std::unique_ptr<pcrt_Point, TierDeleter>;

// The start and step are in samples, and the rate turns them into seconds. Each append is checked,
// so passing more values than the capacity fails the calling test.
Series MakeSeries(int capacity, int first, int step, float rate, std::initializer_list<float> values) {
    Series s(pcrt_Sampled_init(capacity, first, step, rate));
    for (float v : values) EXPECT_EQ(pcrt_Sampled_addSample(s.get(), v), 0);
    return s;
}

}  // namespace

TEST(PcrtSampled, TimeAxisSurvivesDroppingValues) {
    Series s = MakeSeries(8, 255, 512, 16000.0f, {1, 2, 3, 4, 5});
    EXPECT_FLOAT_EQ(pcrt_Sampled_indexToTime(s.get(), 0), 255.0f / 16000.0f);
    // The domain reaches half a step, 256 samples, beyond the first and last values, so its lower
    // edge can be negative: here -1/16000 s.
    EXPECT_FLOAT_EQ(s->lower, (255.0f - 256.0f) / 16000.0f);
    EXPECT_FLOAT_EQ(s->upper, (255.0f + 4 * 512 + 256.0f) / 16000.0f);
    EXPECT_EQ(pcrt_Sampled_indexToTime(s.get(), 5), U);
    EXPECT_EQ(pcrt_Sampled_indexToTime(s.get(), -1), U);

    // The given index is dropped as well: values 0 and 1 go, three remain, and the start moves by
    // two steps, 255 + 2 x 512 = 1279.
    pcrt_Sampled_remSamplesBeforeIndex(s.get(), 1);
    EXPECT_EQ(s->first, 1279);
    EXPECT_FLOAT_EQ(pcrt_Sampled_indexToTime(s.get(), 0), 1279.0f / 16000.0f);
    EXPECT_EQ(s->lastIndex, 2);
    EXPECT_EQ(pcrt_Sampled_getValueAtIndex(s.get(), 0), 3.0f);
    EXPECT_EQ(pcrt_Sampled_getValueAtIndex(s.get(), 2), 5.0f);
    EXPECT_EQ(s->values[3], 0.0f);  // the freed tail is zeroed
    EXPECT_EQ(pcrt_Sampled_timeToNearestIndex(s.get(), 1279.0f / 16000.0f), 0);
    // One sample past the first value is a fractional index of 1/512, which rounds up to 1 here
    // and down to 0 in the next check.
    EXPECT_EQ(pcrt_Sampled_timeToHighIndex(s.get(), 1280.0f / 16000.0f), 1);
    EXPECT_EQ(pcrt_Sampled_timeToLowIndex(s.get(), 1280.0f / 16000.0f), 0);
}

TEST(PcrtSampled, ReadingByTime) {
    // Values at times 0, 1, 2, 3, 4 s; the one at 2 s is undefined.
    Series s = MakeSeries(8, 0, 1, 1.0f, {10, 20, U, 40, 50});
    // Two defined neighbours are interpolated, as in 10 + 0.25 x 10 = 12.5. If one is undefined or
    // missing, the nearer neighbour decides alone, and a tie goes to the upper one.
    struct { float t; float want; } cases[] = {
        {0.0f, 10.0f}, {0.25f, 12.5f}, {1.0f, 20.0f},
        {1.5f, U},      // half-way, the undefined upper neighbour is the nearer one
        {1.4f, 20.0f},  // the defined lower neighbour is nearer
        {2.5f, 40.0f},  // half-way between an undefined value and a defined one above it
        {2.4f, U}, {3.5f, 45.0f},
        {4.4f, 50.0f},
        {4.5f, U},  // half a step past the last value the missing neighbour is the nearer one
        {4.6f, U}, {-0.6f, U},
    };
    for (auto c : cases) EXPECT_EQ(pcrt_Sampled_getValueAtTime(s.get(), c.t), c.want) << c.t;
    EXPECT_EQ(pcrt_Sampled_getValueAtTime(s.get(), U), U);
}

TEST(PcrtSampled, AppendsStayWithinCapacity) {
    Series s = MakeSeries(4, 0, 1, 100.0f, {1, 2, 3});
    const float two[2] = {4, 5};
    // A block append is all or nothing: one place is still free, but two values do not fit, so
    // neither is stored.
    EXPECT_EQ(pcrt_Sampled_addSamples(s.get(), two, 2), -1);
    EXPECT_EQ(s->lastIndex, 2);
    EXPECT_EQ(pcrt_Sampled_addSample(s.get(), 4), 0);
    EXPECT_EQ(pcrt_Sampled_addSample(s.get(), 5), -1);
    EXPECT_EQ(s->lastIndex, 3);
    EXPECT_FLOAT_EQ(s->tLast, 0.03f);
}

TEST(PcrtSampled, SetTimeAndPeak) {
    Series s = MakeSeries(10, 0, 1, 10.0f, {1, -7, 3});
    // 0.56 s x 10 per second is 5.6, which rounds to 6. The series grows from three values to
    // seven, and the new places read as zero.
    EXPECT_EQ(pcrt_Sampled_setTime(s.get(), 0.56f), 6);  // nearest position
    EXPECT_EQ(s->lastIndex, 6);
    EXPECT_EQ(pcrt_Sampled_getValueAtIndex(s.get(), 5), 0.0f);
    // The computed position is returned even when the move is refused, so only lastIndex shows
    // whether it took effect.
    EXPECT_EQ(pcrt_Sampled_setTime(s.get(), 2.0f), 20);  // beyond the storage: refused
    EXPECT_EQ(s->lastIndex, 6);
    EXPECT_EQ(pcrt_Sampled_setTime(s.get(), -1.0f), -10);
    EXPECT_EQ(s->lastIndex, 6);
    // The peak is the largest magnitude, so -7 counts as 7. Bounds outside the series are clipped
    // to it, while reversed bounds give U.
    EXPECT_EQ(pcrt_Sampled_getPeakBetweenIndices(s.get(), -5, 1), 7.0f);
    EXPECT_EQ(pcrt_Sampled_getPeakBetweenIndices(s.get(), 2, 100), 3.0f);
    EXPECT_EQ(pcrt_Sampled_getPeakBetweenIndices(s.get(), 4, 3), U);
}

// An extremum with neighbours on both sides is refined by a parabola through the three values:
// offset = (right - left) / 2 / (2 x peak - left - right). For 1, 3, 2 that is 0.5 / 3, giving
// index 2.1667. With both kinds allowed, the larger magnitude wins. A tie goes to the maximum in
// the five-value row, but the two-value row 2, -2 expects the midpoint 0.5.
TEST(PcrtSampled, ExtremumSearch) {
    struct {
        std::initializer_list<float> values;
        bool maxima, minima;
        float want;  // fractional index
    } cases[] = {
        {{0, 1, 3, 2, 0}, true, true, 2.0f + (2.0f - 1.0f) / 2.0f / (6.0f - 1.0f - 2.0f)},
        {{0, -1, -4, -1, 3}, true, true, 2.0f},      // |min| 4 beats max 3 (refined, symmetric)
        {{0, 1, -1, 1, 0}, true, true, 1.0f + (-1.0f - 0.0f) / 2.0f / 3.0f},  // equal magnitudes: the maximum
        {{5, 1, 2, 0}, true, true, 0.0f},            // at the end: used as it is
        {{2, 2, 2, 2, 2}, true, true, 2.0f},         // all equal: the middle
        {{1, -3}, true, true, 1.0f}, {{2, -2}, true, true, 0.5f}, {{7}, true, true, 0.0f},
        {{0, 1, -4, 2, 0}, true, false, 3.0f + (0.0f + 4.0f) / 2.0f / (4.0f + 4.0f - 0.0f)},
        {{0, 1, -4, 2, 0}, false, true, 2.0f + (2.0f - 1.0f) / 2.0f / (-8.0f - 1.0f - 2.0f)},
    };
    for (auto& c : cases) {
        Series s = MakeSeries(8, 0, 1, 1000.0f, c.values);
        EXPECT_FLOAT_EQ(pcrt_Sampled_findExtremumIndex(s.get(), 0, 100, c.maxima, c.minima), c.want);
        // The series starts at sample 0 with a step of one, so the expected time is just the
        // fractional index divided by the rate.
        EXPECT_FLOAT_EQ(pcrt_Sampled_findExtremumTime(s.get(), -1.0f, 1.0f, c.maxima, c.minima), c.want / 1000.0f);
    }
    // An empty range has no extremum, whatever the times.
    Series s = MakeSeries(8, 0, 1, 1000.0f, {1, 2, 3});
    EXPECT_EQ(pcrt_Sampled_findExtremumTime(s.get(), 0.0025f, 0.0015f, true, true), U);
    EXPECT_EQ(pcrt_Sampled_findExtremumTime(s.get(), 0.5f, 0.9f, true, true), U);
    EXPECT_EQ(pcrt_Sampled_findExtremumTime(s.get(), U, U, true, true), U);
    Series empty = MakeSeries(8, 0, 1, 1000.0f, {});
    EXPECT_EQ(pcrt_Sampled_findExtremumTime(empty.get(), 0.0f, 1.0f, true, true), U);
}

TEST(PcrtPoint, SortedInsertionAndFullTier) {
    Tier p(pcrt_Point_init(64));
    // A successful insertion returns the number of points now held, not the position where the
    // point landed.
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 0.3f, 3), 1);
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 0.1f, 1), 2);
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 0.2f, 2), 3);
    EXPECT_EQ(p->times[0], 0.1f);
    EXPECT_EQ(p->values[2], 3.0f);
    // The tier's domain extends 5 ms beyond its first and last points.
    EXPECT_FLOAT_EQ(p->lower, 0.095f);
    EXPECT_FLOAT_EQ(p->upper, 0.305f);
    // The loop adds 61 points from 0.33 s to 0.93 s to the three already there, filling all 64
    // places. The checks on a full tier below depend on this.
    for (int i = 3; i < 64; ++i) pcrt_Point_addPoint(p.get(), 0.3f + 0.01f * i, static_cast<float>(i));
    ASSERT_EQ(p->lastIndex, 63);

    // Full: an earlier point than the oldest is refused and all 64 stay.
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 0.05f, -1), -1);
    // A time equal to the oldest is refused too, so a new point must be strictly later to push the
    // oldest out.
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 0.1f, -1), -1);
    EXPECT_EQ(p->lastIndex, 63);
    EXPECT_EQ(p->times[0], 0.1f);
    // A later one drops the oldest; one in the middle moves the earlier ones down.
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 0.15f, 15), 64);
    EXPECT_EQ(p->times[0], 0.15f);
    EXPECT_EQ(p->times[1], 0.2f);
    EXPECT_EQ(pcrt_Point_addPoint(p.get(), 9.0f, 90), 64);
    EXPECT_EQ(p->times[0], 0.2f);
    EXPECT_EQ(p->times[63], 9.0f);
    EXPECT_FLOAT_EQ(p->upper, 9.005f);
}

TEST(PcrtPoint, Lookups) {
    Tier empty(pcrt_Point_init(4));
    // Low and high lookups return -2 for an empty tier, whereas -1 means that points exist but
    // none lies on that side. The nearest lookup uses -1 for an empty tier.
    EXPECT_EQ(pcrt_Point_timeToLowIndex(empty.get(), 1.0f), -2);
    EXPECT_EQ(pcrt_Point_timeToHighIndex(empty.get(), 1.0f), -2);
    EXPECT_EQ(pcrt_Point_timeToNearestIndex(empty.get(), 1.0f), -1);
    EXPECT_EQ(pcrt_Point_getValueAtTime(empty.get(), 1.0f), U);
    EXPECT_EQ(empty->lower, U);

    Tier p(pcrt_Point_init(8));
    const float t[] = {1, 2, 4, 5}, v[] = {10, 20, 40, U};
    EXPECT_EQ(pcrt_Point_addPoints(p.get(), t, v, 4), 4);
    // At 3.0, half-way between the points at 2 and 4, the nearest index is the earlier one.
    struct { float t; int low, high, nearest; } cases[] = {
        {0.5f, -1, 0, 0}, {1.0f, 0, 0, 0}, {1.5f, 0, 1, 0}, {3.0f, 1, 2, 1}, {3.1f, 1, 2, 2},
        {5.0f, 3, 3, 3}, {6.0f, 3, -1, 3},
    };
    for (auto c : cases) {
        EXPECT_EQ(pcrt_Point_timeToLowIndex(p.get(), c.t), c.low) << c.t;
        EXPECT_EQ(pcrt_Point_timeToHighIndex(p.get(), c.t), c.high) << c.t;
        EXPECT_EQ(pcrt_Point_timeToNearestIndex(p.get(), c.t), c.nearest) << c.t;
    }
    // In these lookups the second time is a bound that overrides the plain result. The point
    // nearest to 1.9 is index 1, but it lies before 3.0, so index 2 is returned; if no point
    // satisfies the bound, the result is -1.
    EXPECT_EQ(pcrt_Point_timeToNearestIndexAfter(p.get(), 1.9f, 3.0f), 2);
    EXPECT_EQ(pcrt_Point_timeToNearestIndexAfter(p.get(), 4.9f, 6.0f), -1);
    EXPECT_EQ(pcrt_Point_timeToLowIndexAfter(p.get(), 1.5f, 2.0f), 1);
    // The point above 3.0 is at 4, beyond the bound of 3.5, so the result falls back to the point
    // at 2, which is below the time asked for.
    EXPECT_EQ(pcrt_Point_timeToHighIndexBefore(p.get(), 3.0f, 3.5f), 1);
    EXPECT_EQ(pcrt_Point_timeToLowIndexBefore(p.get(), 4.5f, 1.5f), 0);
    EXPECT_EQ(pcrt_Point_timeToHighIndexAfter(p.get(), 1.5f, 4.5f), 3);
    // The result is an index or -1, so a match at index 0 must not be read as false.
    EXPECT_EQ(pcrt_Point_hasPoint(p.get(), 4.0f), 2);
    EXPECT_EQ(pcrt_Point_hasPoint(p.get(), 4.5f), -1);
    EXPECT_EQ(pcrt_Point_indexToTime(p.get(), 4), U);
    EXPECT_EQ(pcrt_Point_getValueAtIndex(p.get(), 1), 20.0f);

    // Before the first point its value holds, and after the last point that one's value holds,
    // here U. At 4.5 the tie goes to the upper, undefined point, although the nearest-index lookup
    // settles ties downwards.
    struct { float t; float want; } values[] = {
        {0.0f, 10}, {1.5f, 15}, {3.0f, 30}, {4.4f, 40}, {4.5f, U}, {9.0f, U},
    };
    for (auto c : values) EXPECT_EQ(pcrt_Point_getValueAtTime(p.get(), c.t), c.want) << c.t;

    // Area over a defined stretch: constant 10 before the first point, then the trapezoids.
    EXPECT_FLOAT_EQ(pcrt_Point_getArea(p.get(), 0.0f, 2.0f), 10.0f + 15.0f);
    // One trapezoid, (20 + 40) / 2 over 2 s, gives 60.
    EXPECT_FLOAT_EQ(pcrt_Point_getArea(p.get(), 2.0f, 4.0f), 60.0f);
    EXPECT_EQ(pcrt_Point_getArea(p.get(), 2.0f, 2.0f), 0.0f);
}
