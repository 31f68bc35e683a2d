// Shifts a 441 Hz tone by an octave up and down with the engine's key shifter, measures the
// result, and shows the cipher and digest on their reference inputs.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "CAESCryptor.h"
#include "Md5String.h"
#include "SvPitchShift.h"

// Runs a generated tone through the key shifter once per key and prints the frequency it measures
// beside the computed one, then does the same with one cipher block and one digest. MeasureHz
// counts rising zero crossings from a start index on and divides the periods between the first and
// the last by the samples they span; fewer than two crossings give 0. At 441 Hz and 44.1 kHz a
// period is 100 samples. The exit code is 0 whatever the numbers say, so the printed pairs have to
// be compared by eye.
static double MeasureHz(const std::vector<short>& pcm, int from, int fs) {
    int first = -1, last = -1, crossings = 0;
    for (size_t i = from + 1; i < pcm.size(); ++i)
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * double(fs) / (last - first) : 0.0;
}

int main() {
    const int fs = 44100;
    printf("Key shifter, mono 44.1 kHz, 441 Hz tone, 3 s in 512-frame buffers\n");
    // Each key gets a fresh tone because the shifter works in place. At +12 the expected value is
    // 441 * 2 = 882 Hz, at -12 it is 220.5 Hz.
    for (int key : {-12, -5, 0, 7, 12}) {
        std::vector<short> pcm(3 * fs);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>(10000 * sin(2 * M_PI * 441.0 * i / fs));
        SvInitializePitchShifter(1);
        SvEnablePitchShifter(1);
        SvSetPitchShifterLevel(key);
        // 132300 samples make 258 full buffers and a last one of 204.
        for (size_t f = 0; f < pcm.size(); f += 512)
            SvPitchShift(pcm.data() + f, static_cast<int>(pcm.size() - f < 512 ? pcm.size() - f : 512));
        // Measuring starts one second in, so the shifter's start-up stays out of the result.
        printf("  key %+3d: %7.1f Hz (expected %7.1f)\n", key, MeasureHz(pcm, fs, fs), 441.0 * pow(2.0, key / 12.0));
    }

    const unsigned char key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const unsigned char plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    CAESCryptor aes;
    aes.MakeKey(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(key), 16, 16);
    unsigned char out[16];
    aes.EncryptBlock(reinterpret_cast<const char*>(plain), reinterpret_cast<char*>(out));
    printf("\nAES-128 of 00112233...eeff under 00010203...0e0f: ");
    for (unsigned char b : out) printf("%02x", b);
    printf("\n  (reference 69c4e0d86a7b0430d8cdb78070b4c55a)\n");
    printf("MD5(\"abc\") = %s\n  (reference 900150983cd24fb0d6963f7d28e17f72)\n", StrMd5("abc").c_str());
    return 0;
}
