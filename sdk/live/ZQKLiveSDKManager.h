// The live-room session of the process: enters one room at a time over the room socket,
// answers the server's entry handshake, sends every outgoing frame through a FIFO that its
// sender thread drains (at most one frame per 50 ms pass, only while the socket is open), keeps
// the connection alive with heartbeats, and hands each received binary frame to itself and to
// the user, song and co-host managers, in that order. No reconnection: a closed or failed
// connection leaves the room and Java enters again.
//
// Threads:
// - Java threads call the operations (EnterRoom, ExitRoom, SendMsg, ...). Refusals are reported
//   on the calling thread.
// - The socket's event thread runs onOpen/onMessage/onClose/onError and every callback a server
//   frame causes; it appends the Enter frame.
// - The sender thread (attached to the VM) takes from the FIFO and queues heartbeats.
// The FIFO and the extension are guarded by one mutex for the manager's whole life; the lists
// of the sub-managers by the room lock (RoomLock); open, entered, the ids and last activity are
// atomics. Entering and leaving are serialised: of two threads leaving at once one leaves and
// the other returns at once; an entry waits for a leave in progress to end.
// Owner: one process-wide manager (Instance), made by `initSDK` or `setRoomDelegate` and
// deleted by `releaseRoom`. Every native call and every socket event holds a use of it (Use),
// and the manager is deleted when the last use ends: `releaseRoom` from inside a room callback
// deletes it once that callback has returned, never under it.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ZQKLiveCommand.h"
#include "ZQKLiveLmManager.h"
#include "ZQKLiveSDKManagerDelegate.h"
#include "ZQKLiveSocketQueueManager.h"
#include "ZQKLiveSongManager.h"
#include "ZQKLiveUserManager.h"

class ZQKLiveSDKManager : public ZQKLiveSocketQueueManager::ZQKLiveSocketQueueManagerDelegate {
public:
    enum : int { kAddressSize = 256, kSendPassMicros = 50000 };
    static const char* const kSdkVersion;     // "3.1.1", sent in the address
    static const char* const kClientOs;       // "android"
    static const char* const kTextNoConnection;   // error 2 of a request while not connected
    static const char* const kTextNetworkError;   // error 2 of a failed connection
    enum : int32_t { kErrorConnection = 2 };

    // Built on a Java thread (or with a null `javaRef` and no VM, in native tests): keeps a
    // global reference to `javaRef` and looks the user and song classes up on this thread.
    // `sockets` is the room socket registry (the process-wide one unless a test gives its own).
    // A use of the process-wide manager for one native call; get() is null when there is none.
    class Use {
    public:
        Use();
        explicit Use(ZQKLiveSDKManager* manager);   // a use of this manager (socket events)
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ZQKLiveSDKManager* get() const { return m_manager; }
        ZQKLiveSDKManager* operator->() const { return m_manager; }
        explicit operator bool() const { return m_manager != nullptr; }

    private:
        ZQKLiveSDKManager* m_manager;
    };
    // Makes the process-wide manager when there is none (keeping `javaRef`); false otherwise.
    static bool CreateInstance(jobject javaRef);
    // Leaves the room and retires the process-wide manager: deleted at once when nobody uses
    // it, else by the last use. Nothing when there is none.
    static void ReleaseInstance();

    explicit ZQKLiveSDKManager(jobject javaRef,
                               ZQKLiveSocketQueueManager* sockets = ZQKLiveSocketQueueManager::GetInstance());
    // Leaves the room when entered, deletes the managers and wrappers and removes the socket.
    // Call it once no other thread is inside the manager (see the Jni file's use count).
    ~ZQKLiveSDKManager() override;
    ZQKLiveSDKManager(const ZQKLiveSDKManager&) = delete;
    ZQKLiveSDKManager& operator=(const ZQKLiveSDKManager&) = delete;

    // Enters a room: the address gains "?sdkver=3.1.1&clientos=android" ('&' when it already
    // has a query) and is cut to 255 characters; then the socket is asked to connect and the
    // sender thread starts. Ignored while entered. `interval`: heartbeat interval in seconds.
    void EnterRoom(const char* address, float interval, int32_t roomId, int32_t userId,
                   const char* extension, int extensionLength);
    // Leaves the room (players closed, sender joined, FIFO freed, socket closed); true.
    bool ExitRoom();

    // Appends a packed node to the FIFO (null ignored; dropped when no room is entered).
    void WebSocketSend(WsRWBuf_tag* node);
    // When entered: packs 'M' from the own user and appends it. Refused lengths queue nothing.
    void SendMsg(const char* msg, int length, const int32_t* recipients, int count);
    // True when entered and open; otherwise reports error 2 "连接失效" and answers false.
    bool CheckCanSendPackage();
    bool IsConnected() const { return m_entered.load() && m_open.load(); }
    // Heartbeat threshold in seconds (0: none; only one below the interval changes anything).
    void UpdateHeartFrequency(float seconds) { m_heartThreshold.store(seconds); }

    // Replaces the room delegate wrapper; the managers see the new one at once.
    void SetDelegate(jobject delegate);
    void SetUserDelegate(jobject delegate) { m_userManager->SetUserDelegate(delegate); }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager.get(); }
    ZQKLiveSongManager* GetSongManager() const { return m_songManager.get(); }
    ZQKLiveLmManager* GetLmManager() const { return m_lmManager.get(); }
    // The lock over the sub-managers' lists.
    std::mutex& RoomLock() { return m_roomLock; }

    // The room delegate in force now (null when none was set).
    std::shared_ptr<ZQKLiveSDKManagerDelegate> RoomDelegate() const { return m_roomDelegate.Get(); }
    int32_t GetRoomId() const { return m_roomId.load(); }
    int32_t GetUserId() const { return m_userId.load(); }
    // The address of the room entered last, with its query suffix.
    std::string GetAddress() const;

    // The newest FIFO node (null when empty), and the freeing of the whole FIFO.
    WsRWBuf_tag* LastWsWriteBuf();
    void ClearWsWriteBuf();
    size_t QueuedFrames();

    // Per-frame handlers; onMessage does their work itself.
    void DoGetSvrVersion(const char* frame, int len);
    void DoGetCheckSum(const char* frame, int len);
    void DoSysError(const char* frame, int len);
    void DoUserMessage(const char* frame, int len);

    // Socket events (event thread; a synchronous close reports onClose on its caller).
    void onOpen(network::WebSocket* ws) override;
    void onMessage(network::WebSocket* ws, const network::WebSocket::Data& data) override;
    void onClose(network::WebSocket* ws) override;
    void onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error) override;

    // The sender thread's entry and body.
    static void WsSendFunc(ZQKLiveSDKManager* manager, network::WebSocket* ws);
    void DoWsSend(network::WebSocket* ws);

private:
    void AddUse();
    // Ends a use; true when the manager was retired and this was its last use.
    bool EndUse();
    // Marks the manager for deletion; true when nobody uses it.
    bool Retire();
    bool IsRetired();

    void Clean();
    // Appends under the FIFO mutex, stamping the node; call with m_fifoLock held.
    void AppendLocked(WsRWBuf_tag* node);
    void ReportError(int32_t code, const char* text);

    ZQKLiveSocketQueueManager* m_sockets;
    std::mutex m_useLock;
    int m_uses = 0;                            // m_useLock
    bool m_retired = false;                    // m_useLock
    jobject m_javaRef;                         // global reference, kept only
    std::mutex m_roomLock;
    ZQKLiveRoomDelegateSlot m_roomDelegate;
    std::unique_ptr<ZQKLiveUserManager> m_userManager;
    std::unique_ptr<ZQKLiveSongManager> m_songManager;
    std::unique_ptr<ZQKLiveLmManager> m_lmManager;

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_entered{false};
    std::atomic<int32_t> m_roomId{0};
    std::atomic<int32_t> m_userId{0};
    std::atomic<int> m_lastActivity;           // seconds since the epoch
    std::atomic<float> m_heartInterval{30.0f};
    std::atomic<float> m_heartThreshold{0.0f};

    // Entering and leaving.
    mutable std::mutex m_lifeLock;
    std::condition_variable m_lifeCond;
    bool m_entering = false;                   // an entry is in the registry (m_lifeLock)
    bool m_exitRequested = false;              // a leave came meanwhile (m_lifeLock)
    bool m_leaving = false;                    // a leave is under way (m_lifeLock)
    std::thread::id m_leaver;                  // the thread doing it
    std::thread m_sender;                      // m_lifeLock
    char m_address[kAddressSize];              // m_lifeLock

    // The send FIFO, oldest first, and the Enter extension (m_fifoLock).
    std::mutex m_fifoLock;
    WsRWBuf_tag* m_fifoHead = nullptr;
    char* m_extension = nullptr;
    int m_extensionLength = 0;
};
