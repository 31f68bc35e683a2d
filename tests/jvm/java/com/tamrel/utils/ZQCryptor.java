package com.tamrel.utils;

// The app's declaration of the application-data cipher natives.
public final class ZQCryptor {
    private ZQCryptor() {}

    public static native byte[] encodeAppData(byte[] data);

    public static native boolean wjLrcIsValide(byte[] data);
}
