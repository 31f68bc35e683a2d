// The live room's WebSocket client, on libwebsockets.
//
// Threads: every socket of the process shares two threads, started by the first `init` and
// stopped when the last socket is destroyed: the socket thread opens connections and services
// libwebsockets; the event thread delivers every event of every socket to its delegate, in the
// order the socket thread produced them. `send`, `close`, `closeAsync`, `getReadyState` and
// `init` may be called from any thread except the socket thread; `close` blocks until the
// connection is down. A socket may be deleted on any thread, also from inside one of its own
// events; its events that still wait then do nothing.
// Owner: whoever creates a socket deletes it (the room's sockets belong to the socket queue
// manager).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct lws;
struct lws_protocols;

namespace network {

class WsThreadHelper;
class WebSocketCallbackWrapper;
class WebSocketFrame;
struct WsProtocolList;

class WebSocket {
public:
    // Ready state; the values are those the room compares against.
    enum class State : int { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };

    // The one error this client reports.
    enum class ErrorCode : int { CONNECTION_FAILURE = 1 };

    // One whole message. On delivery `bytes` holds `len` bytes (a text message is followed by a
    // NUL that `len` does not count) and belongs to the client: copy what is kept.
    struct Data {
        char* bytes = nullptr;
        size_t len = 0;
        size_t issued = 0;                 // bytes already written (send side)
        bool isBinary = false;
        WebSocketFrame* frame = nullptr;   // fragment being written (send side only)
    };

    // Receiver of a socket's events, all on the event thread except the `onClose` that a
    // synchronous `close` reports on its caller's thread.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* ws) = 0;
        virtual void onMessage(WebSocket* ws, const Data& data) = 0;
        virtual void onClose(WebSocket* ws) = 0;
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    // Largest incoming message; a longer one closes the connection (onError, then onClose).
    static constexpr size_t kMaxMessageBytes = 16u * 1024u * 1024u;
    // Largest fragment written, matching the receive buffer of the protocol.
    static constexpr size_t kFragmentBytes = 65536;

    WebSocket();
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Stores the delegate and address and requests a connection; `protocols` (may be null) are
    // offered in the handshake; `caFilePath` is kept only. False, and nothing requested, for an
    // empty address. May be called again once a connection has ended: a new one is made.
    bool init(Delegate* delegate, const std::string& url,
              const std::vector<std::string>* protocols = nullptr,
              const std::string& caFilePath = "");

    // Queues one binary message while the socket is open; otherwise drops it silently.
    void send(const unsigned char* binaryMsg, unsigned int len);
    // Queues one text message while the socket is open; otherwise drops it silently.
    void send(const std::string& message);

    // Closes and waits until the connection is down, then reports `onClose` on this thread.
    // A socket already closing (by an earlier close or closeAsync) returns at once.
    void close();
    // Marks the socket closing and returns at once; the event thread reports `onClose`.
    void closeAsync();

    State getReadyState() const;
    void setDelegate(Delegate* delegate) { m_delegate.store(delegate); }
    Delegate* getDelegate() const { return m_delegate.load(); }
    std::string getUrl() const;
    // The protocol the server chose; empty before opening or when none was offered.
    std::string getProtocol() const;
    // Messages of this socket still queued for the socket thread.
    size_t bufedSendPackCount() const;

    // Closes every live socket, the newest first, each as `close` does.
    static void closeAllConnections();

private:
    friend class WsThreadHelper;
    friend class WebSocketCallbackWrapper;

    enum class CloseState : int { NONE = 0, WAITING = 1, WAIT_ENDED = 2, ASYNC = 3 };

    // Shared by the socket and its posted events: once `destroyed` is set an event does
    // nothing; an event runs under `mutex`, which the destructor takes to wait for it.
    struct EventGate {
        std::recursive_mutex mutex;
        std::atomic<bool> destroyed{false};
    };

    // Socket thread only, with the live-list lock held.
    void onClientOpenConnectionRequest();
    int onSocketCallback(lws* wsi, int reason, void* in, size_t len);
    void onConnectionOpened(lws* wsi);
    int onClientWritable(lws* wsi);
    int onClientReceivedData(lws* wsi, const void* in, size_t len);
    void onConnectionError(const char* reason, size_t len);
    void onConnectionClosed();
    // Once per pass of the socket thread: moves a connection that is being closed along.
    void onServicePass();
    // Queues `call` for the event thread; it reaches the delegate unless the socket is gone.
    template <typename Call> void postEvent(Call call);
    void queueMessage(int kind, const unsigned char* bytes, size_t len);

    mutable std::mutex m_stateMutex;        // guards the fields up to m_caFilePath
    std::condition_variable m_closeCond;    // signalled when the socket thread saw the close
    State m_readyState = State::CONNECTING;
    CloseState m_closeState = CloseState::NONE;
    bool m_connectionLive = false;          // a connection is requested or up
    bool m_closeSeen = false;               // the socket thread saw the connection go down
    std::shared_ptr<WsProtocolList> m_protocols;   // own protocol list, when names were given
    std::string m_negotiatedProtocol;
    std::string m_url;
    std::string m_caFilePath;

    std::atomic<Delegate*> m_delegate{nullptr};
    std::shared_ptr<EventGate> m_gate;

    // Socket thread only (read by the destructor under the live-list lock).
    lws* m_wsi = nullptr;
    bool m_established = false;
    bool m_killRequested = false;
    std::string m_serverProtocol;           // from the server's answer
    std::unique_ptr<WebSocketFrame> m_heldFrame;   // written last, kept for the extension
    bool m_receiving = false;               // a message has begun
    bool m_receiveBinary = false;
    std::vector<char> m_receiveBuffer;
};

// A message for the socket thread.
struct WsMessage {
    enum Kind : int { KIND_TEXT = 0, KIND_BINARY = 1, KIND_OPEN = 2 };

    WsMessage() : id(++__id) {}
    ~WsMessage();

    static std::atomic<unsigned int> __id;   // process-wide, pre-incremented
    unsigned int id;
    int what = KIND_OPEN;
    WebSocket::Data data;                    // bytes owned by the message
    WebSocket* ws = nullptr;
};

// One outgoing fragment, with the room libwebsockets needs in front of the payload.
class WebSocketFrame {
public:
    // False when the buffer cannot be had.
    bool init(const unsigned char* payload, size_t len);
    unsigned char* getPayload() { return m_data.data() + m_payloadPos; }
    size_t getPayloadLength() const { return m_payloadLength; }   // still to write
    size_t getFrameLength() const { return m_frameLength; }
    void advance(size_t written) { m_payloadPos += written; m_payloadLength -= written; }

private:
    std::vector<unsigned char> m_data;
    size_t m_payloadPos = 0;
    size_t m_payloadLength = 0;
    size_t m_frameLength = 0;
};

}  // namespace network
