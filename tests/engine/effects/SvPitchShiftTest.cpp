#include "SvPitchShift.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<short> Ramp(int frames, int channels) {
    std::vector<short> v(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<short>(i * 37 % 20000 - 10000);
    return v;
}

}  // namespace

// One test walks the process-wide shifter through its life, in the order a session uses it.
TEST(SvPitchShift, LifecycleOfTheProcessWideShifter) {
    std::vector<short> in = Ramp(256, 2);

    // Before any set-up (and while off) the samples stay untouched.
    std::vector<short> buf = in;
    EXPECT_EQ(SvPitchShift(buf.data(), 256), 0);
    EXPECT_EQ(buf, in);
    EXPECT_EQ(SvEnablePitchShifter(1), 0);
    EXPECT_EQ(SvPitchShift(buf.data(), 256), 0);
    EXPECT_EQ(buf, in);

    for (int bad : {0, 4, -1, 100}) EXPECT_EQ(SvInitializePitchShifter(bad), 1) << bad;
    EXPECT_EQ(SvPitchShift(buf.data(), 256), 0);
    EXPECT_EQ(buf, in);

    EXPECT_EQ(SvInitializePitchShifter(2), 0);
    EXPECT_EQ(SvSetPitchShifterLevel(0), 0);

    // A null buffer or a non-positive count returns 0 and leaves everything as it was.
    EXPECT_EQ(SvPitchShift(nullptr, 256), 0);
    EXPECT_EQ(SvPitchShift(buf.data(), 0), 0);
    EXPECT_EQ(SvPitchShift(buf.data(), -5), 0);
    EXPECT_EQ(buf, in);

    // Key 0: the stream comes back 2,000 frames late; a refused set-up in between and an
    // off-period change nothing of that.
    std::vector<short> stream = Ramp(6000, 2), out;
    for (int f = 0; f < 6000; f += 500) {
        std::vector<short> piece(stream.begin() + f * 2, stream.begin() + (f + 500) * 2);
        if (f == 1000) {
            EXPECT_EQ(SvInitializePitchShifter(5), 1);
        }
        if (f == 2000) {
            SvEnablePitchShifter(0);
            std::vector<short> untouched = piece;
            SvPitchShift(untouched.data(), 500);
            EXPECT_EQ(untouched, piece);
            SvEnablePitchShifter(7);  // any non-zero value means on
        }
        SvPitchShift(piece.data(), 500);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(out[i], 0) << i;
    for (int i = 4000; i < 12000; ++i) ASSERT_EQ(out[i], stream[i - 4000]) << i;
}

TEST(SvPitchShift, LevelIsClampedIntoTheKeyRange) {
    struct { int in; int stored; } cases[] = {{-20, -12}, {30, 12}, {-12, -12}, {12, 12}, {5, 5}, {0, 0}, {-1, -1}};
    for (auto c : cases) {
        EXPECT_EQ(SvSetPitchShifterLevel(c.in), 0);
        EXPECT_EQ(g_nKey, c.stored) << c.in;
    }
}
