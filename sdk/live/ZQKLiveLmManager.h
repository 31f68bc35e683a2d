// The co-host links of the song being sung. This holds what the room manager already relies
// on (the ids of server frame 5, the lent room delegate and user manager, the frame hand-over);
// the links themselves and their Java class's natives are built on it next.
// Threads: as the user manager. Owner: the room manager.
#pragma once

#include "ZQKLiveRoomPart.h"
#include "ZQKLiveUserManager.h"

class ZQKLiveLmManager : public ZQKLiveRoomPart {
public:
    explicit ZQKLiveLmManager(std::mutex& roomLock) : ZQKLiveRoomPart(roomLock) {}

    void SetUserManager(ZQKLiveUserManager* users) { m_userManager = users; }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager; }

    // One received binary frame (every opcode reaches here; the co-host ones are handled).
    void OnMessage(const char* frame, int len) {
        (void)frame;
        (void)len;
    }

private:
    ZQKLiveUserManager* m_userManager = nullptr;
};
