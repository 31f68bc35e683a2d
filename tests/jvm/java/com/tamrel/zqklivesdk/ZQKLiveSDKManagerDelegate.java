package com.tamrel.zqklivesdk;

// The app's room delegate, as the native side calls it.
public interface ZQKLiveSDKManagerDelegate {
    void kliveSDKRoomEnterSuccess();

    void kliveSDKRoomDisConnected();

    void kliveSDKRoomOnRecvMsg(byte[] message, IZQKLiveQueueUser sender);

    void kliveSDKRoomError(int code, String text);
}
