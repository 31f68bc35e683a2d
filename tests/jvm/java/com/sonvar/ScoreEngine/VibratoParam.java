package com.sonvar.ScoreEngine;

public class VibratoParam {
    public int nRateUpper;
    public int nRateLower;
    public int nExtentUpper;
    public int nExtentLower;
}
