package com.tamrel.zqklivesdk;

// The app's declaration of the user list's native methods.
public class ZQKLiveSDKUserManager {
    public native void setDelegate(ZQKLiveUserManagerDelegate delegate);

    public native IZQKLiveQueueUser getUserById(int userId);
}
