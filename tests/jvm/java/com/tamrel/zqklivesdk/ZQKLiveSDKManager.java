package com.tamrel.zqklivesdk;

// The app's declaration of the room manager's native methods.
public class ZQKLiveSDKManager {
    public native void initSDK();

    public native void initRoom(int roomId, int userId);

    public native void releaseRoom();

    public native void setRoomDelegate(ZQKLiveSDKManagerDelegate delegate);

    public native void sendBinaryMessage(byte[] message, int[] recipients);
}
