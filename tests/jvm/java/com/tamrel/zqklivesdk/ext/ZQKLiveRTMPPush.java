package com.tamrel.zqklivesdk.ext;

// The app's declaration of the RTMP push natives (libzqktvsdk).
public class ZQKLiveRTMPPush {
    public native void setDelegate(Object delegate);

    public native void initPush(String url, int sampleRate, int channels, int bitRate);

    public native void pushAudioData(byte[] frame, int length, int value);

    public native void pushStop();
}
