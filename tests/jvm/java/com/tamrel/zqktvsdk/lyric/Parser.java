package com.tamrel.zqktvsdk.lyric;

// The app's declaration of the lyric parser's cipher natives.
public final class Parser {
    private Parser() {}

    public static native boolean isEncrypted(byte[] data);

    public static native byte[] encrypt(byte[] data);

    public static native byte[] decrypt(byte[] data);
}
