package jvmtest;

import java.util.ArrayList;
import java.util.List;

// A mixer observer that records every callback ("progress 42", "complete", "failed 1002") and
// the thread it came on; a progress callback can be slowed by `delayMs`.
public class MixEvents {
    public final List<String> events = new ArrayList<>();
    public final List<Thread> threads = new ArrayList<>();
    public volatile int delayMs = 0;
    public volatile java.io.File watched;  // with a file, its length at each progress report
    public final List<Long> lengths = new ArrayList<>();

    private synchronized void add(String e) {
        events.add(e);
        threads.add(Thread.currentThread());
        notifyAll();
    }

    public void onAudioMixProgress(int percent) {
        if (watched != null) {
            synchronized (this) {
                lengths.add(watched.length());
            }
        }
        add("progress " + percent);
        if (delayMs > 0) {
            try {
                Thread.sleep(delayMs);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    public void onAudioMixComplete() { add("complete"); }
    public void onAudioMixFailed(int code) { add("failed " + code); }

    public synchronized List<String> list() { return new ArrayList<>(events); }

    public synchronized List<Integer> progress() {
        List<Integer> p = new ArrayList<>();
        for (String e : events) if (e.startsWith("progress ")) p.add(Integer.parseInt(e.substring(9)));
        return p;
    }

    public synchronized boolean await(String event, long ms) {
        long end = System.currentTimeMillis() + ms;
        while (!events.contains(event)) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            try {
                wait(left);
            } catch (InterruptedException e) {
                return false;
            }
        }
        return true;
    }
}
