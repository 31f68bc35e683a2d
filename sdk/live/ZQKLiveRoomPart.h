// What the room's user, song and co-host managers share: the ids of server frame 5, the room
// lock over their lists, and the room delegate that the room manager lends them for entry
// success and refusals.
// Threads: the ids are atomics (set on the event thread, read anywhere); the delegate slot
// synchronises its own swaps and calls.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ZQKLiveJavaDelegate.h"
#include "ZQKLiveSDKManagerDelegate.h"

typedef ZQKLiveDelegateSlot<ZQKLiveSDKManagerDelegate> ZQKLiveRoomDelegateSlot;

class ZQKLiveRoomPart {
public:
    explicit ZQKLiveRoomPart(std::mutex& roomLock) : m_roomLock(roomLock) {}
    ZQKLiveRoomPart(const ZQKLiveRoomPart&) = delete;
    ZQKLiveRoomPart& operator=(const ZQKLiveRoomPart&) = delete;

    // Server version and both ids, from server frame 5 (0 before it).
    void SetSvrVersion(int32_t version, int32_t ownUserId, int32_t roomId) {
        m_svrVersion = version;
        m_ownUserId = ownUserId;
        m_roomId = roomId;
    }
    void SetSDKDelegate(const ZQKLiveRoomDelegateSlot* slot) { m_roomDelegate = slot; }
    // Passes a refusal or error to the room delegate (nothing without one).
    void NotificationError(int32_t code, const char* text) {
        if (std::shared_ptr<ZQKLiveSDKManagerDelegate> room = RoomDelegate()) room->OnError(code, text);
    }

    int32_t GetSvrVersion() const { return m_svrVersion.load(); }
    int32_t GetOwnUserId() const { return m_ownUserId.load(); }
    int32_t GetRoomId() const { return m_roomId.load(); }
    std::mutex& RoomLock() const { return m_roomLock; }

protected:
    // The room delegate in force now, or null.
    std::shared_ptr<ZQKLiveSDKManagerDelegate> RoomDelegate() const {
        return m_roomDelegate ? m_roomDelegate->Get() : nullptr;
    }

private:
    std::mutex& m_roomLock;
    std::atomic<int32_t> m_svrVersion{0};
    std::atomic<int32_t> m_ownUserId{0};
    std::atomic<int32_t> m_roomId{0};
    const ZQKLiveRoomDelegateSlot* m_roomDelegate = nullptr;
};
