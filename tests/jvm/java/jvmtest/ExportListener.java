package jvmtest;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

// A Java listener of the MP3 export for native tests: records every call ("onProgress p/t",
// "onComplete", "onFailed c") with the name of the thread it came on. With `holdFirstProgress`
// the first "onProgress" waits (at most 30 s) until the test calls release(), so a test can act
// while a job is surely running.
public final class ExportListener {
    public final List<String> calls = new ArrayList<>();
    public final List<String> threads = new ArrayList<>();
    public boolean holdFirstProgress = false;
    private final CountDownLatch inProgress = new CountDownLatch(1);
    private final CountDownLatch released = new CountDownLatch(1);
    private final CountDownLatch ended = new CountDownLatch(1);

    public void onProgress(int position, int total) {
        record("onProgress " + position + "/" + total);
        if (holdFirstProgress && inProgress.getCount() > 0) {
            inProgress.countDown();
            await(released);
        }
    }

    public void onComplete() {
        record("onComplete");
        ended.countDown();
    }

    public void onFailed(int code) {
        record("onFailed " + code);
        ended.countDown();
    }

    public boolean awaitProgress() { return await(inProgress); }
    public void release() { released.countDown(); }
    public boolean awaitEnd() { return await(ended); }

    public synchronized String[] callList() { return calls.toArray(new String[0]); }
    public synchronized String[] threadList() { return threads.toArray(new String[0]); }

    private synchronized void record(String call) {
        calls.add(call);
        threads.add(Thread.currentThread().getName());
    }

    private static boolean await(CountDownLatch latch) {
        try {
            return latch.await(30, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return false;
        }
    }
}
