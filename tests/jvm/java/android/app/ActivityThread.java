package android.app;

// Stand-in of Android's ActivityThread: only the two methods through which native code finds
// the running application. `application` may be set to null (no application yet) and
// `failing` makes currentActivityThread throw.
public final class ActivityThread {
    public static Application application = new Application();
    public static volatile boolean failing = false;

    private static final ActivityThread CURRENT = new ActivityThread();

    private ActivityThread() {}

    public static ActivityThread currentActivityThread() {
        if (failing) throw new IllegalStateException("ActivityThread stand-in set to fail");
        return CURRENT;
    }

    public Application getApplication() {
        return application;
    }
}
