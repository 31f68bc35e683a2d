package com.tamrel.zqklivesdk;

// The app's song delegate, as the native side calls it.
public interface ZQKLiveSongManagerDelegate {
    void kliveSDKRoomSongListChanged(IZQKLiveQueueSong[] songs);
    void kliveSDKRoomAddSong(IZQKLiveQueueSong song);
    void kliveSDKRoomDeleteSong(IZQKLiveQueueSong song, IZQKLiveQueueUser user);
    void kliveSDKRoomSpecifySing(IZQKLiveQueueSong song);
    void kliveSDKRoomSpecifySingTimeout(IZQKLiveQueueSong song);
    void kliveSDKRoomStartSing(IZQKLiveQueueSong song);
    void kliveSDKRoomGiveupSing(IZQKLiveQueueSong song);
    void kliveSDKRoomStopSing(IZQKLiveQueueSong song);
    void kliveSDKRoomNextSong(IZQKLiveQueueSong song, IZQKLiveQueueUser user);
    String kliveSDKRoomOnGetAccompFileLocPath(IZQKLiveQueueSong song);
    String kliveSDKRoomOnGetGuideFileLocPath(IZQKLiveQueueSong song);
}
