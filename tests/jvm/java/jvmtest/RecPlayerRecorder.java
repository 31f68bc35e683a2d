package jvmtest;

import com.tamrel.zqktvsdk.kRecPlayer.KRecPlayerListener;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;

// A singing-session listener that keeps everything it hears: the events in order as text
// ("status 3", "total 0.0", "finished", "pcm", "mix", "aac", ...), with their threads, the
// voice and mix samples and the AAC frames. Optionally throws from its status callback, or runs
// an action from inside one (a close or release from the work thread).
public class RecPlayerRecorder implements KRecPlayerListener {
    public final List<String> events = new ArrayList<>();
    public final List<String> threads = new ArrayList<>();
    public final List<Float> sentences = new ArrayList<>();
    public final ByteArrayOutputStream voice = new ByteArrayOutputStream();
    public final ByteArrayOutputStream mix = new ByteArrayOutputStream();
    public final List<byte[]> frames = new ArrayList<>();
    public volatile boolean throwOnStatus = false;
    public volatile Runnable onFirstPcm = null;
    public volatile boolean keepPcmEvents = false;
    public int smallestVoice = Integer.MAX_VALUE;   // samples in the smallest voice and mix calls
    public int smallestMix = Integer.MAX_VALUE;
    private boolean finished = false;

    private synchronized void add(String event) {
        events.add(event);
        threads.add(Thread.currentThread().getName());
        notifyAll();
    }

    @Override public void onKRecPlayerStatusChanged(int status) {
        add("status " + status);
        if (throwOnStatus) throw new IllegalStateException("listener set to throw");
    }

    @Override public void onKRecPlayerFinished() {
        add("finished");
        synchronized (this) {
            finished = true;
            notifyAll();
        }
    }

    @Override public void onKRecPlayerFailed(int code) { add("failed " + code); }

    @Override public void onKRecPlayerDidCallbackSingleScore(float score) {
        synchronized (this) { sentences.add(score); }
        add("sentence " + score);
    }

    @Override public void onKRecPlayerDidCallbackTotalScore(float score) { add("total " + score); }

    @Override public void onKRecPlayerDidCallbackScoreInfo(float score, int pitch) {
        if (keepPcmEvents) add("info");
    }

    @Override public void onKRecPlayerDidCallPCM(short[] samples, int count) {
        synchronized (this) {
            Pcm.append(voice, samples, count);
            smallestVoice = Math.min(smallestVoice, count);
        }
        if (keepPcmEvents) add("pcm");
        Runnable action = onFirstPcm;
        if (action != null) {
            onFirstPcm = null;
            action.run();
        }
    }

    @Override public void onKRecPlayerDidCallbackMixPCM(short[] samples, int count) {
        synchronized (this) {
            Pcm.append(mix, samples, count);
            smallestMix = Math.min(smallestMix, count);
        }
        if (keepPcmEvents) add("mix");
    }

    @Override public void onKRecPlayerDidCallbackFLAData(byte[] frame, int count) {
        synchronized (this) { frames.add(java.util.Arrays.copyOf(frame, count)); }
        if (keepPcmEvents) add("aac");
    }

    public synchronized boolean waitFinished(long ms) throws InterruptedException {
        long end = System.currentTimeMillis() + ms;
        while (!finished && System.currentTimeMillis() < end) wait(Math.max(1, end - System.currentTimeMillis()));
        return finished;
    }

    public synchronized boolean waitFor(String event, long ms) throws InterruptedException {
        long end = System.currentTimeMillis() + ms;
        while (!events.contains(event) && System.currentTimeMillis() < end) wait(Math.max(1, end - System.currentTimeMillis()));
        return events.contains(event);
    }

    public synchronized List<String> statusAndScores() {
        List<String> out = new ArrayList<>();
        for (String e : events)
            if (e.startsWith("status") || e.startsWith("total") || e.startsWith("failed") || e.equals("finished")) out.add(e);
        return out;
    }

    public static final class Pcm {
        private Pcm() {}

        static void append(ByteArrayOutputStream out, short[] samples, int count) {
            for (int i = 0; i < count; ++i) {
                out.write(samples[i] & 0xff);
                out.write((samples[i] >> 8) & 0xff);
            }
        }
    }
}
