package com.sonvar.ScoreEngine;

public class LoudnessParam {
    public int nLdnMean;
    public int nLdnStd;
}
