// The singing session's real-time paths as a multiple of real time on one core: the audio
// callback on the monitor's 240-frame 48 kHz stereo blocks with a headset, reverb, key +3 and a
// guide, and one pass of the work thread (scoring, caches, AAC) without a Java listener.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DuplexStandIn.h"
#include "engine/Engine.h"
#include "session/CKRecPlayer.h"

namespace {

const int kRate = 48000;
const int kBlockFrames = 240;
const int kBlockSamples = kBlockFrames * 2;

// Writes a 16-bit stereo PCM WAV with a 44-byte header. The process id in the name keeps parallel
// runs apart. The path comes back even when the file cannot be opened, so a caller cannot tell
// from the result.
std::string ToneWav(const std::string& name, double hz, double seconds) {
    const std::string path = "/tmp/karaoke_bench_" + std::to_string(getpid()) + "_" + name;
    // Counts both channels: 150 s gives 7,200,000 frames and 14,400,000 samples.
    const uint32_t samples = uint32_t(seconds * kRate) * 2;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return path;
    auto put32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto put16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8 bytes of id and length, hence 36 of the 44 header bytes
    // plus two bytes per sample.
    put32(36 + samples * 2);
    fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    put32(kRate * 4);
    put16(4);
    put16(16);
    fwrite("data", 1, 4, f);
    put32(samples * 2);
    std::vector<int16_t> pcm(samples);
    // The integer division i / 2 gives both samples of a frame the same time, so left and right
    // are equal.
    for (uint32_t i = 0; i < samples; ++i) pcm[i] = int16_t(8000 * sin(2 * M_PI * hz * (i / 2) / kRate));
    fwrite(pcm.data(), 2, pcm.size(), f);
    fclose(f);
    return path;
}

struct Session {
    zqktv::CKRecPlayer::DeviceAnswers device;
    std::string accomp, guide, mix, voice;
    zqktv::CKRecPlayer* player = nullptr;

    Session() {
        duplex::DuplexStandIn::Reset();
        duplex::DuplexStandIn::SetClock(duplex::Clock::Deterministic);
        device.headset = true;
        zqktv::CKRecPlayer::SetDeviceAnswers(&device);
        zqktv::CKRecPlayer::ResetHeadsetPoll();
        accomp = ToneWav("accomp.wav", 440, 150);
        guide = ToneWav("guide.wav", 330, 150);
        mix = accomp + ".mix.wav";
        voice = accomp + ".voice.wav";
        player = new zqktv::CKRecPlayer(nullptr);
        player->GetEngine().SetKey(3);
        player->GetEngine().SetReverbGain(0.5f);
        player->SetGuideVolume(1.0f);
        player->UseEncodeAAC(true, 64000);
        player->Open(accomp.c_str(), mix.c_str(), voice.c_str(), guide.c_str(), 0, true);
    }
    // The player goes first, while the device answers and files it was given still exist. The
    // static pointer is then cleared because `device` dies with this object, and the work-thread
    // hold is lifted for the next benchmark.
    ~Session() {
        delete player;
        zqktv::CKRecPlayer::SetDeviceAnswers(nullptr);
        zqktv::CKRecPlayer::HoldWorkThreads(false);
        for (const std::string& p : {accomp, guide, mix, voice}) unlink(p.c_str());
        duplex::DuplexStandIn::Reset();
    }
};

// `at` is the block's first frame in the whole tone, so consecutive blocks join without a phase
// jump.
std::vector<short> VoiceBlock(int at) {
    std::vector<short> b(kBlockSamples);
    for (int i = 0; i < kBlockFrames; ++i) b[2 * i] = b[2 * i + 1] = short(6000 * sin(2 * M_PI * 220 * (at + i) / kRate));
    return b;
}

void BM_RecPlayerAudioCallback(benchmark::State& state) {
    Session s;
    while (!s.player->IsHeadset()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<short> block;
    int at = 0;
    for (auto _ : state) {
        // Making the tone costs a sine per frame, so it is kept out of the measured time.
        state.PauseTiming();
        block = VoiceBlock(at);
        at += kBlockFrames;
        state.ResumeTiming();
        s.player->DoPCMAudioDataCallbackFunc(block.data(), kBlockSamples);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kBlockFrames / kRate, benchmark::Counter::kIsRate);
}
// The fixed count keeps the run inside the 150 s tone files: 20000 * 240 / 48000 = 100 s.
BENCHMARK(BM_RecPlayerAudioCallback)->UseRealTime()->Iterations(20000);   // 100 s of song

void BM_RecPlayerWorkPass(benchmark::State& state) {
    // Must come before Session, whose constructor opens the player; its destructor releases the
    // hold.
    zqktv::CKRecPlayer::HoldWorkThreads(true);
    Session s;
    zqktv::CKRecPlayer::WorkBuffers buffers;
    s.player->InitWorkBuffers(buffers);
    std::vector<short> block;
    int at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One 5 ms block arrives per 5 ms pass; the caches are taken every second pass.
        block = VoiceBlock(at);
        at += kBlockFrames;
        // Feeds the pass below but runs while timing is paused, so the callback's cost is not
        // counted in the work pass.
        s.player->DoPCMAudioDataCallbackFunc(block.data(), kBlockSamples);
        state.ResumeTiming();
        s.player->WorkPass(buffers);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kBlockFrames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecPlayerWorkPass)->UseRealTime()->Iterations(16000);   // 80 s of song

}  // namespace
