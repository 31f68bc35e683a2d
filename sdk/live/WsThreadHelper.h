// The two threads and the two queues that every WebSocket of the process shares, and the
// process-wide list of live sockets.
// Threads: the socket thread (`wsThreadEntryFunc`) owns the libwebsockets context and every
// connection; the event thread (`uiThreadEntryFunc`) runs the queued events, attached to the
// Java VM when one is loaded. Both queues may be fed from any thread.
// Owner: one helper exists while any socket does; the last socket's destructor stops it. Each
// thread holds a share of it, so a thread that outlives the stop (the last socket deleted on
// that very thread) frees it on its way out.
// Lock order: live-list lock, then a socket's state lock or the message-list lock; the
// function-list and context locks are taken last and alone.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <libwebsockets.h>

#include "WebSocket.h"

namespace zqktv {
class JvmThreadAttachment;
}

namespace network {

// A protocol list handed to libwebsockets, with the names it points at. Kept by the helper for
// as long as the context lives, since a virtual host keeps pointing at it.
struct WsProtocolList {
    std::vector<std::string> names;
    std::vector<lws_protocols> entries;   // the last one is the empty terminator
    std::string text;                     // the names joined with ","
};

// The entry libwebsockets calls for every connection of the client, on the socket thread.
class WebSocketCallbackWrapper {
public:
    static int onSocketCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                                size_t len);
};

class WsThreadHelper : public std::enable_shared_from_this<WsThreadHelper> {
public:
    WsThreadHelper();
    ~WsThreadHelper();
    WsThreadHelper(const WsThreadHelper&) = delete;
    WsThreadHelper& operator=(const WsThreadHelper&) = delete;

    // The live list and its lock (re-entrant: libwebsockets calls back into the socket thread
    // while it holds it), and the running helper (null when no socket has been initialised).
    static std::recursive_mutex& liveMutex();
    static std::vector<WebSocket*>& liveSockets();
    static std::shared_ptr<WsThreadHelper>& current();   // under liveMutex
    static bool isLive(const WebSocket* ws);              // under liveMutex

    // Starts the socket thread and the event thread.
    void createWebSocketThread();
    // Ends both threads: sets the quit flag, wakes the socket thread and joins both.
    void quitWebSocketThread();
    // Joins both threads, except the calling thread itself, which ends on its own.
    void joinWebSocketThread();

    // Queues an event for the event thread.
    void sendMessageToCocosThread(const std::function<void()>& cb);
    // Queues a message for the socket thread (the helper owns it from here) and wakes it.
    void sendMessageToWebSocketThread(WsMessage* msg);
    // Messages waiting for the socket thread: of every socket, or of one.
    size_t bufedSendMsgCount() const;
    size_t bufedSendMsgCount(const WebSocket* ws) const;

    // Wakes the socket thread out of its service call (which does not honour its time-out).
    void wakeSocketThread();

    // Socket thread only. The virtual host for a protocol list (the default one when null),
    // made on first use with the deflate extensions, which only work when given on a host.
    lws_vhost* createVhost(const std::shared_ptr<WsProtocolList>& protocols);
    lws_context* context() const { return m_context; }

    // The message-list lock and the list, for the socket thread's writer.
    std::mutex& messageMutex() { return m_messageMutex; }
    std::list<WsMessage*>& messages() { return m_messages; }   // under messageMutex
    // Drops the messages of a socket: all of them when it goes away, or only those to send
    // (`dataOnly`) when its connection has ended.
    void dropMessagesOf(const WebSocket* ws, bool dataOnly = false);

    // Connections left behind by a deleted or re-initialised socket: the socket thread closes
    // them and ignores their callbacks. Under liveMutex.
    // `held` is the connection's last written frame, which libwebsockets may still read.
    void orphanConnection(lws* wsi, bool established, std::unique_ptr<WebSocketFrame> held);
    bool isOrphan(lws* wsi) const { return m_orphans.count(wsi) != 0; }
    void forgetOrphan(lws* wsi) { m_orphans.erase(wsi); }

    static const lws_protocols* defaultProtocols();

private:
    struct Orphan {
        bool established;
        bool closeAsked;
        std::shared_ptr<WebSocketFrame> held;
    };

    void wsThreadEntryFunc();
    void uiThreadEntryFunc();
    void onSubThreadStarted();
    void onSubThreadLoop();
    void onSubThreadEnded();
    void onUiThreadStarted();
    void onUiThreadLoop();
    void onUiThreadEnded();

    mutable std::mutex m_messageMutex;
    std::list<WsMessage*> m_messages;

    std::mutex m_functionMutex;
    std::vector<std::function<void()>> m_functions;

    std::atomic<bool> m_quit{false};
    std::thread m_subThread;
    std::thread m_uiThread;

    // The context, read by other threads only to wake the socket thread, under m_contextMutex.
    std::mutex m_contextMutex;
    lws_context* m_context = nullptr;
    std::map<const WsProtocolList*, lws_vhost*> m_vhosts;           // socket thread only
    std::vector<std::shared_ptr<WsProtocolList>> m_keptProtocols;   // socket thread only
    unsigned m_vhostCount = 0;                                      // socket thread only

    std::map<lws*, Orphan> m_orphans;   // under liveMutex
    std::unique_ptr<zqktv::JvmThreadAttachment> m_attachment;   // event thread only
};

}  // namespace network
