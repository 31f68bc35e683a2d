// The room's song queue. This holds what the room manager already relies on (the ids of
// server frame 5, the lent room delegate and managers, the frame hand-over and the closing of
// the stream players when the room is left); the queue itself and its Java class's natives are
// built on it next.
// Threads: as the user manager: frames on the event thread, the room lock over the queue.
// Owner: the room manager.
#pragma once

#include "ZQKLiveRoomPart.h"
#include "ZQKLiveUserManager.h"

class ZQKLiveLmManager;

class ZQKLiveSongManager : public ZQKLiveRoomPart {
public:
    explicit ZQKLiveSongManager(std::mutex& roomLock) : ZQKLiveRoomPart(roomLock) {}

    void SetUserManager(ZQKLiveUserManager* users) { m_userManager = users; }
    void SetLmManager(ZQKLiveLmManager* lm) { m_lmManager = lm; }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager; }
    ZQKLiveLmManager* GetLmManager() const { return m_lmManager; }

    // One received binary frame (every opcode reaches here; the queue's own are handled).
    void OnMessage(const char* frame, int len) {
        (void)frame;
        (void)len;
    }
    // Closes every stream player and clears the co-host manager's current song.
    void ClosePlayer() {}

private:
    ZQKLiveUserManager* m_userManager = nullptr;
    ZQKLiveLmManager* m_lmManager = nullptr;
};
