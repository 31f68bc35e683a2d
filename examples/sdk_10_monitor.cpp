// The full-duplex monitor on the desktop stand-in device: one second (200 blocks) of a
// microphone through the monitor, with a session-like callback that halves the level of every
// block, and the speaker recorded to a WAV file.
// Usage: example_sdk_10_monitor [mic.wav [speaker.wav]]
// Without a microphone file (and without KARAOKE_DUPLEX_MIC) it plays a generated 440 Hz tone;
// the speaker goes to "monitor_speaker.wav" unless KARAOKE_DUPLEX_SPEAKER names a file.
// KARAOKE_DUPLEX_CLOCK and KARAOKE_DUPLEX_FAIL apply as to any program on the stand-in.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DuplexStandIn.h"
#include "WavFile.h"
#include "monitor/LiveEffectEngine.h"

namespace {

struct Voice {
    std::atomic<int> blocks{0};
    std::atomic<int> firstSound{-1};   // index of the first block with sound
};

int HalveLevel(short* samples, int count, void* user) {
    auto* voice = static_cast<Voice*>(user);
    const int index = voice->blocks.fetch_add(1);
    bool sound = false;
    for (int i = 0; i < count; ++i) {
        sound = sound || samples[i] != 0;
        samples[i] = short(samples[i] / 2);
    }
    int none = -1;
    if (sound) voice->firstSound.compare_exchange_strong(none, index);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using duplex::DuplexStandIn;
    const int rate = 48000, channels = 2;
    std::string mic = argc > 1 ? argv[1] : "";
    if (mic.empty() && !std::getenv("KARAOKE_DUPLEX_MIC")) {
        mic = "monitor_mic.wav";
        std::vector<int16_t> tone(size_t(rate) * 2 * channels);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i / channels) / rate));
        duplex::WavSink sink;
        if (!sink.Open(mic, rate, channels)) {
            std::fprintf(stderr, "cannot write %s\n", mic.c_str());
            return 1;
        }
        sink.Append(tone.data(), tone.size());
    }
    if (!mic.empty() && !DuplexStandIn::SetMicrophoneFile(mic)) {
        std::fprintf(stderr, "cannot read the microphone %s (16-bit PCM WAV)\n", mic.c_str());
        return 1;
    }
    std::string speaker = argc > 2 ? argv[2] : "";
    if (speaker.empty() && !std::getenv("KARAOKE_DUPLEX_SPEAKER")) speaker = "monitor_speaker.wav";
    if (!speaker.empty()) DuplexStandIn::SetSpeakerFile(speaker);

    // What the singing session does before it builds its monitor.
    oboe::DefaultStreamValues::SampleRate = rate;
    oboe::DefaultStreamValues::ChannelCount = channels;
    oboe::DefaultStreamValues::FramesPerBurst = 192;

    Voice voice;
    {
        zqktv::LiveEffectEngine monitor;
        monitor.setAudioApi(zqktv::LiveEffectEngine::isAAudioRecommended() ? oboe::AudioApi::AAudio
                                                                          : oboe::AudioApi::OpenSLES);
        monitor.SetAudioCallback(&HalveLevel, &voice);
        if (!monitor.setEffectOn(true)) {
            std::printf("the monitor could not open or start its streams\n");
            return 0;
        }
        // One second of blocks: a second on the real-time clock, less on the fast one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (voice.blocks.load() < 200 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        monitor.SetAudioCallback(nullptr, nullptr);
        monitor.setEffectOn(false);
    }
    const int blocks = voice.blocks.load(), first = voice.firstSound.load();
    std::printf("blocks heard by the callback: %d of %d frames (%.0f ms each)\n", blocks,
                zqktv::LiveEffectEngine::kFramesPerCallback, 1000.0 * zqktv::LiveEffectEngine::kFramesPerCallback / rate);
    if (first >= 0)
        std::printf("first block with the microphone: %d (after %.0f ms of settling)\n", first + 1,
                    1000.0 * first * zqktv::LiveEffectEngine::kFramesPerCallback / rate);
    else
        std::printf("the microphone never reached the callback\n");
    if (!speaker.empty()) std::printf("speaker recorded to %s\n", speaker.c_str());
    return 0;
}
