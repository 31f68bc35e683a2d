import com.tamrel.zqktvsdk.kAudio.KAudio;
import com.tamrel.zqktvsdk.kAudioMixer.ZQAudioMixer;
import java.io.File;
import java.util.List;
import jvmtest.Checks;
import jvmtest.MixEvents;
import jvmtest.Pcm;

// The offline mixer from Java: results, formats, the exact mix with a vocal offset, the end at
// the shorter input, stop mid-way, a failure followed by a mix, effects off, release.
public class ZQAudioMixerTest {
    static final Checks c = new Checks();

    public static void main(String[] args) throws Exception {
        System.loadLibrary("SVKaraokeAndroid");
        System.loadLibrary("zqktvsdk");
        KAudio.canWriteFile = true;
        results();
        formats();
        exactMixWithOffset();
        shorterAccompaniment();
        stopMidway();
        failureThenMix();
        effects();
        observerCallsBack();
        releaseWhileMixing();
        System.exit(c.finish());
    }

    static String out(String name) { return new File(Pcm.dir(), name).getPath(); }

    static String soxi(String option, String path) throws Exception { return Pcm.run("soxi", option, path); }

    // Progress only grows, never past 100, ends with 100 and completion.
    static void checkCompleted(MixEvents e, String what) {
        c.check(e.await("complete", 20000), what + ": complete");
        List<Integer> p = e.progress();
        boolean growing = true;
        for (int i = 1; i < p.size(); i++) growing &= p.get(i) > p.get(i - 1) || (i == p.size() - 1 && p.get(i) == 100);
        c.check(growing && !p.isEmpty() && p.stream().allMatch(x -> x >= 0 && x <= 100), what + ": progress " + p);
        if (p.isEmpty()) return;
        c.equal(100, p.get(p.size() - 1), what + ": last progress");
        List<String> l = e.list();
        c.equal("complete", l.get(l.size() - 1), what + ": completion last");
        c.check(e.threads.get(0) != Thread.currentThread(), what + ": from the mix thread");
    }

    static void results() throws Exception {
        String v = Pcm.wav("r.wav", 8000, 1, 800, i -> 1);
        ZQAudioMixer m = new ZQAudioMixer();
        c.equal(101, m.mix(v, v, out("r.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "mix before setObs");
        MixEvents e = new MixEvents();
        m.setObs(e);
        c.equal(-1, m.mix(v, null, out("r.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "null path");
        c.equal(-1, m.mix(null, v, out("r.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "null vocal");
        c.equal(List.of(), e.list(), "nothing started");
        KAudio.canWriteFile = false;
        c.equal(-3, m.mix(v, v, out("r.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "no storage");
        KAudio.canWriteFile = true;
        c.equal(List.of("failed -3"), e.list(), "no storage reported");
        c.equal(false, new File(out("r.out.wav")).exists(), "no output without storage");
        m.release();
        // Under a millisecond of vocal: nothing is expected, so 0 until the final 100.
        MixEvents tiny = new MixEvents();
        ZQAudioMixer t = new ZQAudioMixer();
        t.setObs(tiny);
        String a = Pcm.wav("r.a.wav", 8000, 1, 800, i -> 2);
        String shortVocal = Pcm.wav("r.tiny.wav", 8000, 1, 6, i -> 1);
        c.equal(0, t.mix(shortVocal, a, out("r.tiny.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "mix of a vocal under 1 ms");
        c.check(tiny.await("complete", 5000), "completes");
        c.equal(List.of(100), tiny.progress(), "no percentage before the final 100");
        c.equal(6, Pcm.samples(out("r.tiny.out.wav")).length, "its samples");
        // Paths are kept whole, past 255 characters.
        File deep = new File(Pcm.dir(), "d".repeat(200) + "/" + "e".repeat(200));
        deep.mkdirs();
        String longOut = new File(deep, "long.wav").getPath();
        c.equal(0, t.mix(v, a, longOut, 0f, 1f, 1f, 0L, 0, 0f), "a " + longOut.length() + "-character output path");
        c.check(tiny.await("failed 1003", 300) == false && new File(longOut).exists(), "written there");
        t.release();
    }

    static void formats() throws Exception {
        String v = Pcm.wav("f.wav", 44100, 1, 44100, i -> (i % 100) * 50);
        String a = Pcm.mp3("f.mp3", 48000, 2, 1.5);
        MixEvents e = new MixEvents();
        ZQAudioMixer m = new ZQAudioMixer();
        m.setObs(e);
        String o = out("f.out.wav");
        c.equal(0, m.mix(v, a, o, 0.5f, 1f, 1f, 0L, 0, 0f), "mix");
        checkCompleted(e, "formats");
        c.equal("44100", soxi("-r", o), "output rate");
        c.equal("1", soxi("-c", o), "output channels");
        long samples = Long.parseLong(soxi("-s", o));
        c.check(Math.abs(samples - 44100) <= 1152, "the vocal's length: " + samples);
        m.release();
    }

    static void exactMixWithOffset() throws Exception {
        int n = 44100;
        String v = Pcm.wav("o.v.wav", 44100, 1, n, i -> (i * 13) % 16001 - 8000);
        String a = Pcm.wav("o.a.wav", 44100, 1, 2 * n, i -> (i * 7) % 12001 - 6000);
        short[] vs = Pcm.samples(v), as = Pcm.samples(a);
        MixEvents e = new MixEvents();
        ZQAudioMixer m = new ZQAudioMixer();
        m.setObs(e);
        String o = out("o.out.wav");
        float vv = 0.8f, av = 0.6f;
        int lead = 22000;  // 500 ms at 88 bytes per ms
        e.watched = new File(o);
        c.equal(0, m.mix(v, a, o, 0f, vv, av, -500L, 0, 0f), "mix with -500 ms");
        checkCompleted(e, "offset");
        // The expected size counts the offset's silence: 100 only near the end of the output.
        long at100 = e.lengths.get(e.progress().indexOf(100));
        c.check(at100 > (lead + n) * 2 * 9 / 10, "100 reached at " + at100 + " bytes");
        short[] os = Pcm.samples(o);
        c.equal(lead + n, os.length, "the vocal with its offset silence");
        int wrong = -1;
        for (int i = 0; i < os.length && wrong < 0; i++) {
            float voice = i < lead ? 0f : vs[i - lead];
            short expected = (short) (int) (as[i] * av + voice * vv);
            if (os[i] != expected) wrong = i;
        }
        c.equal(-1, wrong, "first wrong sample of accompaniment alone, then the exact mix");
        c.equal(os.length * 2 + 36, Pcm.le32(o, 4), "RIFF size");
        c.equal(os.length * 2, Pcm.le32(o, 40), "data size");
        m.release();
    }

    static void shorterAccompaniment() throws Exception {
        String v = Pcm.wav("s.v.wav", 16000, 1, 32000, i -> 100);
        String a = Pcm.wav("s.a.wav", 16000, 1, 12345, i -> 200);
        MixEvents e = new MixEvents();
        ZQAudioMixer m = new ZQAudioMixer();
        m.setObs(e);
        String o = out("s.out.wav");
        c.equal(0, m.mix(v, a, o, 0f, 1f, 1f, 0L, 0, 0f), "mix");
        checkCompleted(e, "shorter accompaniment");
        c.equal("12345", soxi("-s", o), "ends with the accompaniment");
        m.release();
    }

    static void stopMidway() throws Exception {
        String v = Pcm.wav("m.v.wav", 44100, 1, 30 * 44100, i -> 10);
        MixEvents e = new MixEvents();
        e.delayMs = 20;
        ZQAudioMixer m = new ZQAudioMixer();
        m.setObs(e);
        String o = out("m.out.wav");
        c.equal(0, m.mix(v, v, o, 0f, 1f, 1f, 0L, 0, 0f), "mix");
        c.equal(7, m.mix(v, v, out("m.other.wav"), 0f, 1f, 1f, 0L, 0, 0f), "busy");
        Thread.sleep(200);
        m.stop();
        long len = new File(o).length();
        c.check(len > 44 && len < 44 + 30 * 44100 * 2, "part of the mix: " + len);
        c.equal((int) len - 8, Pcm.le32(o, 4), "RIFF = length - 8");
        c.equal((int) len - 44, Pcm.le32(o, 40), "data = length - 44");
        c.check(!e.list().contains("complete") && !e.progress().contains(100), "neither 100 nor completion");
        c.equal("" + (len - 44) / 2, soxi("-s", o), "soxi reads it");
        m.release();
    }

    static void failureThenMix() throws Exception {
        String v = Pcm.wav("x.v.wav", 8000, 1, 8000, i -> 5);
        MixEvents e = new MixEvents();
        ZQAudioMixer m = new ZQAudioMixer();
        m.setObs(e);
        String o = out("x.out.wav");
        c.equal(0, m.mix(v, Pcm.dir() + "/none.wav", o, 0f, 1f, 1f, 0L, 0, 0f), "mix with a missing accompaniment");
        c.check(e.await("failed 1002", 5000), "1002");
        c.equal(false, new File(o).exists(), "no output for 1002");
        MixEvents e2 = new MixEvents();
        m.setObs(e2);
        c.equal(0, m.mix(v, v, o, 0f, 1f, 1f, 0L, 0, 0f), "the next mix starts");
        checkCompleted(e2, "after a failure");
        c.equal(0, m.mix(Pcm.dir() + "/none.wav", v, o, 0f, 1f, 1f, 0L, 0, 0f), "missing vocal");
        c.check(e2.await("failed 1001", 5000), "1001");
        c.equal(0, m.mix(v, v, Pcm.dir() + "/no/such/dir/o.wav", 0f, 1f, 1f, 0L, 0, 0f), "unwritable output");
        c.check(e2.await("failed 1003", 5000), "1003");
        m.release();
    }

    static void effects() throws Exception {
        String v = Pcm.wav("e.v.wav", 44100, 1, 44100, i -> (int) (8000 * Math.sin(i * 0.05)));
        String a = Pcm.wav("e.a.wav", 44100, 1, 44100, i -> (int) (6000 * Math.sin(i * 0.031)));
        short[] vs = Pcm.samples(v), as = Pcm.samples(a);
        String[] names = {"dry", "wet"};
        short[][] outs = new short[2][];
        for (int k = 0; k < 2; k++) {
            MixEvents e = new MixEvents();
            ZQAudioMixer m = new ZQAudioMixer();
            m.setObs(e);
            String o = out("e." + names[k] + ".wav");
            c.equal(0, m.mix(v, a, o, k == 0 ? 0f : 0.5f, 1f, 1f, 0L, k == 0 ? 0 : 2, 0f), names[k]);
            checkCompleted(e, names[k]);
            outs[k] = Pcm.samples(o);
            m.release();
        }
        boolean exact = outs[0].length == vs.length;
        for (int i = 0; exact && i < vs.length; i++) exact = outs[0][i] == (short) (vs[i] + as[i]);
        c.check(exact, "reverb 0 and key 0: the plain sum");
        c.check(!java.util.Arrays.equals(outs[0], outs[1]), "reverb 0.5 and key +2 change the mix");
    }

    // An observer that starts the next mix from its completion and stops a mix from its
    // progress, both on the mix thread.
    static void observerCallsBack() throws Exception {
        String v = Pcm.wav("cb.v.wav", 44100, 1, 10 * 44100, i -> 3);
        String first = out("cb.1.wav"), second = out("cb.2.wav");
        ZQAudioMixer m = new ZQAudioMixer();
        int[] next = {-100};
        MixEvents e = new MixEvents() {
            boolean started;
            @Override
            public void onAudioMixComplete() {
                if (!started) {
                    started = true;
                    next[0] = m.mix(v, v, second, 0f, 1f, 1f, 0L, 0, 0f);
                }
                super.onAudioMixComplete();
            }
            @Override
            public void onAudioMixProgress(int percent) {
                super.onAudioMixProgress(percent);
                if (started && percent == 30) m.stop();
            }
        };
        m.setObs(e);
        c.equal(0, m.mix(v, v, first, 0f, 1f, 1f, 0L, 0, 0f), "first mix");
        c.check(e.await("complete", 10000), "first completes");
        c.equal(0, next[0], "the next mix starts from the completion");
        Thread.sleep(1000);
        c.equal(1L, e.list().stream().filter(x -> x.equals("complete")).count(), "the second was stopped at 30 %");
        long len = new File(second).length();
        c.check(len > 44 && len < 44 + 10 * 44100 * 2, "part of the second: " + len);
        c.equal((int) len - 44, Pcm.le32(second, 40), "its header");
        c.equal(0, m.mix(v, v, out("cb.3.wav"), 0f, 1f, 1f, 0L, 0, 0f), "a mix after a stop from the observer");
        m.release();
    }

    static void releaseWhileMixing() throws Exception {
        String v = Pcm.wav("l.v.wav", 44100, 1, 20 * 44100, i -> 10);
        MixEvents e = new MixEvents();
        e.delayMs = 20;
        ZQAudioMixer m = new ZQAudioMixer();
        m.setObs(e);
        c.equal(0, m.mix(v, v, out("l.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "mix");
        Thread.sleep(100);
        long t0 = System.nanoTime();
        m.release();
        c.check(System.nanoTime() - t0 < 50_000_000L, "release returns at once");
        c.equal(101, m.mix(v, v, out("l.out.wav"), 0f, 1f, 1f, 0L, 0, 0f), "no peer after release");
        Thread.sleep(300);
        int seen = e.list().size();
        Thread.sleep(200);
        c.equal(seen, e.list().size(), "the mix stopped");
        c.check(!e.list().contains("complete"), "no completion");
    }
}
