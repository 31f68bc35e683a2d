package jvmtest;

import java.util.ArrayList;
import java.util.List;

// Stand-in of the app's RTMP delegate: records each call as "success", "fail:<text>" or
// "disconnected", with the name of the thread it came on.
public class RtmpDelegateRecorder {
    private final List<String> calls = new ArrayList<>();
    private final List<String> threads = new ArrayList<>();

    public synchronized void zqkLiveRtmpConnectSuccess() {
        record("success");
    }

    public synchronized void zqkLiveRtmpDisConnected() {
        record("disconnected");
    }

    public synchronized void zqKLiveRtmpConnectFail(String text) {
        record("fail:" + text);
    }

    private void record(String call) {
        calls.add(call);
        threads.add(Thread.currentThread().getName());
        notifyAll();
    }

    // The calls so far, joined by ",".
    public synchronized String calls() {
        return String.join(",", calls);
    }

    // The threads of the calls so far, joined by ",".
    public synchronized String threads() {
        return String.join(",", threads);
    }

    // Waits up to timeoutMs for a call; true when it came.
    public synchronized boolean await(String call, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (!calls.contains(call)) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            wait(left);
        }
        return true;
    }
}
