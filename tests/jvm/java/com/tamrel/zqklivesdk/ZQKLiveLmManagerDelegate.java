package com.tamrel.zqklivesdk;

// The app's co-host delegate, as the native side calls it.
public interface ZQKLiveLmManagerDelegate {
    void kliveSDKRoomReqLm(IZQKLiveQueueSong song, IZQKLiveQueueUser user);
    void kliveSDKRoomAcceptLm(IZQKLiveQueueSong song, IZQKLiveQueueUser user, IZQKLiveQueueUser by);
    void kliveSDKRoomExitLm(IZQKLiveQueueSong song, IZQKLiveQueueUser user, IZQKLiveQueueUser by);
    void kliveSDKRoomLmSwitch(IZQKLiveQueueSong song, IZQKLiveQueueUser by);
    void kliveSDKRoomLmAllMicMute(IZQKLiveQueueSong song, IZQKLiveQueueUser target, IZQKLiveQueueUser by, boolean muted);
    void kliveSDKRoomLmAllOffline(IZQKLiveQueueSong song, IZQKLiveQueueUser by);
}
