// SvWavConvert: rewrites a 16-bit PCM WAV file at another rate and channel count, keeping the
// whole output in memory and writing it with one call.
#include <new>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "CSrc.h"
#include "SvSampleRate.h"
#include "SvWavFile.h"

namespace {

const int kReadFrames = 233;

}  // namespace

int SvWavConvert(char* inputPath, char* outputPath, int outputRate, int outputChannels) {
    WAV_HEADER h;
    int frames = 0, channels = 0, rate = 0, bits = 0, offset = 0;
    FILE* f = wavreadheader(inputPath, &h, &frames, &channels, &rate, &bits, &offset);
    if (!f) return 1;
    // The block align must be that of 16-bit frames: the converter reads channels x 2 bytes a frame.
    if (h.formatTag != 1 || channels < 1 || channels > 2 || bits != 16 || rate <= 0 || h.blockAlign != channels * 2) {
        fclose(f);
        return 2;
    }
    if (outputChannels == 2 && channels == 1) {
        fclose(f);
        return 3;
    }
    if ((outputChannels != 1 && outputChannels != 2) || outputRate <= 0) {
        fclose(f);
        return 4;
    }
    fseek(f, offset, SEEK_SET);

    short* buffer = new (std::nothrow) short[kReadFrames * h.blockAlign / 2];
    SrcOutputRing ring{};
    ring.format = Pcm16Format(outputChannels, outputRate);
    // Room for the whole output, so the ring never wraps.
    const double outFrames = static_cast<double>(outputRate) * frames / rate;
    ring.nSize = (static_cast<int>(outFrames) + 10) * outputChannels * 2;
    ring.pData = new (std::nothrow) uint8_t[ring.nSize];
    ring.nWritePos = 0;
    SrcSetup setup{};
    setup.pRing = &ring;
    setup.format = Pcm16Format(outputChannels, rate);
    CSrc* src = new (std::nothrow) CSrc();
    int result = 5;
    if (buffer && ring.pData && src && src->Set(&setup, sizeof(setup)) == kSrcOk) {
        int left = frames;
        while (left > 0) {
            const int want = left < kReadFrames ? left : kReadFrames;
            const int got = static_cast<int>(fread(buffer, h.blockAlign, static_cast<size_t>(want), f));
            if (got <= 0) break;
            if (outputChannels == 1 && channels == 2) ConvertStereoToMono(buffer, got);
            src->Process(buffer, got);
            left -= got;
        }
        const int written = ring.nWritePos / (outputChannels * 2);
        // A write that fails is an error, not an empty success.
        const int done = wavwrite(outputPath, reinterpret_cast<float*>(ring.pData), nullptr, written, outputChannels,
                                  outputRate, 16, 1);
        // (An empty output returns 0 frames either way: then the file must exist.)
        result = (done == written && (written > 0 || access(outputPath, F_OK) == 0)) ? 0 : 5;
    }
    fclose(f);
    delete src;
    delete[] ring.pData;
    delete[] buffer;
    return result;
}
