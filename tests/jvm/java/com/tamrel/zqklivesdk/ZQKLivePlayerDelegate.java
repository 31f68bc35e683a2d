package com.tamrel.zqklivesdk;

// The app's stream players, as the native side drives them.
public interface ZQKLivePlayerDelegate {
    void zqklivePlayerStart(String url, boolean isMe);
    void zqklivePlayerClose(boolean all, String url);
    void zqklivePlayerVolume(boolean flag);
}
