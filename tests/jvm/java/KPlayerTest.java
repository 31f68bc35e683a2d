import android.media.AudioTrack;
import com.tamrel.zqktvsdk.kAudio.KAudio;
import com.tamrel.zqktvsdk.kAudioPlayer.KPlayer;
import java.net.HttpURLConnection;
import java.net.URL;
import java.util.Arrays;
import java.util.List;
import jvmtest.Checks;
import jvmtest.Pcm;
import jvmtest.PlayerEvents;

// The playback player from Java: states and errors, formats, volumes, seeks, the two-file
// start, replacing songs and listeners, release while playing.
public class KPlayerTest {
    static final Checks c = new Checks();
    static String timed;     // 60 s, 8 kHz mono: each sample is 100 × its whole second
    static String seconds;   // 60 s, 8 kHz mono: each sample is its whole second

    public static void main(String[] args) throws Exception {
        System.loadLibrary("SVKaraokeAndroid");
        System.loadLibrary("zqktvsdk");
        KAudio.canWriteFile = true;
        timed = Pcm.wav("timed.wav", 8000, 1, 60 * 8000, i -> i / 8000 * 100);
        seconds = Pcm.wav("seconds.wav", 8000, 1, 60 * 8000, i -> i / 8000);
        statesEndAndVolumes();
        storage();
        playThreadErrors();
        formats();
        seekInWholeSeconds();
        seekWhilePaused();
        accompanimentOnlyStart();
        openFromWhilePlaying();
        settings();
        listenerReplacesItself();
        listenerClosesAndOpens();
        releaseWhilePlaying();
        System.exit(c.finish());
    }

    static KPlayer player(PlayerEvents events) {
        KPlayer p = new KPlayer();
        p.setListener(events);
        return p;
    }

    static short[] scaled(short[] in, float v) {
        short[] out = new short[in.length];
        for (int i = 0; i < in.length; i++) out[i] = (short) (int) (in[i] * v);
        return out;
    }

    static void statesEndAndVolumes() throws Exception {
        String ramp = Pcm.wav("ramp.wav", 8000, 1, 2400, i -> (i * 37) % 20001 - 10000);
        short[] file = Pcm.samples(ramp);
        float[] volumes = {0.5f, 1.0f};
        for (float v : volumes) {
            PlayerEvents e = new PlayerEvents();
            KPlayer p = player(e);
            if (v != 0.5f) p.setAccompanyVolume(v);
            synchronized (AudioTrack.class) {
                AudioTrack.captured.reset();
                AudioTrack.capture = true;
            }
            c.equal(0, p.open(ramp), "open at volume " + v);
            c.check(e.awaitEvent("finished", 10000), "finished at volume " + v);
            synchronized (AudioTrack.class) {
                AudioTrack.capture = false;
                c.equal(AudioTrack.captured.toByteArray(), e.playedBytes(), "onPlayBuffer carries what the track got");
            }
            c.check(Arrays.equals(scaled(file, v), Pcm.toShorts(e.playedBytes())), "trunc(x × " + v + ") exactly");
            c.equal(List.of("state 1", "state 2", "state 3", "state 0", "finished"), e.list(), "states");
            c.check(e.threadOf("state 0") != Thread.currentThread() && e.threadOf("finished") == e.threadOf("state 0"),
                    "the end comes from the play thread");
            c.equal(false, p.getIsRunning(), "not running after the end");
            p.release();
        }
    }

    static void storage() throws Exception {
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        c.equal(0, p.open(timed), "open");
        c.check(e.await(() -> e.bufferCount() > 0, 5000), "playing");
        KAudio.canWriteFile = false;
        int before = e.list().size();
        c.equal(-3, p.open(seconds), "open without storage");
        KAudio.canWriteFile = true;
        List<String> after = e.list().subList(before, e.list().size());
        c.equal(List.of("state 1", "state 0", "error -3"), after, "storage events");
        int buffers = e.bufferCount();
        c.check(e.await(() -> e.bufferCount() > buffers + 2, 5000) && p.getIsRunning(), "the song goes on");
        p.release();
    }

    static void playThreadErrors() throws Exception {
        String missing = Pcm.dir() + "/missing.wav";
        HttpURLConnection connection = (HttpURLConnection) new URL("http://127.0.0.1:9/song.mp3").openConnection();
        Object[][] cases = {
            {"missing file", 1001}, {"missing accompaniment", 1003}, {"track refused", 2}, {"connection", 1001}};
        for (Object[] k : cases) {
            PlayerEvents e = new PlayerEvents();
            KPlayer p = player(e);
            int r;
            switch ((String) k[0]) {
                case "missing file": r = p.open(missing); break;
                case "missing accompaniment": r = p.openReverb(timed, missing, 0L); break;
                case "track refused": AudioTrack.failInitialisation = true; r = p.open(timed); break;
                default: r = p.open(connection); break;
            }
            c.equal(0, r, k[0] + ": open");
            c.check(e.awaitEvent("error " + k[1], 5000), k[0] + ": error " + k[1]);
            List<String> l = e.list();
            c.equal("state 0", l.get(l.indexOf("error " + k[1]) - 1), k[0] + ": state 0 first");
            c.equal(0, e.bufferCount(), k[0] + ": nothing played");
            // The same player opens the next song normally.
            if (k[0].equals("connection")) {
                c.equal(0, p.open(timed), "open after the connection");
                c.check(e.await(() -> e.bufferCount() > 0, 5000), "the next song plays");
            }
            AudioTrack.failInitialisation = false;
            p.release();
        }
        KPlayer p = new KPlayer();
        c.equal(-1, p.open((String) null), "null path");
        c.equal(-1, p.open((HttpURLConnection) null), "null connection");
        c.equal(-1, p.openReverb(timed, null, 0L), "null accompaniment");
        p.release();
    }

    static void formats() throws Exception {
        String vocal = Pcm.wav("v44s.wav", 44100, 2, 44100, i -> (i % 200) * 10);
        String accp = Pcm.mp3("a48m.mp3", 48000, 1, 1.0);
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        c.equal(0, p.openReverb(vocal, accp, 0L), "two-file open");
        c.check(e.await(() -> e.bufferCount() > 2, 5000), "two files play");
        c.equal(44100, AudioTrack.lastSampleRate, "track rate");
        c.equal(12, AudioTrack.lastChannelConfig, "track configuration");
        c.equal(1000L, p.getDuration(), "the vocal's duration");
        p.release();
    }

    static int firstAtLeast(PlayerEvents e, int value) {
        for (int f : e.firstSamples()) if (f >= value) return f;
        return -1;
    }

    static void seekInWholeSeconds() throws Exception {
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        p.setAccompanyVolume(1.0f);
        c.equal(0, p.open(timed), "open");
        c.check(e.await(() -> e.bufferCount() > 2, 5000), "playing");
        e.clearBuffers();
        c.equal(12000L, p.seek(12345), "seek(12345)");
        long pos = p.getCurPos();
        c.check(pos >= 12000 && pos < 12500, "getCurPos after the seek: " + pos);
        c.check(e.await(() -> firstAtLeast(e, 1200) >= 0, 5000), "plays after the seek");
        c.equal(1200, firstAtLeast(e, 1200), "resumes at 12 s");
        c.check(e.firstSamples().stream().filter(f -> f < 1200).count() <= 1, "at most the block in flight before");
        p.release();
    }

    static void seekWhilePaused() throws Exception {
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        p.setAccompanyVolume(1.0f);
        c.equal(0, p.open(timed), "open");
        c.check(e.await(() -> e.bufferCount() > 2, 5000), "playing");
        p.pause();
        Thread.sleep(300);
        e.clearBuffers();
        c.equal(20000L, p.seek(20000), "seek while paused");
        Thread.sleep(400);
        c.equal(0, e.bufferCount(), "stays paused");
        p.play();
        c.check(e.await(() -> e.bufferCount() > 0, 5000), "plays again");
        c.equal(2000, e.firstSamples().get(0), "the held block was dropped");
        c.equal(List.of("state 1", "state 2", "state 3", "state 4", "state 3"), e.list(), "pause and play states");
        p.release();
    }

    static void accompanimentOnlyStart() throws Exception {
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        p.setReverbGain(0f);  // dry vocal, key 0: the sum is exact
        p.setVolume(1.0f);
        p.setAccompanyVolume(1.0f);
        c.equal(0, p.openReverbFrom(timed, seconds, 30000L, true, 0), "openReverbFrom");
        c.check(e.await(() -> e.bufferCount() > 0, 5000), "playing");
        c.equal(30, e.firstSamples().get(0), "vocal from 0, accompaniment from 30 s");
        c.equal(30000L, p.getStartTime(), "start time");
        e.clearBuffers();
        c.equal(45000L, p.seek(45000), "seek(45000)");
        c.check(e.await(() -> firstAtLeast(e, 1500) >= 0, 5000), "plays after the seek");
        c.equal(1545, firstAtLeast(e, 1500), "vocal at 15 s, accompaniment at 45 s");
        p.release();
    }

    static void openFromWhilePlaying() throws Exception {
        String constant = Pcm.wav("constant.wav", 8000, 1, 5 * 8000, i -> 7777);
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        p.setAccompanyVolume(1.0f);
        c.equal(0, p.open(constant), "first song");
        c.check(e.await(() -> e.bufferCount() > 2, 5000), "first song plays");
        c.equal(0, p.openFrom(timed, 30000), "openFrom while playing");
        c.check(e.await(() -> e.firstSamples().stream().anyMatch(x -> x != 7777), 5000), "second song plays");
        List<Integer> f = e.firstSamples();
        c.equal(3000, f.stream().filter(x -> x != 7777).findFirst().orElse(-1), "the new song starts at 30 s");
        c.equal(List.of("state 1", "state 2", "state 3", "state 1", "state 0", "state 2", "state 3"), e.list(),
                "states of the replacement");
        c.equal(30000L, p.getStartTime(), "start time");
        p.release();
    }

    static void settings() {
        KPlayer none = new KPlayer();
        c.equal(5555L, none.seek(5555), "seek without a peer");
        c.equal(0.5f, none.getReverbGain(), "reverb without a peer");
        c.equal(1.0f, none.getVolume(), "volume without a peer");
        c.equal(1.0f, none.getAccompanyVolume(), "accompaniment volume without a peer");
        c.equal(0, none.getKey(), "key without a peer");
        c.equal(0L, none.getCurPos(), "position without a peer");
        none.setKey(3);  // does not create a peer
        c.equal(0, none.getKey(), "setKey makes no peer");
        KPlayer p = player(new PlayerEvents());
        c.equal(0.35f, p.getReverbGain(), "a new player's reverb");
        c.equal(0.7f, p.getVolume(), "a new player's vocal volume");
        c.equal(0.5f, p.getAccompanyVolume(), "a new player's accompaniment volume");
        p.setKey(15);
        c.equal(12, p.getKey(), "setKey(15)");
        p.setKey(0);
        p.setEqLevel(0.5f);
        c.equal(0.5f, p.getEqLevel(), "equaliser");
        p.setEqLevel(0f);
        c.equal(false, p.getIsRunning(), "not running");
        p.release();
    }

    // Hands the player to a new listener from inside its own callback.
    static class Replacing extends PlayerEvents {
        KPlayer player;
        final PlayerEvents next = new PlayerEvents();
        @Override
        public void onPlayBuffer(short[] samples, int count) {
            super.onPlayBuffer(samples, count);
            if (bufferCount() == 1) player.setListener(next);
        }
    }

    static void listenerReplacesItself() throws Exception {
        Replacing r = new Replacing();
        KPlayer p = new KPlayer();
        r.player = p;
        p.setListener(r);
        String shortSong = Pcm.wav("short.wav", 8000, 1, 4000, i -> 1);
        c.equal(0, p.open(shortSong), "open");
        c.check(r.next.awaitEvent("finished", 5000), "the new listener hears the end");
        c.equal(1, r.bufferCount(), "the old listener heard one buffer");
        c.check(r.next.bufferCount() > 0, "the new listener gets the buffers");
        p.release();
    }

    // Listeners that close from an error and open the next song from the end, on the play thread.
    static void listenerClosesAndOpens() throws Exception {
        String song = Pcm.wav("next.wav", 8000, 1, 2000, i -> 4);
        KPlayer p = new KPlayer();
        int[] fromBuffer = {-100};
        PlayerEvents e = new PlayerEvents() {
            int finished;
            @Override
            public void onPlayBuffer(short[] samples, int count) {
                super.onPlayBuffer(samples, count);
                if (fromBuffer[0] == -100) fromBuffer[0] = p.open(song);
            }
            @Override
            public void onPlayFinished() {
                super.onPlayFinished();
                if (++finished == 1) c.equal(0, p.open(song), "open from onPlayFinished");
            }
            @Override
            public void onPlayError(int code) {
                super.onPlayError(code);
                p.close();
            }
        };
        p.setListener(e);
        c.equal(0, p.open(song), "open");
        c.check(e.await(() -> e.list().stream().filter(x -> x.equals("finished")).count() == 2, 5000),
                "the song opened from the end plays to its end");
        c.equal(202, fromBuffer[0], "no open from onPlayBuffer");
        c.equal(0, p.open(Pcm.dir() + "/none.wav"), "open a missing file");
        c.check(e.awaitEvent("error 1001", 5000), "error, closed from the callback");
        c.equal(0, p.open(song), "opens again");
        c.check(e.await(() -> e.list().stream().filter(x -> x.equals("finished")).count() == 3, 5000), "and plays");
        p.release();
    }

    static void releaseWhilePlaying() throws Exception {
        PlayerEvents e = new PlayerEvents();
        KPlayer p = player(e);
        c.equal(0, p.open(timed), "open");
        c.check(e.await(() -> e.bufferCount() > 2, 5000), "playing");
        long t0 = System.nanoTime();
        p.release();
        c.check(System.nanoTime() - t0 < 2_000_000_000L, "release returns promptly");
        c.check(e.list().contains("state 0") && !e.list().contains("finished"), "closed, not finished");
        c.equal(0L, p.getDuration(), "no peer after release");
    }
}
