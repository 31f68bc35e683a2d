package com.tamrel.zqktvsdk;

// The app's declaration of the SDK manager's native methods.
public final class ZQKTVSDKManager {
    private ZQKTVSDKManager() {}

    public static native String ZQKTVSDKVersion();

    public static native void setWJSDKDebugMode(boolean on);
}
