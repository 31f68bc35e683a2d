/*
 * Decodes the server's binary frames by fixed offsets, reading multi-byte fields as little-endian.
 * Plain frames are checked for length once and then read field by field; user and song lists run
 * through ParseList, which hands each record to the factory of its queue class and moves on by the
 * byte count that factory reports. Byte 0 is skipped, not checked, so the caller must already have
 * picked the reader that fits the opcode. Nothing is kept between calls.
 */
#include "ZQKLiveNotify.h"

#include <stdlib.h>
#include <string.h>

#include "ZQKLiveBytes.h"

using namespace zqklive;

namespace {

const unsigned char* Bytes(const char* frame) {
    return reinterpret_cast<const unsigned char*>(frame);
}

// Reads one record per step from `start` to the end of the frame; a record that fails (or
// takes nothing) ends the list.
template <class Item, class Read>
void ParseList(const char* frame, int len, int start, std::vector<std::unique_ptr<Item>>& list,
               Read read) {
    if (!frame || start < 0) return;
    int at = start;
    while (at < len) {
        int taken = len - at;
        // `taken` goes in as the bytes left and comes back as the bytes used: with len 100 and at
        // 60 the reader is offered 40, and if it uses 24 the next record starts at 84.
        std::unique_ptr<Item> item = read(frame + at, taken);
        // A record that used no bytes would be read again forever, so it stops the list; records
        // already appended stay.
        if (!item || taken <= 0) return;
        list.push_back(std::move(item));
        at += taken;
    }
}

}  // namespace

int32_t ZQKLiveNotify::ParseLong(const char* frame, int len) {
    // A short frame and a real value of 0 look the same to the caller.
    return (frame && len >= 5) ? ReadI32LE(Bytes(frame) + 1) : 0;
}

void ZQKLiveNotify::ParseLong(const char* frame, int len, int32_t& first, int32_t& second) {
    // Two int32s after the opcode end at byte 9, so 8 bytes are still too few.
    if (!frame || len <= 8) return;
    first = ReadI32LE(Bytes(frame) + 1);
    second = ReadI32LE(Bytes(frame) + 5);
}

void ZQKLiveNotify::ParseAcceptLm(const char* frame, int len, int32_t& userId, int32_t& secondId,
                                  int32_t& acceptedId) {
    if (!frame || len < 13) return;
    userId = ReadI32LE(Bytes(frame) + 1);
    secondId = ReadI32LE(Bytes(frame) + 5);
    acceptedId = ReadI32LE(Bytes(frame) + 9);
}

void ZQKLiveNotify::ParseLmSwitch(const char* frame, int len, int32_t& userId, int32_t& secondId,
                                  bool& on) {
    if (!frame || len < 10) return;
    // The user is the second int32 here, the reverse of the two-value ParseLong.
    userId = ReadI32LE(Bytes(frame) + 5);
    secondId = ReadI32LE(Bytes(frame) + 1);
    on = Bytes(frame)[9] == 1;
}

void ZQKLiveNotify::ParseLmAllMicMute(const char* frame, int len, int32_t& unused, int32_t& userId,
                                      int32_t& targetId, bool& muted) {
    if (!frame || len < 14) return;
    unused = ReadI32LE(Bytes(frame) + 1);
    userId = ReadI32LE(Bytes(frame) + 5);
    targetId = ReadI32LE(Bytes(frame) + 9);
    muted = Bytes(frame)[13] == 1;
}

void ZQKLiveNotify::ParseUserMsg(const char* frame, int len, int32_t& senderId, const char*& msg,
                                 int& msgLength) {
    senderId = 0;
    msg = nullptr;
    msgLength = 0;
    if (!frame || len < 6) return;
    senderId = ReadI32LE(Bytes(frame) + 1);
    // Not a copy and not NUL-terminated: use it with msgLength and only while the frame's buffer
    // lives.
    msg = frame + 5;
    msgLength = len - 5;
}

void ZQKLiveNotify::ParseSysError(const char* frame, int len, int32_t& code, char*& text,
                                  int& textLength) {
    // `code` is not cleared, so on a short frame it keeps the caller's value.
    text = nullptr;
    textLength = 0;
    if (!frame || len < 6) return;
    code = ReadI32LE(Bytes(frame) + 1);
    const size_t n = static_cast<size_t>(len - 5);
    text = static_cast<char*>(malloc(n + 1));
    // When the allocation fails, `code` is already set while text stays null and textLength 0.
    if (!text) return;
    memcpy(text, frame + 5, n);
    text[n] = '\0';
    textLength = static_cast<int>(n);
}

std::unique_ptr<ZQKLiveQueueUser> ZQKLiveNotify::ParseUserAdd(const char* frame, int len) {
    if (!frame || len <= 1) return nullptr;
    int left = len - 1;
    return ZQKLiveQueueUser::NewUserByData(frame + 1, left);
}

void ZQKLiveNotify::ParseUserList(const char* frame, int len, int start, ZQKLiveUserList& list) {
    ParseList(frame, len, start, list, [](const char* p, int& n) {
        return ZQKLiveQueueUser::NewUserByData(p, n);
    });
}

void ZQKLiveNotify::ParseSongList(const char* frame, int len, int start, ZQKLiveSongList& list,
                                  int serverVersion) {
    ParseList(frame, len, start, list, [serverVersion](const char* p, int& n) {
        return ZQKLiveQueueSong::NewSongByData(p, n, serverVersion);
    });
}

std::unique_ptr<ZQKLiveQueueSong> ZQKLiveNotify::ParseSong(const char* frame, int len, bool& flag,
                                                           int& position, int serverVersion) {
    if (!frame) return nullptr;
    // Flag and position are filled in before the record is tried, so they can be valid even when
    // null is returned.
    if (len >= 2) flag = Bytes(frame)[1] == 1;
    if (len >= 4) position = ReadU16LE(Bytes(frame) + 2);
    if (len <= 4) return nullptr;
    int left = len - 4;
    return ZQKLiveQueueSong::NewSongByData(frame + 4, left, serverVersion);
}

void ZQKLiveNotify::ParseAudioHead(const char* frame, int len, double& duration) {
    if (frame && len >= 49) duration = ReadF64LE(Bytes(frame) + 41);
}
