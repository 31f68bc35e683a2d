// Prints the engine's version strings and its default settings.
#include <stdio.h>

#include "SvParams.h"

// Prints the two version strings, then one ScoringParams structure group by group, and finally a
// few engine-wide globals. It takes no arguments and returns 0. The structure is filled by a
// single SvGetDefAllParams call, and the lines printed from it depend on that call having run
// first.
int main() {
    printf("Engine version:          %s\n", SvGetEngineVersion());
    printf("Score remapping version: %s\n", SvGetScoreRemappingVersion());

    ScoringParams p;
    // Fills p in place; a setting printed above this call would not show the defaults.
    SvGetDefAllParams(&p);
    printf("\nDefault settings\n");
    printf("  vibrato rate %d..%d, extent %d..%d\n", p.vibratoParam.nRateLower, p.vibratoParam.nRateUpper,
           p.vibratoParam.nExtentLower, p.vibratoParam.nExtentUpper);
    printf("  portamento pitch %d..%d\n", p.portamentoParam.nPitchLower, p.portamentoParam.nPitchUpper);
    printf("  loudness mean %d, stddev %d\n", p.loudnessParam.nLoudnessMean, p.loudnessParam.nLoudnessStddev);
    // A reference, so the values printed are those in p itself and no second copy can drift from
    // it.
    const PitchParam& pp = p.pitchParam;
    printf("  pitch tolerance %d, deduction %d, stability deduction %d, zero-score diff %d (long notes %d),"
           " score function %d, octave lock %d, portamento detection %d\n",
           pp.nPitchTolerance, pp.nScoreDeduction, pp.nStabilityDeduction, pp.nZeroScorePitchDiff,
           pp.nZeroScorePitchDiffLongNote, pp.nsScoreFunc, pp.hasOctaveLock, pp.hasPortamentoDetection);
    const ScoreWeight& w = p.scoreWeight;
    // One unit is a hundredth of a percent, so a printed 2500 means 25 % and 10000 the whole
    // score.
    printf("  weights (1/100 %%): pitch %d, vibrato %d, portamento %d, tempo %d, loudness %d, long notes %d\n",
           w.nPitch, w.nVibrato, w.nPortamento, w.nTempo, w.nLoudness, w.nLongNotes);
    printf("  effective thresholds: vibrato %d, portamento %d\n", p.effectiveThreshold.nVibrato,
           p.effectiveThreshold.nPortamento);
    printf("  short-note exception: enabled %d, duration %.2f s, interval %d\n", p.shortNoteException.isEnable,
           p.shortNoteException.fDuration, p.shortNoteException.nInterval);
    printf("  system delay offset %d ms, tolerance %d ms\n", p.nSystemDelayOffset, p.nSystemDelayTolerance);
    printf("  max vibrato %d, max portamento %d\n", p.nMaxVibrato, p.nMaxPortamento);
    // The nine flags match their labels by position alone, so a new one must go at the same place
    // in the format and in the argument list.
    printf("  DC canceller %d, score remapping %d, note splitting %d, vibrato rescoring %d, two-pass %d,\n"
           "  pitch auto-detection %d, new skill engine %d, high-res pitch %d, pitch detection per sentence %d\n",
           p.hasDCCanceller, p.hasScoreRemapping, p.hasNoteSplitting, p.hasVibRescoring, p.hasTwoPassState,
           p.hasPitchAutoDetection, p.hasNewSkillEngine, p.hasHighResPitch, p.hasPitchDetPerSent);
    // These values come from globals and not from p. Frame samples divided by the rate give the
    // frame's duration: 256 samples at 16000 Hz would last 16 ms.
    printf("  engine rate %d Hz, frame %d samples, A4 %.1f Hz, pitch base MIDI %d\n", g_nEngineSampleRate,
           g_nBufLen, g_fA4, g_nPitchBase);
    printf("  silence below RMS %.1f, clearly voiced above RMS %.1f\n", g_fRmsThrd, g_fVocalThrd);
    return 0;
}
