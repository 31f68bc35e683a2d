package com.tamrel.zqktvsdk.kRecPlayer;

// The app's declaration of the singing session's native methods. Not final, so tests can give
// an object a hashCode of their choosing.
public class KRecPlayer {
    public native void setListener(KRecPlayerListener listener);

    public native void release();

    public native int open(String accompaniment, String mixWav, String voiceWav, String guide, float startSeconds,
                           boolean play);

    public native void close();

    public native void pause();

    public native void play();

    public native float getRealStartTime();

    public native long seek(int ms);

    public native float getDuration();

    public native float getPostion();

    public native void setSysVolume(float volume);

    public native void setAccompVolume(float volume);

    public native float getAccompVolume();

    public native void setRecordVolume(float volume);

    public native float getRecordVolume();

    public native void setReverbGain(float gain);

    public native float getReverbGain();

    public native void setKey(int semitones);

    public native int getKey();

    public native float getGuideVolume();

    public native void setGuideVolume(float volume);

    public native void setOnErBack(boolean on);

    public native boolean getOnErBack();

    public native void setNote(int[] notes, int step);

    public native void setEQLevel(float level);

    public native float getEQLevel();

    public native int useEncodeAAC(boolean on, int bitRate);

    public native int getSampleRate();

    public native int getChannels();

    public native int getBitRate();
}
