package com.tamrel.zqktvsdk.kAudio;

// Stand-in of the app's device helper that the SDK asks about the device. Models: the static
// methods the SDK calls, answering what a test sets in the fields below; `failing` makes every
// method throw, as a broken helper would. Does not model: real devices, permission prompts.
public final class KAudio {
    public static int sampleRate = 48000;
    public static int framesPerBuffer = 192;
    public static boolean headSetOn = false;
    public static boolean authorizeMic = true;
    public static boolean canWriteFile = true;
    public static String appId = "standin-app";
    public static volatile boolean failing = false;

    // What the SDK asked, for tests to check.
    public static int lastRateAsked = -1;
    public static int appIdCalls = 0;

    private KAudio() {}

    public static int getPropertySampleRate() {
        failIfSet();
        return sampleRate;
    }

    public static int getPropertyFramesPerBuffer(int rate) {
        failIfSet();
        lastRateAsked = rate;
        return framesPerBuffer;
    }

    public static boolean isHeadSetOn() {
        failIfSet();
        return headSetOn;
    }

    public static boolean isAuthorizeMic() {
        failIfSet();
        return authorizeMic;
    }

    public static boolean isCanWriteFile() {
        failIfSet();
        return canWriteFile;
    }

    public static String getAppId() {
        appIdCalls++;
        failIfSet();
        return appId;
    }

    private static void failIfSet() {
        if (failing) throw new IllegalStateException("KAudio stand-in set to fail");
    }
}
