// Arbitrary bytes stored as a WAV file and scored offline against a short note script, with
// the octave auto-detection's two passes: a file must be refused or scored as far as it goes,
// never read past, and the notes and settings must come back consistent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "SvParams.h"
#include "SvPitchShift.h"
#include "SvSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/offline_fuzz_" + std::to_string(getpid()) + ".wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    // Four notes and a rest over 1.5 s; every run edits a fresh copy.
    std::vector<NoteInfo> notes = {MakeNote(100, 0, 300u << kNoteDurationShift), MakeNote(400, 8, 300u << kNoteDurationShift),
                                   MakeNote(700, 16, 300u << kNoteDurationShift), MakeNote(1000, 8, 300u << kNoteDurationShift),
                                   MakeNote(1300, kPitchRest)};
    const int savedAuto = g_bPitchAutoDetection, savedSpecified = g_bPitchSpecified, savedKey = g_nKey;
    g_bPitchAutoDetection = size > 0 && (data[size - 1] & 1);
    SvGetPitchAndFeature(notes.data(), static_cast<int>(notes.size()), const_cast<char*>(path.c_str()), nullptr,
                         nullptr, nullptr, nullptr, nullptr);
    if (g_nKey != savedKey || g_bStarted != 0) __builtin_trap();
    g_bPitchAutoDetection = savedAuto;
    g_bPitchSpecified = savedSpecified;
    std::remove(path.c_str());
    return 0;
}
