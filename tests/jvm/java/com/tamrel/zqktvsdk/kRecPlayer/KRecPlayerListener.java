package com.tamrel.zqktvsdk.kRecPlayer;

// The app's listener of a singing session; the SDK finds each method by name and signature.
public interface KRecPlayerListener {
    void onKRecPlayerStatusChanged(int status);

    void onKRecPlayerFinished();

    void onKRecPlayerFailed(int code);

    void onKRecPlayerDidCallbackSingleScore(float score);

    void onKRecPlayerDidCallbackTotalScore(float score);

    void onKRecPlayerDidCallbackScoreInfo(float score, int pitch);

    void onKRecPlayerDidCallPCM(short[] samples, int count);

    void onKRecPlayerDidCallbackMixPCM(short[] samples, int count);

    void onKRecPlayerDidCallbackFLAData(byte[] frame, int count);
}
