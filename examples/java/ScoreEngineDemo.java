import com.sonvar.ScoreEngine.Native;
import java.nio.file.Files;
import java.nio.file.Path;
import jvmtest.SongTake;

// The engine driven from Java: loads a generated song file with SVSetLRC, scores a take sung in
// tune and one two semitones sharp, block by block, and prints the result arrays.
public final class ScoreEngineDemo {
    private static final String[] SCORE = {"pitch", "portamento", "vibrato", "tempo", "volume", "total",
        "remapped total", "accumulated pitch", "accumulated feature", "vocal percent", "up portamentos",
        "down portamentos", "vibratos", "riffs and runs", "pitch offset", "long notes"};
    private static final String[] SKILL = {"good long vibratos", "not-good long vibratos", "good short vibratos",
        "not-good short vibratos", "all vibratos", "up portamentos", "down portamentos", "riffs and runs",
        "all portamentos", "skill score", "remapped skill score"};
    private static final String[] PROGRESS = {"pitch so far", "up portamentos", "down portamentos", "vibratos",
        "riffs and runs", "accumulated pitch", "accumulated feature", "tempo so far", "long notes so far",
        "total so far", "remapped total so far"};

    private static void print(String title, String[] labels, float[] values) {
        System.out.println("  " + title + ":");
        for (int i = 0; i < labels.length; ++i) System.out.printf("    %-24s %8.2f%n", labels[i], values[i]);
    }

    private static void take(String label, int semitones) {
        short[] voice = SongTake.sing(semitones);
        if (Native.SVKaraokeStart(SongTake.RATE, 1) != 0) {
            System.out.println(label + ": the take did not start");
            return;
        }
        short[] block = new short[512];
        int[] p1 = new int[1], e1 = new int[1], l1 = new int[1], p2 = new int[1], e2 = new int[1], l2 = new int[1];
        long t0 = System.nanoTime();
        for (int i = 0; i < voice.length; i += block.length) {
            int n = Math.min(block.length, voice.length - i);
            System.arraycopy(voice, i, block, 0, n);
            Native.SVGetSampleInfo(block, n, p1, e1, l1, p2, e2, l2, false);
        }
        double ms = (System.nanoTime() - t0) / 1e6;
        float[] progress = new float[11];
        Native.SVGetInProgScoreDetail(progress);
        float[] score = new float[16], skill = new float[11];
        Native.SVKaraokeStop(score, null, skill, null);
        System.out.printf("%s (%.0f ms of audio fed in %.1f ms):%n", label, voice.length * 1000.0 / SongTake.RATE, ms);
        print("progress before the stop", PROGRESS, progress);
        print("score", SCORE, score);
        print("skill", SKILL, skill);
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("SVKaraokeAndroid");
        Path song = SongTake.writeSong(Files.createTempFile("demo-song", ".lrc"));
        Native.SVKaraokeInit();
        System.out.println("engine " + Native.SVGetEngineVersion());
        System.out.println("SVSetLRC = " + Native.SVSetLRC(song.toString(), false, false) + ", "
                           + Native.SVGetLRCInfoCount() + " lyric records, " + Native.SVGetMusicalNoteInfoCount() + " notes");
        take("in tune", 0);
        take("two semitones sharp", 2);
        Native.SVKaraokeUnInit();
        Files.deleteIfExists(song);
    }
}
