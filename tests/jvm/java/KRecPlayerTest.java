import com.tamrel.zqktvsdk.kAudio.KAudio;
import com.tamrel.zqktvsdk.kRecPlayer.KRecPlayer;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.List;

import jvmtest.Checks;
import jvmtest.RecPlayerRecorder;

// Singing sessions through the real natives on the duplex stand-in (real-time clock), with the
// microphone from the WAV that KARAOKE_DUPLEX_MIC names: a ramp whose every sample tells its
// position.
public final class KRecPlayerTest {
    static final int RATE = 48000;
    static final Checks c = new Checks();
    static File dir;

    static { System.loadLibrary("zqktvsdk"); }

    // A player whose hashCode the test chooses.
    static final class SharedHashPlayer extends KRecPlayer {
        @Override public int hashCode() { return 4242; }
        @Override public boolean equals(Object o) { return this == o; }
    }

    static short ramp(int i) { return (short) (1 + i % 30000); }

    static void writeWav(File f, short[] samples, int channels) throws IOException {
        ByteBuffer b = ByteBuffer.allocate(44 + samples.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        b.put("RIFF".getBytes()).putInt(36 + samples.length * 2).put("WAVEfmt ".getBytes()).putInt(16);
        b.putShort((short) 1).putShort((short) channels).putInt(RATE).putInt(RATE * channels * 2);
        b.putShort((short) (channels * 2)).putShort((short) 16).put("data".getBytes()).putInt(samples.length * 2);
        for (short s : samples) b.putShort(s);
        Files.write(f.toPath(), b.array());
    }

    static short[] wavSamples(File f) throws IOException {
        byte[] bytes = Files.readAllBytes(f.toPath());
        ByteBuffer b = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
        c.equal(bytes.length - 44, b.getInt(40), f.getName() + ": the header describes the data");
        short[] s = new short[(bytes.length - 44) / 2];
        b.position(44);
        for (int i = 0; i < s.length; ++i) s[i] = b.getShort();
        return s;
    }

    static short[] shorts(ByteArrayOutputStream out) {
        byte[] bytes = out.toByteArray();
        short[] s = new short[bytes.length / 2];
        ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(s);
        return s;
    }

    static boolean isPrefix(short[] prefix, short[] whole) {
        return prefix.length <= whole.length && Arrays.equals(prefix, Arrays.copyOf(whole, prefix.length));
    }

    static File tone(String name, double seconds) throws IOException {
        short[] s = new short[(int) (seconds * RATE) * 2];
        for (int i = 0; i < s.length; ++i) s[i] = (short) (8000 * Math.sin(2 * Math.PI * 440 * (i / 2) / RATE));
        File f = new File(dir, name);
        writeWav(f, s, 2);
        return f;
    }

    static File run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).inheritIO().start();
        c.equal(0, p.waitFor(), String.join(" ", command));
        return null;
    }

    // Each frame behind a 7-byte ADTS header (AAC-LC, 48 kHz, stereo).
    static File adts(List<byte[]> frames, String name) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] f : frames) {
            int len = f.length + 7;
            out.write(0xFF);
            out.write(0xF1);
            out.write((1 << 6) | (3 << 2) | (2 >> 2));
            out.write(((2 & 3) << 6) | (len >> 11));
            out.write((len >> 3) & 0xFF);
            out.write(((len & 7) << 5) | 0x1F);
            out.write(0xFC);
            out.write(f, 0, f.length);
        }
        File file = new File(dir, name);
        Files.write(file.toPath(), out.toByteArray());
        return file;
    }

    static double bestCorrelation(short[] a, short[] b, int maxLag) {
        double best = 0;
        for (int lag = 0; lag <= maxLag; lag += 2) {
            int n = Math.min(a.length - lag, b.length);
            if (n < 2 * RATE) break;
            double ab = 0, aa = 0, bb = 0;
            for (int i = 0; i < n; ++i) {
                double x = a[i + lag], y = b[i];
                ab += x * y;
                aa += x * x;
                bb += y * y;
            }
            if (aa > 0 && bb > 0) best = Math.max(best, ab / Math.sqrt(aa * bb));
        }
        return best;
    }

    // Within a pass the voice's scores come first: score info, then the sentence and the total
    // when due, then the voice itself. (Mix and AAC frames may come in passes without voice.)
    static boolean passesInOrder(RecPlayerRecorder r) {
        List<String> scores = List.of("info", "sentence", "total");
        int voices = 0;
        synchronized (r) {
            List<String> kinds = new java.util.ArrayList<>();
            for (String e : r.events) kinds.add(e.split(" ")[0]);
            for (int i = 0; i < kinds.size(); ++i) {
                String k = kinds.get(i);
                String before = i > 0 ? kinds.get(i - 1) : "";
                String after = i + 1 < kinds.size() ? kinds.get(i + 1) : "";
                if (k.equals("pcm")) {
                    ++voices;
                    if (!scores.contains(before)) return false;
                }
                if (k.equals("info") && !(after.equals("sentence") || after.equals("total") || after.equals("pcm")))
                    return false;
            }
        }
        return voices > 100;
    }

    static void noPeerValues() {
        KRecPlayer p = new KRecPlayer();
        c.equal(1, p.getChannels(), "no peer: channels");
        c.equal(0, p.getSampleRate(), "no peer: rate");
        c.equal(0L, p.seek(1000), "no peer: seek");
        c.equal(0.0f, p.getPostion(), "no peer: position");
        c.equal(0, p.useEncodeAAC(true, 64000), "no peer: AAC");
        c.equal(false, p.getOnErBack(), "no peer: ear return");
        p.close();
        p.pause();
        p.release();
        c.equal(0, p.getSampleRate(), "close, pause and release made no peer");
    }

    static void failedOpens() {
        KRecPlayer p = new KRecPlayer();
        RecPlayerRecorder r = new RecPlayerRecorder();
        p.setListener(r);
        c.equal(RATE, p.getSampleRate(), "the device rate");
        c.equal(2, p.getChannels(), "channels");
        KAudio.canWriteFile = false;
        c.equal(-3, p.open(null, null, null, null, 0, true), "no storage");
        KAudio.canWriteFile = true;
        KAudio.authorizeMic = false;
        c.equal(-1, p.open(null, null, null, null, 0, true), "no microphone");
        KAudio.authorizeMic = true;
        c.equal(101, p.open(new File(dir, "missing.wav").getPath(), null, null, null, 0, true), "missing accompaniment");
        c.equal(List.of("status 1", "status 0", "failed -3", "status 1", "status 0", "failed -1", "status 1", "total 0.0",
                        "status 0"), r.statusAndScores(), "the statuses of failed opens");
        p.release();
    }

    static void wavTake(File accomp) throws Exception {
        KRecPlayer p = new KRecPlayer();
        RecPlayerRecorder r = new RecPlayerRecorder();
        r.keepPcmEvents = true;
        p.setListener(r);
        c.equal(0, p.useEncodeAAC(true, 64000), "the encoder made before open");
        File mix = new File(dir, "take_mix.wav"), voice = new File(dir, "take_voice.wav");
        c.equal(0, p.open(accomp.getPath(), mix.getPath(), voice.getPath(), null, 0, true), "open");
        c.equal(List.of("status 1", "status 2", "status 3"), r.statusAndScores(), "open's statuses");
        c.check(Math.abs(p.getDuration() - 3.0f) < 0.01f, "duration " + p.getDuration());
        c.check(r.waitFinished(20000), "the take ends with its accompaniment");
        List<String> events = r.statusAndScores();
        List<String> last = events.subList(events.size() - 3, events.size());
        c.check(last.get(0).startsWith("total ") && last.get(1).equals("status 0") && last.get(2).equals("finished"),
                "the final order: " + last);
        String thread;
        synchronized (r) { thread = r.threads.get(r.threads.size() - 1); }
        c.check(!thread.equals(Thread.currentThread().getName()), "the end comes from the work thread, not " + thread);

        c.check(passesInOrder(r), "within a pass: score info, then scores, then the voice");

        short[] v = wavSamples(voice), m = wavSamples(mix);
        c.check(v.length > 2 * RATE * 2, "about three seconds of voice: " + v.length);
        // The voice of the block that meets the accompaniment's end is kept; that block has no mix.
        c.equal(v.length, m.length + 480, "the voice holds the last block too");
        int first = 0;
        while (first < v.length && v[first] == 0) ++first;
        c.equal(51 * 480, first, "the settling blocks are silence");
        boolean mic = first < v.length;
        int start = first < v.length ? v[first] - 1 : 0;
        for (int i = first; mic && i < v.length; ++i) mic = v[i] == ramp(start + i - first);
        c.check(mic, "the raw voice is the microphone");
        int worst = 0;
        for (int i = 0; i < m.length; ++i) worst = Math.max(worst, Math.abs(m[i] - (int) (v[i] * 0.7f)));
        c.check(worst <= 1, "the mix is the voice at 0.7 without a headset, worst " + worst);
        synchronized (r) {
            c.check(isPrefix(shorts(r.voice), v) && r.voice.size() > v.length, "the voice callbacks carry the voice file");
            c.check(isPrefix(shorts(r.mix), m) && r.mix.size() > m.length, "the mix callbacks carry the mix file");
            c.check(r.smallestVoice >= 512 && r.smallestMix >= 512,
                    "caches leave in 1024 bytes or more: " + r.smallestVoice + ", " + r.smallestMix);
        }
        File aac = adts(r.frames, "take.aac");
        File raw = new File(dir, "take_aac.raw");
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", aac.getPath(), "-f", "s16le", "-ac", "2", "-ar", "48000",
            raw.getPath());
        short[] decoded = new short[(int) raw.length() / 2];
        ByteBuffer.wrap(Files.readAllBytes(raw.toPath())).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(decoded);
        double corr = bestCorrelation(decoded, shorts(r.mix), 8192);
        c.check(r.frames.size() > 100, "AAC frames: " + r.frames.size());
        c.check(corr >= 0.9, "the AAC frames decode to the mix, correlation " + corr);

        // A second take on the same object, closed midway.
        c.equal(0, p.open(accomp.getPath(), null, null, null, 0, false), "a second take");
        Thread.sleep(300);
        c.check(p.getPostion() > 0.1f, "the song moves: " + p.getPostion());
        c.equal(0L, p.seek(10), "seek back");
        c.equal(2000L, p.seek(2000), "seek ahead");
        p.close();
        events = r.statusAndScores();
        c.equal("status 0", events.get(events.size() - 1), "closed");
        c.equal(List.of("status 1", "status 2", "status 4"), events.subList(events.size() - 5, events.size() - 2),
                "play false: 1, 2, 4");
        p.close();
        c.equal(events.size(), r.statusAndScores().size(), "a second close does nothing");
        p.release();
    }

    static void mp3Take() throws Exception {
        File mp3 = new File(dir, "accomp.mp3");
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=1.5", "-ac", "2",
            "-c:a", "libmp3lame", "-b:a", "128k", mp3.getPath());
        KRecPlayer p = new KRecPlayer();
        RecPlayerRecorder r = new RecPlayerRecorder();
        p.setListener(r);
        File mix = new File(dir, "mp3_mix.wav");
        c.equal(0, p.open(mp3.getPath(), mix.getPath(), null, null, 0, true), "open on an MP3");
        c.check(r.waitFinished(20000), "the MP3 take ends");
        short[] m = wavSamples(mix);
        c.check(Math.abs(m.length / 2.0 / RATE - 1.5) < 0.2, "the mix is the MP3's length: " + m.length);
        synchronized (r) { c.check(r.voice.size() == 0, "no voice path: no voice callbacks"); }
        c.check(!r.events.stream().anyMatch(e -> e.startsWith("sentence")), "no voice path: no sentence scores");
        p.release();
    }

    static void releaseAndListeners(File accomp) throws Exception {
        KRecPlayer p = new KRecPlayer();
        RecPlayerRecorder r = new RecPlayerRecorder();
        p.setListener(r);
        File mix = new File(dir, "released_mix.wav");
        c.equal(0, p.open(accomp.getPath(), mix.getPath(), null, null, 0, true), "open");
        Thread.sleep(200);
        p.release();
        c.equal("status 0", r.statusAndScores().get(r.statusAndScores().size() - 1), "release closes the take");
        c.check(wavSamples(mix).length > 0, "the released take's mix is kept");

        // close from a listener callback (the work thread)
        KRecPlayer q = new KRecPlayer();
        RecPlayerRecorder s = new RecPlayerRecorder();
        s.onFirstPcm = q::close;
        q.setListener(s);
        c.equal(0, q.open(accomp.getPath(), null, new File(dir, "cb_voice.wav").getPath(), null, 0, true), "open");
        c.check(s.waitFor("status 0", 5000), "close from the work thread ends the take");
        q.release();

        // release from a listener callback
        KRecPlayer w = new KRecPlayer();
        RecPlayerRecorder t = new RecPlayerRecorder();
        t.onFirstPcm = w::release;
        w.setListener(t);
        c.equal(0, w.open(accomp.getPath(), null, new File(dir, "cb2_voice.wav").getPath(), null, 0, true), "open");
        c.check(t.waitFor("status 0", 5000), "release from the work thread ends the take");
        Thread.sleep(50);
        c.equal(0, w.getSampleRate(), "and the peer is gone");

        // a listener that throws, then none
        KRecPlayer x = new KRecPlayer();
        RecPlayerRecorder u = new RecPlayerRecorder();
        u.throwOnStatus = true;
        x.setListener(u);
        x.setNote(null, 8);
        c.equal(0, x.open(accomp.getPath(), null, null, null, 0, true), "a throwing listener does not stop open");
        x.setListener(null);
        int before = u.events.size();
        x.close();
        c.equal(before, u.events.size(), "setListener(null): no callbacks follow");
        x.release();
    }

    static void sharedHash() {
        KRecPlayer a = new SharedHashPlayer(), b = new SharedHashPlayer();
        a.setListener(null);
        b.setListener(null);
        a.setAccompVolume(0.2f);
        b.setAccompVolume(0.9f);
        a.setKey(3);
        c.equal(0.2f, a.getAccompVolume(), "first object");
        c.equal(0.9f, b.getAccompVolume(), "second object");
        c.equal(3, a.getKey(), "key of the first");
        c.equal(0, b.getKey(), "key of the second");
        a.release();
        c.equal(0.9f, b.getAccompVolume(), "the second survives the first's release");
        b.release();
    }

    public static void main(String[] args) throws Exception {
        File mic = new File(System.getenv("KARAOKE_DUPLEX_MIC"));
        dir = mic.getParentFile();
        dir.mkdirs();
        short[] ramp = new short[RATE * 2 * 60];
        for (int i = 0; i < ramp.length; ++i) ramp[i] = ramp(i);
        writeWav(mic, ramp, 2);
        File accomp = tone("accomp.wav", 3.0);
        noPeerValues();
        failedOpens();
        wavTake(accomp);
        mp3Take();
        releaseAndListeners(tone("short.wav", 2.0));
        sharedHash();
        System.exit(c.finish());
    }
}
