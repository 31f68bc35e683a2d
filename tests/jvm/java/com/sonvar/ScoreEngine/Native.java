package com.sonvar.ScoreEngine;

// Stand-in of the app's declarations of the engine's natives (libSVKaraokeAndroid).
public final class Native {
    private Native() {}

    public static native int SVKaraokeInit();
    public static native int SVKaraokeUnInit();

    public static native int SVSetPitchShifter(boolean on);
    public static native int SVSetPitchShifterLevel(int key);
    public static native int SVSetPitchShifterChannel(int channels);
    public static native int SVGetLRCInfoCount();
    public static native int SVGetLRCInfoCount2();
    public static native int SVKaraokeStart(int rate, int singers);
    public static native int SVKaraokeStartNoPitch(int rate, int singers);
    public static native int SVKaraokeStartNoLRC(int rate, int channels);
    public static native int SVKaraokeGetStopSysDelay();
    public static native int SVSetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume);
    public static native int SVSetScoreWeightWithLongNote(int pitch, int vibrato, int portamento, int tempo,
                                                          int volume, int longNotes);
    public static native int SVSetMaxVibrato(int n);
    public static native int SVSetMaxPortamento(int n);
    public static native int SVVocalEffectStart(int rate, int channels);
    public static native int SVVocalEffectStop();
    public static native int SVSetVocalEffect(boolean on);
    public static native int SVSetVocalEffectLevel(int level);
    public static native int SVSetSystemDelayOffset(int ms);
    public static native int SVSetSystemDelayTolerance(int ms);
    public static native int SVSetEQLevel(int level);
    public static native int SVSetEngineSampleRate(int rate);
    public static native int SVSelectScoringMethod(int method);
    public static native int SVSetGradingStandard(boolean on);
    public static native int SVSetOctaveLock(boolean on);
    public static native int SVGetSentNum();
    public static native int SVGetSentNum2();
    public static native int SVGetBlockInfoCount(int part);
    public static native int SVEnableDcCanceller(int on);
    public static native int SVEnableNoteSplitting(int on);
    public static native int SVGetMusicalNoteInfoCount();
    public static native int SVGetMusicalNoteInfo2Count();
    public static native int SVSetLRC(String path, boolean isEncrypted, boolean skipHeader);
    public static native int SVSetLRC2(String path, boolean isEncrypted, boolean skipHeader);
    public static native int SVSetNoteInfo(int[] rows, int length);
    public static native int SVSetNoteInfo2(int[] rows, int length);
    public static native int SVWavConvert(String in, String out, int rate, int channels);
    public static native int SVSetVibratoParam(VibratoParam p);
    public static native int SVSetPortamentoParam(PortamentoParam p);
    public static native int SVSetEffectiveThreshold(EffectiveThreshold p);
    public static native int SVSetLoudnessParam(LoudnessParam p);
    public static native int SVSetPitchParam(PitchParam p);

    public static native void SVEnableScoreRemapping(boolean on);
    public static native void SVAdjustLrcTimeDelay(boolean on);
    public static native void SVEnableEQ(boolean on);
    public static native void SVEnableVibRescoring(int on);
    public static native void SVSetLRCOffset(int ms);
    public static native void SVSetLRC2Offset(int ms);
    public static native void SVSetAllParams(ScoringParams p);

    public static native float SVGetMusicalNoteScore(int index);
    public static native float SVGetMusicalNoteScore2(int index);
    public static native float SVGetBlockInfo(int part, int index);
    public static native float SVRemapPitchScore(float score);

    public static native String SVGetLRCDataByIndex(int index);
    public static native String SVGetLRCDataByIndex2(int index);
    public static native int SVGetLRCInfoByIndex(int index, int[] start, int[] duration, int[] pause, int[] lineEnd);
    public static native int SVGetLRCInfoByIndex2(int index, int[] start, int[] duration, int[] pause, int[] lineEnd);
    public static native int[] SVGetMusicalNoteInfo();
    public static native int[] SVGetMusicalNoteInfo2();
    public static native int[] SVGetMusicalNoteInfoByIndex(int index);
    public static native int[] SVGetMusicalNoteInfo2ByIndex(int index);
    public static native int SVGetPitchRange(int[] highest, int[] lowest);
    public static native int SVGetPitchRange2(int[] highest, int[] lowest);
    public static native int SVKaraokeStop(float[] score1, float[] score2, float[] skill1, float[] skill2);
    public static native int SVKaraokeStopTempo(float[] score1, float[] score2, float[] skill1, float[] skill2,
                                                float[] tempo1, float[] tempo2);
    public static native int SVKaraokeStopFile(String p1, String p2, String p3, String p4, String p5, String p6,
                                               float[] score1, float[] score2, float[] skill1, float[] skill2);
    public static native int SVKaraokeStopJsonFile1P(String path, float[] score, float[] skill);
    public static native int SVKaraokeStopJsonFile2P(String path1, String path2, float[] score1, float[] score2,
                                                     float[] skill1, float[] skill2);
    public static native void SVGetSampleInfo(short[] pcm, int frames, int[] pitch1, int[] event1, int[] level1,
                                              int[] pitch2, int[] event2, int[] level2, boolean silent);
    public static native void SVGetSampleInfoInvalid(short[] pcm, int frames, int[] pitch1, int[] event1,
                                                     int[] level1, int[] pitch2, int[] event2, int[] level2);
    public static native void SVPitchShift(short[] pcm, int frames);
    public static native void SVVocalEffects(short[] in, short[] out, int frames);
    public static native String SVGetEngineVersion();
    public static native int SVGetInProgScoreDetail(float[] out);
    public static native int SVGetInProgScoreDetail2(float[] out);
    public static native int SVGetSentScore(int index);
    public static native int SVGetSentScore2(int index);
    public static native int SVGetScoreAndFeature(int[] unused, int unusedCount, String wav, String a, String b,
                                                  String c, String d);
    public static native ScoringParams SVGetAllParams();
    public static native int SVGetPitchScoreByNoteIndex(int part, int first, int last, float[] score);
    public static native int SVGetLoudness(short[] pcm, int channels, int frames, int[] out1, int[] out2);
}
