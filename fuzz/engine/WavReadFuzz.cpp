// Arbitrary bytes stored as a file and read back through the engine's WAV readers: each must
// refuse the file or read what it holds, never past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "SvWavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/wavread_fuzz_" + std::to_string(getpid()) + ".wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    WAV_HEADER header;
    int frames = 0, channels = 0, rate = 0, bits = 0;
    for (int raw = 0; raw <= 1; ++raw) {
        delete[] wavread(path.c_str(), &header, &frames, &channels, &rate, &bits, raw);
        delete[] wavread_ShortRaw(path.c_str(), &header, &frames, &channels, &rate, &bits, raw);
    }
    std::remove(path.c_str());
    return 0;
}
