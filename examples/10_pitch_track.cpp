// Tracks the pitch of a voice frame by frame and prints the track.
//
//   example_10_pitch_track            a phrase generated here: a harmonic tone gliding over
//                                     C4, E4, G4 and back to E4 after a short rest
//   example_10_pitch_track voice.wav  a WAV recording (8, 16 or 32 bits, any rate, any
//                                     channel count: channels are averaged, and rates other
//                                     than 8 or 16 kHz are converted to 16 kHz first)
//
// Per 16-ms frame: start time, pitch in Hz, pitch in eighth tones (0 = C4, 4 per semitone;
// "--" for a frame the tracker judges unvoiced) and reliability; every fifth frame also the
// tracker's revised pitches of the last five frames.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "CSHSPitchTracker.h"
#include "SvParams.h"
#include "SvSampleRate.h"
#include "SvWavFile.h"

namespace {

// 0.2 s rest, then C4 - E4 - G4 - E4 at 0.4 s each with 60-ms glides between them.
std::vector<float> MakePhrase(int fs) {
    const float notes[] = {261.63f, 329.63f, 392.00f, 329.63f};
    const float noteSec = 0.4f, glideSec = 0.06f, restSec = 0.2f;
    const int total = static_cast<int>(fs * (restSec + 4 * noteSec));
    std::vector<float> pcm(total, 0.0f);
    double phase = 0.0;
    for (int i = static_cast<int>(fs * restSec); i < total; ++i) {
        const float t = static_cast<float>(i) / fs - restSec;
        const int idx = static_cast<int>(t / noteSec) < 4 ? static_cast<int>(t / noteSec) : 3;
        float hz = notes[idx];
        const float into = t - idx * noteSec;
        if (idx > 0 && into < glideSec) {  // glide from the previous note
            const float a = into / glideSec;
            hz = notes[idx - 1] * powf(notes[idx] / notes[idx - 1], a);
        }
        phase += 2.0 * M_PI * hz / fs;
        float v = 0.0f;
        for (int h = 1; h <= 6; ++h) v += static_cast<float>(4000.0 * pow(0.7, h - 1) * sin(h * phase));
        pcm[i] = v;
    }
    return pcm;
}

// Reads a WAV file as mono samples on the 16-bit scale at 16 or 8 kHz.
bool ReadWav(const char* path, std::vector<float>& pcm, int& fs) {
    int frames = 0, channels = 0, rate = 0, bits = 0;
    float* data = wavread(path, nullptr, &frames, &channels, &rate, &bits, 0);
    if (!data || frames <= 0 || channels <= 0 || rate <= 0) {
        delete[] data;
        return false;
    }
    std::vector<float> mono(frames);
    for (int f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += data[f * channels + c];
        mono[f] = sum / channels * 32768.0f;
    }
    delete[] data;
    if (rate == 16000 || rate == 8000) {
        fs = rate;
        pcm.swap(mono);
        return true;
    }
    ISampleRateConverter* src = nullptr;
    if (SvCreateSampleRateConverter(&src, 1, rate, 16000, false) != 0) {
        if (src) src->Release();
        fprintf(stderr, "cannot convert %d Hz to 16000 Hz\n", rate);
        return false;
    }
    // Room for every 128-frame step's output plus its margin.
    pcm.assign(static_cast<size_t>(static_cast<double>(frames) * 16000 / rate) + (frames / 128 + 1) * 11, 0.0f);
    int outFrames = 0;
    src->Process(mono.data(), pcm.data(), frames, &outFrames);
    src->Release();
    pcm.resize(outFrames);
    fs = 16000;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int fs = 16000;
    std::vector<float> pcm;
    if (argc > 1) {
        if (!ReadWav(argv[1], pcm, fs)) {
            fprintf(stderr, "cannot read %s as a WAV file\n", argv[1]);
            return 1;
        }
        printf("Pitch track of %s (%d Hz, %.2f s)\n", argv[1], fs, pcm.size() / static_cast<double>(fs));
    } else {
        pcm = MakePhrase(fs);
        printf("Pitch track of a generated phrase: rest, C4 (0), E4 (16), G4 (28), E4 (16)\n");
    }

    g_workMode.nBatchFrames = 5;
    CSHSPitchTracker tracker(g_workMode, fs, 16.0f, 32768.0f);
    const int hop = tracker.HopSize();
    printf("%8s %9s %6s %7s\n", "time ms", "Hz", "pitch", "rel");
    for (size_t pos = 0, frame = 0; pos + hop <= pcm.size(); pos += hop, ++frame) {
        float hz, rel;
        tracker.GetPitch(&pcm[pos], hz, rel);
        if (rel >= 0.5f)
            printf("%8zu %9.2f %6d %7.3f", frame * 16, hz, FreqToEighthTone(hz), rel);
        else
            printf("%8zu %9.2f %6s %7.3f", frame * 16, hz, "--", rel);
        if (frame % 5 == 4) {
            float revHz[5], revRel[5];
            tracker.GetLongDelayPitch(revHz, revRel);
            printf("   revised:");
            for (int q = 0; q < 5; ++q) printf(" %d", revRel[q] >= 0.5f ? FreqToEighthTone(revHz[q]) : -128);
        }
        printf("\n");
    }
    return 0;
}
