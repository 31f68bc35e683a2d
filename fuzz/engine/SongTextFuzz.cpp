// Song files from memory: the first byte picks how the rest reaches the loader.
//   bit 0 clear: plain text; set: an enciphered container as given.
//   bit 1 set: the rest is first wrapped in a container, so the text parser runs behind the
//              decipher step too.
// Whatever the bytes, the loader must return 0 or 1, never read or write outside its buffers,
// and hand back only arrays the caller can free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <android/log.h>

#include "CVeskCryptor.h"
#include "SvSongFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The loader logs what it reads; the lines are dropped here to keep the runs fast.
    PlatformLog_SetSink([](int, const char*, const char*, void*) {}, nullptr);
    const uint8_t mode = data[0];
    // An exact-size heap copy, so a read past the caller's bytes is caught.
    std::vector<char> bytes(data + 1, data + size);
    char* buffer = bytes.empty() ? nullptr : bytes.data();
    int length = static_cast<int>(bytes.size());
    char* box = nullptr;
    int encrypted = mode & 1;
    if ((mode & 2) && buffer) {
        length = CVeskCryptor::Encrypt(buffer, box, length);
        buffer = box;
        encrypted = 1;
    }
    NoteInfo* notes = nullptr;
    LyricInfo* lyrics = nullptr;
    GameObjectInfo* games = nullptr;
    int noteCount = 0, lyricBytes = 0, gameCount = 0;
    char hint[] = "UTF8";
    const int r = SvParseLRC(buffer, length, &notes, &noteCount, &lyrics, &lyricBytes, &games, &gameCount, encrypted,
                             hint);
    if (r != 0 && r != 1) __builtin_trap();
    if ((noteCount > 0) != (notes != nullptr) || (gameCount > 0) != (games != nullptr) ||
        (lyricBytes > 0) != (lyrics != nullptr))
        __builtin_trap();
    // Touch every byte handed out, so a short array shows up under the sanitizer.
    uint32_t sum = 0;
    for (int i = 0; i < noteCount; ++i) sum += notes[i].dwStartPitch + notes[i].dwFlags;
    for (int i = 0; i < gameCount; ++i) sum += games[i];
    for (int i = 0; i < lyricBytes; ++i) sum += lyrics[i];
    asm volatile("" : : "r"(sum));
    delete[] notes;
    delete[] lyrics;
    delete[] games;
    delete[] box;
    PlatformLog_SetSink(nullptr, nullptr);
    return 0;
}
