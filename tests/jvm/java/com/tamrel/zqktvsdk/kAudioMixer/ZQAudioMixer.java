package com.tamrel.zqktvsdk.kAudioMixer;

// The application's declarations of the offline mixer's native methods.
public class ZQAudioMixer {
    public native void setObs(Object observer);
    public native int mix(String vocal, String accompaniment, String output, float reverb, float vocalVolume,
                          float accompanimentVolume, long vocalOffsetMs, int key, float eqLevel);
    public native void stop();
    public native void release();
}
