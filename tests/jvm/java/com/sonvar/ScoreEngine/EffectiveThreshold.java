package com.sonvar.ScoreEngine;

public class EffectiveThreshold {
    public int nVibrato;
    public int nPortamento;
}
