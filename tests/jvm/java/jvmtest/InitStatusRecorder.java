package jvmtest;

// A Java delegate of the SDK manager for native tests: records the statuses it hears;
// `failing` makes the callback throw.
public final class InitStatusRecorder {
    public int calls = 0;
    public int lastStatus = -1;
    public boolean failing = false;

    public void onZQKTVSDKManagerInitStatus(int status) {
        calls++;
        lastStatus = status;
        if (failing) throw new IllegalStateException("delegate set to fail");
    }
}
