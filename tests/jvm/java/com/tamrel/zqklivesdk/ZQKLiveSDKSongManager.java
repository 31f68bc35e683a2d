package com.tamrel.zqklivesdk;

// The app's declaration of the song queue's native methods.
public class ZQKLiveSDKSongManager {
    public native void setDelegate(ZQKLiveSongManagerDelegate delegate);
    public native void setPlayerDelegate(ZQKLivePlayerDelegate delegate);
    public native float getCurrKTVDuration();
    public native IZQKLiveQueueSong getQueueSongByiid(int iid);
    public native void addSong(String musicId);
    public native void deleteSongFromRoom(int iid);
    public native void doStartKLiveSing(float duration, int value);
    public native void giveupKLiveSing();
    public native void nextKLiveSong();
    public native boolean checkCanSing();
    public native String getSongAccmpFileName();
    public native String getSongGuideFileName();
    public native void notificationSongError(String text);
    public native void updateHeartFrequency(float seconds);
}
