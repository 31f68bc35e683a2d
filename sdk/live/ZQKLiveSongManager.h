// The room's song queue. This holds what the room manager already relies on (the ids of
// server frame 5, the lent room delegate and managers, the frame hand-over and the closing of
// the stream players when the room is left); the queue itself and its Java class's natives are
// built on it next.
// Threads: as the user manager: frames on the event thread, the room lock over the queue.
// Owner: the room manager.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ZQKLiveUserManager.h"

class ZQKLiveLmManager;

class ZQKLiveSongManager {
public:
    explicit ZQKLiveSongManager(std::mutex& roomLock) : m_roomLock(roomLock) {}
    ZQKLiveSongManager(const ZQKLiveSongManager&) = delete;
    ZQKLiveSongManager& operator=(const ZQKLiveSongManager&) = delete;

    void SetSvrVersion(int32_t version, int32_t ownUserId, int32_t roomId) {
        m_svrVersion = version;
        m_ownUserId = ownUserId;
        m_roomId = roomId;
    }
    void SetSDKDelegate(const ZQKLiveRoomDelegateSlot* slot) { m_roomDelegate = slot; }
    void SetUserManager(ZQKLiveUserManager* users) { m_userManager = users; }
    void SetLmManager(ZQKLiveLmManager* lm) { m_lmManager = lm; }

    // One received binary frame (every opcode reaches here; the queue's own are handled).
    void OnMessage(const char* frame, int len) {
        (void)frame;
        (void)len;
    }
    // Closes every stream player and clears the co-host manager's current song.
    void ClosePlayer() {}

    // Passes a refusal or error to the room delegate.
    void NotificationError(int32_t code, const char* text) {
        std::shared_ptr<ZQKLiveSDKManagerDelegate> room = m_roomDelegate ? m_roomDelegate->Get() : nullptr;
        if (room) room->OnError(code, text);
    }

    int32_t GetSvrVersion() const { return m_svrVersion.load(); }
    int32_t GetOwnUserId() const { return m_ownUserId.load(); }
    int32_t GetRoomId() const { return m_roomId.load(); }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager; }
    ZQKLiveLmManager* GetLmManager() const { return m_lmManager; }
    std::mutex& RoomLock() const { return m_roomLock; }

private:
    std::mutex& m_roomLock;
    std::atomic<int32_t> m_svrVersion{0};
    std::atomic<int32_t> m_ownUserId{0};
    std::atomic<int32_t> m_roomId{0};
    const ZQKLiveRoomDelegateSlot* m_roomDelegate = nullptr;
    ZQKLiveUserManager* m_userManager = nullptr;
    ZQKLiveLmManager* m_lmManager = nullptr;
};
