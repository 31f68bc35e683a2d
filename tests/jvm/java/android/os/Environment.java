package android.os;

import java.io.File;

// Stand-in of the platform's storage directories. Models: the external storage directory as a
// folder the test names (null when there is none), and a failing call. Does not model: mount
// states, permissions.
public final class Environment {
    public static String externalStorage = System.getProperty("java.io.tmpdir") + "/karaoke-external";
    public static boolean failNext = false;

    private Environment() {}

    public static File getExternalStorageDirectory() {
        if (failNext) {
            failNext = false;
            throw new IllegalStateException("storage not available");
        }
        return externalStorage == null ? null : new File(externalStorage);
    }
}
