#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PeakPicking.h"

namespace {

struct Peaks {
    int positions[kPeakMaxPeaks + 1];
    float heights[kPeakMaxPeaks];
    float widths[kPeakMaxPeaks];
    float proms[kPeakMaxPeaks];
    int count = -1;
};

Peaks Find(const std::vector<double>& y) {
    Peaks p;
    const int r = findpeaks_c(y.data(), static_cast<unsigned>(y.size()), p.positions, p.heights, p.widths,
                              p.proms, &p.count);
    EXPECT_EQ(r, p.count);
    return p;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/peakpickXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const char* f : {"/out.txt", "/skill.txt", "/report.txt"}) unlink((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

}  // namespace

TEST(SmoothingFilter, ImpulseGivesTheTapsAndOnesPassUnchanged) {
    const double taps[8] = {0.002943333051565987, 0.03676790585127201, 0.16053713703892747, 0.2997516240582345,
                            0.2997516240582345,   0.16053713703892747, 0.03676790585127201, 0.002943333051565987};
    float one = 1.0f;
    double out[9];
    out[8] = -7.0;
    EXPECT_EQ(filter_double(&one, out, 1), 1);
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(out[i], taps[i]) << i;
    EXPECT_EQ(out[8], -7.0);  // n + 7 outputs, no more

    std::vector<float> ones(20, 1.0f);
    std::vector<double> smooth(27);
    std::vector<float> smoothF(27);
    filter_double(ones.data(), smooth.data(), 20);
    filter_c(ones.data(), smoothF.data(), 20);
    for (int i = 7; i < 20; ++i) {
        EXPECT_NEAR(smooth[i], 1.0, 1e-12) << i;
        EXPECT_NEAR(smoothF[i], 1.0f, 1e-6f) << i;
    }
    double untouched = 5.0;
    EXPECT_EQ(filter_double(ones.data(), &untouched, -7), -7);
    EXPECT_EQ(untouched, 5.0);
}

TEST(MovingAverage, CentredFivePointsWithShortEnds) {
    float x[5] = {1, 2, 3, 4, 5};
    double y[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(filter_moveavg(x, y, 5), y);
    const double expected[5] = {2.0, 2.5, 3.0, 3.5, 4.0};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(y[i], expected[i]) << i;
}

TEST(FindPeaks, PlateausEndsAndTheFiftyPeakLimit) {
    Peaks p = Find({0, 1, 1, 0});
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.positions[0], 0);
    EXPECT_EQ(p.positions[1], 2);
    EXPECT_FLOAT_EQ(p.heights[0], 1.0f);

    EXPECT_EQ(Find({1, 0, 1}).count, 0);
    EXPECT_EQ(Find({}).count, 0);
    EXPECT_EQ(Find({3}).count, 0);

    std::vector<double> many;
    for (int i = 0; i < 60; ++i) {
        many.push_back(0);
        many.push_back(1 + i);
    }
    many.push_back(0);
    p = Find(many);
    ASSERT_EQ(p.count, 50);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(p.positions[k + 1], 2 * k + 2) << k;
}

TEST(FindPeaks, ProminenceAndHalfProminenceWidth) {
    Peaks p = Find({0, 2, 0});
    ASSERT_EQ(p.count, 1);
    EXPECT_FLOAT_EQ(p.proms[0], 2.0f);
    EXPECT_FLOAT_EQ(p.widths[0], 1.0f);

    // The small peak's left base stops at the higher peak before it; its right base runs to
    // the end. Prominence uses the higher of the two bases.
    p = Find({0, 5, 1, 3, 0});
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.positions[1], 2);
    EXPECT_EQ(p.positions[2], 4);
    EXPECT_FLOAT_EQ(p.proms[0], 5.0f);
    EXPECT_FLOAT_EQ(p.proms[1], 2.0f);
    // Reference 2: left crossing between 1 (pos 3) and 3 (pos 4) at 3.5, right at 4 + 1/3.
    EXPECT_NEAR(p.widths[1], 4.0 + 1.0 / 3.0 - 3.5, 1e-6);

    // A peak of equal height does not bound the base: both see the deep valley.
    p = Find({0, 4, 3, 4, 1, 2, 0});
    ASSERT_EQ(p.count, 3);
    EXPECT_FLOAT_EQ(p.proms[0], 4.0f);
    EXPECT_FLOAT_EQ(p.proms[1], 4.0f);
    EXPECT_FLOAT_EQ(p.proms[2], 1.0f);
}

TEST(FindPeaks, LongSignalsAreCutAtSevenHundredSamples) {
    // A peak past sample 700 is never seen, and nothing beyond the buffers is touched.
    std::vector<double> y(1000, 0.0);
    y[100] = 1.0;
    y[800] = 2.0;
    Peaks p = Find(y);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.positions[1], 101);
}

TEST_F(TempDir, ModifyVftFileReplacesSkillLinesAndTotal) {
    const std::string out = dir_ + "/out.txt", skill = dir_ + "/skill.txt", report = dir_ + "/report.txt";
    WriteFile(skill, "1.20 2.50 (V|1|0)\n3.00\t4.00 (V|0|1)\n");
    WriteFile(report,
              "Head 1\nHead 2\nHead 3\n<old>\t\t<old>\t\t(V|G|F)\n<old2>\nPitch\t80\nTotal Score\t12.5\nEnd\n");
    EXPECT_EQ(modify_vft_file(const_cast<char*>(out.c_str()), const_cast<char*>(skill.c_str()),
                              const_cast<char*>(report.c_str()), 87.456f),
              1);
    EXPECT_EQ(ReadFile(out),
              "Head 1\nHead 2\nHead 3\n"
              "<1.20>\t\t<2.50>\t\t(V|G|S)\n"
              "<3.00>\t\t<4.00>\t\t(V|P|F)\n"
              "Pitch\t80\nTotal Score\t87.46\nEnd\n");
}

TEST_F(TempDir, ModifyVftFileShortFlagTokensAndMissingFiles) {
    const std::string out = dir_ + "/out.txt", skill = dir_ + "/skill.txt", report = dir_ + "/report.txt";
    // Tokens too short to hold the digits read as "not '0'"; a line without a flag is no crash.
    WriteFile(skill, "1 2 (V\n3 4 (V|0|\n5\n\n");
    WriteFile(report, "A\nB\nC\n");
    EXPECT_EQ(modify_vft_file(const_cast<char*>(out.c_str()), const_cast<char*>(skill.c_str()),
                              const_cast<char*>(report.c_str()), 1.0f),
              1);
    EXPECT_EQ(ReadFile(out), "A\nB\nC\n<1>\t\t<2>\t\t(V|G|F)\n<3>\t\t<4>\t\t(V|P|F)\n<5>\t\t<>\t\t(V|G|F)\n");

    const std::string missing = dir_ + "/none.txt";
    unlink(out.c_str());
    EXPECT_EQ(modify_vft_file(const_cast<char*>(out.c_str()), const_cast<char*>(missing.c_str()),
                              const_cast<char*>(report.c_str()), 1.0f),
              0);
    EXPECT_EQ(modify_vft_file(nullptr, const_cast<char*>(skill.c_str()), const_cast<char*>(report.c_str()), 1.0f), 0);
}

namespace {

// Prominence and half-prominence width of the peak at index p (0-based) straight from their
// definitions: bases are the lowest samples between the peak and the nearest strictly higher
// sample on each side (or the signal's end).
void Reference(const std::vector<double>& y, int p, double& prom, double& width) {
    const int n = static_cast<int>(y.size());
    int lb = p, rb = p;
    for (int j = p - 1; j >= 0 && y[j] <= y[p]; --j) {
        if (y[j] < y[lb]) lb = j;
    }
    for (int j = p + 1; j < n && y[j] <= y[p]; ++j) {
        if (y[j] < y[rb]) rb = j;
    }
    // The first (leftmost) lowest on the left, the first lowest on the right.
    for (int j = p - 1; j >= 0 && y[j] <= y[p]; --j) {
        if (y[j] == y[lb]) lb = j;
    }
    prom = y[p] - (y[lb] > y[rb] ? y[lb] : y[rb]);
    const double ref = y[p] - prom / 2.0;
    int j = p - 1;
    while (j >= lb && y[j] > ref) --j;
    const double left = j < lb ? lb : j + (ref - y[j]) / (y[j + 1] - y[j]);
    j = p + 1;
    while (j <= rb && y[j] > ref) ++j;
    const double right = j > rb ? rb : (j - 1) + (y[j - 1] - ref) / (y[j - 1] - y[j]);
    width = right - left;
}

}  // namespace

TEST(FindPeaks, ProminencesFollowTheirDefinitionOnRandomSignals) {
    srand(12345);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<double> y(static_cast<size_t>(5 + rand() % 60));
        for (double& v : y) v = rand() % 8;
        const Peaks p = Find(y);
        // Peaks by definition: first sample of a run that rises into it and falls after it.
        std::vector<int> expected;
        for (int i = 1; i + 1 < static_cast<int>(y.size()); ++i) {
            if (!(y[i] > y[i - 1])) continue;
            int e = i;
            while (e + 1 < static_cast<int>(y.size()) && y[e + 1] == y[i]) ++e;
            if (e + 1 < static_cast<int>(y.size()) && y[e + 1] < y[i]) expected.push_back(i);
        }
        ASSERT_EQ(p.count, static_cast<int>(expected.size())) << trial;
        for (int k = 0; k < p.count; ++k) {
            double prom = 0, width = 0;
            Reference(y, expected[static_cast<size_t>(k)], prom, width);
            EXPECT_EQ(p.positions[k + 1], expected[static_cast<size_t>(k)] + 1) << trial << " " << k;
            EXPECT_FLOAT_EQ(p.proms[k], static_cast<float>(prom)) << trial << " " << k;
            EXPECT_NEAR(p.widths[k], width, 1e-4) << trial << " " << k;
        }
    }
}
