// Takes scored against lyric timing: start codes, the sentences' tempo scores, word-attack
// events with the take's time in ms at any input rate, and the stops of one and two singers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "SessionTake.h"
#include "SessionTestKit.h"

using namespace sessionkit;
using namespace sessiontake;

namespace {

RefLyricInfo Entry(uint32_t ms, uint32_t kind) { return (kind << 24) | ms; }
RefLyricInfo Word(uint32_t ms) { return Entry(ms, kLyricKindWord); }
RefLyricInfo Pause(uint32_t ms) { return Entry(ms, kLyricKindPause); }
RefLyricInfo Sep(uint32_t ms) { return Entry(ms, kLyricKindSeparator); }

// Two sentences; word attacks are expected at 500, 2000, 3500 and 5000 ms.
struct Song {
    std::vector<RefLyricInfo> units = {Word(500),  Word(800),  Pause(1100), Word(2000), Word(2300), Sep(2600),
                                       Word(3500), Word(3800), Pause(4100), Word(5000), Sep(5300)};
    std::vector<SentenceInfo> sentences = {{0, 5, 7.0f}, {6, 4, 7.0f}};
    int Units() const { return static_cast<int>(units.size()); }
    int Sentences() const { return static_cast<int>(sentences.size()); }
};

const int kAttacks[] = {500, 2000, 3500, 5000};

// Every word of the song sung 40 ms late.
std::vector<short> SungWords(int rate) {
    std::vector<ScriptNote> words;
    for (RefLyricInfo e : Song().units)
        if (LyricKind(e) == kLyricKindWord) words.push_back({static_cast<int>(LyricTime(e)) + 40, 260, 8});
    return ToShort(Sing(words, rate, 0, 8500, 0, 6000.0f));
}

struct Event {
    int code, valueMs;
};

// Feeds a mono take in 512-frame blocks and collects the events reported.
std::vector<Event> FeedWords(std::vector<short>& pcm) {
    std::vector<Event> events;
    for (size_t i = 0; i + 512 <= pcm.size(); i += 512) {
        int pitch = 0, event = 0, level = 0, value = 0;
        SvGetScore(pcm.data() + i, 512, &pitch, &event, &level, &value, nullptr, nullptr, 0);
        if (event != 0) events.push_back({event, value});
    }
    return events;
}

}  // namespace

// The tempo scorer leaves a trace file in the working directory: each test runs in its own.
class LyricSession : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldDir = cwd;
        char tmpl[] = "/tmp/lyric_session_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override {
        SessionTest::TearDown();
        unlink((m_dir + "/TempoScore.txt").c_str());
        EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        EXPECT_EQ(rmdir(m_dir.c_str()), 0);
    }
    int Start(int rate, int channels = 1) {
        return SvStart(m_song.units.data(), m_song.Units(), m_song.sentences.data(), m_song.Sentences(), rate,
                       channels, 0, 0, &m_live);
    }
    Song m_song;
    InProgScoreDetail m_live;
    std::string m_oldDir, m_dir;
};

TEST_F(LyricSession, OneSingerStartCodes) {
    Song s;
    struct {
        const RefLyricInfo* units;
        int count;
        SentenceInfo* sentences;
        int rate, channels, code;
    } cases[] = {
        {s.units.data(), 1, s.sentences.data(), 44100, 1, 1},  // one unit
        {s.units.data(), 11, nullptr, 44100, 1, 1},           // no sentences
        {nullptr, 11, s.sentences.data(), 44100, 1, 1},       // no units
        {nullptr, 11, s.sentences.data(), 7999, 1, 2},        // the rate comes before the arrays
        {s.units.data(), 11, s.sentences.data(), 48001, 1, 2},
        {s.units.data(), 11, s.sentences.data(), 44100, 3, 1},
        {s.units.data(), 11, s.sentences.data(), 44100, 0, 1},
        {s.units.data(), 11, s.sentences.data(), 44100, 2, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(SvStart(c.units, c.count, c.sentences, 2, c.rate, c.channels, 0, 0, nullptr), c.code)
            << c.count << " " << c.rate << " " << c.channels;
        EXPECT_EQ(g_bStarted, c.code == 0 ? 1 : 0);
        SvStop(nullptr, nullptr, nullptr, nullptr);
    }
}

TEST_F(LyricSession, TwoPartStartCodes) {
    Song a, b;
    RefLyricInfo* u = a.units.data();
    SentenceInfo* s1 = a.sentences.data();
    SentenceInfo* s2 = b.sentences.data();
    struct {
        int count1, count2;
        SentenceInfo* sentences2;
        int rate, channels, code;
    } cases[] = {
        {1, 11, s2, 44100, 2, 1},       {11, 1, s2, 44100, 2, 1},  {11, 11, s2, 7999, 2, 2},
        {11, 11, nullptr, 7999, 2, 2},  {11, 11, s2, 44100, 1, 3}, {11, 11, nullptr, 44100, 1, 3},
        {11, 11, nullptr, 44100, 2, 1}, {11, 11, s2, 44100, 2, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(SvStart(u, c.count1, s1, 2, b.units.data(), c.count2, c.sentences2, 2, c.rate, c.channels, nullptr,
                          nullptr),
                  c.code)
            << c.count1 << " " << c.count2 << " " << c.rate << " " << c.channels;
        ScoreDetail* none = nullptr;
        SvStop(none, none, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    for (const SentenceInfo& s : a.sentences) EXPECT_EQ(s.fTempoScore, -1.0f);
    for (const SentenceInfo& s : b.sentences) EXPECT_EQ(s.fTempoScore, -1.0f);
}

TEST_F(LyricSession, StartClearsEveryTempoScore) {
    ASSERT_EQ(Start(44100), 0);
    for (const SentenceInfo& s : m_song.sentences) EXPECT_EQ(s.fTempoScore, -1.0f);
    EXPECT_NE(g_pitchAndFeatureRT.LyricCopy(0), m_song.units.data());
    EXPECT_EQ(g_pitchAndFeatureRT.NotesCopy(0), nullptr);
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 1);
}

// The attack grades arrive 250 ms after each expected attack; their time is the take's time
// in ms whatever the input rate, and it starts again at 0 in the next take.
TEST_F(LyricSession, WordAttackEventsCarryTheTakeTimeInMs) {
    for (int rate : {44100, 16000, 44100}) {
        std::vector<short> take = SungWords(rate);
        ASSERT_EQ(Start(rate), 0);
        const std::vector<Event> events = FeedWords(take);
        ASSERT_EQ(events.size(), 4u) << rate;
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_GE(events[i].code, 5) << rate;
            EXPECT_LE(events[i].code, 7) << rate;
            // Reported in the frame whose end reaches the attack + 250 ms.
            EXPECT_GE(events[i].valueMs, kAttacks[i] + 250 - 16) << rate << " " << i;
            EXPECT_LT(events[i].valueMs, kAttacks[i] + 250) << rate << " " << i;
        }
        ScoreDetail detail;
        int delay = 0;
        EXPECT_EQ(SvStop(&detail, &delay, nullptr, nullptr), 0);
        EXPECT_EQ(detail.fAccumPitch, -1.0f);  // no note scorer in a lyric take
        for (const SentenceInfo& s : m_song.sentences) EXPECT_GE(s.fTempoScore, 0.0f) << rate;
    }
}

TEST_F(LyricSession, StopWritesTheReports) {
    const std::string t1 = TempPath("lyric1.txt"), t2 = TempPath("lyric2.txt"), t3 = TempPath("lyric3.txt");
    std::vector<short> take = SungWords(44100);
    ASSERT_EQ(Start(44100), 0);
    FeedWords(take);
    ScoreDetail detail;
    int delay = 0;
    ASSERT_EQ(SvStop(const_cast<char*>(t1.c_str()), const_cast<char*>(t2.c_str()), const_cast<char*>(t3.c_str()),
                     &detail, &delay, nullptr, nullptr),
              0);
    for (const std::string& p : {t1, t2, t3}) {
        const std::string text = ReadFile(p);
        EXPECT_EQ(text.rfind("Engine version: 0.1.2.192.0.18", 0), 0u) << p;
        EXPECT_EQ(text.find("No data output"), std::string::npos) << p;
        remove(p.c_str());
    }
}

// Two singers' lyric takes, one per channel: each part hears its own words.
TEST_F(LyricSession, TwoPartEventsPerChannel) {
    Song other;
    std::vector<short> words = SungWords(44100);
    std::vector<short> duet = Interleave(words, std::vector<short>(words.size(), 0));
    ASSERT_EQ(SvStart(m_song.units.data(), m_song.Units(), m_song.sentences.data(), m_song.Sentences(),
                      other.units.data(), other.Units(), other.sentences.data(), other.Sentences(), 44100, 2, nullptr,
                      nullptr),
              0);
    std::vector<Event> left, right;
    const size_t frames = duet.size() / 2;
    for (size_t i = 0; i + 512 <= frames; i += 512) {
        int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
        EXPECT_EQ(SvGetScore(duet.data() + 2 * i, 512, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), 0);
        if (e1) left.push_back({e1, v1});
        if (e2) right.push_back({e2, v2});
    }
    ASSERT_EQ(left.size(), 4u);
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_GE(left[i].code, 5);
        EXPECT_GE(left[i].valueMs, kAttacks[i] + 250 - 16);
        EXPECT_LT(left[i].valueMs, kAttacks[i] + 250);
    }
    // The silent right channel: every attack is reported missed, which is no event.
    EXPECT_TRUE(right.empty());
    ScoreDetail d1, d2;
    int delay = 0;
    EXPECT_EQ(SvStop(&d1, &d2, &delay, nullptr, nullptr, nullptr, nullptr), 0);
    for (const SentenceInfo& s : m_song.sentences) EXPECT_GE(s.fTempoScore, 0.0f);
}
