package android.app;

// Stand-in of Android's Application: a package name a test sets; `failing` makes
// getPackageName throw.
public class Application {
    public static String packageName = "com.tamrel.ktv.standin";
    public static volatile boolean failing = false;

    public String getPackageName() {
        if (failing) throw new IllegalStateException("Application stand-in set to fail");
        return packageName;
    }
}
