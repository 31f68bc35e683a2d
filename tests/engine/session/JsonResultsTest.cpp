/*
 * Checks the JSON report that OutputJsonResults writes for a scored take. The expected file is
 * built from two literals, one for the scoring parameters and one for the results, and is compared
 * byte for byte, so key order, indentation and number format all count. JsonTest::Write carries
 * the usual path: it writes the file, reads it back, has jsoncpp parse it and returns the text.
 * The parameters come from global settings and the results from the take, so tests change the
 * globals or the take before they call Write. The last test covers the small text builders by
 * themselves.
 */
#include <math.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ReportFixture.h"
#include "ResultReports.h"

namespace {

// First half of the expected file. It ends with a comma after the ScoringParams object and is not
// valid JSON until kResultsOfTake follows. ReplaceLine searches for whole lines of it, so
// indentation and trailing commas matter.
const char kParamsDefault[] = R"({
  "EngineVersion": "0.1.2.192.0.18",
  "ScoringParams": {
    "VibratoParam": {
      "nRateUpper": 8,
      "nRateLower": 5,
      "nExtentUpper": 5,
      "nExtentLower": 1
    },
    "PortamentoParam": {
      "nPitchUpper": 60,
      "nPitchLower": 15
    },
    "LoudnessParam": {
      "nLoudnessMean": 12,
      "nLoudnessStddev": 13
    },
    "PitchParam": {
      "nPitchTolerance": 0,
      "nScoreDeduction": 25,
      "nStabilityDeduction": 40,
      "nZeroScorePitchDiff": 12,
      "nZeroScorePitchDiffLongNote": 8,
      "nsScoreFunc": 2,
      "hasOctaveLock": false
    },
    "EffectiveThreshold": {
      "nVibrato": 75,
      "nPortamento": 75
    },
    "ShortNoteException": {
      "isEnable": true,
      "fDuration": 0.8,
      "nInterval": 0
    },
    "ScoreWeight": {
      "nPitch": 900000,
      "nVibrato": 60000,
      "nPortamento": 30000,
      "nTempo": 15000,
      "nLoudness": 15000,
      "nLongNotes": 40000
    },
    "nSystemDelayOffset": 0,
    "nSystemDelayTolerance": 300,
    "nMaxVibrato": 30,
    "nMaxPortamento": 40,
    "hasDCCanceller": true,
    "hasScoreRemapping": true,
    "hasNoteSplitting": false,
    "hasVibRescoring": true,
    "hasTwoPassState": false,
    "hasPitchAutoDetection": false
  },
)";

// Second half of the expected file, which also closes the outermost brace. Each array element
// takes one line and the empty PitchShiftList still takes two, which is what the line counts below
// rely on. Floats carry at most six significant digits, hence 1.23457e+06.
const char kResultsOfTake[] = R"(  "ScoringResults": {
    "ScoreSummary": {
      "fPitch": 87.456,
      "fPortamento": 60,
      "fVibrato": 72.5,
      "fTempo": 80,
      "fVolume": 65.4321,
      "fLongNotes": 77.125,
      "fTotal": 84.7,
      "fRemappedTotal": 86.1,
      "fSkillTotal": 70.25,
      "fSkillRemappedTotal": 86.3,
      "fAccumPitch": 1.23457e+06,
      "fAccumFeature": 1e-05,
      "fVocalPercent": 93.75,
      "nPitchOffset": 17
    },
    "SkillSummary": {
      "nUpPortamentoCount": 1,
      "nDownPortamentoCount": 0,
      "nRiffnRunsCount": 1,
      "nVibratoCount": 3,
      "nGoodLongVib": 1,
      "nNotGoodLongVib": 1,
      "nGoodShortVib": 1
    },
    "FrameDetail": {
      "PitchData": [
        {"iTimestamp": 0, "nStdPitch": 10, "nRealPitch": 12, "nSteadyPitch": 11, "fReliability": 0.87, "nsNoteState": 1, "fNoteScore": 85.3, "nsException": 2},
        {"iTimestamp": 16, "nStdPitch": 10, "nRealPitch": 9, "nSteadyPitch": -512, "fReliability": 0.91, "nsNoteState": 0, "fNoteScore": 0, "nsException": 0},
        {"iTimestamp": 32, "nStdPitch": 12, "nRealPitch": -127, "nSteadyPitch": 11, "fReliability": 0.12, "nsNoteState": 2, "fNoteScore": 0, "nsException": 0},
        {"iTimestamp": 48, "nStdPitch": 12, "nRealPitch": 13, "nSteadyPitch": 12, "fReliability": 0.95, "nsNoteState": 1, "fNoteScore": 92.6, "nsException": 0},
        {"iTimestamp": 64, "nStdPitch": 13, "nRealPitch": 14, "nSteadyPitch": 12, "fReliability": 0.99, "nsNoteState": 5, "fNoteScore": 0, "nsException": 0},
        {"iTimestamp": 80, "nStdPitch": 13, "nRealPitch": 13, "nSteadyPitch": 13, "fReliability": 1, "nsNoteState": 0, "fNoteScore": 0, "nsException": 0},
        {"iTimestamp": 96, "nStdPitch": -128, "nRealPitch": 20, "nSteadyPitch": 19, "fReliability": 0.5, "nsNoteState": 1, "fNoteScore": 40, "nsException": 2},
        {"iTimestamp": 112, "nStdPitch": 22, "nRealPitch": 23, "nSteadyPitch": 22, "fReliability": 0.75, "nsNoteState": 1, "fNoteScore": 66.6, "nsException": 0},
        {"iTimestamp": 128, "nStdPitch": 22, "nRealPitch": 21, "nSteadyPitch": 22, "fReliability": 0.8, "nsNoteState": 1, "fNoteScore": 100, "nsException": 3},
        {"iTimestamp": 144, "nStdPitch": 22, "nRealPitch": 22, "nSteadyPitch": 22, "fReliability": 0.6, "nsNoteState": 1, "fNoteScore": 5.5, "nsException": 0},
        {"iTimestamp": 160, "nStdPitch": 22, "nRealPitch": 24, "nSteadyPitch": 23, "fReliability": 0.25, "nsNoteState": 1, "fNoteScore": 12.3, "nsException": 0},
        {"iTimestamp": 176, "nStdPitch": -128, "nRealPitch": -512, "nSteadyPitch": -512, "fReliability": -2, "nsNoteState": 0, "fNoteScore": 0, "nsException": 0}
      ],
      "LoudnessData": [
        {"iTimestamp": 512, "fValue": 0.8},
        {"iTimestamp": 1024, "fValue": 12.5}
      ],
      "SentenceScoreList": [
        {"iStartTime": 0, "iEndTime": 96, "fPitchScore": 81.25, "fTempoScore": 0, "nSysDelay": 8, "iStartIndex": 0, "iEndIndex": 2},
        {"iStartTime": 96, "iEndTime": 176, "fPitchScore": 55.5, "fTempoScore": 0, "nSysDelay": -200, "iStartIndex": 3, "iEndIndex": 4}
      ],
      "PitchShiftList": [
      ],
      "SkillList": [
        {"strSkillType": 1, "iStartTime": 1000, "iEndTime": 1300, "isGood": 0, "isLong": 0},
        {"strSkillType": 5, "iStartTime": 2001, "iEndTime": 2500, "isGood": 0, "isLong": 0},
        {"strSkillType": 7, "iStartTime": 3000, "iEndTime": 3600, "isGood": 1, "isLong": 0},
        {"strSkillType": 8, "iStartTime": 4000, "iEndTime": 4001, "isGood": 0, "isLong": 1}
      ]
    }
  }
}
)";

// This counts line feeds, so it equals the number of lines only for text that ends with one, as
// the report does.
size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Replaces the one line `from` (without its line feed) by `to`.
void ReplaceLine(std::string& text, const std::string& from, const std::string& to) {
    // The line feeds on both sides force a match on a whole line, so a longer line that merely
    // contains the text is not hit. The very first line of the text cannot be matched, since no
    // line feed precedes it.
    const size_t at = text.find("\n" + from + "\n");
    // A fatal assertion returns from this helper only; the calling test goes on with the text
    // unchanged, but is marked as failed.
    ASSERT_NE(at, std::string::npos) << from;
    // Starting at at + 1 leaves both line feeds in place.
    text.replace(at + 1, from.size(), to);
}

// Common base of the report tests. GoogleTest constructs it anew for each test, so each one gets
// its own settings guard and scratch directory.
class JsonTest : public ::testing::Test {
protected:
    // Writes the JSON file of `take`, checks that it parses, and returns its text.
    std::string Write(ReportTake& take, Json::Value* root = nullptr) {
        const std::string path = dir.Path("result.json");
        OutputJsonResults(&take.output, path.c_str());
        const std::string text = ReadFile(path);
        Json::Value parsed;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(text);
        // This has to be EXPECT and not ASSERT, because fatal assertions cannot be used in a
        // function that returns a value. The text is still returned after a parse error, so the
        // caller's comparison runs as well.
        EXPECT_TRUE(Json::parseFromStream(builder, in, &parsed, &errors)) << errors << "\n" << text;
        if (root) *root = parsed;
        return text;
    }

    // The tests change g_ settings and do not put them back themselves, while the default
    // comparison depends on untouched values; this member is the fixture's provision for that.
    WriterSettingsGuard settings;
    ScratchDir dir;
};

TEST_F(JsonTest, FixtureWithDefaultParametersByteForByte) {
    ReportTake take;
    Json::Value root;
    const std::string text = Write(take, &root);
    EXPECT_EQ(text, std::string(kParamsDefault) + kResultsOfTake);
    // 94 lines are fixed: 54 in the parameter half and 40 in the result half. The rest is one line
    // per element: 12 frames, 2 loudness values, 2 sentences, no pitch shifts and 4 skills, 114 in
    // all.
    EXPECT_EQ(LineCount(text), 94u + 12 + 2 + 2 + 0 + 4);
    EXPECT_EQ(root["ScoringParams"]["ScoreWeight"]["nPitch"].asInt(), 900000);
    EXPECT_FALSE(root["ScoringParams"]["PitchParam"]["hasOctaveLock"].asBool());
    EXPECT_TRUE(root["ScoringParams"]["ShortNoteException"]["isEnable"].asBool());
    // The text 0.8 parses to the double 0.8 exactly. A float printed with more digits, such as
    // 0.800000012, would fail here.
    EXPECT_DOUBLE_EQ(root["ScoringParams"]["ShortNoteException"]["fDuration"].asDouble(), 0.8);
    EXPECT_EQ(root["ScoringResults"]["FrameDetail"]["PitchData"].size(), 12u);
}

// The parameters written are those in force when the file is written, not those of the record.
TEST_F(JsonTest, ParametersInForceAtWriteTime) {
    ReportTake take;
    // Filling the record before the globals change makes the two disagree, so the output shows
    // which of them the writer uses.
    SvGetAllParams(&take.output.params);
    // The order is pitch, vibrato, portamento, tempo, loudness, long notes. The file shows 100
    // times each value, for example 8000 as 800000.
    g_scoreWeight = ScoreWeight{8000, 1000, 500, 200, 200, 100};
    g_pitchParam.hasOctaveLock = 1;
    g_pitchParam.nsScoreFunc = 0;
    g_ShortNoteException = ShortNoteException{0, 1.5f, 3};
    g_nSysDelayOffset = -40;
    // A flag counts as set for any value other than zero, so 7 has to appear as true and not as a
    // number.
    g_bNoteSplitting = 7;
    g_bDcCancellerEnable = 0;
    g_VibParam.nRateUpper = 9;

    // Starting from the default text and swapping just the 15 changed lines also proves that no
    // other line moves.
    std::string want = std::string(kParamsDefault) + kResultsOfTake;
    ReplaceLine(want, "      \"nRateUpper\": 8,", "      \"nRateUpper\": 9,");
    ReplaceLine(want, "      \"nsScoreFunc\": 2,", "      \"nsScoreFunc\": 0,");
    ReplaceLine(want, "      \"hasOctaveLock\": false", "      \"hasOctaveLock\": true");
    ReplaceLine(want, "      \"isEnable\": true,", "      \"isEnable\": false,");
    ReplaceLine(want, "      \"fDuration\": 0.8,", "      \"fDuration\": 1.5,");
    ReplaceLine(want, "      \"nInterval\": 0", "      \"nInterval\": 3");
    ReplaceLine(want, "      \"nPitch\": 900000,", "      \"nPitch\": 800000,");
    ReplaceLine(want, "      \"nVibrato\": 60000,", "      \"nVibrato\": 100000,");
    ReplaceLine(want, "      \"nPortamento\": 30000,", "      \"nPortamento\": 50000,");
    ReplaceLine(want, "      \"nTempo\": 15000,", "      \"nTempo\": 20000,");
    ReplaceLine(want, "      \"nLoudness\": 15000,", "      \"nLoudness\": 20000,");
    ReplaceLine(want, "      \"nLongNotes\": 40000", "      \"nLongNotes\": 10000");
    ReplaceLine(want, "    \"nSystemDelayOffset\": 0,", "    \"nSystemDelayOffset\": -40,");
    ReplaceLine(want, "    \"hasDCCanceller\": true,", "    \"hasDCCanceller\": false,");
    ReplaceLine(want, "    \"hasNoteSplitting\": false,", "    \"hasNoteSplitting\": true,");
    EXPECT_EQ(Write(take), want);
    // The record held the earlier weight, 9000 by default, when it was filled above. Finding 8000
    // now shows that writing the report also refreshes the parameters stored in the record.
    EXPECT_EQ(take.output.params.scoreWeight.nPitch, 8000);
}

// Weights are stored in 1/100 percent and written as 100 * w + 0.5 truncated toward zero; a
// weight too large for that (the setter checks only the sum) is written as the largest int.
TEST_F(JsonTest, ScoreWeightTimesHundredTruncated) {
    // For -5 the sum is -500 + 0.5 = -499.5, and cutting toward zero gives -499. 30000000 would
    // give 3000000000, beyond 2147483647, so the result stops at that limit; the negative case
    // stops at the smallest int in the same way.
    struct { int32_t weight; const char* line; } cases[] = {
        {9000, "      \"nPitch\": 900000,"},
        {0, "      \"nPitch\": 0,"},
        {-5, "      \"nPitch\": -499,"},
        {30000000, "      \"nPitch\": 2147483647,"},
        {-30000000, "      \"nPitch\": -2147483648,"},
    };
    for (auto c : cases) {
        // The weight is set in the global and not in the take, because that is where the writer
        // reads it.
        g_scoreWeight.nPitch = c.weight;
        ReportTake take;
        EXPECT_NE(Write(take).find(std::string("\n") + c.line + "\n"), std::string::npos) << c.weight;
    }
}

TEST_F(JsonTest, EmptyRecordWritesEmptyArrays) {
    ReportTake take;
    take.Empty();
    const std::string text = Write(take);
    // Without elements just the 94 fixed lines remain.
    EXPECT_EQ(LineCount(text), 94u);
    // Each array keeps its opening and closing bracket on separate lines even when empty.
    // SkillList comes last in its object, so it has no comma, and its entry also pins the closing
    // braces down to the end of the file.
    for (const char* array : {"PitchData\": [\n      ],", "LoudnessData\": [\n      ],", "SentenceScoreList\": [\n      ],",
                              "PitchShiftList\": [\n      ],", "SkillList\": [\n      ]\n    }\n  }\n}\n"})
        EXPECT_NE(text.find(std::string("      \"") + array), std::string::npos) << array;
}

TEST_F(JsonTest, FloatsThatAreNotFiniteBecomeNull) {
    ReportTake take;
    // JSON has no notation for NaN or infinity, and a bare nan would make the parse inside Write
    // fail. The four values cover the summary, a frame row and a loudness row, with both signs of
    // infinity.
    take.detail.fTotal = NAN;
    take.detail.fPitch = INFINITY;
    take.frames[1].fReliability = -INFINITY;
    take.loudness[0] = NAN;
    Json::Value root;
    const std::string text = Write(take, &root);
    EXPECT_NE(text.find("      \"fTotal\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("      \"fPitch\": null,\n"), std::string::npos);
    EXPECT_TRUE(root["ScoringResults"]["FrameDetail"]["PitchData"][1]["fReliability"].isNull());
    EXPECT_TRUE(root["ScoringResults"]["FrameDetail"]["LoudnessData"][0]["fValue"].isNull());
}

TEST_F(JsonTest, PitchShiftPairsAreValueThenTime) {
    ReportTake take;
    // The pair {3, 5000} is value first and time second, while the output line puts the time
    // first. The take holds just a pointer to this array, so it has to live until Write is done.
    int32_t pairs[2][2] = {{3, 5000}, {-2, 7000}};
    take.output.pPitchShiftList = pairs;
    take.output.nPitchShiftCount = 2;
    const std::string text = Write(take);
    // Rows are separated by commas and the last one has none; the match includes the brackets to
    // pin this down.
    EXPECT_NE(text.find("      \"PitchShiftList\": [\n"
                        "        {\"iTimestamp\": 5000, \"nValue\": 3},\n"
                        "        {\"iTimestamp\": 7000, \"nValue\": -2}\n"
                        "      ],\n"),
              std::string::npos);
}

TEST_F(JsonTest, NullOrUnwritablePathWritesNothing) {
    ReportTake take;
    OutputJsonResults(&take.output, nullptr);
    // The writer does not create missing directories; the path simply yields no file.
    const std::string missing = dir.Path("no-such-dir/result.json");
    OutputJsonResults(&take.output, missing.c_str());
    EXPECT_FALSE(FileExists(missing));
    EXPECT_TRUE(dir.Files().empty());
    // Here the path is usable and the record is null. No file may be left behind, not even an
    // empty one.
    OutputJsonResults(nullptr, dir.Path("x.json").c_str());
    EXPECT_TRUE(dir.Files().empty());
}

TEST(JsonLineBuilders, TextOfValues) {
    // Floats print with six significant digits and no trailing zeros, unlike std::to_string, which
    // would give 0.800000. So 123456 stays whole, 1234567 turns to exponent form, and small values
    // switch between 0.0001 and 1e-05. A bool gives 1 or 0, although the report itself spells
    // flags as true and false. kv does not quote its key, so the caller passes it through wrap
    // first.
    struct { std::string got, want; } cases[] = {
        {to_string(0.8f), "0.8"},
        {to_string(100.0f), "100"},
        {to_string(1234567.0f), "1.23457e+06"},
        {to_string(0.00001f), "1e-05"},
        {to_string(-2.0f), "-2"},
        {to_string(123456.0f), "123456"},
        {to_string(0.0001f), "0.0001"},
        {to_string(static_cast<short>(-512)), "-512"},
        {to_string(4000000000u), "4000000000"},
        {to_string(-7), "-7"},
        {to_string(true), "1"},
        {to_string(false), "0"},
        {wrap("a b"), "\"a b\""},
        {kv(wrap("k"), "{"), "\"k\": {"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
