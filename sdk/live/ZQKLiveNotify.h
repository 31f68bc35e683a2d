// Server-to-client frames of the live room. Each reader takes the whole frame (opcode at byte
// 0) and its length, and never reads past it: a frame too short for a field leaves that output
// as the caller set it (the exceptions say so). Stateless and thread-safe.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "ZQKLiveQueueSong.h"
#include "ZQKLiveQueueUser.h"

typedef std::vector<std::unique_ptr<ZQKLiveQueueUser>> ZQKLiveUserList;
typedef std::vector<std::unique_ptr<ZQKLiveQueueSong>> ZQKLiveSongList;

class ZQKLiveNotify {
public:
    enum : uint8_t {
        kOpSvrVersion = 5, kOpCheckSum = 'J', kOpUserMsg = 'M', kOpSysError = 'e',
        kOpUserAdd = 'E', kOpUserExit = 'Q', kOpUserList = 'U', kOpUserSections = 'u',
        kOpSongList = 'S', kOpSongSections = 's', kOpAddSong = 'V', kOpDelSong = 'R',
        kOpSpecifySing = 'P', kOpSpecifySingTimeout = 'T', kOpGiveupSing = 'C',
        kOpStartSing = 'K', kOpStopSing = 'F', kOpNextSong = 'N', kOpAudioHead = 'H',
        kOpReqLm = 7, kOpAcceptLm = 8, kOpExitLm = 9, kOpLmSwitch = 12, kOpLmAllMicMute = 14,
        kOpLmAllOffline = 15,
    };

    // The int32 at byte 1, or 0 when the frame has fewer than 5 bytes.
    static int32_t ParseLong(const char* frame, int len);
    static int32_t ParseSvrVersion(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseCheckSum(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseUserExit(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseSpecifySing(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseSpecifySingTimeout(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseGiveupSing(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseStartSing(const char* frame, int len) { return ParseLong(frame, len); }
    static int32_t ParseStopSing(const char* frame, int len) { return ParseLong(frame, len); }

    // The int32s at bytes 1 and 5, set only when the frame has more than 8 bytes.
    static void ParseLong(const char* frame, int len, int32_t& first, int32_t& second);
    static void ParseDelSong(const char* frame, int len, int32_t& userId, int32_t& songIId) {
        ParseLong(frame, len, userId, songIId);
    }
    static void ParseNextSong(const char* frame, int len, int32_t& userId, int32_t& songIId) {
        ParseLong(frame, len, userId, songIId);
    }
    static void ParseReqLm(const char* frame, int len, int32_t& userId, int32_t& secondId) {
        ParseLong(frame, len, userId, secondId);
    }
    static void ParseLmAllOffline(const char* frame, int len, int32_t& unused, int32_t& userId) {
        ParseLong(frame, len, unused, userId);
    }
    static void ParseDelUser(const char* frame, int len, int32_t& first, int32_t& second) {
        ParseLong(frame, len, first, second);
    }

    // The int32s at bytes 1, 5 and 9, set only when the frame has at least 13 bytes.
    static void ParseAcceptLm(const char* frame, int len, int32_t& userId, int32_t& secondId,
                              int32_t& acceptedId);
    static void ParseExitLm(const char* frame, int len, int32_t& userId, int32_t& secondId,
                            int32_t& leavingId) {
        ParseAcceptLm(frame, len, userId, secondId, leavingId);
    }
    static void ParseMoveSong(const char* frame, int len, int32_t& first, int32_t& second,
                              int32_t& third) {
        ParseAcceptLm(frame, len, first, second, third);
    }

    // userId = int32 at 5, secondId = int32 at 1, on = (byte 9 == 1); at least 10 bytes.
    static void ParseLmSwitch(const char* frame, int len, int32_t& userId, int32_t& secondId,
                              bool& on);
    // int32s at 1, 5, 9 and muted = (byte 13 == 1); at least 14 bytes.
    static void ParseLmAllMicMute(const char* frame, int len, int32_t& unused, int32_t& userId,
                                  int32_t& targetId, bool& muted);

    // Cleared first (0, null, 0); with at least 6 bytes: the sender at 1 and the message =
    // bytes 5 to the end, pointing into the frame.
    static void ParseUserMsg(const char* frame, int len, int32_t& senderId, const char*& msg,
                             int& msgLength);
    // text cleared first; with at least 6 bytes: code = int32 at 1, text = a malloc'd
    // NUL-terminated copy of bytes 5 to the end (the caller frees it) and textLength its bytes.
    static void ParseSysError(const char* frame, int len, int32_t& code, char*& text,
                              int& textLength);

    // The user record at byte 1, or null.
    static std::unique_ptr<ZQKLiveQueueUser> ParseUserAdd(const char* frame, int len);
    // Appends every record from `start` to the end; a record that fails ends the list.
    static void ParseUserList(const char* frame, int len, int start, ZQKLiveUserList& list);
    static void ParseSongList(const char* frame, int len, int start, ZQKLiveSongList& list,
                              int serverVersion = 0);
    // 'V': flag = (byte 1 == 1) and position = uint16 at 2 when the frame holds them; the song
    // record at 4, or null when it does not fit.
    static std::unique_ptr<ZQKLiveQueueSong> ParseSong(const char* frame, int len, bool& flag,
                                                       int& position, int serverVersion = 0);
    // 'H': the duration (double at 41) when the frame has at least 49 bytes.
    static void ParseAudioHead(const char* frame, int len, double& duration);
};
