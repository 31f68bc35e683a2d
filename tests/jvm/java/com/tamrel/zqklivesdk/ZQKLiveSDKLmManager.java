package com.tamrel.zqklivesdk;

// The app's declaration of the co-host links' native methods.
public class ZQKLiveSDKLmManager {
    public native void setDelegate(ZQKLiveLmManagerDelegate delegate);
    public native void setPlayerDelegate(ZQKLivePlayerDelegate delegate);
    public native int getMaxLmCount();
    public native int[] getReqLmUsers();
    public native int[] getLmUsers();
    public native boolean getLmOn();
    public native void setLmOn(boolean on);
    public native void lmAllMicMuteUserId(int userId, boolean mute);
    public native void lmAllOffline();
    public native void requestLm();
    public native void acceptLmToUser(int userId);
    public native void leaveLmForUser(int userId);
    public native void notificationSongError(String text);
}
