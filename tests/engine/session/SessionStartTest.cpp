/*
 * Exercises a session from SvStart through the block calls: how the note list is copied and
 * adjusted, how input is skipped, padded and cut into 256-sample engine frames at 16 kHz, and what
 * the level, score, echo canceller and pitch corrector outputs hold along the way. Most tests
 * start on the two-phrase script, feed synthetic singing in 512-frame blocks and then look into
 * the global g_pitchAndFeatureRT. Settings that must be in place before the start, such as the
 * delay offset or pitch correction, are made first.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "CGetPitchAndFeatureRT.h"
#include "CKaraScoreRT.h"
#include "SessionTake.h"
#include "SessionTestKit.h"
#include "SvPitchShift.h"

using namespace sessionkit;
using namespace sessiontake;

class SessionStart : public SessionTest {
protected:
    // The base fixture makes no call to reset the pitch shifter level, so a shifted test has to
    // clear it here or the next test would start with it.
    void TearDown() override {
        SvSetPitchShifterLevel(0);
        SessionTest::TearDown();
    }
    // This list has to outlive the session: the engine works on its own copy but goes back to the
    // caller's pitches when the key returns to 0.
    std::vector<NoteInfo> m_notes = BuildNotes(Phrase());
    int StartNotes(int rate, float* scores = nullptr, InProgScoreDetail* detail = nullptr, int bgRate = 0,
                   int bgChannels = 0, char* dump = nullptr) {
        return SvStart(m_notes.data(), static_cast<int>(m_notes.size()), rate, 1, scores, bgRate, bgChannels, detail,
                       dump);
    }
};

// Each start is pushed to at least 32 ms after the adjusted start before it, not after the
// original one. The note at 10 ms therefore lands on 32 + 32 = 64, and the one at 210 on 200 + 32
// = 232, while 200 is far enough from 64 to stay.
TEST_F(SessionStart, NotesAreSpacedAtLeast32MsApart) {
    std::vector<NoteInfo> notes = {MakeNote(0, 8, 1u << kNoteDurationShift), MakeNote(5, 12, 7u),
                                   MakeNote(10, 16), MakeNote(200, 20), MakeNote(210, kPitchRest)};
    ASSERT_EQ(SvStart(notes.data(), 5, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    const NoteInfo* copy = g_pitchAndFeatureRT.NotesCopy();
    const uint32_t starts[5] = {0, 32, 64, 200, 232};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(NoteStart(copy[i]), starts[i]) << i;
        EXPECT_EQ(NotePitch(copy[i]), NotePitch(notes[i])) << i;
        EXPECT_EQ(copy[i].dwFlags, notes[i].dwFlags) << i;
    }
    EXPECT_EQ(NoteStart(notes[1]), 5u);  // the caller's array is never written
}

// Of the three closing rests only the first counts, so two notes and one rest make 3.
TEST_F(SessionStart, TrailingRunOfRestsKeepsOne) {
    std::vector<NoteInfo> notes = {MakeNote(0, 8), MakeNote(400, 12), MakeNote(800, kPitchRest),
                                   MakeNote(900, kPitchRest), MakeNote(1000, kPitchRest)};
    ASSERT_EQ(SvStart(notes.data(), 5, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.EffectiveNoteCount(), 3);
}

TEST_F(SessionStart, NoteScoresAndLiveRecord) {
    // The scores and the live record are filled with junk first, so the -1 and the zeros found
    // after the start must have been written by SvStart.
    std::vector<float> scores(m_notes.size(), 5.0f);
    InProgScoreDetail detail;
    memset(&detail, 0x7F, sizeof(detail));
    ASSERT_EQ(StartNotes(44100, scores.data(), &detail), 0);
    EXPECT_EQ(g_bStarted, 1);
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 1);
    for (float s : scores) EXPECT_EQ(s, -1.0f);
    const InProgScoreDetail zero{};
    EXPECT_EQ(memcmp(&detail, &zero, sizeof(zero)), 0);

    std::vector<short> take = ToShort(Sing(Phrase(), 44100, 0, PhraseMs()));
    FeedShort(take);
    int written = 0;
    // A slot that no longer holds -1 has been scored. The list has 16 entries, 14 of them sung
    // notes, and the bound allows two of those to be missed.
    for (float s : scores) written += s != -1.0f;
    EXPECT_GE(written, 12);
    EXPECT_GT(detail.fPitchScore, 80.0f);
    ScoreDetail final;
    EXPECT_EQ(SvStop(&final, nullptr, nullptr, nullptr), 0);
    // The comparison is false only for NaN, so this checks that each slot still holds a number
    // after the stop.
    for (float s : scores) EXPECT_EQ(s == s, true);  // the caller's array is left in place
}

TEST_F(SessionStart, DelayOffsetSkipsOrInsertsInput) {
    SvSetSystemDelayOffset(100);
    ASSERT_EQ(StartNotes(48000), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.SkipTotal(), 4800);
    // Shorter than the pending skip: 0, and pitch is left alone; a negative count skips nothing.
    std::vector<short> block(1000, 3000);
    int pitch = 77;
    // The 1000 frames vanish into the 4800-frame skip, so nothing reaches the engine and the
    // marker value 77 survives.
    EXPECT_EQ(SvGetScore(block.data(), 1000, &pitch, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(pitch, 77);
    EXPECT_EQ(g_pitchAndFeatureRT.SkippedSoFar(), 1000);
    EXPECT_EQ(SvGetScore(block.data(), -5, &pitch, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.SkippedSoFar(), 1000);
    EXPECT_EQ(g_pitchAndFeatureRT.EngineSamplesDone(), 0);
    SvStop(nullptr, nullptr, nullptr, nullptr);

    // -100 ms at 48 kHz: 4800 silent frames fed at the start, 1600 engine samples.
    SvSetSystemDelayOffset(-100);
    ASSERT_EQ(StartNotes(48000), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.SkipTotal(), 0);
    const int done = g_pitchAndFeatureRT.EngineSamplesDone();
    // Only whole engine frames are counted: 1600 samples hold six of 256, which is 1536, and the
    // lower bound of 1280 accepts five.
    EXPECT_EQ(done % 256, 0);
    EXPECT_GE(done, 1280);
    EXPECT_LE(done, 1536);
    EXPECT_EQ(g_bSilentBuffer, 0);
    // Inserting nothing, or less than nothing, changes nothing.
    EXPECT_EQ(SvInsertSilentSamples(0), 0);
    EXPECT_EQ(SvInsertSilentSamples(-300), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.EngineSamplesDone(), done);
    EXPECT_EQ(SvInsertSilentSamples(48000), 0);
    // One second at 48 kHz is 16000 engine samples; the bound leaves 1000 for samples not yet part
    // of a full frame.
    EXPECT_GT(g_pitchAndFeatureRT.EngineSamplesDone(), done + 15000);
}

TEST_F(SessionStart, KeyShiftDuringTheTakeRaisesTheCurrentAndLaterNotes) {
    std::vector<NoteInfo> notes = {MakeNote(0, 8), MakeNote(300, 12), MakeNote(600, kPitchRest), MakeNote(900, 120),
                                   MakeNote(1200, 20), MakeNote(1500, kPitchRest)};
    ASSERT_EQ(SvStart(notes.data(), 6, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    // Sing past the first note, then shift by two semitones.
    std::vector<short> voice = ToShort(Sing({{0, 700, 8}}, 16000, 0, 350));
    FeedShort(voice, 256);
    const int current = g_pitchAndFeatureRT.Scorer()->DisplayIndex();
    // The current note must lie between 1 and 3 for the checks below to mean something: note 0 is
    // then already past and must keep its pitch, and note 3 is still to be raised, which exercises
    // the upper limit (120 + 8 = 128, held at 124).
    ASSERT_GE(current, 1);
    ASSERT_LE(current, 3);
    SvSetPitchShifterLevel(2);
    std::vector<short> more(256, 0);
    // The new level is checked only after another block has been fed, since that is when the note
    // copy is expected to follow it.
    FeedShort(more, 256);
    EXPECT_EQ(g_pitchAndFeatureRT.AppliedKey(), 2);
    const NoteInfo* copy = g_pitchAndFeatureRT.NotesCopy();
    // From the scorer's current note on, pitched notes rise by 8 eighth tones, up to 124.
    const int shifted[6] = {16, 20, kPitchRest, 124, 28, kPitchRest};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(NotePitch(copy[i]), i >= current ? shifted[i] : NotePitch(notes[i])) << i;
    // Back to 0 re-reads the caller's pitches.
    SvSetPitchShifterLevel(0);
    FeedShort(more, 256);
    // Subtracting the shift from the limited value would give 124 - 8 = 116; getting 120 shows
    // that the original pitch was read again.
    EXPECT_EQ(NotePitch(copy[3]), 120);
    EXPECT_EQ(NotePitch(copy[4]), 20);
}

TEST_F(SessionStart, EngineFramesCompleteAsTheBlocksFill) {
    ASSERT_EQ(StartNotes(44100), 0);
    std::vector<short> take = ToShort(Sing(Phrase(), 44100, 0, 5000));
    int completed = 0, before = 0;
    for (int call = 0; call < 400; ++call) {
        SvGetScore(take.data() + call * 512, 512, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        const int now = g_pitchAndFeatureRT.EngineSamplesDone();
        // A call brings 512 * 16000 / 44100, about 186 engine samples, so it can complete one
        // frame at most and often completes none.
        EXPECT_LE(now - before, 256);
        completed += now != before;
        before = now;
    }
    // 400 calls carry 204800 frames, or about 74304 engine samples, which is roughly 290 frames of
    // 256.
    EXPECT_NEAR(completed, 291, 3);
}

TEST_F(SessionStart, LevelsOfSilenceAndAFullScaleSquare) {
    ASSERT_EQ(StartNotes(44100), 0);
    std::vector<short> silence(2048, 0), square(2048);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? -32768 : 32767;
    std::vector<float> loud(2048, 1.5f);
    int level = -1;
    SvGetScore(silence.data(), 2048, nullptr, nullptr, &level, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(level, 0);
    SvGetScore(square.data(), 2048, nullptr, nullptr, &level, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(level, 100);
    level = -1;
    // The samples are 1.5 times the stated full scale, and the level still stops at 100.
    SvGetScore(loud.data(), 2048, nullptr, nullptr, &level, 1.0f, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(level, 100);
    // A block of no frames reports the level kept from the last piece.
    level = -1;
    int pitch = 5;
    SvGetScore(silence.data(), 0, &pitch, nullptr, &level, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(level, 100);
}

TEST_F(SessionStart, EchoCancellerEngagesOnlyWithBothBackingValues) {
    struct {
        int bgRate, bgChannels, engaged;
    } cases[] = {{44100, 2, 1}, {16000, 1, 1}, {0, 2, 0}, {44100, 0, 0}};
    for (auto c : cases) {
        ASSERT_EQ(StartNotes(44100, nullptr, nullptr, c.bgRate, c.bgChannels), 0);
        EXPECT_EQ(g_pitchAndFeatureRT.EchoCancellerEngaged(), c.engaged) << c.bgRate << " " << c.bgChannels;
        SvStop(nullptr, nullptr, nullptr, nullptr);
    }
}

TEST_F(SessionStart, CancellerDumpHoldsOneFramePairPerScoredFrame) {
    const std::string dump = TempPath("aec.raw");
    ASSERT_EQ(StartNotes(44100, nullptr, nullptr, 44100, 2, const_cast<char*>(dump.c_str())), 0);
    std::vector<short> take = ToShort(Sing(Phrase(), 44100, 0, 3000));
    // The spare room at the end is needed because the canceller does not take exactly 512 backing
    // frames per call, so its read position can run ahead of the voice.
    std::vector<short> backing(take.size() * 2 + 4096);
    for (size_t i = 0; i < take.size(); ++i) backing[2 * i] = backing[2 * i + 1] = static_cast<short>(take[i] / 2);
    int usedTotal = 0;
    for (size_t i = 0; i + 512 <= take.size(); i += 512) {
        int used = -1;
        // The backing pointer advances by what earlier calls reported as used, times two for
        // stereo. Stepping by 512 would let the backing drift away from what the canceller has
        // consumed.
        SvGetScore(take.data() + i, 512, nullptr, nullptr, nullptr, nullptr, backing.data() + 2 * usedTotal, &used, 0);
        EXPECT_GE(used, 500);
        EXPECT_LE(used, 520);
        usedTotal += used;
    }
    EXPECT_NEAR(usedTotal, static_cast<int>(take.size() / 512 * 512), 16);
    // Without backing samples the canceller gets silence and nothing is consumed.
    int used = -1;
    SvGetScore(take.data(), 512, nullptr, nullptr, nullptr, nullptr, nullptr, &used, 0);
    EXPECT_EQ(used, 0);
    const int frames = g_pitchAndFeatureRT.EngineSamplesDone() / 256;
    SvStop(nullptr, nullptr, nullptr, nullptr);
    // A scored frame takes 256 samples * 2 channels * 2 bytes = 1024 bytes in the dump.
    EXPECT_EQ(ReadFile(dump).size(), static_cast<size_t>(frames) * 1024);
    remove(dump.c_str());
}

TEST_F(SessionStart, PitchScoreOfANoteRangeDuringTheTake) {
    std::vector<short> take = ToShort(Sing(Phrase(), 44100, 0, PhraseMs()));
    float s = 0.0f;
    EXPECT_EQ(SvGetPitchScore(0, 3, &s, 0, 0, nullptr), -1);
    ASSERT_EQ(StartNotes(44100), 0);
    std::vector<int> codes;
    for (size_t i = 0; i + 512 <= take.size(); i += 512) {
        SvGetScore(take.data() + i, 512, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        const int rc = SvGetPitchScore(0, 3, &s, 0, 0, nullptr);
        // Only changes of the code are recorded, so {2, 0} proves a single switch from 2 to 0 with
        // no return to 2 later in the take.
        if (codes.empty() || codes.back() != rc) codes.push_back(rc);
    }
    EXPECT_EQ(codes, (std::vector<int>{2, 0}));
    EXPECT_GT(s, 90.0f);
}

TEST_F(SessionStart, BlockInfoBeforeAnyStartAndDuringATake) {
    BlockInfo* blocks = reinterpret_cast<BlockInfo*>(0x1234);
    int count = 42;
    EXPECT_EQ(SvGetBlockInfo(&blocks, &count, nullptr, nullptr), 1);
    EXPECT_EQ(blocks, reinterpret_cast<BlockInfo*>(0x1234));
    EXPECT_EQ(count, 42);
    ASSERT_EQ(StartNotes(44100), 0);
    // The result is 1 here as well as before the start, so it does not tell the two cases apart;
    // the pointer and count do.
    EXPECT_EQ(SvGetBlockInfo(&blocks, &count, nullptr, nullptr), 1);
    ASSERT_NE(blocks, nullptr);
    EXPECT_GE(count, 2);
    EXPECT_EQ(blocks[0].nFirstNote, 0);
    EXPECT_EQ(blocks[0].fScore, -1.0f);
}

TEST_F(SessionStart, ProcessAudioRunsTheCorrectorOnChannelZero) {
    SvEnableDcCanceller(0);
    // This has to come before StartNotes, because the switch is refused while a session runs.
    ASSERT_EQ(SvEnablePitchCorrection(1), 0);
    ASSERT_EQ(StartNotes(44100), 0);
    SvEnableVocalEffects(0);
    EXPECT_EQ(g_pitchAndFeatureRT.PitchCorrectionBlock(), 706);
    // Shifting by -600 ms cancels the script's lead-in, so the voice begins at frame 0 and the
    // silence at the head of the output can only be the corrector's delay.
    std::vector<short> take = ToShort(Sing(Phrase(), 44100, -600, 3000));
    // The output is prefilled with 1 so that the leading zeros must have been written by the
    // calls.
    std::vector<short> out(take.size(), 1);
    int pitch = 0;
    for (size_t i = 0; i + 512 <= take.size(); i += 512)
        EXPECT_EQ(SvProcessAudio(take.data() + i, out.data() + i, 512, &pitch, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0),
                  0);
    // The session hands back the corrector's previous block, and the corrector itself returns
    // its blocks one call late: the voice starts two blocks late, and not before.
    for (int i = 0; i < 2 * 706; ++i) ASSERT_EQ(out[i], 0) << i;
    int voiced = 0;
    for (size_t i = 2 * 706; i < out.size(); ++i) voiced += out[i] != 0;
    // The voice sounds for 370 of each 400 ms and the phrase ends at 2800 of 3000 ms, so about 86%
    // of the take is voiced; 80% leaves room for the delay.
    EXPECT_GT(voiced, static_cast<int>(out.size()) * 8 / 10);
    SvEnableVocalEffects(1);
}
