// The co-host links of the song being sung. This holds what the room manager already relies
// on (the ids of server frame 5, the lent room delegate and user manager, the frame hand-over);
// the links themselves and their Java class's natives are built on it next.
// Threads: as the user manager. Owner: the room manager.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ZQKLiveUserManager.h"

class ZQKLiveLmManager {
public:
    explicit ZQKLiveLmManager(std::mutex& roomLock) : m_roomLock(roomLock) {}
    ZQKLiveLmManager(const ZQKLiveLmManager&) = delete;
    ZQKLiveLmManager& operator=(const ZQKLiveLmManager&) = delete;

    void SetSvrVersion(int32_t version, int32_t ownUserId, int32_t roomId) {
        m_svrVersion = version;
        m_ownUserId = ownUserId;
        m_roomId = roomId;
    }
    void SetSDKDelegate(const ZQKLiveRoomDelegateSlot* slot) { m_roomDelegate = slot; }
    void SetUserManager(ZQKLiveUserManager* users) { m_userManager = users; }

    // One received binary frame (every opcode reaches here; the co-host ones are handled).
    void OnMessage(const char* frame, int len) {
        (void)frame;
        (void)len;
    }

    // Passes a refusal or error to the room delegate.
    void NotificationError(int32_t code, const char* text) {
        std::shared_ptr<ZQKLiveSDKManagerDelegate> room = m_roomDelegate ? m_roomDelegate->Get() : nullptr;
        if (room) room->OnError(code, text);
    }

    int32_t GetSvrVersion() const { return m_svrVersion.load(); }
    int32_t GetOwnUserId() const { return m_ownUserId.load(); }
    int32_t GetRoomId() const { return m_roomId.load(); }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager; }
    std::mutex& RoomLock() const { return m_roomLock; }

private:
    std::mutex& m_roomLock;
    std::atomic<int32_t> m_svrVersion{0};
    std::atomic<int32_t> m_ownUserId{0};
    std::atomic<int32_t> m_roomId{0};
    const ZQKLiveRoomDelegateSlot* m_roomDelegate = nullptr;
    ZQKLiveUserManager* m_userManager = nullptr;
};
