package jvmtest;

// Listener of an MP3 decoder in listener mode: counts its calls.
public final class DecodeListener {
    public volatile int progressCalls, lastProcessed, lastTotal, completions;

    public void onProgress(int processed, int total) {
        progressCalls++;
        lastProcessed = processed;
        lastTotal = total;
    }

    public void onComplete() {
        completions++;
    }
}
