// Log lines of the song loader, under the tag "SVPlayer".
#pragma once

#include <android/log.h>

#define SONGFILE_LOG_TAG "SVPlayer"

// Logs `before`, at most `length` bytes of `bytes` (up to a 0 byte; nothing for a missing
// buffer or a length of 0 or less) and `after`, so a buffer without terminator is never read
// past its end.
inline void LogSongBytes(const char* before, const char* bytes, int length, const char* after = "") {
    const int n = bytes && length > 0 ? length : 0;
    __android_log_print(ANDROID_LOG_DEBUG, SONGFILE_LOG_TAG, "%s%.*s%s", before, n, bytes ? bytes : "", after);
}
