package com.tamrel.zqklivesdk;

// The app's user delegate, as the native side calls it.
public interface ZQKLiveUserManagerDelegate {
    void kliveSDKRoomUserListChanged(IZQKLiveQueueUser[] users);

    void kliveSDKRoomUserEnter(IZQKLiveQueueUser user);

    void kliveSDKRoomUserExit(IZQKLiveQueueUser user);
}
