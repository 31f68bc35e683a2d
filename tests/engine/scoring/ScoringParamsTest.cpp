/*
 * Checks the scoring engine's settings and the small calculations around them, such as pitch,
 * loudness, score remapping and note handling, by calling them directly and comparing with globals
 * or worked values. The settings live in process-wide globals, so a test that calls a setter does
 * it through the fixture. Where a refusal is tested, the call returns 1 and the matching global is
 * then read to see that the old value survived. The frequency tests outside the fixture read the
 * same globals and lean on its cleanup. The last test pins record sizes, offsets and bit packing,
 * which the defaults test needs when it views ScoringParams as 32-bit integers.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string>

#include "SessionGlobals.h"
#include "SvParams.h"

namespace {

// Every test starts from the defaults and puts them back, so the order of tests never matters.
class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    // Loads the default record and pushes its parts through the public setters, then sets the
    // remaining values from literals. DefaultsRoundTripThroughAllParams compares the outcome with
    // the default record byte for byte, so a default that changes must be changed here too.
    static void Restore() {
        ScoringParams p;
        SvGetDefAllParams(&p);
        SvSetVibratoParam(&p.vibratoParam);
        SvSetPortamentoParam(&p.portamentoParam);
        SvSetLoudnessParam(&p.loudnessParam);
        SvSetPitchParam(&p.pitchParam);
        SvSetEffectiveThreshold(&p.effectiveThreshold);
        SvSetShortNoteException(&p.shortNoteException);
        SvSetScoreWeight(9000, 600, 300, 150, 150, 400);
        SvSetSystemDelayTolerance(300);
        SvSetMaxVibrato(30);
        SvSetMaxPortamento(40);
        SvSetStandardPitch(440);
        SvSetEngineSampleRate(16000);
        // Must come before the next two calls: both refuse while g_bStarted is 1, and a test that
        // failed to clear it would otherwise pass its scoring method and note splitting on to the
        // next one.
        g_bStarted = 0;
        SvSelectScoringMethod(0);
        SvEnableNoteSplitting(0);
        // The two thresholds are assigned directly because SvSetNoiseFloor derives both from one
        // decibel value. They keep the 1 to 10 ratio which that setter also produces.
        g_fRmsThrd = 200.0f;
        g_fVocalThrd = 2000.0f;
    }
};

// Each row makes one call and names the global it should show in. For a refused value, stored is
// the default from Restore. The engine rate is seen through g_nBufLen, which holds 16 ms of
// samples: 128 at 8000 and 256 at the default 16000.
TEST_F(ParamsTest, IntegerSettersAcceptAndRefuseAtTheirBoundaries) {
    struct Case {
        const char* name;
        int (*set)(int);
        int value;
        int result;
        const int* global;
        int stored;  // expected global afterwards
    } cases[] = {
        {"delay tolerance 0", SvSetSystemDelayTolerance, 0, 0, &g_nSystemDelayTolerance, 0},
        {"delay tolerance 500", SvSetSystemDelayTolerance, 500, 0, &g_nSystemDelayTolerance, 500},
        {"delay tolerance -1", SvSetSystemDelayTolerance, -1, 1, &g_nSystemDelayTolerance, 300},
        {"delay tolerance 501", SvSetSystemDelayTolerance, 501, 1, &g_nSystemDelayTolerance, 300},
        {"max vibrato 0", SvSetMaxVibrato, 0, 0, &g_iMaxVibrato, 0},
        {"max vibrato -1", SvSetMaxVibrato, -1, 1, &g_iMaxVibrato, 30},
        {"max portamento 7", SvSetMaxPortamento, 7, 0, &g_iMaxPortamento, 7},
        {"max portamento -1", SvSetMaxPortamento, -1, 1, &g_iMaxPortamento, 40},
        {"engine rate 8000", SvSetEngineSampleRate, 8000, 0, &g_nBufLen, 128},
        {"engine rate 44100", SvSetEngineSampleRate, 44100, 1, &g_nBufLen, 256},
        {"scoring method 1", SvSelectScoringMethod, 1, 0, &g_iScoringMethod, 1},
        {"scoring method 2", SvSelectScoringMethod, 2, 1, &g_iScoringMethod, 0},
        {"scoring method -1", SvSelectScoringMethod, -1, 1, &g_iScoringMethod, 0},
        {"note splitting 5", SvEnableNoteSplitting, 5, 0, &g_bNoteSplitting, 5},
    };
    for (const Case& c : cases) {
        // Needed for each row, since a refusal is recognised by the default still being there.
        // Without it, the row for -1 would find the 500 left by the row before instead of 300.
        Restore();
        EXPECT_EQ(c.set(c.value), c.result) << c.name;
        EXPECT_EQ(*c.global, c.stored) << c.name;
    }
    // The table can only show that a refusal leaves the default. Here 8000 is accepted first, so
    // the refused 44100 has to keep the last accepted rate and not fall back to 16000.
    Restore();
    EXPECT_EQ(SvSetEngineSampleRate(8000), 0);
    EXPECT_EQ(g_nEngineSampleRate, 8000);
    EXPECT_EQ(SvSetEngineSampleRate(44100), 1);
    EXPECT_EQ(g_nEngineSampleRate, 8000);
}

// Both ends of the range, 200 and 900, are accepted. The two refusals run first, while g_fA4 still
// holds 440, so one check covers both.
TEST_F(ParamsTest, StandardPitchRange) {
    EXPECT_EQ(SvSetStandardPitch(199), 1);
    EXPECT_EQ(SvSetStandardPitch(901), 1);
    EXPECT_FLOAT_EQ(g_fA4, 440.0f);
    EXPECT_EQ(SvSetStandardPitch(200), 0);
    EXPECT_FLOAT_EQ(g_fA4, 200.0f);
    EXPECT_EQ(SvSetStandardPitch(900), 0);
    EXPECT_FLOAT_EQ(g_fA4, 900.0f);
}

TEST_F(ParamsTest, TakeRunningLocksScoringMethodAndNoteSplitting) {
    g_bStarted = 1;
    EXPECT_EQ(SvSelectScoringMethod(1), 1);
    EXPECT_EQ(SvEnableNoteSplitting(1), 1);
    EXPECT_EQ(g_iScoringMethod, 0);
    EXPECT_EQ(g_bNoteSplitting, 0);
    // Other setters still take effect in the middle of a take.
    EXPECT_EQ(SvSetMaxVibrato(12), 0);
    EXPECT_EQ(g_iMaxVibrato, 12);
    g_bStarted = 0;
}

// The floor is in decibels below 16-bit full scale: -20 gives 32768 x 10^(-20/20) = 3276.8 for
// g_fRmsThrd, and g_fVocalThrd is ten times that. -20 is the highest value shown to be accepted,
// as -19 is already refused.
TEST_F(ParamsTest, NoiseFloor) {
    EXPECT_EQ(SvSetNoiseFloor(-19), 1);
    EXPECT_FLOAT_EQ(g_fRmsThrd, 200.0f);
    EXPECT_EQ(SvSetNoiseFloor(-20), 0);
    EXPECT_NEAR(g_fRmsThrd, 3276.8f, 0.01f);
    EXPECT_NEAR(g_fVocalThrd, 32768.0f, 0.1f);
}

// The calls fit one rule for the total of the weights, whichever form is used: 10000 and 10600
// pass, 9999 and 10601 do not. The defaults add up to 10600. An accepted call also records how
// many weights it was given, and the float weights are the integers divided by 100.
TEST_F(ParamsTest, ScoreWeightSums) {
    EXPECT_EQ(SvSetScoreWeight(9999, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(SvSetScoreWeight(10000, 0, 0, 0, 0, 601), 1);
    EXPECT_EQ(g_scoreWeight.nPitch, 9000);
    EXPECT_EQ(g_iNumOfWeights, 6);

    EXPECT_EQ(SvSetScoreWeight(10000, 0, 0, 0, 0, 600), 0);
    EXPECT_EQ(g_scoreWeight.nLongNotes, 600);
    EXPECT_FLOAT_EQ(g_fLongNotesWeight, 6.0f);

    // Puts nLongNotes back to 400 and its float weight to a nonzero value. Without this, the 600
    // from the call above would still be there and the checks below would not hold.
    Restore();
    // Five weights: nLongNotes keeps its value but its float weight drops to 0.
    EXPECT_EQ(SvSetScoreWeight(9100, 400, 300, 100, 100), 0);
    EXPECT_EQ(g_scoreWeight.nLongNotes, 400);
    EXPECT_EQ(g_scoreWeight.nPitch, 9100);
    EXPECT_FLOAT_EQ(g_fLongNotesWeight, 0.0f);
    EXPECT_FLOAT_EQ(g_fPitchWeight, 91.0f);
    EXPECT_EQ(g_iNumOfWeights, 5);
    EXPECT_EQ(SvSetScoreWeight(9100, 400, 300, 100, 99), 1);

    Restore();
    // Four weights: the record stays, the joint vibrato-and-portamento weight is set.
    EXPECT_EQ(SvSetScoreWeight(9000, 900, 350, 350), 0);
    EXPECT_EQ(g_scoreWeight.nPitch, 9000);
    EXPECT_FLOAT_EQ(g_fVibratoPortamentoWeight, 9.0f);
    EXPECT_FLOAT_EQ(g_fTempoWeight, 3.5f);
    EXPECT_EQ(g_iNumOfWeights, 4);
    // The accepted call above totals 9000 + 900 + 350 + 350 = 10600, so a single unit more is over
    // the limit.
    EXPECT_EQ(SvSetScoreWeight(9000, 900, 350, 351), 1);

    // Weights whose 32-bit sum would wrap to 10000 are refused.
    EXPECT_EQ(SvSetScoreWeight(INT32_MAX, INT32_MAX, 2, 10000), 1);
    // Twice INT32_MAX plus 2 is 2^32, which wraps to 0 in 32 bits, so the 10000 alone would look
    // like a valid total. The zeros carry the same case into the five and six weight forms.
    EXPECT_EQ(SvSetScoreWeight(INT32_MAX, INT32_MAX, 2, 10000, 0), 1);
    EXPECT_EQ(SvSetScoreWeight(INT32_MAX, INT32_MAX, 2, 10000, 0, 0), 1);
    EXPECT_EQ(g_iNumOfWeights, 4);
}

TEST_F(ParamsTest, RecordSettersAndNullPointers) {
    EXPECT_EQ(SvSetVibratoParam(nullptr), 1);
    EXPECT_EQ(SvSetPortamentoParam(nullptr), 1);
    EXPECT_EQ(SvSetEffectiveThreshold(nullptr), 1);
    EXPECT_EQ(SvSetLoudnessParam(nullptr), 1);
    EXPECT_EQ(SvSetPitchParam(nullptr), 1);
    // These two calls have no result to compare; the test is that they return at all when given
    // null.
    SvSetShortNoteException(nullptr);
    SvGetAllParams(nullptr);
    EXPECT_EQ(SvGetDefPitchParam(nullptr), 1);
    EXPECT_EQ(SvGetDefVibratoParam(nullptr), 1);
    EXPECT_EQ(SvGetDefPortamentoParam(nullptr), 1);
    EXPECT_EQ(SvGetDefEffectiveThreshold(nullptr), 1);
    EXPECT_EQ(SvGetDefLoudnessParam(nullptr), 1);
    EXPECT_EQ(SvGetDefMaxPortamento(nullptr), 1);
    EXPECT_EQ(SvGetDefMaxVibrato(nullptr), 1);
    EXPECT_EQ(SvGetDefNoiseGateState(nullptr), 1);
    EXPECT_EQ(SvGetDefTwoPassState(nullptr), 1);
    EXPECT_EQ(SvGetDefAllParams(nullptr), 1);
    EXPECT_EQ(SvGetDefShortNoteException(nullptr), nullptr);

    VibratoParam v{9, 4, 6, 2};
    EXPECT_EQ(SvSetVibratoParam(&v), 0);
    EXPECT_EQ(g_VibParam.nExtentUpper, 6);
    PitchParam p{1, 20, 30, 10, 6, 0, 1, 0};
    EXPECT_EQ(SvSetPitchParam(&p), 0);
    EXPECT_EQ(g_pitchParam.nsScoreFunc, 0);
    EXPECT_EQ(g_pitchParam.hasOctaveLock, 1);
    // A zero-score difference of 0 would divide by zero in the sine curves.
    PitchParam bad = p;
    // The record is a copy of the accepted p with one field changed, so nothing else can cause the
    // refusal. It is copied afresh before the second field is tried, for the same reason.
    bad.nZeroScorePitchDiff = 0;
    EXPECT_EQ(SvSetPitchParam(&bad), 1);
    bad = p;
    bad.nZeroScorePitchDiffLongNote = -3;
    EXPECT_EQ(SvSetPitchParam(&bad), 1);
    EXPECT_EQ(g_pitchParam.nZeroScorePitchDiff, 10);
}

TEST_F(ParamsTest, DefaultsRoundTripThroughAllParams) {
    ScoringParams def;
    ASSERT_EQ(SvGetDefAllParams(&def), 0);
    // One entry for each four-byte field of ScoringParams, in memory order: 160 bytes / 4 = 40. An
    // entry's index is its offset / 4, so scoreWeight at offset 64 starts at index 16 with 9000. A
    // field that is added or moved shifts the entries after it.
    const int32_t expected[40] = {8, 5, 5, 1, 60, 15, 12, 13, 0, 25, 40, 12, 8, 2, 0, 1,
                                  9000, 600, 300, 150, 150, 400, 75, 75, 1, 0 /*float*/, 0,
                                  0, 300, 30, 40, 1, 1, 0, 1, 0, 0, 1, 1, 0};
    const int32_t* fields = reinterpret_cast<const int32_t*>(&def);
    for (int i = 0; i < 40; ++i) {
        // Index 25 is fDuration, at offset 100. Its bits are those of a float and mean nothing as
        // an integer, so it is compared separately after the loop.
        if (i == 25) continue;
        EXPECT_EQ(fields[i], expected[i]) << "field " << i + 1;
    }
    EXPECT_FLOAT_EQ(def.shortNoteException.fDuration, 0.8f);

    ScoringParams now;
    SvGetAllParams(&now);
    // SetUp has just restored the globals, so the record gathered from them must match the default
    // record in every byte, the float included.
    EXPECT_EQ(memcmp(&now, &def, sizeof now), 0);

    SvSetMaxVibrato(3);
    g_nSysDelayOffset = 40;
    SvGetAllParams(&now);
    EXPECT_EQ(now.nMaxVibrato, 3);
    EXPECT_EQ(now.nSystemDelayOffset, 40);
    // Restore does not touch this global, so it has to be cleared by hand or the 40 would leak
    // into later tests.
    g_nSysDelayOffset = 0;
    // The default getters do not follow the globals.
    SvGetDefAllParams(&def);
    EXPECT_EQ(def.nMaxVibrato, 30);
    int n = -1;
    EXPECT_EQ(SvGetDefMaxVibrato(&n), 0);
    EXPECT_EQ(n, 30);
    ShortNoteException s{};
    EXPECT_EQ(SvGetDefShortNoteException(&s), &s);
    EXPECT_EQ(s.isEnable, 1);
}

// The pitch curve runs straight from (40, 60) to (85, 85) and leaves higher scores alone: 70 gives
// 60 + 30 x 25/45 = 76.6667. The skill curve runs from (40, 80) to (88, 90) and on to (100, 100):
// 70 gives 80 + 30 x 10/48 = 86.25.
TEST(RemapCurves, AtTheirPoints) {
    struct { float in, pitch, skill; } cases[] = {
        {-5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {40.0f, 60.0f, 80.0f}, {70.0f, 76.6667f, 86.25f},
        {85.0f, 85.0f, 89.375f}, {86.0f, 86.0f, 89.5833f}, {88.0f, 88.0f, 90.0f}, {100.0f, 100.0f, 100.0f},
    };
    for (auto c : cases) {
        EXPECT_NEAR(RemapScore(c.in), c.pitch, 1e-3) << c.in;
        EXPECT_NEAR(SvRemapPitchScore(c.in), c.pitch, 1e-3) << c.in;
        EXPECT_NEAR(RemapSkillScore(c.in), c.skill, 1e-3) << c.in;
    }
    // Below 40 the pitch curve is a power curve, 60 x (score / 40)^0.2, which meets the straight
    // part at 60.
    EXPECT_NEAR(RemapScore(20.0f), 60.0f * powf(0.5f, 0.2f), 1e-4);
    // A negative base with a fractional exponent gives NaN, so negative scores must be dealt with
    // before the power is taken.
    EXPECT_FALSE(isnan(RemapScore(-1.0f)));
}

// An octave has 48 steps of 25 cents, counted from C4 = 0, so A4 lies nine semitones up at 9 x 4 =
// 36. Zero and negative frequencies give -128, the pitch that also marks a rest. The values assume
// a standard pitch of 440, which ParamsTest puts back after each of its tests.
TEST(FreqToEighthTone, ReferencePitches) {
    struct { float hz; int pitch; } cases[] = {
        {440.0f, 36}, {261.6256f, 0}, {130.8128f, -48}, {65.4f, -96}, {1800.0f, 134},
        {0.0f, -128}, {-10.0f, -128},
    };
    for (auto c : cases) EXPECT_EQ(FreqToEighthTone(c.hz), c.pitch) << c.hz;
    // A quarter of an eighth tone above C4 rounds to 0 but reads about 0.25 unrounded.
    float quarter = 261.6256f * powf(2.0f, 0.25f / 48.0f);
    EXPECT_EQ(FreqToEighthTone(quarter), 0);
    EXPECT_NEAR(FreqToEighthTone_f(quarter), 0.25f, 1e-3);
    // Halves round away from zero.
    float up = 261.6256f * powf(2.0f, 12.5f / 48.0f);
    float down = 261.6256f * powf(2.0f, -12.5f / 48.0f);
    // The factor moves the pitch by less than 0.001 of a step away from zero, so float error in
    // powf cannot leave it just short of the half. Exact halves have a test of their own.
    EXPECT_EQ(FreqToEighthTone(up * 1.00001f), 13);
    EXPECT_EQ(FreqToEighthTone(down / 1.00001f), -13);
}

// Finds a frequency near `hz` whose unrounded pitch is exactly `pitch`, stepping one float
// at a time; 0 when there is none within reach.
float FrequencyWithExactPitch(float hz, float pitch) {
    // The bound is what ends the search when no float maps exactly to the pitch: hz would then hop
    // back and forth between the two neighbours around it for ever.
    for (int step = 0; step < 4000; ++step) {
        if (FreqToEighthTone_f(hz) == pitch) return hz;
        hz = FreqToEighthTone_f(hz) < pitch ? nextafterf(hz, 1e9f) : nextafterf(hz, 0.0f);
    }
    return 0.0f;
}

// The two halves tell this rounding from its common alternatives: rounding halves to even would
// turn 0.5 into 0, and floor(x + 0.5) would turn -0.5 into 0.
TEST(FreqToEighthTone, ExactHalvesRoundAwayFromZero) {
    struct { float pitch; int rounded; } cases[] = {{0.5f, 1}, {-0.5f, -1}};
    for (auto c : cases) {
        float hz = FrequencyWithExactPitch(261.6256f * powf(2.0f, c.pitch / 48.0f), c.pitch);
        ASSERT_GT(hz, 0.0f) << c.pitch;
        EXPECT_EQ(FreqToEighthTone(hz), c.rounded) << c.pitch;
    }
}

TEST_F(ParamsTest, FreqToEighthToneFollowsStandardPitch) {
    ASSERT_EQ(SvSetStandardPitch(442), 0);
    EXPECT_EQ(FreqToEighthTone(442.0f), 36);
    EXPECT_EQ(FreqToEighthTone(440.0f), 36);  // 7.85 cents flat is still the same eighth tone
    // 48 x log2(442 / 440) is about 0.314, so 440 Hz reads about 35.686 unrounded, which is why it
    // still rounds to 36 above.
    EXPECT_NEAR(FreqToEighthTone_f(440.0f), 36.0f - 48.0f * log2f(442.0f / 440.0f), 1e-3);
}

// The level is 100 plus 2.5 for each decibel relative to full scale, with a floor of 0: 3277 is 20
// dB down and gives 50, 16384 is 6.02 dB down and gives 85. The peak is taken by magnitude, and
// that of -32768 does not fit in a short.
TEST(Loudness, SixteenBitTable) {
    struct { short peak; int level; } cases[] = {
        {32767, 100}, {-32768, 100}, {16384, 85}, {3277, 50}, {328, 0}, {100, 0}, {0, 0},
    };
    for (auto c : cases) {
        short pcm[4] = {0, 0, c.peak, 0};
        int level = -1;
        EXPECT_EQ(SvGetLoudness(pcm, 1, 4, &level, nullptr), 0);
        EXPECT_EQ(level, c.level) << c.peak;
    }
    EXPECT_EQ(LoudnessMeter(16384), 85);
    EXPECT_EQ(LoudnessMeter(40000.0f, 32768.0f), 104);  // float peaks above full scale exceed 100
}

TEST(Loudness, ChannelsAndRefusals) {
    // Mono form reads only the first channel of interleaved data.
    short stereo[8] = {100, 32767, 100, 32767, 16384, 0, 100, 0};
    int level = -1, level2 = -1;
    EXPECT_EQ(SvGetLoudness(stereo, 2, 4, &level, nullptr), 0);
    // The left samples are 100, 100, 16384 and 100, so 85 comes from the third frame. Picking up
    // the full-scale right channel by mistake would give 100.
    EXPECT_EQ(level, 85);
    EXPECT_EQ(SvGetLoudness(stereo, 2, 4, &level, &level2), 0);
    EXPECT_EQ(level, 85);
    EXPECT_EQ(level2, 100);
    // Three channels: left/right are channels 0 and 1 of each three-sample frame.
    short three[6] = {3277, 16384, 32767, 0, 0, 0};
    EXPECT_EQ(SvGetLoudness(three, 3, 2, &level, &level2), 0);
    EXPECT_EQ(level, 50);
    EXPECT_EQ(level2, 85);

    // A second output needs a second channel, so asking for it with mono data is refused. An empty
    // buffer, further down, is accepted and reads as level 0.
    EXPECT_EQ(SvGetLoudness(stereo, 1, 4, &level, &level2), 1);
    EXPECT_EQ(SvGetLoudness(static_cast<short*>(nullptr), 1, 4, &level, nullptr), 1);
    EXPECT_EQ(SvGetLoudness(stereo, 1, 4, nullptr, nullptr), 1);
    level = -1;
    EXPECT_EQ(SvGetLoudness(stereo, 1, 0, &level, nullptr), 0);
    EXPECT_EQ(level, 0);

    float f[2] = {0.5f, -1.0f};
    EXPECT_EQ(SvGetLoudness(f, 1, 2, 1.0f, &level, nullptr), 0);
    EXPECT_EQ(level, 100);
}

NoteInfo Note(uint32_t start, int pitch, uint32_t flags = 0) { return MakeNote(start, pitch, flags); }

// The weight grows from 200 by 50 for each of the first 4 long notes, by 40 up to the 9th and by
// 25 after that, until it stops at 800: 10 notes give 200 + 200 + 200 + 25 = 625.
TEST_F(ParamsTest, VibratoWeightRule) {
    struct { int gaps; int weight; } cases[] = {{0, 200}, {1, 250}, {4, 400}, {5, 440}, {9, 600},
                                                {10, 625}, {17, 800}, {18, 800}, {25, 800}};
    for (auto c : cases) {
        // A note lasts until the next entry starts. Each case has c.gaps notes of exactly 1500 ms
        // and one of 100 ms, which is too short to count, then the end entry that gives the last
        // note its length. The largest case uses 27 of the 40 places.
        NoteInfo notes[40];
        int count = 0;
        uint32_t t = 0;
        for (int i = 0; i < c.gaps; ++i) { notes[count++] = Note(t, 10); t += 1500; }
        notes[count++] = Note(t, 10);
        t += 100;
        notes[count++] = Note(t, -128);  // end entry
        int weight = -1, n = -1;
        EXPECT_EQ(GetVibratoWeight(notes, count, &weight, &n), c.weight) << c.gaps;
        EXPECT_EQ(weight, c.weight);
        EXPECT_EQ(n, c.gaps);
    }
    // 1499 ms does not count, 1500 does; unscored notes never count.
    NoteInfo edge[4] = {Note(0, 5), Note(1499, 5), Note(2999, 5, kNoteNotScored), Note(9000, -128)};
    int weight = 0, n = 0;
    GetVibratoWeight(edge, 4, &weight, &n);
    // The first note lasts 1499 ms and the second 2999 - 1499 = 1500 ms. The third lasts 6001 ms
    // but is flagged as not scored, so one remains.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(GetVibratoWeight(edge, 1, &weight, &n), 200);
    EXPECT_EQ(n, 0);

    ScoreWeight w = {9000, 600, 300, 150, 150, 400};
    // What vibrato loses goes to pitch, 600 - 440 = 160, so the total stays the same. The float
    // globals are written too, although w is a local record.
    ReCalculateScoreWeight(&w, 440);
    EXPECT_EQ(w.nPitch, 9160);
    EXPECT_EQ(w.nVibrato, 440);
    EXPECT_FLOAT_EQ(g_fVibratoWeight, 4.4f);
    EXPECT_FLOAT_EQ(g_fPitchWeight, 91.6f);
    EXPECT_EQ(w.nLongNotes, 400);
}

// ValidateNoteInfo keeps starts at least 32 apart, measured from the previous start after it has
// been moved: 10 becomes 32, then 20 becomes 64, while 100 is far enough away to stay. Start and
// pitch share one word, so the pitch is checked as well.
TEST(NoteHelpers, ValidateSpacingAndQueries) {
    NoteInfo notes[4] = {Note(0, 1), Note(10, 2, 0x85), Note(20, 3), Note(100, -128)};
    ValidateNoteInfo(notes, 4);
    EXPECT_EQ(NoteStart(notes[1]), 32u);
    EXPECT_EQ(NoteStart(notes[2]), 64u);
    EXPECT_EQ(NoteStart(notes[3]), 100u);
    EXPECT_EQ(NotePitch(notes[1]), 2);
    EXPECT_EQ(notes[1].dwFlags, 0x85u);

    NoteInfo list[5] = {Note(0, 10), Note(1000, -128), Note(1900, 12), Note(3000, -128), Note(3000, -128)};
    EXPECT_EQ(GetActualNoteInfoCount(list, 5), 4);
    EXPECT_EQ(GetMaxVibrato(list, 5), 1);

    float scores[5] = {80, 0, 60, 0, 0};
    int first = 99;
    // The window touches both notes and the rest between them. The rest is left out of the
    // average, (80 + 60) / 2 = 70; counting it would give about 46.7.
    EXPECT_FLOAT_EQ(GetAvgScoreAndNoteIdx(500, 2500, list, scores, 5, &first), 70.0f);
    EXPECT_EQ(first, 0);
    // The window covers only the rest. Its end is exclusive, so the note starting at 1900 is not
    // touched; the average is then 0 and the index -1.
    EXPECT_FLOAT_EQ(GetAvgScoreAndNoteIdx(1100, 1900, list, scores, 5, &first), 0.0f);
    EXPECT_EQ(first, -1);
    EXPECT_FLOAT_EQ(GetAvgScore(2100, 2200, list, scores, 5), 60.0f);  // window inside a note
    EXPECT_FLOAT_EQ(GetAvgScore(0, 100, list, scores, 1), 0.0f);

    int slots[50];
    NoteInfo vad[3] = {Note(0, 10, kNoteFlagH), Note(200, 12, kNoteNotScored), Note(300, -128)};
    // The array is left uninitialised, so the zeros in slots 0 and 6 must come from the call. The
    // second note fills (64 + 200) / 64 = 4 to (64 + 300) / 64 = 5.
    EXPECT_EQ(CalculateVad(vad, 3, slots, 50, 64), 0);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 3);  // (64 + 0) / 64 .. (64 + 200) / 64
    EXPECT_EQ(slots[3], 3);
    EXPECT_EQ(slots[4], 5);  // the second note overwrites the shared slot
    EXPECT_EQ(slots[5], 5);
    EXPECT_EQ(slots[6], 0);

    float data[3] = {1, 2, 3};
    Scale(data, 2.0f, 3);
    EXPECT_FLOAT_EQ(data[2], 6.0f);
}

TEST(EngineInfo, VersionsAndEmptyLog) {
    EXPECT_STREQ(SvGetEngineVersion(), "0.1.2.192.0.18");
    EXPECT_STREQ(SvGetScoreRemappingVersion(), "4.00");

    std::string path = ::testing::TempDir() + "empty_log.txt";
    EXPECT_EQ(WriteEmptyLogFile(const_cast<char*>(path.c_str())), 0);
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    remove(path.c_str());
    EXPECT_EQ(std::string(buf, n),
              "Engine version: 0.1.2.192.0.18\nNo data output in this file because there is no LRC.");
    // The result is 0 even when the file cannot be created, so a caller cannot tell from it
    // whether a log was written.
    char missing[] = "/nonexistent-dir/x.txt";
    EXPECT_EQ(WriteEmptyLogFile(missing), 0);
}

TEST(Records, Layouts) {
    EXPECT_EQ(sizeof(NoteInfo), 8u);
    EXPECT_EQ(sizeof(PitchData), 16u);
    EXPECT_EQ(offsetof(PitchData, nsNoteState), 6u);
    EXPECT_EQ(offsetof(PitchData, nLevel), 7u);
    EXPECT_EQ(offsetof(PitchData, fReliability), 8u);
    EXPECT_EQ(offsetof(PitchData, fNoteScore), 12u);
    EXPECT_EQ(sizeof(SentenceData), 28u);
    EXPECT_EQ(offsetof(SentenceData, nSysDelay), 24u);
    EXPECT_EQ(sizeof(InProgScoreDetail), 44u);
    EXPECT_EQ(offsetof(InProgScoreDetail, fRemappedTotalScore), 40u);
    EXPECT_EQ(sizeof(ScoreDetail), 64u);
    EXPECT_EQ(offsetof(ScoreDetail, fRemappedTotal), 24u);
    EXPECT_EQ(offsetof(ScoreDetail, nPortamentoUp), 40u);
    EXPECT_EQ(offsetof(ScoreDetail, nPitchOffset), 60u);
    EXPECT_EQ(offsetof(VocalFeature, nPeakLevel), 13u);
    EXPECT_EQ(sizeof(SentenceInfo), 8u);
    EXPECT_EQ(sizeof(RefLyricInfo), 4u);
    EXPECT_EQ(sizeof(ScoringParams), 160u);
    EXPECT_EQ(offsetof(ScoringParams, scoreWeight), 64u);
    EXPECT_EQ(offsetof(ScoringParams, shortNoteException), 96u);
    EXPECT_EQ(offsetof(ScoringParams, nSystemDelayOffset), 108u);
    EXPECT_EQ(offsetof(ScoringParams, hasPitchDetPerSent), 156u);

    // NoteInfo bit layout: start in bits 0-23, signed pitch in 24-31, fields of word 1.
    NoteInfo n = MakeNote(0x123456, -5, kNoteSentenceEnd | (2u << kNotePartShift) | (3u << kNoteTypeShift) | (700u << kNoteDurationShift));
    // The pitch -5 is 0xFB as a signed byte and sits above the 24-bit start.
    EXPECT_EQ(n.dwStartPitch, 0xFB123456u);
    EXPECT_EQ(NoteStart(n), 0x123456u);
    EXPECT_EQ(NotePitch(n), -5);
    EXPECT_EQ(NotePart(n), 2);
    // The type is a signed two-bit field, so the 3 stored above reads back as -1.
    EXPECT_EQ(NoteType(n), -1);
    EXPECT_TRUE(NoteIsSentenceEnd(n));
    EXPECT_EQ(NoteDuration(n), 700u);
    EXPECT_TRUE(NoteIsRest(MakeNote(10, -128)));

    PitchData p = MakeInitialPitchData();
    EXPECT_EQ(p.nStdPitch, -128);
    // -512 lies outside the signed byte that holds a note's pitch, so it cannot be mistaken for
    // one.
    EXPECT_EQ(p.nRealPitch, -512);
    EXPECT_EQ(p.nSteadyPitch, -512);
    EXPECT_EQ(p.nsNoteState, 0);
    EXPECT_EQ(p.nLevel, 0);
    EXPECT_FLOAT_EQ(p.fReliability, -2.0f);
    EXPECT_FLOAT_EQ(p.fNoteScore, 0.0f);
}

}  // namespace
