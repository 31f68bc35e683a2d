// Writes a one-second 44.1 kHz stereo WAV file (a 1 kHz tone on the left, 3 kHz on the right),
// converts it to 16 kHz mono with SvWavConvert and shows what came out: the left channel at
// its own frequency, with the converter's residual noise.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SvSampleRate.h"
#include "SvWavFile.h"

int main() {
    char dir[] = "/tmp/src_example.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";

    const int rate = 44100;
    std::vector<short> pcm(2 * rate);
    for (int i = 0; i < rate; ++i) {
        pcm[2 * i] = static_cast<short>(12000 * sin(2 * M_PI * 1000 * i / rate));
        pcm[2 * i + 1] = static_cast<short>(12000 * sin(2 * M_PI * 3000 * i / rate));
    }
    wavwrite_ShortRaw(in.c_str(), pcm.data(), nullptr, rate, 2, rate, 16, 1);
    const int result = SvWavConvert(const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()), 16000, 1);
    printf("SvWavConvert 44100 Hz stereo -> 16000 Hz mono: result %d\n", result);

    int frames = 0, channels = 0, outRate = 0, bits = 0;
    float* x = wavread(out.c_str(), nullptr, &frames, &channels, &outRate, &bits, 0);
    if (!x) return 1;
    printf("output: %d frames, %d channel(s), %d Hz, %d bits\n", frames, channels, outRate, bits);

    // Frequency from the rising zero crossings, and the residual after a fitted 1 kHz sine.
    int crossings = 0, firstX = -1, lastX = -1;
    for (int i = 1000; i < frames - 100; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (firstX < 0) firstX = i;
            lastX = i;
            ++crossings;
        }
    const double freq = (crossings - 1) * static_cast<double>(outRate) / (lastX - firstX);
    // A whole number of periods (16 samples each), so that the projection is exact.
    const int end = 1000 + (frames - 1100) / 16 * 16;
    double sc = 0, ss = 0;
    for (int i = 1000; i < end; ++i) {
        sc += x[i] * cos(2 * M_PI * 1000 * i / outRate);
        ss += x[i] * sin(2 * M_PI * 1000 * i / outRate);
    }
    const int n = end - 1000;
    const double a = 2 * sc / n, b = 2 * ss / n;
    double res = 0, sig = 0;
    for (int i = 1000; i < end; ++i) {
        const double fit = a * cos(2 * M_PI * 1000 * i / outRate) + b * sin(2 * M_PI * 1000 * i / outRate);
        res += (x[i] - fit) * (x[i] - fit);
        sig += fit * fit;
    }
    printf("left channel kept: %.1f Hz, amplitude %.4f (written 0.3662), residual %.1f dB\n", freq,
           sqrt(a * a + b * b), 10 * log10(res / sig));
    delete[] x;
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
    return result == 0 ? 0 : 1;
}
