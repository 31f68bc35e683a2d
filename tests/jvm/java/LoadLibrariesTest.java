// Loads both native libraries into this JVM the way the application does.
public final class LoadLibrariesTest {
    public static void main(String[] args) {
        int passed = 0;
        int failed = 0;
        for (String lib : new String[] {"SVKaraokeAndroid", "zqktvsdk"}) {
            try {
                System.loadLibrary(lib);
                passed++;
            } catch (UnsatisfiedLinkError e) {
                System.out.println("FAILED to load " + lib + ": " + e.getMessage());
                failed++;
            }
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
