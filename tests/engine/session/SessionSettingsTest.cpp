/*
 * Checks which settings can change while a session runs and how the bulk setter treats values it
 * does not take. The tests share process-wide state, so the SessionTest fixture stops the session
 * and puts the parameters back around each one. The single setters report a refusal with 1,
 * whereas SvSetAllParams returns 0 even when it keeps some old values, so the tests read the
 * globals or the record back to learn what was applied.
 */
#include <gtest/gtest.h>
#include <limits.h>

#include "CGetPitchAndFeatureRT.h"
#include "SessionTestKit.h"

using namespace sessionkit;

class SessionSettings : public SessionTest {};

// The refusal depends on the running session and not on the value: after SvStart both 0 and 1 are
// answered with 1.
TEST_F(SessionSettings, PitchCorrectionSwitchIsRefusedDuringASession) {
    EXPECT_EQ(SvEnablePitchCorrection(1), 0);
    ASSERT_EQ(SvStart(nullptr, 0, 44100, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(SvEnablePitchCorrection(0), 1);
    EXPECT_EQ(SvEnablePitchCorrection(1), 1);
}

TEST_F(SessionSettings, DelayOffsetOnlyGrowsDuringASession) {
    EXPECT_EQ(SvSetSystemDelayOffset(100), 0);
    ASSERT_EQ(SvStart(nullptr, 0, 48000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g_pitchAndFeatureRT.SkipTotal(), 4800);
    // A smaller offset is refused while the session runs, and the skip stays at 100 ms * 48 frames
    // = 4800. A larger one is taken at once: 150 ms gives 7200.
    EXPECT_EQ(SvSetSystemDelayOffset(50), 1);
    EXPECT_EQ(g_nSysDelayOffset, 100);
    EXPECT_EQ(g_pitchAndFeatureRT.SkipTotal(), 4800);
    EXPECT_EQ(SvSetSystemDelayOffset(150), 0);
    EXPECT_EQ(g_nSysDelayOffset, 150);
    EXPECT_EQ(g_pitchAndFeatureRT.SkipTotal(), 7200);
    SvStop(nullptr, nullptr, nullptr, nullptr);
    // Once stopped, the offset may drop again, even below zero.
    EXPECT_EQ(SvSetSystemDelayOffset(-40), 0);
    EXPECT_EQ(g_nSysDelayOffset, -40);
}

TEST_F(SessionSettings, SetAllParamsAppliesTheRecordAndReadsBack) {
    EXPECT_EQ(SvSetAllParams(nullptr), 1);

    ScoringParams p;
    SvGetDefAllParams(&p);
    p.vibratoParam = {9, 4, 6, 2};
    p.portamentoParam = {70, 10};
    p.loudnessParam = {11, 14};
    p.pitchParam.nPitchTolerance = 3;
    p.effectiveThreshold = {60, 65};
    p.shortNoteException = {0, 0.5f, 2};
    p.nSystemDelayOffset = 80;
    p.nSystemDelayTolerance = 250;
    p.nMaxVibrato = 12;
    p.nMaxPortamento = 14;
    p.hasDCCanceller = 0;
    p.hasNoteSplitting = 1;
    p.hasTwoPassState = 1;
    p.hasHighResPitch = 0;
    p.scoreWeight = {9100, 700, 300, 150, 150, 300};  // 10700: refused
    const ScoreWeight before = g_scoreWeight;
    const int weightsBefore = g_iNumOfWeights;
    // Only the weights are turned down here. The call still returns 0 and the other fields take
    // effect.
    EXPECT_EQ(SvSetAllParams(&p), 0);

    ScoringParams back;
    SvGetAllParams(&back);
    EXPECT_EQ(memcmp(&back.scoreWeight, &before, sizeof(before)), 0);
    EXPECT_EQ(g_iNumOfWeights, weightsBefore);
    // With the refused weights patched in, a single memcmp covers the rest of the record.
    back.scoreWeight = p.scoreWeight;
    EXPECT_EQ(memcmp(&back, &p, sizeof(p)), 0);

    // Five weights (no long-notes weight) summing to 10000.
    p.scoreWeight = {9000, 500, 300, 100, 100, 0};
    EXPECT_EQ(SvSetAllParams(&p), 0);
    EXPECT_EQ(g_iNumOfWeights, 5);
    EXPECT_EQ(g_fLongNotesWeight, 0.0f);
    // The record holds hundredths of the global's unit: 500 becomes 5.0.
    EXPECT_EQ(g_fVibratoWeight, 5.0f);
    SvGetAllParams(&back);
    EXPECT_EQ(back.scoreWeight.nPitch, 9000);
    EXPECT_EQ(back.scoreWeight.nLoudness, 100);

    // These six sum to 10600 and are accepted, while the 10700 above was not.
    p.scoreWeight = {9000, 600, 300, 150, 150, 400};
    EXPECT_EQ(SvSetAllParams(&p), 0);
    EXPECT_EQ(g_iNumOfWeights, 6);
    EXPECT_EQ(g_fLongNotesWeight, 4.0f);
}

TEST_F(SessionSettings, SetAllParamsKeepsWhatTheSingleSettersWouldRefuse) {
    ScoringParams p;
    SvGetAllParams(&p);
    const ScoringParams current = p;
    // Weights that wrap to 10300 in 32 bits; a zero-score difference of 0; out-of-range
    // tolerance and counts.
    p.scoreWeight = {INT_MAX, INT_MAX, 10302, 0, 0, 0};
    p.pitchParam.nZeroScorePitchDiff = 0;
    p.pitchParam.nPitchTolerance = 7;
    p.nSystemDelayTolerance = 501;
    p.nMaxVibrato = -1;
    p.nMaxPortamento = -3;
    EXPECT_EQ(SvSetAllParams(&p), 0);
    ScoringParams back;
    SvGetAllParams(&back);
    // The true sum is 4294977596, so a check done in 32 bits would see only 10300.
    EXPECT_EQ(memcmp(&back.scoreWeight, &current.scoreWeight, sizeof(ScoreWeight)), 0);
    EXPECT_EQ(memcmp(&back.pitchParam, &current.pitchParam, sizeof(PitchParam)), 0);
    EXPECT_EQ(back.nSystemDelayTolerance, current.nSystemDelayTolerance);
    EXPECT_EQ(back.nMaxVibrato, current.nMaxVibrato);
    EXPECT_EQ(back.nMaxPortamento, current.nMaxPortamento);
}

TEST_F(SessionSettings, SetAllParamsDuringASession) {
    ASSERT_EQ(SvStart(nullptr, 0, 16000, 1, nullptr, 0, 0, nullptr, nullptr), 0);
    ScoringParams p;
    SvGetAllParams(&p);
    const int splitting = p.hasNoteSplitting;
    // The flag is inverted so that applying it during the session would show up in
    // g_bNoteSplitting.
    p.hasNoteSplitting = !splitting;
    p.nSystemDelayOffset = g_nSysDelayOffset - 10;  // refused silently while started
    const int offset = g_nSysDelayOffset;
    EXPECT_EQ(SvSetAllParams(&p), 0);
    EXPECT_EQ(g_bNoteSplitting, splitting);
    EXPECT_EQ(g_nSysDelayOffset, offset);
}
