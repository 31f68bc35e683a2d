package jvmtest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

// A two-line song (one word per note) written as a UTF-16LE song file, and a harmonic voice
// singing it at 44.1 kHz on the 16-bit scale, in tune or shifted by some semitones.
public final class SongTake {
    public static final int RATE = 44100;
    public static final int TAKE_MS = 8000;

    // start ms, duration ms, pitch in eighth tones above C4, word
    private static final Object[][][] LINES = {
        {{600, 400, 0, "twin"}, {1000, 400, 0, "kle"}, {1400, 400, 28, "twin"}, {1800, 400, 28, "kle"},
         {2200, 400, 36, "lit"}, {2600, 400, 36, "tle"}, {3000, 800, 28, "star"}},
        {{4400, 400, 20, "how"}, {4800, 400, 20, "I"}, {5200, 400, 16, "won"}, {5600, 400, 16, "der"},
         {6000, 400, 8, "what"}, {6400, 400, 8, "you"}, {6800, 800, 0, "are"}},
    };
    private static final String[] NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    private SongTake() {}

    public static int sungNotes() {
        int n = 0;
        for (Object[][] line : LINES) n += line.length;
        return n;
    }

    private static String tag(char open, int ms, char close) {
        return String.format("%c%02d:%02d.%02d%c", open, ms / 60000, ms / 1000 % 60, ms / 10 % 100, close);
    }

    private static String item(int eighthTones) {
        int semis = eighthTones / 4;
        return "(" + NAMES[semis % 12] + (4 + semis / 12) + ")";
    }

    public static String songText() {
        StringBuilder text = new StringBuilder();
        for (Object[][] line : LINES) {
            text.append(tag('[', (Integer) line[0][0], ']')).append("{M}");
            for (Object[] w : line) text.append(tag('<', (Integer) w[0], '>')).append(item((Integer) w[2])).append(w[3]);
            Object[] last = line[line.length - 1];
            text.append(tag('<', (Integer) last[0] + (Integer) last[1], '>')).append("(R)\r\n");
        }
        return text.toString();
    }

    // The song file in UTF-16LE with its byte-order mark.
    public static Path writeSong(Path path) throws IOException {
        byte[] body = songText().getBytes(StandardCharsets.UTF_16LE);
        byte[] file = new byte[body.length + 2];
        file[0] = (byte) 0xFF;
        file[1] = (byte) 0xFE;
        System.arraycopy(body, 0, file, 2, body.length);
        Files.write(path, file);
        return path;
    }

    private static double hz(double eighthTones) {
        return 440.0 * Math.pow(2.0, (eighthTones - 36.0) / 48.0);
    }

    // The take, `semitones` off the song, with a slight vibrato and 20-ms fades.
    public static short[] sing(int semitones) {
        short[] pcm = new short[TAKE_MS * RATE / 1000];
        double phase = 0.0;
        for (Object[][] line : LINES) {
            for (Object[] w : line) {
                int a = (Integer) w[0] * RATE / 1000;
                int len = ((Integer) w[1] - 30) * RATE / 1000;
                int fade = RATE / 50;
                double f = hz((Integer) w[2] + 4 * semitones);
                for (int i = 0; i < len && a + i < pcm.length; ++i) {
                    double vib = 1.0 + 0.004 * Math.sin(2.0 * Math.PI * 5.5 * i / RATE);
                    phase += 2.0 * Math.PI * f * vib / RATE;
                    double v = 0.0;
                    for (int h = 1; h <= 6; ++h) v += Math.pow(0.7, h - 1) * Math.sin(h * phase);
                    double g = 1.0;
                    if (i < fade) g = (double) i / fade;
                    if (len - i < fade) g = (double) (len - i) / fade;
                    pcm[a + i] = (short) (5000.0 * g * v);
                }
            }
        }
        return pcm;
    }
}
