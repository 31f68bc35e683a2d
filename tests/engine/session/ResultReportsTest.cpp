/*
 * Pins the text that OutputScoreResults() and OutputSkillResults() write, comparing files read
 * back from a scratch directory with literal strings, tabs and padding included. A test builds a
 * ReportTake, edits it if needed, sets the global format switches that matter to it, runs the
 * writer and reads the result. The expected texts are assembled from shared pieces, so head, skill
 * lines and tail can be recombined for different switch settings, and some tests derive their
 * expectation by a small replacement. A change in the report layout therefore shows up in several
 * tests at once.
 */
#include <math.h>

#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "ResultReports.h"

namespace {

// Must stay defined above the strings that add to it: namespace-scope objects in one file are
// initialised in order of definition, so an earlier user would read a string that is not yet
// constructed.
const std::string kVersionLine = "Engine version: 0.1.2.192.0.18\n";

// Twelve rows at 16 ms steps. A row with "(" goes on with a number and then a mark if that is
// positive: 85.3 has mark 2, 92.6 has none. The blank fourth column at 16 and 176 is six spaces,
// one less than the width of the numbers there.
const std::string kFrameTrack = kVersionLine +
    "      0\t     10\t     12\t     11\t 0.87\t(\t 85.3\t2\n"
    "     16\t     10\t      9\t      \t 0.91\n"
    "     32\t     12\t   -127\t     11\t 0.12\t)\n"
    "     48\t     12\t     13\t     12\t 0.95\t(\t 92.6\n"
    "     64\t     13\t     14\t     12\t 0.99\n"
    "     80\t     13\t     13\t     13\t 1.00\n"
    "     96\t   -128\t     20\t     19\t 0.50\t(\t 40.0\n"
    "    112\t     22\t     23\t     22\t 0.75\t(\t 66.6\t3\n"
    "    128\t     22\t     21\t     22\t 0.80\t(\t100.0\n"
    "    144\t     22\t     22\t     22\t 0.60\t(\t  5.5\n"
    "    160\t     22\t     24\t     23\t 0.25\t(\t 12.3\n"
    "    176\t   -128\t   -512\t      \t-2.00\n";

const std::string kBlockScores = kVersionLine +
    "87.46\n"
    "       0\t      96\t81.25\t   8\t   0\t   2\n"
    "      96\t     176\t55.50\t-200\t   3\t   4\n";

const std::string kSkillsHead = kVersionLine +
    "LoudnessVar\tVibrato\tUp Portamento\tDown Portamento\tRiffs and Runs\n"
    "[65.4321]\t\t[2]\t[1]\t\t[0]\t\t[1]\n"
    "//Time (ms) \tV=Vibrato , P=Portamento\n";

// The old form gives one time per event, the middle of its span: (1000 + 1300) / 2 = 1150 and
// (3000 + 3600) / 2 = 3300. A non-zero value adds a last field, here 2.5.
const std::string kOldSkillLines =
    "<1150>\t\t(UP)\t\t2.5\n"
    "<2250>\t\t(RR)\n"
    "<3300>\t\t(V)\n"
    "<4000>\t\t(VX)\n";

// The same events in the new form, with start and end times. The (RR) and (VX) events of the old
// form have no line here.
const std::string kNewSkillLines =
    "<1000>\t\t<1300>\t\t(UP)\n"
    "<3000>\t\t<3600>\t\t(V|G|S)\n";

// "Octave Offset" has to stay the last line, because the rounding test compares just the end of
// the report.
const std::string kSkillsTail =
    "\n\n\nLoudness Chart\n"
    "<512>\t\t0.8\n"
    "<1024>\t\t12.5\n"
    "\n\n\nRadar Chart\n"
    "Pitch    \t87.456\n"
    "Vibrato  \t72.5\n"
    "Portamento\t60\n"
    "Performance\t80\n"
    "Stability\t65.4321\n"
    "LongNotes\t77.125\n"
    "Total Score\t84.7\n"
    "Octave Offset\t1\n";

// Follows the tail when g_iScoringMethod is 1. Six significant digits and the exponent form are
// part of the expected text.
const std::string kAccumulativeLines =
    "Accumulative Pitch Score\t1.23457e+06\n"
    "Accumulative Feature Score\t1e-05\n";

const std::string kLevelTrack = kVersionLine +
    "<0>\t 40.000000\n"
    "<16>\t 42.000000\n"
    "<32>\t  5.000000\n"
    "<48>\t 55.000000\n"
    "<64>\t 60.000000\n"
    "<80>\t 61.000000\n"
    "<96>\t 33.000000\n"
    "<112>\t 30.000000\n"
    "<128>\t100.000000\n"
    "<144>\t  7.000000\n"
    "<160>\t  9.000000\n"
    "<176>\t  0.000000\n";

class ReportsTest : public ::testing::Test {
protected:
    // Writes all four reports of `take` and returns their texts.
    std::vector<std::string> WriteAll(ReportTake& take) {
        // The files are read after the writer has returned, so it must have closed or flushed them
        // by then.
        const std::string p[4] = {dir.Path("frames.txt"), dir.Path("blocks.txt"), dir.Path("skills.txt"),
                                  dir.Path("levels.txt")};
        EXPECT_EQ(OutputScoreResults(&take.output, p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str()), 0);
        return {ReadFile(p[0]), ReadFile(p[1]), ReadFile(p[2]), ReadFile(p[3])};
    }
    std::string SkillsReport(ReportTake& take) {
        const std::string path = dir.Path("skills.txt");
        // The other three paths are null, so this call asks for the skills report alone.
        OutputScoreResults(&take.output, nullptr, nullptr, path.c_str(), nullptr);
        return ReadFile(path);
    }

    WriterSettingsGuard settings;
    ScratchDir dir;
};

// The switches affect just the skills report; the other three texts stay the same in all four
// cases. The third case shows that the new line form needs both g_bNewSkillEngine and
// g_bNewOutputFormat, since the format switch alone still gives old-form lines.
TEST_F(ReportsTest, FourReportsOfTheFixtureByteForByte) {
    struct Case { const char* name; int newEngine, newFormat, method; std::string skills; };
    const Case cases[] = {
        {"defaults: old-form lines", 1, 0, 0, kSkillsHead + kOldSkillLines + kSkillsTail},
        {"new engine and new format", 1, 1, 0, kSkillsHead + kNewSkillLines + kSkillsTail},
        {"new format without the new engine", 0, 1, 0, kSkillsHead + kOldSkillLines + kSkillsTail},
        {"accumulative scoring", 1, 0, 1, kSkillsHead + kOldSkillLines + kSkillsTail + kAccumulativeLines},
    };
    for (const Case& c : cases) {
        g_bNewSkillEngine = c.newEngine;
        g_bNewOutputFormat = c.newFormat;
        g_iScoringMethod = c.method;
        ReportTake take;
        const std::vector<std::string> r = WriteAll(take);
        EXPECT_EQ(r[0], kFrameTrack) << c.name;
        EXPECT_EQ(r[1], kBlockScores) << c.name;
        EXPECT_EQ(r[2], c.skills) << c.name;
        EXPECT_EQ(r[3], kLevelTrack) << c.name;
    }
}

TEST_F(ReportsTest, RefreshesTheParametersFirst) {
    ReportTake take;
    // Changed after the take is built, so 61 can reach the record's parameters only through the
    // call below. With all paths null, the test also shows that the refresh does not depend on a
    // report being written.
    g_EffThr.nVibrato = 61;
    OutputScoreResults(&take.output, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(take.output.params.effectiveThreshold.nVibrato, 61);
    EXPECT_EQ(take.output.params.scoreWeight.nPitch, g_scoreWeight.nPitch);
}

// With no data the frame and level reports shrink to the version line, while the skills report
// keeps its titles and its threshold row, where just the first number drops to 0.
TEST_F(ReportsTest, EmptyRecordKeepsHeadersAndCharts) {
    ReportTake take;
    take.Empty();
    const std::vector<std::string> r = WriteAll(take);
    EXPECT_EQ(r[0], kVersionLine);
    EXPECT_EQ(r[1], kVersionLine + "0.00\n");
    EXPECT_EQ(r[2], kVersionLine +
                        "LoudnessVar\tVibrato\tUp Portamento\tDown Portamento\tRiffs and Runs\n"
                        "[0]\t\t[2]\t[1]\t\t[0]\t\t[1]\n"
                        "//Time (ms) \tV=Vibrato , P=Portamento\n"
                        "\n\n\nLoudness Chart\n"
                        "\n\n\nRadar Chart\n"
                        "Pitch    \t0\nVibrato  \t0\nPortamento\t0\nPerformance\t0\nStability\t0\n"
                        "LongNotes\t0\nTotal Score\t0\nOctave Offset\t0\n");
    EXPECT_EQ(r[3], kVersionLine);
}

// Semitones are divided by 12 and rounded to the nearest octave: 17 / 12 = 1.42 gives 1, 6 / 12 =
// 0.5 gives 1, and -18 / 12 = -1.5 gives -2. Plain integer division would give 0 for 6 and -1 for
// -18.
TEST_F(ReportsTest, OctaveOffsetRoundsHalvesAwayFromZero) {
    struct { int semitones, octaves; } cases[] = {{17, 1}, {-18, -2}, {6, 1}, {5, 0}, {-6, -1}, {-5, 0}, {0, 0}, {30, 3}};
    for (auto c : cases) {
        ReportTake take;
        take.detail.nPitchOffset = c.semitones;
        const std::string text = SkillsReport(take);
        const std::string want = "Octave Offset\t" + std::to_string(c.octaves) + "\n";
        // Stops the test on a short report, where the unsigned subtraction below would wrap and
        // substr() would throw.
        ASSERT_GE(text.size(), want.size());
        EXPECT_EQ(text.substr(text.size() - want.size()), want) << c.semitones;
    }
}

TEST_F(ReportsTest, NullAndUnwritablePathsAreSkipped) {
    ReportTake take;
    const std::string a = dir.Path("a.txt"), b = dir.Path("b.txt"), c = dir.Path("c.txt");
    EXPECT_EQ(OutputScoreResults(&take.output, a.c_str(), b.c_str(), c.c_str(), nullptr), 0);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    // A report in a missing directory is left out; the ones after it are still written.
    const std::string missing = dir.Path("no-such-dir/frames.txt"), levels = dir.Path("levels.txt");
    EXPECT_EQ(OutputScoreResults(&take.output, missing.c_str(), nullptr, nullptr, levels.c_str()), 0);
    EXPECT_FALSE(FileExists(missing));
    EXPECT_EQ(ReadFile(levels), kLevelTrack);

    // A null record is accepted too and still returns 0, so the result does not tell whether
    // anything was written.
    EXPECT_EQ(OutputScoreResults(nullptr, a.c_str(), b.c_str(), c.c_str(), levels.c_str()), 0);
}

TEST_F(ReportsTest, MarkColumnOnlyForPositiveMarks) {
    struct { uint8_t mark; const char* tail; } cases[] = {
        {0, "\t(\t 85.3\n"}, {1, "\t(\t 85.3\t1\n"}, {2, "\t(\t 85.3\t2\n"}, {3, "\t(\t 85.3\t3\n"},
        {0x80, "\t(\t 85.3\n"},  // read as a signed byte: negative
    };
    for (auto c : cases) {
        ReportTake take;
        // One frame leaves a single note-start row to compare. Here, as in the other tests that
        // resize, clear or assign the take's vectors, Attach() comes after the edit and before the
        // writer runs.
        take.frames.resize(1);
        take.marks[0] = c.mark;
        take.Attach();
        const std::string path = dir.Path("frames.txt");
        OutputScoreResults(&take.output, path.c_str(), nullptr, nullptr, nullptr);
        // The cast makes the failure message print a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ReadFile(path), kVersionLine + "      0\t     10\t     12\t     11\t 0.87" + c.tail) << int(c.mark);
    }
}

// Note starts in a record that holds no blocks, no marks and no notes read delay 0 and mark 0.
TEST_F(ReportsTest, NoteStartsWithoutBlocksOrNotes) {
    ReportTake take;
    take.blocks.clear();
    take.Attach();
    const std::string path = dir.Path("frames.txt");
    OutputScoreResults(&take.output, path.c_str(), nullptr, nullptr, nullptr);
    // Without block delays note 1 (30 ms) counts as earlier than frame 3 (32 ms), so the search
    // reaches note 2 (mark 2) there.
    std::string want = kFrameTrack;
    // The count 9 is the length of the searched text, with each tab and newline as one character.
    // It must change with that text, or the replacement would eat into the next row or leave a
    // remnant.
    want.replace(want.find("\t(\t 92.6\n"), 9, "\t(\t 92.6\t2\n");
    EXPECT_EQ(ReadFile(path), want);

    // The blocks stay cleared, and the same path is written again, so the second report must
    // replace the first. The expectation restarts from kFrameTrack because without notes the 92.6
    // row loses the mark it gained above, and the rows with marks 2 and 3 lose theirs.
    take.notes.clear();
    take.marks.clear();
    take.Attach();
    OutputScoreResults(&take.output, path.c_str(), nullptr, nullptr, nullptr);
    want = kFrameTrack;
    want.replace(want.find("\t(\t 85.3\t2\n"), 11, "\t(\t 85.3\n");
    want.replace(want.find("\t(\t 66.6\t3\n"), 11, "\t(\t 66.6\n");
    EXPECT_EQ(ReadFile(path), want);
}

// In the new form UP, DP and V produce lines and the other codes give none; kSkillNone and the
// unknown code 9 give none in either form. For vibrato the first flag picks G (1) or P (0) and the
// second F (1) or S (0). The old form adds the value when it differs from 0, so NaN is printed as
// well. The midpoint is the truncated half of the sum: -3 and 0 give -1, where start plus half the
// length would give -2. The last case has a sum beyond 32 bits.
TEST_F(ReportsTest, SkillLinesOfEveryCodeInBothForms) {
    struct Case { SkillData item; const char* oldForm; const char* newForm; };
    const Case cases[] = {
        {{kSkillUpPort, 100, 201, 0, 0, 0.0f}, "<150>\t\t(UP)\n", "<100>\t\t<201>\t\t(UP)\n"},
        {{kSkillUpPortNotCounted, 100, 200, 0, 0, 1.25f}, "<150>\t\t(UPX)\t\t1.25\n", ""},
        {{kSkillDownPort, 300, 300, 0, 0, -4.0f}, "<300>\t\t(DP)\t\t-4\n", "<300>\t\t<300>\t\t(DP)\n"},
        {{kSkillDownPortNotCounted, 300, 300, 0, 0, 0.0f}, "<300>\t\t(DPX)\n", ""},
        {{kSkillRiffRun, 400, 500, 0, 0, 0.0f}, "<450>\t\t(RR)\n", ""},
        {{kSkillRiffRunNotCounted, 400, 500, 0, 0, NAN}, "<450>\t\t(RRX)\t\tnan\n", ""},
        {{kSkillVibrato, 600, 700, 0, 0, 3.0f}, "<650>\t\t(V)\n", "<600>\t\t<700>\t\t(V|P|S)\n"},
        {{kSkillVibrato, 600, 700, 1, 1, 0.0f}, "<650>\t\t(V)\n", "<600>\t\t<700>\t\t(V|G|F)\n"},
        {{kSkillVibrato, 600, 700, 0, 1, 0.0f}, "<650>\t\t(V)\n", "<600>\t\t<700>\t\t(V|P|F)\n"},
        {{kSkillVibratoNotGood, 800, 900, 1, 1, 0.0f}, "<850>\t\t(VX)\n", ""},
        {{kSkillNone, 1, 2, 0, 0, 1.0f}, "", ""},
        {{9, 1, 2, 0, 0, 1.0f}, "", ""},
        {{kSkillUpPort, -3, 0, 0, 0, 0.0f}, "<-1>\t\t(UP)\n", "<-3>\t\t<0>\t\t(UP)\n"},  // truncates toward zero
        {{kSkillUpPort, 2147483000, 2147483600, 0, 0, 0.0f}, "<2147483300>\t\t(UP)\n",
         "<2147483000>\t\t<2147483600>\t\t(UP)\n"},
    };
    for (const Case& c : cases) {
        for (int newFormat = 0; newFormat <= 1; ++newFormat) {
            g_bNewSkillEngine = 1;
            g_bNewOutputFormat = newFormat;
            ReportTake take;
            take.skills = {c.item};
            take.Attach();
            const std::string path = dir.Path("skill.txt");
            FILE* f = fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            // Called directly on an open file, so the result holds the event lines without head or
            // charts. The test closes the file before reading it back.
            OutputSkillResults(&take.output, f);
            fclose(f);
            EXPECT_EQ(ReadFile(path), newFormat ? c.newForm : c.oldForm)
                << "code " << c.item.type << (newFormat ? " new form" : " old form");
        }
    }
}

TEST_F(ReportsTest, NoSkillEventsWriteNoSkillLines) {
    ReportTake take;
    take.skills.clear();
    take.Attach();
    EXPECT_EQ(SkillsReport(take), kSkillsHead + kSkillsTail);
}

}  // namespace
