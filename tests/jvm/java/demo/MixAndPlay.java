package demo;

import android.media.AudioTrack;
import com.tamrel.zqktvsdk.kAudioMixer.ZQAudioMixer;
import com.tamrel.zqktvsdk.kAudioPlayer.KPlayer;
import java.io.File;
import jvmtest.MixEvents;
import jvmtest.Pcm;
import jvmtest.PlayerEvents;

// The offline mixer and the playback player from Java: a generated voice over a generated MP3
// accompaniment is mixed into a WAV (reverb 0.5, key +2) with its progress printed, then played
// through the audio-track stand-in, which keeps what it played in a second WAV.
public final class MixAndPlay {
    public static void main(String[] args) throws Exception {
        System.loadLibrary("SVKaraokeAndroid");
        System.loadLibrary("zqktvsdk");
        File dir = new File(args.length > 0 ? args[0] : ".");
        int rate = 44100;
        // A sung-like vowel: 220 Hz with harmonics and a 5-Hz vibrato, rising and falling.
        String voice = Pcm.wav("voice.wav", rate, 1, 4 * rate, i -> {
            double t = i / (double) rate;
            double f = 220 * Math.pow(2, (t < 2 ? t : 4 - t) / 12 * 3) * (1 + 0.01 * Math.sin(2 * Math.PI * 5 * t));
            double phase = 2 * Math.PI * f * t, v = 0;
            for (int h = 1; h <= 5; h++) v += Math.pow(0.55, h - 1) * Math.sin(h * phase);
            return (int) (7000 * v * Math.min(1, Math.min(t, 4 - t) * 8));
        });
        File mp3 = new File(dir, "accompaniment.mp3");
        Pcm.run("sox", "-n", "-r", "48000", "-c", "2", mp3.getPath(), "synth", "4", "pluck", "C3", "pluck", "E3",
                "pluck", "G3", "remix", "1,2", "1,3", "gain", "-8");
        String mixed = new File(dir, "mixed.wav").getPath();

        ZQAudioMixer mixer = new ZQAudioMixer();
        MixEvents seen = new MixEvents() {
            int last = -1;
            @Override
            public void onAudioMixProgress(int percent) {
                super.onAudioMixProgress(percent);
                if (percent % 10 == 0 && percent != last) System.out.println("mix progress " + percent + " %");
                last = percent;
            }
        };
        mixer.setObs(seen);
        int started = mixer.mix(voice, mp3.getPath(), mixed, 0.5f, 1.0f, 0.8f, 0L, 2, 0.0f);
        System.out.println("mix started: " + started);
        if (started != 0 || !seen.await("complete", 30000)) {
            System.out.println("the mix did not complete: " + seen.list());
            System.exit(1);
        }
        mixer.release();
        System.out.println("mixed: " + mixed + " (" + Pcm.run("soxi", "-r", mixed) + " Hz, "
                           + Pcm.run("soxi", "-c", mixed) + " channel, " + Pcm.run("soxi", "-d", mixed) + ")");

        KPlayer player = new KPlayer();
        PlayerEvents events = new PlayerEvents();
        player.setListener(events);
        player.setAccompanyVolume(1.0f);
        AudioTrack.capture = true;
        int opened = player.open(mixed);
        if (opened == 0 && events.await(() -> events.bufferCount() > 0, 5000)) {
            System.out.println("playing " + player.getDuration() + " ms ...");
        }
        if (opened != 0 || !events.awaitEvent("finished", 30000)) {
            System.out.println("playback did not finish: " + events.list());
            System.exit(1);
        }
        AudioTrack.capture = false;
        String played = new File(dir, "played.wav").getPath();
        AudioTrack.saveCaptured(played, rate, 1);
        System.out.println("player states: " + events.list() + ", " + events.bufferCount() + " buffers");
        player.release();
        System.out.println("played through the track: " + played + " (" + Pcm.run("soxi", "-d", played) + ")");
    }
}
