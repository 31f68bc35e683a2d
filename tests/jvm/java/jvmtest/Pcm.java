package jvmtest;

import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.util.function.IntUnaryOperator;

// PCM fixtures for the player and mixer tests: 16-bit WAV files written here, MP3 files made
// by sox, and WAV files read back.
public final class Pcm {
    private Pcm() {}

    public static File dir() {
        File d = new File(System.getProperty("java.io.tmpdir"), "karaoke-pcm-" + ProcessHandle.current().pid());
        d.mkdirs();
        d.deleteOnExit();
        return d;
    }

    // A WAV of `frames` frames; sample i (interleaved) = f(i).
    public static String wav(String name, int rate, int channels, int frames, IntUnaryOperator f) throws IOException {
        int samples = frames * channels;
        ByteBuffer b = ByteBuffer.allocate(44 + samples * 2).order(ByteOrder.LITTLE_ENDIAN);
        b.put("RIFF".getBytes()).putInt(36 + samples * 2).put("WAVEfmt ".getBytes()).putInt(16)
            .putShort((short) 1).putShort((short) channels).putInt(rate).putInt(rate * channels * 2)
            .putShort((short) (channels * 2)).putShort((short) 16).put("data".getBytes()).putInt(samples * 2);
        for (int i = 0; i < samples; i++) b.putShort((short) f.applyAsInt(i));
        File file = new File(dir(), name);
        Files.write(file.toPath(), b.array());
        file.deleteOnExit();
        return file.getPath();
    }

    // An MP3 made by sox from a synthesised tone.
    public static String mp3(String name, int rate, int channels, double seconds) throws IOException, InterruptedException {
        File file = new File(dir(), name);
        run("sox", "-n", "-r", "" + rate, "-c", "" + channels, file.getPath(), "synth", "" + seconds, "sine", "330", "gain", "-6");
        file.deleteOnExit();
        return file.getPath();
    }

    // The samples of a canonical 44-byte-header WAV.
    public static short[] samples(String path) throws IOException {
        byte[] all = Files.readAllBytes(new File(path).toPath());
        ByteBuffer b = ByteBuffer.wrap(all).order(ByteOrder.LITTLE_ENDIAN);
        short[] s = new short[Math.max(all.length - 44, 0) / 2];
        b.position(44);
        for (int i = 0; i < s.length; i++) s[i] = b.getShort();
        return s;
    }

    public static int le32(String path, int at) throws IOException {
        byte[] all = Files.readAllBytes(new File(path).toPath());
        return ByteBuffer.wrap(all).order(ByteOrder.LITTLE_ENDIAN).getInt(at);
    }

    // What a command prints, trimmed.
    public static String run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes()).trim();
        if (p.waitFor() != 0) throw new IOException(String.join(" ", command) + ": " + out);
        return out;
    }

    public static short[] toShorts(byte[] le) {
        ByteBuffer b = ByteBuffer.wrap(le).order(ByteOrder.LITTLE_ENDIAN);
        short[] s = new short[le.length / 2];
        for (int i = 0; i < s.length; i++) s[i] = b.getShort();
        return s;
    }
}
