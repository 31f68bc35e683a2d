package jvmtest;

import java.util.Arrays;
import java.util.Objects;

// Counts the checks of one test program and prints "N passed, N failed" at the end:
//   Checks c = new Checks();  c.check(ok, "what");  ...  System.exit(c.finish());
public final class Checks {
    private int passed;
    private int failed;

    public void check(boolean ok, String what) {
        if (ok) {
            passed++;
        } else {
            failed++;
            System.out.println("FAILED: " + what);
        }
    }

    public void equal(Object expected, Object actual, String what) {
        boolean same = (expected instanceof byte[] && actual instanceof byte[])
                ? Arrays.equals((byte[]) expected, (byte[]) actual)
                : Objects.equals(expected, actual);
        check(same, what + ": expected <" + show(expected) + "> but was <" + show(actual) + ">");
    }

    // Runs a check that must not throw.
    public void noThrow(String what, Runnable body) {
        try {
            body.run();
            passed++;
        } catch (RuntimeException e) {
            failed++;
            System.out.println("FAILED: " + what + " threw " + e);
        }
    }

    // Prints the totals and returns the exit status (0 when nothing failed).
    public int finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    private static String show(Object o) {
        return o instanceof byte[] ? Arrays.toString((byte[]) o) : String.valueOf(o);
    }
}
