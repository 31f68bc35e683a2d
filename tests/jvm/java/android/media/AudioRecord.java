package android.media;

// Stand-in of the platform's microphone recorder, the members the SDK calls.
// Models: argument checks at construction (IllegalArgumentException for a rate outside
// 4000..192000 Hz, a channel configuration other than mono (16) or stereo (12), an encoding
// other than 16-bit PCM (2) or a non-positive buffer, or when `failConstruction` is set), a
// device-like minimum buffer (-2 for a bad argument), a recorder whose initialisation failed
// (no microphone permission) throwing IllegalStateException from "startRecording", and "read"
// handing out the test's source once at real-time pace while recording (silence after it;
// 0 when not recording, -3 once released). Controls and records are static fields.
// Does not model: other sources, timestamps, the non-blocking read modes.
public class AudioRecord {
    public static int lastSource, lastSampleRate, lastChannelConfig, lastFormat, lastBufferSize;
    public static int lastMinBufferRate, lastMinBufferChannelConfig, lastReadSize;
    public static boolean failConstruction = false;    // the next constructor throws
    public static boolean failInitialisation = false;  // the next recorder's "startRecording" throws
    public static byte[] source = new byte[0];         // 16-bit mono PCM the next recorder records
    public static boolean realTime = true;             // false: "read" returns at once
    public static int readLimit = 0;                   // > 0: at most this many bytes per read
    public static int readError = 0;                   // < 0: what every read answers
    public static int forcedMinBufferSize = 0;         // != 0: what getMinBufferSize answers
    public static int created, started, stopped, released, reads;

    private final int sampleRate;
    private final boolean initialised;
    private final byte[] data;
    private int at;
    private volatile int state;  // 0 stopped, 1 recording, 3 released

    public AudioRecord(int audioSource, int sampleRateInHz, int channelConfig, int audioFormat,
                       int bufferSizeInBytes) {
        lastSource = audioSource;
        lastSampleRate = sampleRateInHz;
        lastChannelConfig = channelConfig;
        lastFormat = audioFormat;
        lastBufferSize = bufferSizeInBytes;
        if (failConstruction) {
            failConstruction = false;
            throw new IllegalArgumentException("Invalid audio source.");
        }
        if (sampleRateInHz < 4000 || sampleRateInHz > 192000) {
            throw new IllegalArgumentException(sampleRateInHz + "Hz is not a supported sample rate.");
        }
        if (channelConfig != 16 && channelConfig != 12) throw new IllegalArgumentException("Unsupported channel configuration.");
        if (audioFormat != 2) throw new IllegalArgumentException("Unsupported sample encoding.");
        if (bufferSizeInBytes <= 0) throw new IllegalArgumentException("Invalid audio buffer size.");
        sampleRate = sampleRateInHz;
        initialised = !failInitialisation;
        failInitialisation = false;
        data = source.clone();
        created++;
    }

    public static int getMinBufferSize(int sampleRateInHz, int channelConfig, int audioFormat) {
        lastMinBufferRate = sampleRateInHz;
        lastMinBufferChannelConfig = channelConfig;
        if (forcedMinBufferSize != 0) return forcedMinBufferSize;
        if (sampleRateInHz < 4000 || sampleRateInHz > 192000 || audioFormat != 2) return -2;
        if (channelConfig != 16 && channelConfig != 12) return -2;
        int frames = (sampleRateInHz * 40 / 1000 + 127) / 128 * 128;  // about 40 ms in bursts
        return frames * (channelConfig == 16 ? 1 : 2) * 2;
    }

    public void startRecording() {
        if (!initialised) throw new IllegalStateException("startRecording() called on an uninitialized AudioRecord.");
        if (state != 3) state = 1;
        started++;
    }

    public void stop() {
        if (!initialised) throw new IllegalStateException("stop() called on an uninitialized AudioRecord.");
        if (state != 3) state = 0;
        stopped++;
    }

    public void release() {
        state = 3;
        released++;
    }

    public int read(byte[] audioData, int offsetInBytes, int sizeInBytes) {
        reads++;
        lastReadSize = sizeInBytes;
        if (state == 3) return -3;
        if (readError < 0) return readError;
        if (state != 1) return 0;
        int n = sizeInBytes & ~1;
        if (readLimit > 0) n = Math.min(n, readLimit & ~1);
        if (realTime) {
            long nanos = (long) (n / 2) * 1_000_000_000L / sampleRate;
            long start = System.nanoTime();
            while (System.nanoTime() - start < nanos) {
                try {
                    Thread.sleep(1);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return 0;
                }
            }
        }
        for (int i = 0; i < n; i++) {
            audioData[offsetInBytes + i] = at < data.length ? data[at] : 0;
            at++;
        }
        return n;
    }
}
