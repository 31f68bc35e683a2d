// Server frames through the room manager's dispatch, its user list, song queue and co-host
// links, as the socket's event thread hands them over: the input is a run of frames, each a
// length byte and that many bytes (copied to a buffer of its exact size, so any overread
// shows). No VM, no socket. Used by the fuzz target and by the corpus replay test.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "ZQKLiveSDKManager.h"

inline void FeedRoomFrames(const uint8_t* data, size_t size) {
    static ZQKLiveSocketQueueManager* registry = new ZQKLiveSocketQueueManager();   // never used: no room is entered
    ZQKLiveSDKManager room(nullptr, registry);
    size_t at = 0;
    while (at < size) {
        const size_t len = data[at++];
        const size_t take = len < size - at ? len : size - at;
        std::vector<char> frame(data + at, data + at + take);
        at += take;
        network::WebSocket::Data message;
        message.bytes = frame.empty() ? nullptr : frame.data();
        message.len = take;
        message.isBinary = true;
        room.onMessage(nullptr, message);
    }
}
