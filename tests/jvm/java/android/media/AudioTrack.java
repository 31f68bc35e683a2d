package android.media;

import java.io.ByteArrayOutputStream;

// Stand-in of the platform's PCM output track, the eight members the SDK calls.
// Models: argument checks at construction (IllegalArgumentException for a rate outside
// 4000..192000 Hz or a non-positive buffer), a device-like minimum buffer (-2 for a bad rate),
// "play" on a track whose initialisation failed throwing IllegalStateException, "write" taking
// bytes at real-time pace and returning early once paused, stopped or released, and a playback
// head that counts the frames written while playing. Controls and records are static fields the
// test reads and sets. Does not model: routing, latency, other encodings than 16-bit PCM.
public class AudioTrack {
    public static int lastStreamType, lastSampleRate, lastChannelConfig, lastFormat, lastBufferSize, lastMode;
    public static int lastMinBufferChannelConfig;
    public static boolean failInitialisation = false;  // the next track's "play" throws
    public static int forcedHeadPosition = -1;         // >= 0: what getPlaybackHeadPosition answers
    public static int forcedMinBufferSize = 0;         // != 0: what getMinBufferSize answers
    public static boolean capture = false;
    public static final ByteArrayOutputStream captured = new ByteArrayOutputStream();
    public static int created, released, writes;

    private final int sampleRate;
    private final int frameBytes;
    private final boolean initialised;
    private volatile int state;  // 0 stopped, 1 playing, 2 paused, 3 released
    private long framesPlayed;

    public AudioTrack(int streamType, int sampleRateInHz, int channelConfig, int audioFormat,
                      int bufferSizeInBytes, int mode) {
        lastStreamType = streamType;
        lastSampleRate = sampleRateInHz;
        lastChannelConfig = channelConfig;
        lastFormat = audioFormat;
        lastBufferSize = bufferSizeInBytes;
        lastMode = mode;
        if (sampleRateInHz < 4000 || sampleRateInHz > 192000) {
            throw new IllegalArgumentException(sampleRateInHz + "Hz is not a supported sample rate.");
        }
        if (bufferSizeInBytes <= 0) throw new IllegalArgumentException("Invalid audio buffer size.");
        sampleRate = sampleRateInHz;
        frameBytes = (channelConfig == 4 ? 1 : 2) * 2;
        initialised = !failInitialisation;
        failInitialisation = false;
        created++;
    }

    public static int getMinBufferSize(int sampleRateInHz, int channelConfig, int audioFormat) {
        lastMinBufferChannelConfig = channelConfig;
        if (forcedMinBufferSize != 0) return forcedMinBufferSize;
        if (sampleRateInHz < 4000 || sampleRateInHz > 192000 || audioFormat != 2) return -2;
        int frames = (sampleRateInHz * 20 / 1000 + 255) / 256 * 256;  // about 20 ms in bursts
        return frames * (channelConfig == 4 ? 1 : 2) * 2;
    }

    public void play() {
        if (!initialised) throw new IllegalStateException("play() called on uninitialized AudioTrack.");
        if (state != 3) state = 1;
    }

    public void pause() {
        if (state == 1) state = 2;
    }

    public void stop() {
        if (state != 3) state = 0;
    }

    public void release() {
        state = 3;
        released++;
    }

    public int write(byte[] audioData, int offsetInBytes, int sizeInBytes) {
        writes++;
        if (state == 3) return -3;
        long frames = sizeInBytes / frameBytes;
        long nanos = frames * 1_000_000_000L / sampleRate;
        long start = System.nanoTime();
        while (System.nanoTime() - start < nanos) {
            if (state != 1) return 0;  // paused, stopped or released: returns early
            try {
                Thread.sleep(1);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return 0;
            }
        }
        synchronized (AudioTrack.class) {
            if (capture) captured.write(audioData, offsetInBytes, sizeInBytes);
        }
        framesPlayed += frames;
        return sizeInBytes;
    }

    // Writes what was captured so far to a 16-bit PCM WAV file.
    public static void saveCaptured(String path, int sampleRate, int channels) throws java.io.IOException {
        byte[] pcm;
        synchronized (AudioTrack.class) {
            pcm = captured.toByteArray();
        }
        java.nio.ByteBuffer h = java.nio.ByteBuffer.allocate(44).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        h.put("RIFF".getBytes()).putInt(36 + pcm.length).put("WAVEfmt ".getBytes()).putInt(16).putShort((short) 1)
            .putShort((short) channels).putInt(sampleRate).putInt(sampleRate * channels * 2)
            .putShort((short) (channels * 2)).putShort((short) 16).put("data".getBytes()).putInt(pcm.length);
        try (java.io.FileOutputStream out = new java.io.FileOutputStream(path)) {
            out.write(h.array());
            out.write(pcm);
        }
    }

    public int getPlaybackHeadPosition() {
        return forcedHeadPosition >= 0 ? forcedHeadPosition : (int) framesPlayed;
    }
}
