// Two singers scored from the two channels of one input: start codes, the score arrays, the
// invalid stretches with the reference melody handed out, the delay of both parts, whole duets
// and the reports per part.
#include <gtest/gtest.h>
#include <json/json.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "CInvalidBlockList.h"
#include "CKaraScoreRT.h"
#include "SessionTake.h"
#include "SessionTestKit.h"
#include "SessionUtil.h"
#include "SvPitchShift.h"

using namespace sessionkit;
using namespace sessiontake;

namespace {

// What a stop reports for one singer. The members are value-initialised, so one that the stop
// leaves alone reads as zero.
struct PartResult {
    ScoreDetail detail{};
    SkillDetail skill{};
    TempoDetail tempo{};
};

// The code starts at -99 so that a result that was never filled in cannot pass for the success
// code 0. Index 0 is the part sung on the first channel, index 1 the second.
struct DuetResult {
    int code = -99;
    int delay = 0;
    PartResult part[2];
};

// Ends the session and collects everything it reports for both parts, with the one delay they
// share.
DuetResult StopDuet() {
    DuetResult r;
    r.code = SvStop(&r.part[0].detail, &r.part[1].detail, &r.delay, &r.part[0].skill, &r.part[1].skill,
                    &r.part[0].tempo, &r.part[1].tempo);
    return r;
}

// Ends the session and drops its results. It is also called after a refused start, so it does not
// check the return code.
void StopDuetQuietly() {
    ScoreDetail* none = nullptr;
    SvStop(none, none, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The stop functions take char pointers, hence the cast. The pointer lasts only as long as the
// string is alive and unchanged, so callers pass named strings, not temporaries.
char* Path(const std::string& s) { return const_cast<char*>(s.c_str()); }

}  // namespace

// Keeps the scripts, the notes built from them and the live details in members, because the
// session is given pointers to them at the start. A derived fixture can replace the notes before
// calling Start.
class TwoPartSession : public SessionTest {
protected:
    void TearDown() override {
        // The key level is set through a free function and outlives the fixture, so a test that
        // changed it would otherwise shift the notes of the next one.
        SvSetPitchShifterLevel(0);
        SessionTest::TearDown();
    }
    // With null score arrays the session has to keep its own. The live details are always passed,
    // so a test can read the running scores while it feeds.
    int Start(int rate = 44100, int channels = 2, float* scores1 = nullptr, float* scores2 = nullptr) {
        return SvStart(m_notes1.data(), Count(m_notes1), m_notes2.data(), Count(m_notes2), rate, channels, scores1,
                       scores2, &m_live[0], &m_live[1]);
    }
    static int Count(const std::vector<NoteInfo>& v) { return static_cast<int>(v.size()); }
    // Runs one whole duet from start to stop. The samples are taken by value, so feeding works on
    // a copy. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    DuetResult Score(std::vector<short> duet) {
        EXPECT_EQ(Start(), 0);
        EXPECT_EQ(FeedDuet(duet), 0);
        return StopDuet();
    }
    // The scripts must stay declared before the notes: members are initialised in declaration
    // order and the notes are built from the scripts.
    std::vector<ScriptNote> m_script1 = Phrase(), m_script2 = SecondPart();
    std::vector<NoteInfo> m_notes1 = BuildNotes(m_script1), m_notes2 = BuildNotes(m_script2);
    InProgScoreDetail m_live[2];
};

// The notes are checked first, then the rate, then the channels. A single note in either part
// gives 1 even with rate 7999 and one channel; a rate outside 8000 to 48000 gives 2 even with one
// channel; a channel count other than 2 gives 3. Null notes for both parts are accepted.
TEST_F(TwoPartSession, StartCodes) {
    NoteInfo one[1] = {MakeNote(0, 36)};
    const NoteInfo* n1 = m_notes1.data();
    const NoteInfo* n2 = m_notes2.data();
    const int c1 = Count(m_notes1), c2 = Count(m_notes2);
    struct {
        const NoteInfo *notes1, *notes2;
        int count1, count2, rate, channels, code;
    } cases[] = {
        {one, n2, 1, c2, 44100, 2, 1},     {n1, one, c1, 1, 44100, 2, 1},  {one, n2, 1, c2, 7999, 1, 1},
        {n1, n2, c1, c2, 7999, 2, 2},      {n1, n2, c1, c2, 48001, 1, 2},  {n1, n2, c1, c2, 44100, 1, 3},
        {n1, n2, c1, c2, 44100, 0, 3},     {n1, n2, c1, c2, 48000, 2, 0},  {nullptr, nullptr, 0, 0, 8000, 2, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(SvStart(c.notes1, c.count1, c.notes2, c.count2, c.rate, c.channels, nullptr, nullptr, nullptr,
                          nullptr),
                  c.code)
            << c.count1 << " " << c.count2 << " " << c.rate << " " << c.channels;
        EXPECT_EQ(g_bStarted, c.code == 0 ? 1 : 0);
        // Each case is stopped, refused or not, so the next one does not start on top of it.
        StopDuetQuietly();
    }
}

// Notes for one part alone do not score that part: the whole session runs without scoring, and not
// even the notes of part 1 are copied.
TEST_F(TwoPartSession, NotesForOnePartOnlyStartPitchOnly) {
    // Neither caller arrays nor a count for part 2: no score array is filled through null.
    ASSERT_EQ(SvStart(m_notes1.data(), Count(m_notes1), nullptr, 0, 48000, 2, nullptr, nullptr, &m_live[0], nullptr),
              0);
    EXPECT_EQ(g_bStarted, 1);
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.NotesCopy(0), nullptr);
    EXPECT_EQ(g_pitchAndFeatureRT.NoteScores(0), nullptr);
    EXPECT_EQ(g_pitchAndFeatureRT.NoteScores(1), nullptr);
    // A count given with null notes is not taken for an array size.
    StopDuetQuietly();
    // Taken as an array size, this count would ask for 4 GiB of floats.
    ASSERT_EQ(SvStart(m_notes1.data(), Count(m_notes1), nullptr, 1 << 30, 48000, 2, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(g_pitchAndFeatureRT.NoteScores(0), nullptr);
    EXPECT_EQ(g_pitchAndFeatureRT.NoteScores(1), nullptr);
    std::vector<short> duet = Interleave(Tone(480, 48000, 440.0, 8000.0), Tone(480, 48000, 330.0, 8000.0));
    // The float copy holds the same values as the 16-bit block, not scaled to one.
    std::vector<float> fduet(duet.begin(), duet.end());
    // Every output starts at 7, so the checks after the three refused calls show that they left
    // the outputs alone. The first and one of the last are looked at.
    int p1 = 7, e1 = 7, l1 = 7, p2 = 7, e2 = 7, l2 = 7, v1 = 7, v2 = 7;
    EXPECT_EQ(SvGetScore(duet.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), -1);
    EXPECT_EQ(SvGetScore(fduet.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, 32768.0f, &v1, &v2, 0), -1);
    EXPECT_EQ(SvInvalidGetScore(duet.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), -1);
    EXPECT_EQ(p1, 7);
    EXPECT_EQ(l2, 7);
    // The stop finds nothing to score: all six text paths get the no-data text.
    std::vector<std::string> paths;
    for (int i = 1; i <= 6; ++i) paths.push_back(TempPath("pitchonly" + std::to_string(i) + ".txt"));
    ScoreDetail d1, d2;
    // Starts at 5 so that the 0 expected below must have been written by the stop.
    int delay = 5;
    EXPECT_EQ(SvStop(Path(paths[0]), Path(paths[1]), Path(paths[2]), Path(paths[3]), Path(paths[4]), Path(paths[5]),
                     &d1, &d2, &delay, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(delay, 0);
    for (const std::string& p : paths) {
        EXPECT_EQ(ReadFile(p), kNoData) << p;
        remove(p.c_str());
    }
}

TEST_F(TwoPartSession, ScoreArraysOfBothParts) {
    // Filled with 7, a value the start must replace with -1, the mark of a note without a score.
    std::vector<float> s1(m_notes1.size(), 7.0f), s2(m_notes2.size(), 7.0f);
    ASSERT_EQ(Start(44100, 2, s1.data(), s2.data()), 0);
    for (float v : s1) EXPECT_EQ(v, -1.0f);
    for (float v : s2) EXPECT_EQ(v, -1.0f);
    std::vector<short> duet = Interleave(ToShort(Sing(m_script1, 44100, 0, PhraseMs())),
                                         ToShort(Sing(m_script2, 44100, 0, PhraseMs())));
    FeedDuet(duet);
    // Read before the stop: the session writes the scores into the caller's arrays while the
    // blocks come in.
    EXPECT_GT(s1[0], 50.0f);
    EXPECT_GT(s2[0], 50.0f);
    EXPECT_GT(m_live[0].fPitchScore, 0.0f);
    EXPECT_GT(m_live[1].fPitchScore, 0.0f);
    // One caller array only: both parts get arrays of the session's own, the caller's stays.
    StopDuetQuietly();
    // Back to 7, so that a write by the next start would show in the array.
    std::fill(s1.begin(), s1.end(), 7.0f);
    ASSERT_EQ(Start(44100, 2, s1.data(), nullptr), 0);
    EXPECT_EQ(s1[0], 7.0f);
    EXPECT_NE(g_pitchAndFeatureRT.NoteScores(0), s1.data());
    EXPECT_EQ(g_pitchAndFeatureRT.NoteScores(1)[0], -1.0f);
}

// The sum must not be cut toward zero or overflow. For -101 and 0 the half is -50.5 and the result
// -51, where plain integer division gives -50; 101 and 120 give 110.5 and so 110. The last two
// cases have sums that do not fit in an int.
TEST(TwoPartDelay, MeanRoundsTowardMinusInfinity) {
    struct {
        int a, b, mean;
    } cases[] = {{101, 120, 110}, {-101, 0, -51}, {-100, 0, -50}, {0, 0, 0}, {-1, 0, -1},
                 {2147483647, 2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1}};
    for (auto c : cases) EXPECT_EQ(session_util::MeanDelayMs(c.a, c.b), c.mean) << c.a << " " << c.b;
}

// With the channels swapped, each singer is scored against the other part's notes. Both parts must
// then lose at least 20 points of pitch, which shows that each channel is tied to its own note
// list.
TEST_F(TwoPartSession, DuetScoresBothPartsAndNotTheSwappedChannels) {
    const std::vector<short> one = ToShort(Sing(m_script1, 44100, 0, PhraseMs()));
    const std::vector<short> two = ToShort(Sing(m_script2, 44100, 0, PhraseMs()));
    const DuetResult duet = Score(Interleave(one, two));
    const DuetResult swapped = Score(Interleave(two, one));
    EXPECT_EQ(duet.code, 0);
    for (int p = 0; p < 2; ++p) {
        EXPECT_GT(duet.part[p].detail.fPitch, 90.0f) << p;
        EXPECT_GT(duet.part[p].detail.fTotal, 0.0f) << p;
        EXPECT_LE(swapped.part[p].detail.fPitch, duet.part[p].detail.fPitch - 20.0f) << p;
        EXPECT_GT(duet.part[p].detail.fTotal, swapped.part[p].detail.fTotal) << p;
    }
}

TEST_F(TwoPartSession, DelayOffsetDropsTheLateStartOfBothParts) {
    const DuetResult plain = Score(Interleave(ToShort(Sing(m_script1, 44100, 0, PhraseMs())),
                                              ToShort(Sing(m_script2, 44100, 0, PhraseMs()))));
    // Set before the second start, so the whole late take is scored with it.
    SvSetSystemDelayOffset(120);
    // The take is 120 ms longer as well as later, so its last notes are not cut off.
    const DuetResult late = Score(Interleave(ToShort(Sing(m_script1, 44100, 120, PhraseMs() + 120)),
                                             ToShort(Sing(m_script2, 44100, 120, PhraseMs() + 120))));
    for (int p = 0; p < 2; ++p) {
        // A byte comparison: the scores must be identical, not merely close.
        EXPECT_EQ(memcmp(&plain.part[p].detail, &late.part[p].detail, sizeof(ScoreDetail)), 0) << p;
        EXPECT_EQ(memcmp(&plain.part[p].skill, &late.part[p].skill, sizeof(SkillDetail)), 0) << p;
    }
    // The offset corrects the scoring but stays in the reported delay: a plain delay of 10 would
    // be reported as 130.
    EXPECT_EQ(late.delay, plain.delay + 120);
}

TEST_F(TwoPartSession, LevelsPerChannel) {
    ASSERT_EQ(Start(), 0);
    // The first channel carries a tone and the second is silent, so a mix-up or a sum of the
    // channels would show in the levels. Both levels start at -1, so the 0 of the silent one must
    // have been written.
    std::vector<short> duet = Interleave(Tone(2048, 44100, 440.0, 16384.0), std::vector<short>(2048, 0));
    int p1 = 0, e1 = 0, l1 = -1, p2 = 0, e2 = 0, l2 = -1, v1 = 0, v2 = 0;
    ASSERT_EQ(SvGetScore(duet.data(), 2048, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), 0);
    EXPECT_NEAR(l1, 85, 1);  // half of full scale: 2.5 x (40 - 6.02)
    EXPECT_EQ(l2, 0);
}

TEST_F(TwoPartSession, KeyChangeShiftsBothParts) {
    ASSERT_EQ(Start(), 0);
    // The level is changed while the session runs, and a block is fed before the session's note
    // copies are read. The caller's notes stay as they were and serve as the reference.
    SvSetPitchShifterLevel(2);
    std::vector<short> duet(1024, 0);
    FeedDuet(duet);
    for (int p = 0; p < 2; ++p) {
        const std::vector<NoteInfo>& notes = p == 0 ? m_notes1 : m_notes2;
        const NoteInfo* copy = g_pitchAndFeatureRT.NotesCopy(p);
        for (int i = 0; i < g_pitchAndFeatureRT.EffectiveNoteCount(p); ++i) {
            // Rests have no pitch to shift.
            if (NoteIsRest(notes[i])) continue;
            // Two key levels add 8, four per level, and the result is capped at 124: a pitch of 36
            // becomes 44, and 120 becomes 124 instead of 128.
            EXPECT_EQ(NotePitch(copy[i]), std::min(124, NotePitch(notes[i]) + 8)) << p << " " << i;
        }
    }
    EXPECT_EQ(g_pitchAndFeatureRT.AppliedKey(), 2);
}

// Contiguous one-second notes from 500 ms on, so every time falls clearly inside one note.
class InvalidStretch : public TwoPartSession {
protected:
    void SetUp() override {
        TwoPartSession::SetUp();
        std::vector<ScriptNote> a, b;
        // Part 1 climbs in steps of 4 while part 2 falls from 40, so the two melodies differ at
        // the times tested and a swap of the parts would be noticed. The 14 notes reach to 14500
        // ms, past the end of the longest test.
        for (int j = 0; j < 14; ++j) {
            a.push_back({500 + 1000 * j, 1000, (j % 7) * 4});
            b.push_back({500 + 1000 * j, 1000, 40 - (j % 7) * 4});
        }
        m_notes1 = BuildNotes(a);
        m_notes2 = BuildNotes(b);
    }
    // The last note that began before `ms`.
    static int Index(int ms) { return (ms - 500 + 999) / 1000 - 1; }
    // A note counts only once its start has passed: 10000 gives index 9, 10500 still gives 9
    // although note 10 starts there, and 10510 gives 10. Times up to 500 give -1, so callers must
    // ask for later ones.
    int Pitch1At(int ms) const { return NotePitch(m_notes1[Index(ms)]); }
    int Pitch2At(int ms) const { return NotePitch(m_notes2[Index(ms)]); }
};

TEST_F(InvalidStretch, ReferenceMelodyAndLastValidLevelsFromTenToTwelveSeconds) {
    const int rate = 48000, block = 480;  // 10 ms
    ASSERT_EQ(Start(rate), 0);
    std::vector<short> voice = Interleave(Tone(block, rate, 440.0, 12000.0), Tone(block, rate, 330.0, 3000.0));
    std::vector<short> silence(block * 2, 0);
    int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
    int valid1 = -1, valid2 = -1;
    // 1000 valid blocks of 10 ms bring the session to 10 s. Their last levels are the ones the
    // invalid calls must repeat.
    for (int k = 0; k < 1000; ++k) {
        std::vector<short> b = voice;
        SvGetScore(b.data(), block, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
        valid1 = l1;
        valid2 = l2;
    }
    EXPECT_GT(valid1, valid2);
    EXPECT_GT(valid2, 0);
    EXPECT_EQ(g_pInvBlkList, nullptr);
    for (int k = 0; k < 200; ++k) {
        // The time at which this block begins, counted from all the frames fed before it.
        const int now = 10000 + 10 * k;
        // The block is silent, so the pitches and levels checked below cannot come from the input:
        // the pitches come from the notes and the levels from the last valid block.
        std::vector<short> b = silence;
        SvInvalidGetScore(b.data(), block, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
        ASSERT_EQ(p1, Pitch1At(now)) << now;
        ASSERT_EQ(p2, Pitch2At(now)) << now;
        ASSERT_EQ(l1, valid1) << now;
        ASSERT_EQ(l2, valid2) << now;
        if (k == 1) {
            // The second call in a row keeps the one open stretch.
            ASSERT_NE(g_pInvBlkList, nullptr);
            EXPECT_EQ(g_pInvBlkList->m_pOlder, nullptr);
            EXPECT_EQ(g_pInvBlkList->m_nStartMs, 10000);
            // The largest int marks a stretch that is still open; the next valid block puts the
            // real end in its place.
            EXPECT_EQ(g_pInvBlkList->m_nEndMs, 2147483647);
        }
    }
    EXPECT_EQ(g_bValidBlock, 0);
    std::vector<short> b = voice;
    // This block begins after 1200 blocks, so it closes the stretch at 12000 ms.
    SvGetScore(b.data(), block, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
    EXPECT_EQ(g_bValidBlock, 1);
    ASSERT_NE(g_pInvBlkList, nullptr);
    EXPECT_EQ(g_pInvBlkList->m_pOlder, nullptr);
    EXPECT_EQ(g_pInvBlkList->m_nStartMs, 10000);
    EXPECT_EQ(g_pInvBlkList->m_nEndMs, 12000);
    // Valid and invalid blocks both count, in frames and not in single samples: 1000 + 200 + 1.
    EXPECT_EQ(g_nAccumSamps, 1201 * block);
    // A later stretch is a second node after the first.
    SvInvalidGetScore(b.data(), block, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
    // New stretches go to the head of the list and point back to older ones. This one begins after
    // 1201 blocks, at 12010 ms.
    ASSERT_NE(g_pInvBlkList->m_pOlder, nullptr);
    EXPECT_EQ(g_pInvBlkList->m_nStartMs, 12010);
    StopDuetQuietly();
    EXPECT_EQ(g_pInvBlkList, nullptr);
}

// The first note starts at 500 ms and this block lies at 0, so there is no note to hand out and
// both pitches are -128. No valid block came before it, so the level is 0.
TEST_F(InvalidStretch, BeforeTheFirstNoteThePitchIsSilent) {
    ASSERT_EQ(Start(48000), 0);
    std::vector<short> b(480 * 2, 0);
    int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
    SvInvalidGetScore(b.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0);
    EXPECT_EQ(p1, -128);
    EXPECT_EQ(p2, -128);
    EXPECT_EQ(l1, 0);
}

// With a rate of 0, frames cannot be turned into milliseconds, so both ends of a stretch are 0.
// All block calls return -1, yet they still count frames and open or close stretches.
TEST_F(InvalidStretch, WithoutAValidRateTheTimeIsZero) {
    std::vector<short> b(480 * 2, 0);
    int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
    // A start refused for its rate leaves g_nSampleRate at 0; the stretch still opens.
    EXPECT_EQ(SvStart(m_notes1.data(), Count(m_notes1), m_notes2.data(), Count(m_notes2), 0, 2, nullptr, nullptr,
                      nullptr, nullptr),
              2);
    EXPECT_EQ(g_nSampleRate, 0);
    EXPECT_EQ(SvInvalidGetScore(b.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), -1);
    EXPECT_EQ(SvInvalidGetScore(b.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), -1);
    EXPECT_EQ(g_nAccumSamps, 960);
    // Closes the stretch although it is refused itself: the end becomes 0 instead of staying at
    // the open mark.
    EXPECT_EQ(SvGetScore(b.data(), 480, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), -1);
    ASSERT_NE(g_pInvBlkList, nullptr);
    EXPECT_EQ(g_pInvBlkList->m_nStartMs, 0);
    EXPECT_EQ(g_pInvBlkList->m_nEndMs, 0);
    // A one-singer session answers the invalid call with -1 but the stretch is kept and counted.
    SvStop(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(SvStart(m_notes1.data(), Count(m_notes1), 48000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    std::vector<short> mono(480, 0);
    EXPECT_EQ(SvInvalidGetScore(mono.data(), 240, &p1, &e1, &l1, &p2, &e2, &l2, &v1, &v2, 0), -1);
    ASSERT_NE(g_pInvBlkList, nullptr);
    // The 1440 frames counted before the restart are gone, and only the new block counts.
    EXPECT_EQ(g_nAccumSamps, 240);
}

TEST_F(TwoPartSession, ReportsPerPart) {
    std::vector<std::string> text;
    // Three text reports per part: the first three paths belong to part 1, the last three to part
    // 2.
    for (int i = 1; i <= 6; ++i) text.push_back(TempPath("duet" + std::to_string(i) + ".txt"));
    const std::string json1 = TempPath("duet1.json"), json2 = TempPath("duet2.json");
    const std::vector<short> duet = Interleave(ToShort(Sing(m_script1, 44100, 0, PhraseMs())),
                                               ToShort(Sing(m_script2, 44100, 0, PhraseMs())));
    std::vector<short> take = duet;
    ASSERT_EQ(Start(), 0);
    FeedDuet(take);
    ScoreDetail d1, d2;
    int delay = 0;
    ASSERT_EQ(SvStop(Path(text[0]), Path(text[1]), Path(text[2]), Path(text[3]), Path(text[4]), Path(text[5]), &d1,
                     &d2, &delay, nullptr, nullptr, nullptr, nullptr),
              0);
    for (int i = 0; i < 6; ++i) {
        const std::string s = ReadFile(text[i]);
        // A search limited to position 0, so the version line must open the report.
        EXPECT_EQ(s.rfind("Engine version: 0.1.2.192.0.18", 0), 0u) << text[i];
        EXPECT_EQ(s.find("No data output"), std::string::npos) << text[i];
    }
    // Each part's skills report holds its own total.
    char total1[64], total2[64];
    // %g shortens the number as the report does; another format would not match the text.
    snprintf(total1, sizeof(total1), "Total Score\t%g\n", static_cast<double>(d1.fTotal));
    snprintf(total2, sizeof(total2), "Total Score\t%g\n", static_cast<double>(d2.fTotal));
    EXPECT_NE(ReadFile(text[2]).find(total1), std::string::npos);
    EXPECT_NE(ReadFile(text[5]).find(total2), std::string::npos);
    for (const std::string& p : text) remove(p.c_str());

    // The stop ended the first session, so the JSON reports need a new one, fed with a fresh copy
    // of the same duet.
    take = duet;
    ASSERT_EQ(Start(), 0);
    FeedDuet(take);
    ASSERT_EQ(SvStop(Path(json1), Path(json2), &d1, &d2, &delay, nullptr, nullptr, nullptr, nullptr), 0);
    for (const std::string& p : {json1, json2}) {
        std::ifstream in(p);
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        // Only the syntax is checked, not the values.
        EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << p << errors;
        remove(p.c_str());
    }
}

TEST_F(TwoPartSession, ProcessAudioScoresAndRunsTheEffects) {
    ASSERT_EQ(Start(), 0);
    std::vector<short> in = Interleave(Tone(512, 44100, 440.0, 8000.0), Tone(512, 44100, 330.0, 8000.0));
    // Filled with 7 so that the last check can tell whether the call wrote the output. Entry 100
    // is the first channel of frame 50.
    std::vector<short> out(in.size(), 7);
    int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0, v1 = 0, v2 = 0;
    EXPECT_EQ(SvProcessAudio(in.data(), out.data(), 512, &p1, &e1, &l1, &p2, &e2, &l2, nullptr, &v1, &v2), 0);
    EXPECT_GT(l1, 0);
    EXPECT_GT(l2, 0);
    EXPECT_NE(out[100], 7);
}
