package com.sonvar.ScoreEngine;

public class PortamentoParam {
    public int nPitchUpper;
    public int nPitchLower;
}
