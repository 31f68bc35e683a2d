#include <gtest/gtest.h>
#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SvParams.h"
#include "VibEvaWindow.h"
#include "VibEvaluation.h"
#include "VibScoreCurves.h"

namespace {

// A take of sentences of two notes each; the second note of a sentence may hold a vibrato.
class Song {
public:
    explicit Song(int frames) : track(static_cast<size_t>(frames), MakeInitialPitchData()) {
        for (PitchData& d : track) d.fReliability = 0.1f;
    }
    // Notes [start, split - 1] and [split, end]; vibrato cycles of the given depths (one per
    // cycle, period 8) start at vibFrom.
    void AddSentence(int start, int split, int end, int vibFrom, const std::vector<double>& depths) {
        for (int f = start; f <= end; ++f) {
            track[static_cast<size_t>(f)].nRealPitch = 40;
            track[static_cast<size_t>(f)].fReliability = 0.9f;
        }
        int f = vibFrom;
        for (double depth : depths) {
            for (int t = 0; t < 8; ++t, ++f) {
                track[static_cast<size_t>(f)].nRealPitch =
                    static_cast<int16_t>(40 + lround(depth * 0.5 * (1 - cos(2 * M_PI * t / 8))));
            }
        }
        track[static_cast<size_t>(start)].nsNoteState = kNoteStateNoteStart;
        track[static_cast<size_t>(split - 1)].nsNoteState = kNoteStateNoteEnd;
        track[static_cast<size_t>(split)].nsNoteState = kNoteStateNoteStart;
        track[static_cast<size_t>(end)].nsNoteState = kNoteStateNoteEnd;
        SentenceData s{};
        s.iStartTime = 16 * start;
        s.iEndTime = 16 * end;
        sentences.push_back(s);
    }
    void Evaluate(SkillDetail* detail, ScoreOutput* out, const char* mark = nullptr, const char* analysis = nullptr,
                  float cap = 6.0f) {
        main_vib_eva_forcplus(track.data(), static_cast<int>(track.size()), sentences.data(),
                              static_cast<int>(sentences.size()), 0, cap, 0.0f, detail, const_cast<char*>(mark),
                              const_cast<char*>(analysis), out);
    }
    std::vector<PitchData> track;
    std::vector<SentenceData> sentences;
};

std::vector<double> Even(int cycles, double depth) { return std::vector<double>(static_cast<size_t>(cycles), depth); }
std::vector<double> Alternate(int cycles, double a, double b) {
    std::vector<double> v;
    for (int i = 0; i < cycles; ++i) v.push_back(i % 2 ? b : a);
    return v;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class VibEvaluationFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vibevalXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        unlink(Path("mark.txt").c_str());
        unlink(Path("analysis.txt").c_str());
        rmdir(dir_.c_str());
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    int Entries() const {
        int n = 0;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
        }
        closedir(d);
        return n;
    }
    std::string dir_;
};

}  // namespace

TEST_F(VibEvaluationFiles, GradesCountsListAndMarkFile) {
    Song song(700);
    song.AddSentence(10, 20, 150, 30, Even(8, 8));             // good long
    song.AddSentence(200, 210, 340, 220, Alternate(8, 8, 14));  // uneven heights: not good, long
    song.AddSentence(400, 410, 500, 420, Even(4, 8));           // good short
    ScoreOutput out{};
    out.nSkillCount = 5;
    out.pSkillList = new SkillItem[5]{{kSkillUpPort, 1, 2, 1, 0, 0.5f},
                                      {kSkillVibrato, 3, 4, 1, 1, 0},
                                      {kSkillVibratoNotGood, 5, 6, 0, 0, 0},
                                      {kSkillDownPort, 7, 8, 0, 0, 0},
                                      {kSkillVibrato, 9, 10, 1, 0, 0}};
    SkillDetail detail{};
    detail.UpPort = 77;
    const int engine = g_bNewSkillEngine;
    g_bNewSkillEngine = 1;
    song.Evaluate(&detail, &out, Path("mark.txt").c_str(), Path("analysis.txt").c_str());
    g_bNewSkillEngine = engine;

    ASSERT_GE(result.nVibNum, 3);
    EXPECT_EQ(detail.GoodVibLong, 1);
    EXPECT_EQ(detail.NotGoodVibLong, 1);
    EXPECT_EQ(detail.GoodVibShort, 1);
    EXPECT_EQ(detail.TotalVibCount, 3);
    EXPECT_EQ(detail.NotGoodVibShort, 0);
    EXPECT_EQ(detail.UpPort, 77);  // not the evaluation's field
    EXPECT_FLOAT_EQ(detail.TotalScore, vibResult.score);
    EXPECT_FLOAT_EQ(detail.RemappedSkillScore, RemapSkillScore(vibResult.score));
    EXPECT_GT(detail.TotalScore, 0.0f);
    EXPECT_LE(detail.TotalScore, 75.0f);  // cap 6

    // The portamentos stay in order; the old vibratos give way to the new ones, all type 7.
    ASSERT_EQ(out.nSkillCount, 5);
    EXPECT_EQ(out.pSkillList[0].type, kSkillUpPort);
    EXPECT_EQ(out.pSkillList[0].value, 0.5f);
    EXPECT_EQ(out.pSkillList[1].type, kSkillDownPort);
    const int good[3] = {1, 0, 1}, isLong[3] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        const SkillItem& v = out.pSkillList[2 + i];
        EXPECT_EQ(v.type, kSkillVibrato) << i;
        EXPECT_EQ(v.isGood, good[i]) << i;
        EXPECT_EQ(v.isLong, isLong[i]) << i;
        EXPECT_EQ(v.start, result.iVibStart[i] + 16);
        EXPECT_EQ(v.end, result.iVibEnd[i] + 16);
    }
    EXPECT_EQ(out.nGoodLongVib, 1);
    EXPECT_EQ(out.nNotGoodLongVib, 1);
    EXPECT_EQ(out.nGoodShortVib, 1);
    EXPECT_EQ(out.nTotalVibCount, 3);
    EXPECT_EQ(out.nVibratoCount, 3);
    EXPECT_EQ(out.fSkillTotal, out.fVibratoScore);
    EXPECT_EQ(out.fSkillRemappedTotal, RemapSkillScore(out.fSkillTotal));
    // Long notes: 131, 131 and 91 frames -> two of class 2.
    EXPECT_EQ(out.nVibLevelCount[0], 2);
    EXPECT_EQ(out.nVibLevelCount[1], 2);
    EXPECT_EQ(out.nVibLevelCount[2], 0);

    std::ostringstream mark;
    const char* flags[3] = {"G|L", "P|L", "G|S"};
    for (int i = 0; i < 3; ++i) {
        mark << "<" << out.pSkillList[2 + i].start << ">\t<" << out.pSkillList[2 + i].end << ">\t" << flags[i] << "\n";
    }
    EXPECT_EQ(ReadFile(Path("mark.txt")), mark.str());

    const std::string analysis = ReadFile(Path("analysis.txt"));
    // Legend and summary in Big5 ("start", "end", ...; "vibrato total" with the score).
    EXPECT_NE(analysis.find("\xB6}\xA9l\t\xB5\xB2\xA7\xF4\t\xA7\xDD\xAD\xB5rnk |"), std::string::npos);
    char summary[64];
    snprintf(summary, sizeof(summary), "\xA7\xDD\xAD\xB5\xC1`\xA4\xC0\t%.3f\n", out.fSkillTotal);
    EXPECT_NE(analysis.find(summary), std::string::npos) << analysis;
    EXPECT_NE(analysis.find("\xC1`\xA7\xDD\xAD\xB5\xBC\xC6\t3\n"), std::string::npos);
    EXPECT_NE(analysis.find("LRC \xAA\xF8\xAD\xB5\xA4\xC0\xAAR \n"), std::string::npos);
    // First vibrato line: start in 6 columns, then the end, the grade in 5.
    std::ostringstream first;
    first << std::string(6 - std::to_string(out.pSkillList[2].start).size(), ' ') << out.pSkillList[2].start << '\t'
          << out.pSkillList[2].end << "\t    2\t|     1\t|     7\t|";
    EXPECT_EQ(analysis.compare(0, first.str().size(), first.str()), 0) << analysis.substr(0, 80);
    delete[] out.pSkillList;
}

TEST_F(VibEvaluationFiles, NullPathsAndNullDetail) {
    Song song(200);
    song.AddSentence(10, 20, 150, 30, Even(8, 8));
    ScoreOutput out{};
    song.Evaluate(nullptr, &out);
    EXPECT_EQ(Entries(), 0);
    EXPECT_EQ(out.nTotalVibCount, 1);
    ASSERT_EQ(out.nSkillCount, 1);
    EXPECT_EQ(out.pSkillList[0].type, kSkillVibrato);
    delete[] out.pSkillList;

    // Without sentences: score 0, no vibrato, an empty list that replaces the old vibratos.
    ScoreOutput empty{};
    empty.nSkillCount = 1;
    empty.pSkillList = new SkillItem[1]{{kSkillVibratoNotGood, 1, 2, 0, 0, 0}};
    SkillDetail detail{};
    main_vib_eva_forcplus(song.track.data(), 200, nullptr, 0, 0, 6.0f, 0.0f, &detail, nullptr, nullptr, &empty);
    EXPECT_EQ(empty.nSkillCount, 0);
    EXPECT_NE(empty.pSkillList, nullptr);
    EXPECT_EQ(empty.fSkillTotal, 0.0f);
    EXPECT_EQ(detail.TotalVibCount, 0);
    delete[] empty.pSkillList;
}

TEST(VibEvaluation, NextSentenceNeedsANoteStartByte) {
    // The window of a sentence that is not the last runs to its successor's note start.
    for (bool startByte : {true, false}) {
        Song song(400);
        song.AddSentence(10, 20, 150, 30, Even(8, 8));
        song.AddSentence(200, 210, 300, 220, {});
        if (!startByte) song.track[200].nsNoteState = 0;
        ScoreOutput out{};
        song.Evaluate(nullptr, &out);
        EXPECT_EQ(out.nTotalVibCount, startByte ? 1 : 0) << startByte;
        delete[] out.pSkillList;
    }
}

TEST(VibEvaluation, OlderFormScoresOnTheEightPointScale) {
    Song song(200);
    song.AddSentence(10, 20, 150, 30, Even(8, 8));
    ScoreOutput out{};
    SkillDetail detail{};
    main_vib_eva_forcplus(song.track.data(), 200, song.sentences.data(), 1, 0.0f, &detail, nullptr, nullptr, &out);
    EXPECT_GT(out.fSkillTotal, 0.0f);
    EXPECT_LE(out.fSkillTotal, 8.0f);
    EXPECT_EQ(detail.TotalScore, out.fSkillTotal);
    delete[] out.pSkillList;
}

TEST(RecalculateVibratos, OneSentenceWithinTheTrack) {
    Song song(160);
    song.AddSentence(10, 20, 150, 30, Even(8, 8));
    memset(&result, 0, sizeof(result));
    EXPECT_EQ(RecalculateVibratos(song.track.data(), &song.sentences[0], 160), 1);
    EXPECT_EQ(result.nLongNoteNum, 1);
    // The long-note list keeps filling over the calls; the vibratos start afresh.
    EXPECT_EQ(RecalculateVibratos(song.track.data(), &song.sentences[0], 160), 1);
    EXPECT_EQ(result.nVibNum, 1);
    EXPECT_EQ(result.nLongNoteNum, 2);

    // A sentence reaching past the track's end reads only the frames that exist: the last
    // window stops at the final frame (the sanitizer build checks the bound).
    std::vector<PitchData> tail(song.track.begin(), song.track.begin() + 120);
    tail[119].fReliability = 0.9f;
    SentenceData late = song.sentences[0];
    EXPECT_GE(RecalculateVibratos(tail.data(), &late, 120), 0);
    late.iEndTime = 16 * 5000;
    late.iStartTime = 16 * 4000;
    EXPECT_EQ(RecalculateVibratos(tail.data(), &late, 120), 0);
    EXPECT_EQ(RecalculateVibratos(nullptr, &late, 120), 0);
}

namespace {

// A sentence of two notes (frames 0..split-1 and split..end) with a flat, reliable pitch; the
// span of the second note runs to the window's end, so its long-note class shows the window's
// length.
std::vector<PitchData> TwoNotes(int frames, int split, int end) {
    std::vector<PitchData> t(static_cast<size_t>(frames), MakeInitialPitchData());
    for (int f = 0; f <= end; ++f) {
        t[static_cast<size_t>(f)].nRealPitch = 30;
        t[static_cast<size_t>(f)].fReliability = 0.9f;
    }
    for (int f = end + 1; f < frames; ++f) t[static_cast<size_t>(f)].fReliability = 0.1f;
    t[0].nsNoteState = kNoteStateNoteStart;
    t[static_cast<size_t>(split - 1)].nsNoteState = kNoteStateNoteEnd;
    t[static_cast<size_t>(split)].nsNoteState = kNoteStateNoteStart;
    t[static_cast<size_t>(end)].nsNoteState = kNoteStateNoteEnd;
    return t;
}

int LongNoteClass() { return result.nLongNoteNum > 0 ? result.sLongNoteClass[0] : 0; }

}  // namespace

TEST(VibEvaluationWindows, LastSentenceReadsTheNextFrameAndStops149FramesOn) {
    // Window positions hold the reliability of the following frame: with frames 81..80+X
    // reliable, the window has 80 + X positions and the second note spans 29 + X frames.
    struct Case { int reliableAfter; int cls; } cases[] = {{65, 0}, {66, 1}};
    for (const auto& c : cases) {
        std::vector<PitchData> t = TwoNotes(400, 51, 80);
        for (int f = 81; f < 81 + c.reliableAfter; ++f) t[static_cast<size_t>(f)].fReliability = 0.9f;
        SentenceData s{0, 16 * 80, 0, 0, 0.0f, 0.0f, 0};
        memset(&result, 0, sizeof(result));
        RecalculateVibratos(t.data(), &s, 400);
        EXPECT_EQ(LongNoteClass(), c.cls) << c.reliableAfter;
    }
    // However long the singing goes on, the window ends 149 frames after the end frame:
    // 229 positions, and a note from frame 72 spans 157 (class 3); from 73, 156 (class 2).
    for (int split : {72, 73}) {
        std::vector<PitchData> t = TwoNotes(600, split, 80);
        for (int f = 81; f < 600; ++f) t[static_cast<size_t>(f)].fReliability = 0.9f;
        SentenceData s{0, 16 * 80, 0, 0, 0.0f, 0.0f, 0};
        memset(&result, 0, sizeof(result));
        RecalculateVibratos(t.data(), &s, 600);
        EXPECT_EQ(LongNoteClass(), split == 72 ? 3 : 2) << split;
    }
}

TEST(VibEvaluationWindows, MiddleSentenceRunsOnWhileFairlyReliable) {
    struct Case { int fairAfter; int nextStart; int cls; } cases[] = {
        {64, 400, 0},   // 145 positions: the second note spans 94 frames
        {65, 400, 1},   // 146 positions: 95 frames
        {300, 146, 1},  // stops at the next sentence's note start
        {300, 145, 0},
    };
    for (const auto& c : cases) {
        std::vector<PitchData> t = TwoNotes(600, 51, 80);
        for (int f = 81; f < 81 + c.fairAfter && f < 600; ++f) t[static_cast<size_t>(f)].fReliability = 0.5f;
        t[static_cast<size_t>(c.nextStart)].nsNoteState = kNoteStateNoteStart;
        SentenceData s[2] = {{0, 16 * 80, 0, 0, 0.0f, 0.0f, 0},
                             {16 * c.nextStart, 16 * (c.nextStart + 5), 0, 0, 0.0f, 0.0f, 0}};
        ScoreOutput out{};
        main_vib_eva_forcplus(t.data(), 600, s, 2, 0, 6.0f, 0.0f, nullptr, nullptr, nullptr, &out);
        EXPECT_EQ(LongNoteClass(), c.cls) << c.fairAfter << " " << c.nextStart;
        EXPECT_EQ(out.nVibLevelCount[0], c.cls > 0 ? 1 : 0);
        delete[] out.pSkillList;
    }
}

TEST_F(VibEvaluationFiles, NotGoodShortVibratosAndLongNotesWithoutVibrato) {
    Song song(900);
    song.AddSentence(10, 20, 150, 30, Even(8, 8));             // good long
    song.AddSentence(200, 210, 340, 220, Alternate(8, 8, 14));  // not good, long
    song.AddSentence(400, 410, 500, 420, Even(4, 8));           // good short
    song.AddSentence(550, 560, 640, 570, Even(2, 8));           // two peaks: graded 1, short
    song.AddSentence(700, 710, 830, 0, {});                     // a long note without vibrato
    ScoreOutput out{};
    SkillDetail detail{};
    song.Evaluate(&detail, &out, nullptr, Path("analysis.txt").c_str());
    ASSERT_EQ(result.nVibNum, 4);
    EXPECT_EQ(result.nVibPeaks[3], kVibPeaksTwoPeak);
    EXPECT_EQ(detail.TotalVibCount, 4);
    EXPECT_EQ(detail.GoodVibLong, 1);
    EXPECT_EQ(detail.NotGoodVibLong, 1);
    EXPECT_EQ(detail.GoodVibShort, 1);
    EXPECT_EQ(detail.NotGoodVibShort, 1);
    ASSERT_EQ(out.nSkillCount, 4);
    EXPECT_EQ(out.pSkillList[3].type, kSkillVibrato);
    EXPECT_EQ(out.pSkillList[3].isGood, 0);
    EXPECT_EQ(out.pSkillList[3].isLong, 0);
    // Three long notes are counted; only the two holding a vibrato get an analysis line.
    EXPECT_EQ(out.nVibLevelCount[0], 3);
    ASSERT_EQ(result.nLongNoteNum, 3);
    EXPECT_EQ(result.sLongNoteVib[2], -1);
    const std::string analysis = ReadFile(Path("analysis.txt"));
    const std::string legend = "\xAD\xB5\xB0\xAAstd \t\xBE_\xB4T\xA5\xAD\xA7\xA1\n";
    const size_t at = analysis.find(legend);
    ASSERT_NE(at, std::string::npos);
    const std::string lines = analysis.substr(at + legend.size());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    delete[] out.pSkillList;
}
