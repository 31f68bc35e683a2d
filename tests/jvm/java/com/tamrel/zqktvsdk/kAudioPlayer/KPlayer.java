package com.tamrel.zqktvsdk.kAudioPlayer;

import java.net.HttpURLConnection;

// The application's declarations of the playback player's native methods.
public class KPlayer {
    public native void setListener(Object listener);
    public native void release();
    public native int open(String path);
    public native int openFrom(String path, int startMs);
    public native int open(HttpURLConnection connection);
    public native int openReverb(String path);
    public native int openReverb(String vocal, String accompaniment, long offsetMs);
    public native int openReverbFrom(String vocal, String accompaniment, long startMs, boolean accompanimentOnlyStart,
                                     int offsetMs);
    public native void close();
    public native void play();
    public native void pause();
    public native long seek(int ms);
    public native void offset(int ms);
    public native long getDuration();
    public native long getCurPos();
    public native long getStartTime();
    public native long getContentSize();
    public native boolean getIsRunning();
    public native void setReverbGain(float gain);
    public native float getReverbGain();
    public native void setVolume(float volume);
    public native float getVolume();
    public native void setAccompanyVolume(float volume);
    public native float getAccompanyVolume();
    public native void setKey(int key);
    public native int getKey();
    public native void setEqLevel(float level);
    public native float getEqLevel();
}
