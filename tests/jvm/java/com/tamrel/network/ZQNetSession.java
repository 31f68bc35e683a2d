package com.tamrel.network;

// The app's declaration of the service-request session's native methods. Not final, so tests
// can give an object a hashCode of their choosing.
public class ZQNetSession {
    public native byte[] baseParamData(String appId, String operation);

    public native int parserRoomData(byte[] reply);

    public native byte[] loadLocData(byte[] blob);

    public native byte[] saveDataToFile(byte[] data);

    public native String[] currUrlHeadArray();
}
