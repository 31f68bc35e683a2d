// The facade's sessions: scoring takes of one and two singers and lyric-only takes through its
// block calls and stops, effects-only sessions, and the settings it passes to the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include "CGetPitchAndFeatureRT.h"
#include "CVocalEffects.h"
#include "LogCapture.h"
#include "PlayerTestKit.h"
#include "SvWavFile.h"

using playerkit::PlayerTest;
using sessiontake::ScriptNote;

namespace {

const int kRate = 44100;

// Index 0 is the first singer, index 1 the second.
struct Results {
    ScoreDetail s[2];
    SkillDetail k[2];
};

// Feeds a take (interleaved, `channels` per frame) through GetScore in 512-frame blocks.
void Feed(SVPlayer& p, std::vector<short>& pcm, int channels, size_t fromFrame = 0, size_t toFrame = SIZE_MAX) {
    // Limits are in frames, not samples, so a stereo take of 2000 shorts has 1000 frames. The
    // default toFrame means up to the end.
    const size_t frames = std::min(pcm.size() / channels, toFrame);
    for (size_t i = fromFrame; i < frames; i += 512) {
        // The last block holds whatever is left; a take of 1100 frames goes in as 512, 512 and 76.
        const int n = static_cast<int>(std::min<size_t>(512, frames - i));
        // GetScore does nothing unless all six outputs are given, so the second singer's three are
        // passed for a single singer too.
        int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0;
        p.GetScore(pcm.data() + i * channels, n, &p1, &e1, &l1, &p2, &e2, &l2, false);
    }
}

std::vector<short> Take(const std::vector<ScriptNote>& script, int sharp = 0) {
    // sharp is in eighth tones, four to a semitone. The length is fixed by PhraseMs(), so takes of
    // different melodies come out equally long and can be paired in Stereo.
    return sessiontake::ToShort(sessiontake::Sing(script, kRate, 0, sessiontake::PhraseMs(), sharp));
}

// Left channel one take, right the other.
std::vector<short> Stereo(const std::vector<short>& left, const std::vector<short>& right) {
    // Sized by the left take; the right one must be at least as long, because it is read at the
    // same indices.
    std::vector<short> x(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
    }
    return x;
}

// The second singer's melody: the first's, a fifth higher.
std::vector<ScriptNote> Upper(std::vector<ScriptNote> script) {
    // 28 eighth tones are seven semitones.
    for (ScriptNote& n : script) n.pitch += 28;
    return script;
}

class PlayerSession : public PlayerTest {
protected:
    // Singer 0 loads through SetLRC, any other value through SetLRC2, with separate file names so
    // that a duet's two songs can exist together. A failed assertion here only leaves the helper;
    // the test goes on.
    void LoadPhrase(int singer = 0, const std::vector<ScriptNote>& script = sessiontake::Phrase()) {
        ASSERT_EQ(Load(Song(singer ? "two.lrc" : "one.lrc", playerkit::SongText(script)), false, singer), 0);
    }
    // A one-singer take against the phrase; returns the stop's records.
    Results OneSinger(int sharp) {
        // Needs LoadPhrase first. The checks are EXPECT because gtest's fatal assertions cannot be
        // used in a function that returns a value.
        Results r{};
        EXPECT_EQ(player->KaraokeStart(kRate, 1, false), 0);
        std::vector<short> pcm = Take(sessiontake::Phrase(), sharp);
        Feed(*player, pcm, 1);
        EXPECT_EQ(player->KaraokeStop(&r.s[0], &r.s[1], &r.k[0], &r.k[1]), 0);
        return r;
    }
    std::string Path(const std::string& name) { return dir.Path(name); }
};

TEST_F(PlayerSession, ConstructorProgramsFiveBandsAtZeroDecibels) {
    // The effects chain belongs to the global engine object, not to the player, so what the
    // fixture's new SVPlayer programmed is read from there.
    const CVocalEffects* fx = g_pitchAndFeatureRT.Effects();
    const int freqs[5] = {100, 300, 600, 2000, 4000};
    for (int channel = 1; channel <= 2; ++channel) {
        // Asserted rather than expected, since the loop below dereferences the entry of every
        // band.
        ASSERT_EQ(fx->GetEQBandPassCount(channel), 5);
        for (int b = 0; b < 5; ++b) {
            const EQConfig* e = fx->GetEQEntry(b, channel);
            EXPECT_EQ(e->nIndex, b);
            EXPECT_EQ(e->nType, kEQTypeBandPass);
            EXPECT_EQ(e->nFreq, freqs[b]);
            EXPECT_EQ(e->fQ, 1.0f);
            EXPECT_EQ(fx->GetEQBandGain(b, channel), 0.0f);
        }
    }
}

TEST_F(PlayerSession, EqualiserLevelsSetThePresetGains) {
    struct {
        int level;
        int gain[5];
    } cases[] = {
        {75, {0, -1, 0, 0, 5}},    {45, {0, 2, 0, -1, 1}},    {-5, {3, 6, 1, -3, -5}}, {0, {3, 6, 1, -3, -5}},
        {150, {-3, -6, -2, 3, 6}}, {20, {0, 5, 0, 0, -3}},    {50, {0, 0, 0, 0, 0}},   {10, {1, 5, 0, -1, -4}},
        {99, {-2, -5, -1, 2, 6}},  {65, {-1, 0, 0, 0, 3}},
    };
    const CVocalEffects* fx = g_pitchAndFeatureRT.Effects();
    // Levels below 0 behave like 0, so -5 and 0 share their gains. The levels jump about on
    // purpose of coverage: after 20, level 50 must bring all five bands back to 0, so a gain left
    // over from the preset before would show.
    for (auto c : cases) {
        EXPECT_EQ(player->SetEQLevel(c.level), 0) << c.level;
        for (int b = 0; b < 5; ++b)
            for (int channel = 1; channel <= 2; ++channel)
                EXPECT_EQ(fx->GetEQBandGain(b, channel), static_cast<float>(c.gain[b])) << c.level << " band " << b;
    }
}

TEST_F(PlayerSession, StartRefusals) {
    LoadPhrase();
    struct {
        int singers;
        bool noPitch;
        int rc;
    } cases[] = {{3, false, 32}, {0, true, 32}, {2, false, 27}, {2, true, 27}};
    LogCapture log;
    // Three or zero singers give 32 with either pitch choice. Two singers give 27, because only
    // the first singer's song has been loaded.
    for (auto c : cases) {
        log.Clear();
        EXPECT_EQ(player->KaraokeStart(kRate, c.singers, c.noPitch), c.rc) << c.singers << c.noPitch;
        EXPECT_EQ(log.Lines("SVPlayer"),
                  std::vector<std::string>{"D/SVPlayer: KaraokeStart  with channel ==> " + std::to_string(c.singers)});
        // A refused start must leave no trace: no active session, the old singer count and an
        // engine that was never started.
        EXPECT_FALSE(player->ScoringActive());
        EXPECT_FALSE(player->EffectsActive());
        EXPECT_EQ(player->SingerCount(), 1);
        EXPECT_EQ(g_bStarted, 0);
    }
    // Notes from Java carry no lyric timing for a lyric-only take.
    SVPlayer rows;
    // One note of 400 from 1000 and the closing row at 1400. These rows are enough for SetNoteInfo
    // but bring no sentences.
    NoteInfoByDll r[2] = {{1000, 0, 0, 0, 1, 400}, {1400, -128, 0, 0, 1, 0}};
    ASSERT_EQ(rows.SetNoteInfo(r, 2), 0);
    EXPECT_EQ(rows.KaraokeStart(kRate, 1, true), 27);
    // The engine's own refusal comes back and the facade stays idle.
    EXPECT_EQ(player->KaraokeStart(1000, 1, false), 2);
    // Here the facade had accepted the request and the engine turned down the rate of 1000, so the
    // flags must not have been set ahead of the engine's answer.
    EXPECT_FALSE(player->ScoringActive());
    EXPECT_FALSE(player->EffectsActive());
    EXPECT_EQ(player->VocalEffectStart(1000, 1), 2);
    EXPECT_FALSE(player->EffectsActive());
}

TEST_F(PlayerSession, VibratoRescoringFollowsThePitchChoice) {
    LoadPhrase();
    // The result is not checked: the flag has to follow the pitch argument whatever the start
    // returns. Pitch off clears it, pitch on sets it.
    player->KaraokeStart(kRate, 5, true);
    EXPECT_EQ(g_bVibRescoring, 0);
    player->KaraokeStart(kRate, 5, false);
    EXPECT_EQ(g_bVibRescoring, 1);
}

TEST_F(PlayerSession, InTuneTakeScoresHighAndSharpClearlyLower) {
    LoadPhrase();
    const Results inTune = OneSinger(0);
    std::vector<float> noteScores;
    // Copied now because the next take writes its own scores into the same notes.
    for (int i = 0; i < player->GetMusicalNoteInfoCount(); ++i) noteScores.push_back(player->GetMusicalNoteScore(i));
    const Results sharp = OneSinger(8);  // two semitones
    RecordProperty("in_tune_pitch", std::to_string(inTune.s[0].fPitch));
    RecordProperty("in_tune_total", std::to_string(inTune.s[0].fTotal));
    RecordProperty("sharp_pitch", std::to_string(sharp.s[0].fPitch));
    RecordProperty("sharp_total", std::to_string(sharp.s[0].fTotal));
    printf("in tune: pitch %.1f total %.1f; two semitones sharp: pitch %.1f total %.1f\n", inTune.s[0].fPitch,
           inTune.s[0].fTotal, sharp.s[0].fPitch, sharp.s[0].fTotal);
    EXPECT_GT(inTune.s[0].fPitch, 90.0f);
    EXPECT_GT(inTune.s[0].fTotal, 80.0f);
    EXPECT_LT(sharp.s[0].fPitch, inTune.s[0].fPitch - 20.0f);
    EXPECT_LT(sharp.s[0].fTotal, inTune.s[0].fTotal - 10.0f);
    // The in-tune take wrote a high score into every sung note.
    ASSERT_EQ(noteScores.size(), 17u);  // 14 notes, 2 rests, the end entry
    float sharpSum = 0.0f, inTuneSum = 0.0f;
    // Entries 7 and 15 are the rests and 16 is the end entry, which leaves the 14 sung notes.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}) {
        EXPECT_GT(noteScores[i], 90.0f) << i;
        inTuneSum += noteScores[i];
        sharpSum += player->GetMusicalNoteScore(i);  // now the sharp take's
    }
    // The sharp take must lose more than 20 points per note on average, 280 over the 14 notes.
    EXPECT_LT(sharpSum, inTuneSum - 14 * 20.0f);
    // One singer: the second singer's records come back zeroed.
    const ScoreDetail zeroS{};
    const SkillDetail zeroK{};
    // A byte comparison, so every member of the unused record has to be zero.
    EXPECT_EQ(memcmp(&inTune.s[1], &zeroS, sizeof zeroS), 0);
    EXPECT_EQ(memcmp(&inTune.k[1], &zeroK, sizeof zeroK), 0);
}

TEST_F(PlayerSession, BlockAndRangeQueriesDuringATake) {
    LoadPhrase();
    EXPECT_EQ(player->GetBlockInfoCount(0), 0);
    // Without a take there are no blocks, and -1 stands for no score, since 0 could be a real one.
    EXPECT_EQ(player->GetBlockInfo(0, 0), -1.0f);
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    std::vector<short> pcm = Take(sessiontake::Phrase());
    Feed(*player, pcm, 1);
    BlockInfo* blocks = nullptr;
    int count = 0;
    // Fetches the engine's own block list while the take is still running, to compare with the
    // facade's copy-by-index calls. This call reports success as 1, not 0.
    ASSERT_EQ(SvGetBlockInfo(&blocks, &count, nullptr, nullptr), 1);
    ASSERT_GE(count, 2);
    EXPECT_EQ(player->GetBlockInfoCount(0), count);
    EXPECT_EQ(player->GetBlockInfoCount(1), 0);  // no second singer
    EXPECT_EQ(player->GetBlockInfoCount(2), -1);
    for (int b = 0; b < count; ++b) {
        // The facade drops the fraction: a block score of 93.7 is handed out as 93.
        EXPECT_EQ(player->GetBlockInfo(0, b), static_cast<float>(static_cast<int>(blocks[b].fScore))) << b;
        EXPECT_GT(player->GetBlockInfo(0, b), 80.0f) << b;
    }
    // One past the end, a negative block and a negative singer all give -1, so callers can probe
    // without knowing the count.
    EXPECT_EQ(player->GetBlockInfo(0, count), -1.0f);
    EXPECT_EQ(player->GetBlockInfo(0, -1), -1.0f);
    EXPECT_EQ(player->GetBlockInfo(-1, 0), -1.0f);
    // Starts at a value no score can have, so a call that returns 0 without writing the result is
    // noticed.
    float score = -5.0f;
    EXPECT_EQ(player->GetPitchScoreByRangeIndex(0, 0, 2, &score), 0);
    EXPECT_GT(score, 90.0f);
    EXPECT_EQ(player->GetPitchScoreByRangeIndex(3, 0, 2, &score), -1);
    InProgScoreDetail live;
    // A missing record gives 2 and is checked while the take runs, so the null pointer is the
    // reason and not an idle engine.
    EXPECT_EQ(player->GetInProgScoreDetail(nullptr), 2);
    ASSERT_EQ(player->GetInProgScoreDetail(&live), 0);
    EXPECT_GT(live.fPitchScore, 80.0f);
    EXPECT_EQ(player->KaraokeStop(), 0);
}

TEST_F(PlayerSession, StereoDuetScoresEachPartFromItsChannel) {
    const std::vector<ScriptNote> one = sessiontake::Phrase(), two = Upper(one);
    LoadPhrase(0, one);
    LoadPhrase(1, two);
    std::vector<short> a = Take(one), b = Take(two);
    // Indexed by pass first and singer second.
    float total[2][2];
    // The first pass puts each singer on the matching channel, the second exchanges the channels.
    // Then each part is scored against the other's voice, so scores that stay high would mean the
    // channels are not kept apart.
    for (int swapped = 0; swapped < 2; ++swapped) {
        ASSERT_EQ(player->KaraokeStart(kRate, 2, false), 0);
        EXPECT_EQ(player->SingerCount(), 2);
        std::vector<short> pcm = swapped ? Stereo(b, a) : Stereo(a, b);
        Feed(*player, pcm, 2);
        EXPECT_GT(player->GetBlockInfoCount(1), 0);
        float range = -5.0f;
        // The query has to succeed in both passes; a high score is asked only when the voices
        // match their parts.
        EXPECT_EQ(player->GetPitchScoreByRangeIndex(1, 0, 2, &range), 0);
        if (!swapped) {
            EXPECT_GT(range, 90.0f);
        }
        Results r{};
        if (!swapped) {
            const std::string j1 = Path("duet1.json"), j2 = Path("duet2.json");
            std::vector<char> p1(j1.begin(), j1.end()), p2(j2.begin(), j2.end());
            // The stop calls take char pointers, so each path is copied to a writable buffer and
            // needs its own closing zero.
            p1.push_back(0);
            p2.push_back(0);
            ASSERT_EQ(player->KaraokeStopJson2P(p1.data(), p2.data(), &r.s[0], &r.s[1], &r.k[0], &r.k[1]), 0);
            EXPECT_EQ(sessionkit::ReadFile(j1)[0], '{');
            EXPECT_EQ(sessionkit::ReadFile(j2)[0], '{');
        } else {
            // Two singers need all six report paths; each part's reports are written.
            std::vector<std::string> t;
            std::vector<std::vector<char>> p;
            for (int i = 0; i < 6; ++i) {
                t.push_back(Path("duet" + std::to_string(i) + ".txt"));
                p.emplace_back(t.back().begin(), t.back().end());
                p.back().push_back(0);
            }
            TempoDetail tempo[2];
            ASSERT_EQ(player->KaraokeStop(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), p[5].data(),
                                          &r.s[0], &r.s[1], &r.k[0], &r.k[1], &tempo[0], &tempo[1]),
                      0);
            for (const std::string& f : t) EXPECT_EQ(sessionkit::ReadFile(f).rfind("Engine version:", 0), 0u) << f;
            // The stop above ended the take, so a new one is needed to see the refusal for one
            // missing path, here the fourth, which belongs to the second singer.
            ASSERT_EQ(player->KaraokeStart(kRate, 2, false), 0);
            EXPECT_EQ(player->KaraokeStop(p[0].data(), p[1].data(), p[2].data(), nullptr, p[4].data(), p[5].data(),
                                          &r.s[0], &r.s[1], &r.k[0], &r.k[1]),
                      2);
        }
        total[swapped][0] = r.s[0].fPitch;
        total[swapped][1] = r.s[1].fPitch;
        if (!swapped) {
            // Read in the first pass, before the swapped take overwrites the second singer's
            // notes.
            EXPECT_GT(player->GetMusicalNoteScore2(0), 90.0f);
        }
    }
    printf("duet pitch: %.1f / %.1f, channels swapped: %.1f / %.1f\n", total[0][0], total[0][1], total[1][0],
           total[1][1]);
    EXPECT_GT(total[0][0], 85.0f);
    EXPECT_GT(total[0][1], 85.0f);
    // Both parts must fall by more than 20 points; a single mix scored twice would change neither.
    EXPECT_LT(total[1][0], total[0][0] - 20.0f);
    EXPECT_LT(total[1][1], total[0][1] - 20.0f);
}

TEST_F(PlayerSession, LyricOnlyTakeWritesSentenceTempoScores) {
    LoadPhrase();
    ASSERT_GE(player->GetSentNum(), 2);
    ASSERT_EQ(player->KaraokeStart(kRate, 1, true), 0);
    // The start marks each sentence as -1, not yet scored, so scores of an earlier take cannot be
    // mistaken for this one's.
    for (int i = 0; i < player->GetSentNum(); ++i) EXPECT_EQ(player->GetSentScore(i), -1.0f) << i;
    std::vector<short> pcm = Take(sessiontake::Phrase());
    Feed(*player, pcm, 1);
    Results r{};
    // With one singer the second singer's records may be null; only the first pair is needed.
    EXPECT_EQ(player->KaraokeStop(&r.s[0], nullptr, &r.k[0], nullptr), 0);
    int scored = 0;
    for (int i = 0; i < player->GetSentNum(); ++i) {
        printf("sentence %d tempo %.1f\n", i, player->GetSentScore(i));
        // Zero counts as scored, because only -1 marks a sentence without a result.
        if (player->GetSentScore(i) >= 0.0f) ++scored;
    }
    EXPECT_GE(scored, 1);
}

TEST_F(PlayerSession, StopWithoutRecordsEndsTheTakeAndBlocksScoring) {
    LoadPhrase();
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    LogCapture log;
    EXPECT_EQ(player->KaraokeStop(nullptr, nullptr, nullptr, nullptr), 2);
    const std::vector<std::string> want = {"D/SVPlayer: 1111:KaraokeStop no tempo info",
                                           "D/SVPlayer: 1111:KaraokeStop no tempo info"};
    EXPECT_EQ(log.Lines("SVPlayer"), want);
    // The stop returns 2 for the missing records but still shuts the engine down, so a caller must
    // not retry the stop in the hope of getting results.
    EXPECT_EQ(g_bStarted, 0);
    EXPECT_TRUE(player->StoppedWithoutResults());
    EXPECT_FALSE(player->ScoringActive());

    // Until the next successful start no block reaches the engine.
    std::vector<short> pcm = Take(sessiontake::Phrase());
    int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0;
    // All arguments are valid here, so the 0 comes from the blocked state.
    EXPECT_EQ(player->GetScore(pcm.data(), 512, &p1, &e1, &l1, &p2, &e2, &l2, false), 0);
    EXPECT_EQ(player->KaraokeStart(1000, 1, false), 2);
    // A start that the engine refuses must not lift the block; the next accepted one does.
    EXPECT_TRUE(player->StoppedWithoutResults());
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    EXPECT_FALSE(player->StoppedWithoutResults());
    Feed(*player, pcm, 1);
    Results r{};
    EXPECT_EQ(player->KaraokeStop(&r.s[0], &r.s[1], &r.k[0], &r.k[1]), 0);
    // The take after a stop without results scores as well as any other, so nothing of the aborted
    // one is left.
    EXPECT_GT(r.s[0].fPitch, 90.0f);

    // The other forms without what they need.
    log.Clear();
    // A writable array, because the stop calls take char pointers and a string literal is
    // constant.
    char path[] = "unused";
    EXPECT_EQ(player->KaraokeStop(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(player->KaraokeStopJson1P(nullptr, &r.s[0], &r.k[0]), 2);
    EXPECT_EQ(player->KaraokeStopJson2P(path, nullptr, &r.s[0], &r.s[1], &r.k[0], &r.k[1]), 2);
    EXPECT_EQ(player->KaraokeStop(path, path, nullptr, nullptr, nullptr, nullptr, &r.s[0], nullptr, nullptr, nullptr),
              2);
    const std::vector<std::string> lines = log.Lines("SVPlayer");
    // Four calls leave five lines. The first comes from the form with tempo records, and the
    // remaining four are the message checked above.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "D/SVPlayer: 2222:KaraokeStop with tempo info");
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(lines[i], want[0]) << i;
    // A bare stop also counts as one without results, yet reports the engine's result.
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    // No records are asked for, so there is nothing to refuse and the engine's 0 is passed on, yet
    // the flag is set all the same.
    EXPECT_EQ(player->KaraokeStop(), 0);
    EXPECT_TRUE(player->StoppedWithoutResults());
}

TEST_F(PlayerSession, BlockCallsNeedEveryOutputAndATake) {
    LoadPhrase();
    std::vector<short> pcm = Take(sessiontake::Phrase());
    int o[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(player->GetScore(pcm.data(), 512, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], false), 0);
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    // Values 0 to 5 each drop one output, 6 drops the samples. Both block calls have to cope with
    // each gap.
    for (int missing = 0; missing < 7; ++missing) {
        int* out[6];
        for (int k = 0; k < 6; ++k) out[k] = k == missing ? nullptr : &o[k];
        short* data = missing == 6 ? nullptr : pcm.data();
        EXPECT_EQ(player->GetScore(data, 512, out[0], out[1], out[2], out[3], out[4], out[5], false), 0);
        player->InvalidGetScore(data, 512, out[0], out[1], out[2], out[3], out[4], out[5]);
    }
    EXPECT_EQ(player->GetScore(pcm.data(), 0, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], false), 0);
    // The engine's own counter proves that no block got through: neither the ones with a gap nor
    // the one with zero frames.
    EXPECT_EQ(g_pitchAndFeatureRT.EngineSamplesDone(), 0);
    // With all of them the engine scores, the invalid form too.
    player->InvalidGetScore(pcm.data(), 2048, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
    // The counter moves only now, after a block of 2048 frames with every output given.
    EXPECT_GT(g_pitchAndFeatureRT.EngineSamplesDone(), 0);
}

TEST_F(PlayerSession, TextAndJsonStopsWriteTheirFiles) {
    LoadPhrase();
    const std::string t[3] = {Path("r1.txt"), Path("r2.txt"), Path("r3.txt")}, json = Path("r.json");
    std::vector<std::vector<char>> p;
    for (const std::string& s : {t[0], t[1], t[2], json}) {
        p.emplace_back(s.begin(), s.end());
        p.back().push_back(0);
    }
    std::vector<short> pcm = Take(sessiontake::Phrase());
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    Feed(*player, pcm, 1);
    Results r;
    // Filled with 0xFF, so zeros found later in the second singer's records must have been written
    // by the stop.
    memset(&r, 0xFF, sizeof r);
    TempoDetail tempo[2];
    memset(tempo, 0xFF, sizeof tempo);
    // One singer needs paths 1-3 only.
    ASSERT_EQ(player->KaraokeStop(p[0].data(), p[1].data(), p[2].data(), nullptr, nullptr, nullptr, &r.s[0], &r.s[1],
                                  &r.k[0], &r.k[1], &tempo[0], &tempo[1]),
              0);
    for (const std::string& s : t) EXPECT_EQ(sessionkit::ReadFile(s).rfind("Engine version:", 0), 0u) << s;
    EXPECT_GT(r.s[0].fPitch, 90.0f);
    const TempoDetail zeroT{};
    EXPECT_EQ(memcmp(&tempo[1], &zeroT, sizeof zeroT), 0);
    // The first singer's tempo record must be filled in, while the second's above is cleared.
    EXPECT_NE(memcmp(&tempo[0], &zeroT, sizeof zeroT), 0);
    const ScoreDetail zeroS{};
    EXPECT_EQ(memcmp(&r.s[1], &zeroS, sizeof zeroS), 0);

    // Sung 120 ms late with a system delay offset of 120 ms: the stop reports about that delay.
    ASSERT_EQ(player->SetSystemDelayOffset(120), 0);
    // The voice is delayed by 120 ms, which is 5292 frames at 44100, so it starts as late as the
    // offset tells the engine to expect.
    std::vector<short> late = sessiontake::ToShort(sessiontake::Sing(sessiontake::Phrase(), kRate, 120, sessiontake::PhraseMs()));
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    Feed(*player, late, 1);
    ASSERT_EQ(player->KaraokeStopJson1P(p[3].data(), &r.s[0], &r.k[0]), 0);
    EXPECT_EQ(sessionkit::ReadFile(json)[0], '{');
    // The late voice still scores above 90, which shows that the offset is applied when sung notes
    // are matched to the song.
    EXPECT_GT(r.s[0].fPitch, 90.0f);
    // The measured delay is an estimate, so a range from 100 to 200 is accepted around the 120
    // that was set.
    EXPECT_GE(player->GetStopSysDelay(), 100);
    EXPECT_LE(player->GetStopSysDelay(), 200);
}

TEST_F(PlayerSession, EffectsOnlySession) {
    // Two channels of 4410 frames make 8820 samples. The output is filled with 7 to show whether a
    // call wrote to it.
    std::vector<short> in = sessionkit::Tone(4410, kRate, 440.0, 8000.0, 2), out(in.size(), 7);
    player->VocalEffects(in.data(), out.data(), 4410);
    EXPECT_EQ(out[0], 7);  // not started: nothing happens
    ASSERT_EQ(player->VocalEffectStart(kRate, 3), 32);
    ASSERT_EQ(player->VocalEffectStart(kRate, 2), 0);
    // Returns 0 although one channel was asked for and two are running. A caller that needs
    // another channel count has to stop the session first.
    EXPECT_EQ(player->VocalEffectStart(kRate, 1), 0);  // the running session is kept
    EXPECT_TRUE(player->EffectsActive());
    EXPECT_FALSE(player->ScoringActive());
    EXPECT_EQ(player->SingerCount(), 2);
    EXPECT_EQ(g_pitchAndFeatureRT.Channels(), 2);
    player->SetVocalEffect(true);
    player->SetVocalEffectLevel(175);
    // 175 is cut to 100 before it reaches the effects chain, which itself refuses levels above
    // 100.
    EXPECT_EQ(g_pitchAndFeatureRT.Effects()->GetVocalEffectsLevel(), 100);
    player->VocalEffects(in.data(), out.data(), 4410);
    size_t changed = 0;
    for (size_t i = 0; i < in.size(); ++i) changed += in[i] != out[i];
    // More than half the samples must differ from the input, so a few rounding differences are not
    // taken for an effect.
    EXPECT_GT(changed, in.size() / 2);
    int p1 = 0, e1 = 0, l1 = 0, p2 = 0, e2 = 0, l2 = 0;
    // An effects-only session does not count as a take, so the block is not scored.
    EXPECT_EQ(player->GetScore(in.data(), 512, &p1, &e1, &l1, &p2, &e2, &l2, false), 0);  // no take
    EXPECT_EQ(player->VocalEffectStop(), 0);
    EXPECT_FALSE(player->EffectsActive());
    EXPECT_EQ(g_bStarted, 0);
    // Filled again, because the earlier call has overwritten the 7s that tell whether the stopped
    // session still writes.
    std::fill(out.begin(), out.end(), 7);
    player->VocalEffects(in.data(), out.data(), 4410);
    EXPECT_EQ(out[0], 7);
    // The effects switch reaches the global engine, which outlives this player, so it is turned
    // off for the tests that follow.
    player->SetVocalEffect(false);
}

TEST_F(PlayerSession, EffectsSessionsAndTakesExcludeEachOther) {
    LoadPhrase();
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    // A running take wins: the effects session can neither start (33) nor be stopped (34), and the
    // take goes on.
    EXPECT_EQ(player->VocalEffectStart(kRate, 1), 33);
    EXPECT_EQ(player->VocalEffectStop(), 34);
    EXPECT_TRUE(player->ScoringActive());
    EXPECT_EQ(player->KaraokeStop(), 0);

    // A take asked for during an effects-only session ends that session and is scored.
    ASSERT_EQ(player->VocalEffectStart(kRate, 2), 0);
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    // The engine has to be really restarted: it changes from two effects channels to one scored
    // channel, and not just the facade's flags.
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 1);
    EXPECT_EQ(g_pitchAndFeatureRT.Channels(), 1);
    std::vector<short> pcm = Take(sessiontake::Phrase());
    Feed(*player, pcm, 1);
    Results r{};
    EXPECT_EQ(player->KaraokeStop(&r.s[0], &r.s[1], &r.k[0], &r.k[1]), 0);
    EXPECT_GT(r.s[0].fPitch, 90.0f);
    // The effects session does not come back once the take is over.
    EXPECT_FALSE(player->EffectsActive());
}

TEST_F(PlayerSession, NewSongDuringATakeWaitsForItsStop) {
    LoadPhrase();
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    std::vector<short> pcm = Take(sessiontake::Phrase());
    // The take has one channel, so samples and frames are the same count here.
    const size_t half = pcm.size() / 2;
    Feed(*player, pcm, 1, 0, half);
    // The take still re-reads the old notes on a key change and writes the old note scores.
    ASSERT_EQ(Load(Song("other.lrc", "[00:01.00]<00:01.00>(C4)a<00:01.50>(R)\r\n")), 0);
    // Replaces the notes a second time while the take runs, so the notes in use must stay alive
    // through more than one change of song.
    NoteInfoByDll rows[2] = {{1000, 0, 0, 0, 1, 400}, {1400, -128, 0, 0, 1, 0}};
    ASSERT_EQ(player->SetNoteInfo(rows, 2), 0);
    // Changing the key in mid-take makes the engine go back to the notes it started with, which
    // fails if they were released with the old song.
    player->SetPitchShifterLevel(2);
    Feed(*player, pcm, 1, half);
    player->SetPitchShifterLevel(0);
    // The last 2048 frames are fed once more, so that blocks still arrive after the key has
    // returned to 0.
    Feed(*player, pcm, 1, pcm.size() - 2048);
    Results r{};
    EXPECT_EQ(player->KaraokeStop(&r.s[0], nullptr, &r.k[0], nullptr), 0);
    EXPECT_EQ(player->GetMusicalNoteInfoCount(), 2);
    // The stop must not write the old take's scores into the new rows; the first still reads -1.
    EXPECT_EQ(player->GetMusicalNoteScore(0), -1.0f);
    EXPECT_EQ(player->GetLRCInfoCount(), 2);

    // A lyric take writes the tempo scores of the sentences it started with.
    LoadPhrase();
    ASSERT_EQ(player->KaraokeStart(kRate, 1, true), 0);
    Feed(*player, pcm, 1, 0, half);
    // Loads the same phrase again. The texts are equal, but the sentence records are new ones.
    LoadPhrase();
    Feed(*player, pcm, 1, half);
    EXPECT_EQ(player->KaraokeStop(&r.s[0], nullptr, &r.k[0], nullptr), 0);
    // The new sentences read 0, the value from loading; a start would have marked them -1 and the
    // stop could have written a score.
    EXPECT_EQ(player->GetSentScore(0), 0.0f);  // the new song's sentences were not part of the take
}

TEST_F(PlayerSession, DestructorStopsTheTake) {
    LoadPhrase();
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    std::vector<short> pcm = Take(sessiontake::Phrase());
    Feed(*player, pcm, 1, 0, pcm.size() / 2);
    LogCapture log;
    // Destroys the player in mid-take. The fixture's own reset later finds an empty pointer and
    // does nothing.
    player.reset();
    EXPECT_EQ(log.Lines("SVPlayer").back(), "D/SVPlayer: Engine version:0.1.2.192.0.18\n");
    EXPECT_EQ(g_bStarted, 0);
    // The engine is global, so the player's destructor has to end the take; otherwise the engine
    // would go on with notes that are gone.
    EXPECT_EQ(g_pitchAndFeatureRT.Scorer(), nullptr);
}

TEST_F(PlayerSession, StartWhileATakeRunsKeepsIt) {
    LoadPhrase();
    LoadPhrase(1, Upper(sessiontake::Phrase()));
    ASSERT_EQ(player->KaraokeStart(kRate, 1, false), 0);
    // The second song is loaded, so two singers would be allowed. The 0 means that a take is
    // running, not that the new singer count was accepted.
    EXPECT_EQ(player->KaraokeStart(kRate, 2, false), 0);
    EXPECT_EQ(player->SingerCount(), 1);
    EXPECT_EQ(g_pitchAndFeatureRT.Channels(), 1);
    EXPECT_EQ(player->KaraokeStartNoLRC(kRate, 2), 0);  // ignored by the engine as well
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 1);
}

TEST_F(PlayerSession, StartWithoutNotesIsPitchOnly) {
    // These are the engine's codes: three singers give 1 here, while KaraokeStart answers 32 for
    // the same count. The rate of 5000 gives 2.
    EXPECT_EQ(player->KaraokeStartNoLRC(kRate, 3), 1);
    EXPECT_EQ(player->KaraokeStartNoLRC(5000, 1), 2);
    ASSERT_EQ(player->KaraokeStartNoLRC(kRate, 1), 0);
    EXPECT_EQ(g_bStarted, 1);
    EXPECT_EQ(g_pitchAndFeatureRT.ScoringMode(), 0);
    // The engine runs, but the facade counts this as neither a take nor an effects session, so its
    // flags do not tell whether the engine is busy.
    EXPECT_FALSE(player->ScoringActive());
    EXPECT_FALSE(player->EffectsActive());
}

TEST_F(PlayerSession, KeyShifterSettings) {
    struct {
        int in, key;
    } keys[] = {{20, 12}, {-20, -12}, {5, 5}, {0, 0}};
    // Keys are held within -12 to 12, and the facade's value must match the global one. The last
    // row leaves the key at 0 for the checks below.
    for (auto k : keys) {
        EXPECT_EQ(player->SetPitchShifterLevel(k.in), 0);
        EXPECT_EQ(player->Key(), k.key);
        EXPECT_EQ(g_nKey, k.key);
    }
    // Right after set-up the shifter hands out silence, for every channel it was set up for.
    struct {
        int asked;
        size_t silent;
    } channels[] = {{5, 2000}, {2, 2000}, {0, 1000}, {-3, 1000}, {1, 1000}};
    EXPECT_EQ(player->SetPitchShifter(true), 0);
    EXPECT_TRUE(player->PitchShifterOn());
    for (auto c : channels) {
        // The count is brought into 1 to 2 and never refused: 5 becomes two channels, 0 and -3
        // become one.
        EXPECT_EQ(player->InitializePitchShifter(c.asked), 0);
        std::vector<short> pcm(3000, 1000);
        player->PitchShift(pcm.data(), 1000);
        // 1000 frames are 2000 samples for two channels and 1000 for one. Samples behind that must
        // keep their 1000, so the shifter may not write past the frames it was given.
        for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], i < c.silent ? 0 : 1000) << c.asked << " " << i;
    }
    std::vector<short> pcm(3000, 1000);
    player->PitchShift(pcm.data(), 0);
    player->PitchShift(nullptr, 1000);
    EXPECT_EQ(pcm[0], 1000);
    EXPECT_EQ(player->SetPitchShifter(false), 0);
    // Once switched off, the shifter leaves the buffer alone instead of continuing with its
    // delayed stream.
    player->PitchShift(pcm.data(), 1000);
    EXPECT_EQ(pcm[0], 1000);
}

TEST_F(PlayerSession, OctaveLockAndGradingStandardRestoreTheDefaultPitchParameters) {
    PitchParam def;
    ASSERT_EQ(SvGetDefPitchParam(&def), 0);
    PitchParam custom = {5, 10, 20, 30, 40, 1, 0, 0};
    ASSERT_EQ(player->SetPitchParam(&custom), 0);
    // Turning on the lock first puts every pitch parameter back to its default, so custom values
    // have to be set after it, not before.
    EXPECT_EQ(player->SetOctaveLock(true), 0);
    EXPECT_TRUE(player->OctaveLock());
    PitchParam want = def;
    want.hasOctaveLock = 1;
    EXPECT_EQ(memcmp(&g_pitchParam, &want, sizeof want), 0);
    ASSERT_EQ(player->SetPitchParam(&custom), 0);
    // Any custom set and the octave lock are lost here too. The standard asked for is 7, yet the
    // getter reports 0.
    EXPECT_EQ(player->SetGradingStandard(7), 0);
    EXPECT_EQ(memcmp(&g_pitchParam, &def, sizeof def), 0);
    EXPECT_EQ(player->GetGradingStandard(), 0u);
    EXPECT_EQ(player->SetPitchParam(nullptr), 1);
}

TEST_F(PlayerSession, SettingsPassThroughWithTheEnginesResult) {
    struct {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, which lets one table hold
        // calls with different arguments.
        int (*call)(SVPlayer&);
        int rc;
    } cases[] = {
        {"weights 5", [](SVPlayer& p) { return p.SetScoreWeight(9000, 600, 300, 150, 150); }, 0},
        {"weights 5 bad", [](SVPlayer& p) { return p.SetScoreWeight(9000, 600, 300, 150, 1150); }, 1},
        {"weights 6", [](SVPlayer& p) { return p.SetScoreWeightWithLongNote(8600, 600, 300, 150, 150, 400); }, 0},
        {"max vibrato", [](SVPlayer& p) { return p.SetMaxVibrato(-1); }, 1},
        {"max portamento", [](SVPlayer& p) { return p.SetMaxPortamento(12); }, 0},
        {"engine rate", [](SVPlayer& p) { return p.SetEngineSampleRate(44100); }, 1},
        {"scoring method", [](SVPlayer& p) { return p.SelectScoringMethod(2); }, 1},
        {"delay tolerance", [](SVPlayer& p) { return p.SetSystemDelayTolerance(501); }, 1},
        {"delay offset", [](SVPlayer& p) { return p.SetSystemDelayOffset(40); }, 0},
        {"remapping", [](SVPlayer& p) { return p.EnableScoreRemapping(false); }, 0},
        {"dc canceller", [](SVPlayer& p) { return p.EnableDcCanceller(0); }, 0},
        {"note splitting", [](SVPlayer& p) { return p.EnableNoteSplitting(1); }, 0},
        {"eq", [](SVPlayer& p) { return p.EnableEQ(true); }, 0},
        {"all params", [](SVPlayer& p) { return p.SetAllParams(nullptr); }, 1},
        {"wav convert", [](SVPlayer& p) { return p.WavConvert(nullptr, nullptr, 16000, 1); }, 1},
        {"loudness 0 dB", [](SVPlayer& p) { return p.GetLoudnessWith0dB(nullptr, 1, 1, 1.0f, nullptr, nullptr); }, -1},
    };
    // The rows run in order on one player and share the engine's global settings, so a later row
    // can replace what an earlier one set.
    for (auto c : cases) EXPECT_EQ(c.call(*player), c.rc) << c.name;
    // The six-weight row came after the five-weight ones and stays in force. The two accepted sets
    // each add up to 10200, the refused one to 11200.
    EXPECT_EQ(g_iNumOfWeights, 6);
    EXPECT_EQ(g_scoreWeight.nLongNotes, 400);
    // Still the 12 from the table: the refused rows after it left it alone.
    EXPECT_EQ(g_iMaxPortamento, 12);
    EXPECT_EQ(g_nSysDelayOffset, 40);
    EXPECT_EQ(g_bScoreRemapping, 0);
    EXPECT_EQ(g_bDcCancellerEnable, 0);
    EXPECT_EQ(g_bNoteSplitting, 1);
    player->AdjustLrcTimeDelay(1);
    EXPECT_EQ(g_bAdjustLrcTimeDelay, 1);
    player->EnableVibRescoring(0);
    EXPECT_EQ(g_bVibRescoring, 0);
    ScoringParams all;
    player->GetAllParams(&all);
    EXPECT_EQ(all.nMaxPortamento, 12);
    EXPECT_STREQ(player->GetEngineVersion(), "0.1.2.192.0.18");
    EXPECT_STREQ(player->GetScoreRemappingVersion(), "4.00");
    EXPECT_EQ(player->GetRemapPitchScore(90.0f), 90.0f);
    // Puts this setting back by hand at the end of the test.
    SvAdjustLrcTimeDelay(0);
}

TEST_F(PlayerSession, LoudnessOfOneOrTwoChannels) {
    std::vector<short> pcm(2000);
    // Odd samples are 0 and even ones alternate between 32767 and -32767. Read as stereo, that is
    // a full-scale left channel and a silent right one.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = i % 2 ? 0 : (i % 4 ? -32767 : 32767);
    int left = -1, right = 77;
    EXPECT_EQ(player->GetLoudness(pcm.data(), 2, 1000, &left, &right), 0);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 0);
    right = 77;
    EXPECT_EQ(player->GetLoudness(pcm.data(), 1, 2000, &left, &right), 0);
    EXPECT_EQ(left, 100);
    // With one channel the right result is set to 0 rather than left at 77.
    EXPECT_EQ(right, 0);
    left = -1;
    // For one channel the right pointer may be null.
    EXPECT_EQ(player->GetLoudness(pcm.data(), 1, 2000, &left, nullptr), 0);
    EXPECT_EQ(left, 100);
}

TEST_F(PlayerSession, OfflineScoringLeavesTheSongsNotes) {
    LoadPhrase();
    std::vector<short> pcm = Take(sessiontake::Phrase());
    const std::string wav = Path("take.wav");
    ASSERT_GT(wavwrite_ShortRaw(wav.c_str(), pcm.data(), nullptr, static_cast<int>(pcm.size()), 1, kRate, 16, 0), 0);
    const int count = player->GetMusicalNoteInfoCount();
    // A copy of the whole records, so changed times, pitches and scores would all show in the
    // comparison.
    const std::vector<NoteInfo> before(player->Notes(0), player->Notes(0) + count);
    // With an offset of 100, notes that were shifted for the scoring and not put back would differ
    // from the copy.
    g_nSysDelayOffset = 100;
    std::vector<std::string> paths = {wav, Path("o1.txt"), Path("o2.txt"), Path("o3.txt"), Path("o4.txt")};
    std::vector<std::vector<char>> p;
    for (const std::string& s : paths) {
        p.emplace_back(s.begin(), s.end());
        p.back().push_back(0);
    }
    // The second pass catches a change that only appears, or adds up, when the same notes are
    // scored again.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(player->GetPitchAndFeature(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data()), 0);
        EXPECT_EQ(memcmp(player->Notes(0), before.data(), before.size() * sizeof(NoteInfo)), 0) << pass;
    }
    // ReadFile answers "<missing>" for a file that is not there, so this asks only that all four
    // reports exist.
    for (size_t i = 1; i < paths.size(); ++i) EXPECT_NE(sessionkit::ReadFile(paths[i]), "<missing>") << i;
    EXPECT_GT(g_fPitchScore, 60.0f);
    EXPECT_EQ(player->GetPitchAndFeature(nullptr, p[1].data(), p[2].data(), p[3].data(), p[4].data()), 2);
}

}  // namespace
