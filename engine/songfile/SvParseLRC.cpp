// Song files from a path or from memory, plain or in the enciphered container.
#include <limits.h>
#include <stdio.h>

#include <vector>

#include "CVeskCryptor.h"
#include "SongFileLog.h"
#include "SongTextParser.h"

namespace {

// Loads a song's notes, lyrics and game events through two SvParseLRC overloads, one reading a
// file and one taking bytes already in memory. Plain text goes straight to ParseLRC, while a
// non-zero isEncrypted routes the bytes through ParseContainer, which deciphers them and then
// calls the same parser. ParseLRC reports success as 1 but both overloads return 0 for success and
// 1 for failure, so each call inverts the result. Empty input also gives 0 and leaves the outputs
// untouched, so callers should set them beforehand.
void LogError(const char* text) { __android_log_write(ANDROID_LOG_ERROR, SONGFILE_LOG_TAG, text); }

// Deciphers a container and parses its text; 1 when either step fails.
int ParseContainer(const char* data, int length, NoteInfo** notes, int* noteCount, LyricInfo** lyrics,
                   int* lyricBytes, GameObjectInfo** games, int* gameCount, char* hint, bool logSteps) {
    // Starts null so that the check and the delete[] below stay valid if no buffer is stored here.
    char* plain = nullptr;
    const int plainLength = CVeskCryptor::Decrypt(data, plain, length);
    if (logSteps) LogSongBytes("SvParseLRC pLrcBuffer:L", plain, plainLength, " ");
    int result = 0;
    if (plainLength <= 0 || !plain) {
        if (logSteps) LogError("nLrcBufferSize == 0 failed!!!");
        result = 1;
    } else if (ParseLRC(plain, plainLength, notes, noteCount, lyrics, lyricBytes, games, gameCount, hint) == 0) {
        if (logSteps) LogError("ParseLRC failed!!!");
        result = 1;
    }
    // The parsed arrays are separate allocations that do not point into this text, so it can be
    // freed as soon as ParseLRC returns.
    delete[] plain;
    return result;
}

}  // namespace

int SvParseLRC(char* path, NoteInfo** notes, int* noteCount, LyricInfo** lyrics, int* lyricBytes,
               GameObjectInfo** games, int* gameCount, int isEncrypted, char* hint) {
    __android_log_print(ANDROID_LOG_DEBUG, SONGFILE_LOG_TAG, "SvParseLRCByFilePath path = %s", path ? path : "");
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        LogError("SvParseLRCByFilePath fopen failed!!!");
        return 1;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // The whole text is handed on with a terminating 0 byte, within an int length.
    if (size >= INT_MAX - 1 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        LogError("SvParseLRCByFilePath fopen failed!!!");
        return 1;
    }
    if (size <= 0) {
        fclose(f);
        return 0;
    }
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
    // A file that shrank since it was measured yields what is left of it.
    const size_t got = fread(buffer.data(), 1, static_cast<size_t>(size), f);
    // A read error counts as failure only when nothing arrived; after a partial read the bytes
    // received are still parsed.
    const bool failed = got == 0 && ferror(f);
    fclose(f);
    if (failed) {
        LogError("SvParseLRCByFilePath fopen failed!!!");
        return 1;
    }
    if (got == 0) return 0;
    const int length = static_cast<int>(got);
    buffer[got] = 0;

    if (isEncrypted == 0) {
        // The length includes the added 0 byte: an 11-byte UTF-16LE file is passed as 12 bytes and
        // decodes to 6 units, its odd last byte paired with that 0.
        if (ParseLRC(buffer.data(), length + 1, notes, noteCount, lyrics, lyricBytes, games, gameCount, hint) == 0) {
            LogError("ParseLRC !=  isEncrypted failed!!!");
            return 1;
        }
        return 0;
    }
    // Here the added 0 byte is left out of the length, as it is not part of the container.
    return ParseContainer(buffer.data(), length, notes, noteCount, lyrics, lyricBytes, games, gameCount, hint, true);
}

int SvParseLRC(char* buffer, int length, NoteInfo** notes, int* noteCount, LyricInfo** lyrics, int* lyricBytes,
               GameObjectInfo** games, int* gameCount, int isEncrypted, char* hint) {
    LogSongBytes("SvParseLRCByBuffer 2222 contents = L", buffer, length);
    // Has to come before ParseLRC, whose 0 for such a length would be turned into the failure
    // value 1.
    if (length <= 0) return 0;
    if (isEncrypted == 0) {
        if (!buffer) return 0;
        return ParseLRC(buffer, length, notes, noteCount, lyrics, lyricBytes, games, gameCount, hint) == 0 ? 1 : 0;
    }
    return ParseContainer(buffer, length, notes, noteCount, lyrics, lyricBytes, games, gameCount, hint, false);
}
