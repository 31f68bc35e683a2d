package com.sonvar.ScoreEngine;

public class PitchParam {
    public int nPitchTolerance;
    public int nScoreDeduction;
    public int nStabilityDeduction;
    public int nZeroScorePitchDiff;
    public int nZeroScorePitchDiffLongNote;
    public int nScoreFunc;
    public int bOctaveLock;
}
