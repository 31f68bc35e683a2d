package com.tamrel.zqklivesdk;

// The app's declaration of the song queue's native methods (those built so far).
public class ZQKLiveSDKSongManager {
    public native void updateHeartFrequency(float seconds);
}
