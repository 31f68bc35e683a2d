// The process-wide registry of the live room's sockets: one socket per owner, created, closed
// and removed for the owner, and the events of each socket passed to the one delegate when that
// delegate is the socket's owner.
// Threads: any thread may call it; events arrive on the socket client's event thread and are
// delivered under the registry's lock (re-entrant, so a handler may call back in), so
// `SetDelegate(nullptr)` returns only once an event in flight has been delivered.
// Owner: the registry owns its sockets; it is created on first use and never destroyed.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "WebSocket.h"
#include "ZQKLiveBase.h"

class ZQKLiveSocketQueueManager : public network::WebSocket::Delegate {
public:
    // The receiver of the room socket's events (the room manager, which is also the owner).
    class ZQKLiveSocketQueueManagerDelegate : public ZQKLiveBase {
    public:
        ~ZQKLiveSocketQueueManagerDelegate() override = default;
        virtual void onOpen(network::WebSocket* ws) = 0;
        virtual void onMessage(network::WebSocket* ws, const network::WebSocket::Data& data) = 0;
        virtual void onClose(network::WebSocket* ws) = 0;
        virtual void onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error) = 0;
    };

    static ZQKLiveSocketQueueManager* GetInstance();

    // Sets or clears the one delegate; returns once an event being delivered has finished.
    void SetDelegate(ZQKLiveSocketQueueManagerDelegate* delegate);
    // The owner's socket (created and filed when it has none), asked to connect to `address`;
    // null, and nothing filed, for an empty address.
    network::WebSocket* CreateSocketToQueue(const std::string& address, ZQKLiveBase* owner);
    // Closes the owner's socket and waits for it, when it is connecting or open.
    void CloseSocket(ZQKLiveBase* owner);
    // Unfiles and deletes the owner's socket; deleting the last socket stops the client's threads.
    void RemoveSocket(ZQKLiveBase* owner);

    void onOpen(network::WebSocket* ws) override;
    void onMessage(network::WebSocket* ws, const network::WebSocket::Data& data) override;
    void onClose(network::WebSocket* ws) override;
    void onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error) override;

    ZQKLiveSocketQueueManager() = default;
    ~ZQKLiveSocketQueueManager() override;
    ZQKLiveSocketQueueManager(const ZQKLiveSocketQueueManager&) = delete;
    ZQKLiveSocketQueueManager& operator=(const ZQKLiveSocketQueueManager&) = delete;

private:
    // The delegate when it owns `ws`, else null; call with m_mutex held.
    ZQKLiveSocketQueueManagerDelegate* RouteFor(network::WebSocket* ws) const;

    mutable std::recursive_mutex m_mutex;
    std::map<ZQKLiveBase*, network::WebSocket*> m_sockets;
    ZQKLiveSocketQueueManagerDelegate* m_delegate = nullptr;
};
