package demo;

import com.tamrel.zqktvsdk.kAudio.KAudio;
import com.tamrel.zqktvsdk.kRecPlayer.KRecPlayer;
import com.tamrel.zqktvsdk.kRecPlayer.KRecPlayerListener;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;

// A stand-in app singing one take: it writes an accompaniment of two phrases and a singer of
// their notes (the second phrase a whole tone sharp) as the microphone the duplex stand-in plays
// (KARAOKE_DUPLEX_MIC), sings with a headset, reverb and key +3 (the singer follows the
// shifted key), prints the states and scores, and leaves the recordings and the AAC frames
// (as an ADTS file) in the folder given as its argument.
public final class SingingSessionDemo implements KRecPlayerListener {
    static final int RATE = 48000;
    static final int KEY = 3;
    static final String[] STATES = {"closed", "opening", "opened", "playing", "paused"};
    final ByteArrayOutputStream aac = new ByteArrayOutputStream();
    volatile boolean finished;
    int frames;

    static { System.loadLibrary("zqktvsdk"); }

    static double hz(int eighthTones) { return 440.0 * Math.pow(2.0, (eighthTones - 36) / 48.0); }

    // Two phrases of seven 400 ms notes, 800 ms apart, from 600 ms: {start, pitch}.
    static int[][] notes() {
        int[][] melody = {{0, 8, 16, 20, 16, 8, 0}, {16, 20, 28, 36, 28, 20, 16}};
        int[][] out = new int[14][];
        int ms = 600;
        for (int p = 0; p < 2; ++p, ms += 800)
            for (int k = 0; k < 7; ++k, ms += 400) out[p * 7 + k] = new int[] {ms, melody[p][k]};
        return out;
    }

    // Java note rows: start, pitch, not scored, flag, part, duration, sentence value, sentence end.
    // The session moves the notes with its key, as it moves the accompaniment.
    static int[] noteRows() {
        int[][] n = notes();
        int[] rows = new int[(14 + 3) * 8];
        int r = 0;
        for (int k = 0; k < 14; ++k) {
            boolean end = k == 6 || k == 13;
            int[] row = {n[k][0], n[k][1], 0, 0, 0, 400, k < 7 ? 1 : 2, end ? 1 : 0};
            System.arraycopy(row, 0, rows, 8 * r++, 8);
            if (end) System.arraycopy(new int[] {n[k][0] + 400, -128, 0, 0, 0, 0, 0, 0}, 0, rows, 8 * r++, 8);
        }
        System.arraycopy(new int[] {9200, -128, 0, 0, 0, 0, 0, 0}, 0, rows, 8 * r, 8);
        return rows;
    }

    // The notes as stereo PCM; `voice` sings with harmonics, the accompaniment is a soft organ.
    static short[] render(boolean voice, int sharpSecondPhrase, double seconds) {
        short[] s = new short[(int) (seconds * RATE) * 2];
        double phase = 0;
        for (int[] n : notes()) {
            int pitch = n[1] + 4 * KEY + (n[0] > 3400 ? sharpSecondPhrase : 0);
            if (!voice) pitch = n[1];   // the accompaniment is shifted by the session
            int a = n[0] * RATE / 1000, len = 370 * RATE / 1000, fade = RATE / 50;
            for (int i = 0; i < len; ++i) {
                phase += 2 * Math.PI * hz(pitch) / RATE;
                double v = 0;
                for (int h = 1; h <= 6; ++h) v += Math.pow(voice ? 0.7 : 0.4, h - 1) * Math.sin(h * phase);
                double g = Math.min(1.0, Math.min(i, len - i) / (double) fade);
                short x = (short) ((voice ? 5000 : 3000) * g * v);
                s[2 * (a + i)] = x;
                s[2 * (a + i) + 1] = x;
            }
        }
        return s;
    }

    static void writeWav(File f, short[] samples) throws IOException {
        ByteBuffer b = ByteBuffer.allocate(44 + samples.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        b.put("RIFF".getBytes()).putInt(36 + samples.length * 2).put("WAVEfmt ".getBytes()).putInt(16);
        b.putShort((short) 1).putShort((short) 2).putInt(RATE).putInt(RATE * 4).putShort((short) 4).putShort((short) 16);
        b.put("data".getBytes()).putInt(samples.length * 2);
        for (short x : samples) b.putShort(x);
        Files.write(f.toPath(), b.array());
    }

    @Override public void onKRecPlayerStatusChanged(int status) {
        System.out.println("state: " + (status >= 0 && status < STATES.length ? STATES[status] : "" + status));
    }
    @Override public void onKRecPlayerFinished() {
        System.out.println("the accompaniment has ended");
        finished = true;
    }
    @Override public void onKRecPlayerFailed(int code) { System.out.println("failed: " + code); }
    @Override public void onKRecPlayerDidCallbackSingleScore(float score) {
        System.out.printf("sentence score: %.1f%n", score);
    }
    @Override public void onKRecPlayerDidCallbackTotalScore(float score) { System.out.printf("total: %.1f%n", score); }
    @Override public void onKRecPlayerDidCallbackScoreInfo(float score, int pitch) {}
    @Override public void onKRecPlayerDidCallPCM(short[] samples, int count) {}
    @Override public void onKRecPlayerDidCallbackMixPCM(short[] samples, int count) {}
    @Override public synchronized void onKRecPlayerDidCallbackFLAData(byte[] frame, int count) {
        int len = count + 7;   // ADTS header: AAC-LC, 48 kHz, stereo
        aac.write(0xFF);
        aac.write(0xF1);
        aac.write((1 << 6) | (3 << 2));
        aac.write((2 << 6) | (len >> 11));
        aac.write((len >> 3) & 0xFF);
        aac.write(((len & 7) << 5) | 0x1F);
        aac.write(0xFC);
        aac.write(frame, 0, count);
        ++frames;
    }

    public static void main(String[] args) throws Exception {
        File out = new File(args[0]);
        out.mkdirs();
        File mic = new File(System.getenv("KARAOKE_DUPLEX_MIC"));
        writeWav(mic, render(true, 8, 10.5));   // the second phrase a whole tone sharp
        File accomp = new File(out, "accompaniment.wav");
        writeWav(accomp, render(false, 0, 9.6));
        KAudio.headSetOn = true;

        SingingSessionDemo app = new SingingSessionDemo();
        KRecPlayer player = new KRecPlayer();
        player.setListener(app);
        player.setNote(noteRows(), 8);
        player.setKey(KEY);
        player.setReverbGain(0.4f);
        player.setOnErBack(true);
        player.setGuideVolume(0.0f);
        player.useEncodeAAC(true, 64000);
        File mix = new File(out, "mix.wav"), voice = new File(out, "voice.wav"), aacFile = new File(out, "mix.aac");
        int code = player.open(accomp.getPath(), mix.getPath(), voice.getPath(), null, 0, true);
        if (code != 0) {
            System.out.println("open failed: " + code);
            System.exit(1);
        }
        System.out.printf("singing %.1f s of song, key %+d, reverb %.2f%n", player.getDuration(), player.getKey(),
                          player.getReverbGain());
        long end = System.currentTimeMillis() + 30000;
        while (!app.finished && System.currentTimeMillis() < end) Thread.sleep(50);
        player.release();
        synchronized (app) { Files.write(aacFile.toPath(), app.aac.toByteArray()); }
        System.out.println("mix recording:       " + mix.getPath());
        System.out.println("raw voice:           " + voice.getPath());
        System.out.println("what the singer heard: " + System.getenv("KARAOKE_DUPLEX_SPEAKER"));
        System.out.println("AAC frames (ADTS):   " + aacFile.getPath() + " (" + app.frames + " frames)");
        System.exit(app.finished ? 0 : 1);
    }
}
