package com.tamrel.zqklivesdk.ext;

// The app's singing helper; its companion object holds the push address native.
public class ZQKLiveSDKSongSing {
    public static final Companion Companion = new Companion();

    public static final class Companion {
        private Companion() {}

        public native String RTMPPushURL();
    }
}
