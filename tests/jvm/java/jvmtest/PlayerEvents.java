package jvmtest;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;

// A player listener that records every callback ("state 3", "finished", "error 1001",
// "buffer"), the thread it came on, and the samples of every buffer as little-endian bytes.
public class PlayerEvents {
    public final List<String> events = new ArrayList<>();
    public final List<Thread> threads = new ArrayList<>();
    public final ByteArrayOutputStream played = new ByteArrayOutputStream();
    public int buffers;
    public short[] firstBuffer;
    public final List<Integer> firsts = new ArrayList<>();  // first sample of each buffer

    private synchronized void add(String e) {
        events.add(e);
        threads.add(Thread.currentThread());
        notifyAll();
    }

    public void onPlayerStateChanged(int state) { add("state " + state); }
    public void onPlayFinished() { add("finished"); }
    public void onPlayError(int code) { add("error " + code); }

    public void onPlayBuffer(short[] samples, int count) {
        synchronized (this) {
            if (firstBuffer == null) firstBuffer = java.util.Arrays.copyOf(samples, count);
            for (int i = 0; i < count; i++) {
                played.write(samples[i] & 0xff);
                played.write((samples[i] >> 8) & 0xff);
            }
            if (count > 0) firsts.add((int) samples[0]);
            buffers++;
            notifyAll();
        }
    }

    // The events other than buffers, in order.
    public synchronized List<String> list() { return new ArrayList<>(events); }
    public synchronized int bufferCount() { return buffers; }
    public synchronized short[] first() { return firstBuffer; }
    public synchronized void clearBuffers() { firstBuffer = null; played.reset(); buffers = 0; firsts.clear(); }
    public synchronized List<Integer> firstSamples() { return new ArrayList<>(firsts); }
    public synchronized byte[] playedBytes() { return played.toByteArray(); }
    public synchronized Thread threadOf(String event) {
        int i = events.indexOf(event);
        return i < 0 ? null : threads.get(i);
    }

    // Waits up to ms for the condition; true when it holds.
    public synchronized boolean await(BooleanSupplier condition, long ms) {
        long end = System.currentTimeMillis() + ms;
        while (!condition.getAsBoolean()) {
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

    public boolean awaitEvent(String event, long ms) { return await(() -> events.contains(event), ms); }
}
