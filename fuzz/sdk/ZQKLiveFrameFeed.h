// Feeds arbitrary bytes to every reader of the live room's server frames, as the fuzz target
// does and as the corpus replay test does. No reader may read outside the bytes it is given.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ZQKLiveNotify.h"
#include "ZQKLiveSectionedList.h"

inline void FeedLiveServerFrame(const char* f, int n) {
    typedef ZQKLiveNotify N;
    int32_t a = 0, b = 0, c = 0, d = 0;
    bool flag = false;
    int position = 0, length = 0;
    double duration = 0;
    const char* msg = nullptr;
    char* text = nullptr;
    int32_t (*one[])(const char*, int) = {
        N::ParseLong, N::ParseSvrVersion, N::ParseCheckSum, N::ParseUserExit,
        N::ParseSpecifySing, N::ParseSpecifySingTimeout, N::ParseGiveupSing,
        N::ParseStartSing, N::ParseStopSing,
    };
    for (auto read : one) a ^= read(f, n);
    N::ParseLong(f, n, a, b);
    N::ParseDelSong(f, n, a, b);
    N::ParseNextSong(f, n, a, b);
    N::ParseReqLm(f, n, a, b);
    N::ParseLmAllOffline(f, n, a, b);
    N::ParseDelUser(f, n, a, b);
    N::ParseAcceptLm(f, n, a, b, c);
    N::ParseExitLm(f, n, a, b, c);
    N::ParseMoveSong(f, n, a, b, c);
    N::ParseLmSwitch(f, n, a, b, flag);
    N::ParseLmAllMicMute(f, n, a, b, d, flag);
    N::ParseUserMsg(f, n, a, msg, length);
    N::ParseSysError(f, n, a, text, length);
    free(text);
    N::ParseAudioHead(f, n, duration);
    N::ParseUserAdd(f, n);
    std::string musicId;
    if (auto song = N::ParseSong(f, n, flag, position)) song->GetMusicId(musicId);
    int left = n;
    ZQKLiveQueueUser::NewUserByData(f, left);
    left = n;
    if (auto song = ZQKLiveQueueSong::NewSongByData(f, left, 0)) song->GetMusicId(musicId);
    ZQKLiveUserList users;
    ZQKLiveSongList songs;
    N::ParseUserList(f, n, 1, users);
    N::ParseSongList(f, n, 1, songs);
    for (auto& song : songs) song->GetMusicId(musicId);
}

// The same bytes as a run of frames, each a length byte and that many bytes, through the
// sectioned user and song lists (each frame copied to a buffer of its own exact size).
inline void FeedLiveSections(const char* data, int n) {
    auto users = NewUserSections();
    auto songs = NewSongSections();
    ZQKLiveUserList currentUsers;
    ZQKLiveSongList currentSongs;
    int at = 0;
    while (at < n) {
        const int len = static_cast<unsigned char>(data[at++]);
        const int take = len < n - at ? len : n - at;
        std::vector<char> frame(data + at, data + at + take);
        at += take;
        const char* p = frame.empty() ? nullptr : frame.data();
        users.OnFrame(p, take, currentUsers);
        songs.OnFrame(p, take, currentSongs);
        FeedLiveServerFrame(p, take);
    }
}
