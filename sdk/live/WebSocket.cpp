/*
 * Runs WebSocket client connections over libwebsockets on one socket thread shared by the live
 * sockets, and reports to each delegate through events posted to the cocos thread. User calls
 * mostly change state under m_stateMutex or queue a WsMessage, and the socket thread picks both up
 * in onServicePass and onClientWritable. The live-list mutex guards the helper and is held through
 * each libwebsockets callback, so it is taken before m_stateMutex and never while that one is
 * held. The first init creates the helper and its thread, and the destructor of the last live
 * socket ends them.
 */
#include "WebSocket.h"

#include <algorithm>
#include <cstring>

#include "WsThreadHelper.h"
#include "WsUri.h"

namespace network {

std::atomic<unsigned int> WsMessage::__id{0};

WsMessage::~WsMessage() {
    delete data.frame;
    delete[] data.bytes;
}

// Leaves LWS_PRE bytes free in front of the payload, because lws_write puts the frame header
// there. Returns false when memory runs out, and the frame must not be sent then.
bool WebSocketFrame::init(const unsigned char* payload, size_t len) {
    try {
        m_data.assign(LWS_PRE + len, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (len) std::memcpy(m_data.data() + LWS_PRE, payload, len);
    m_payloadPos = LWS_PRE;
    m_payloadLength = len;
    m_frameLength = len;
    return true;
}

namespace {

constexpr size_t kReceiveReserve = 4096;
std::atomic<unsigned int> g_protocolId{0};

// The helper of the running threads; call with the live-list lock held.
WsThreadHelper* Helper() { return WsThreadHelper::current().get(); }

}  // namespace

// Being in the live list is what lets callbacks reach this socket: the callback wrapper checks it
// before it uses the pointer.
WebSocket::WebSocket() : m_gate(std::make_shared<EventGate>()) {
    m_receiveBuffer.reserve(kReceiveReserve);
    std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
    WsThreadHelper::liveSockets().push_back(this);
}

WebSocket::~WebSocket() {
    // First make every event of this socket a no-op, then wait for one that is being
    // delivered (unless it is this very thread that delivers it).
    m_gate->destroyed.store(true);
    { std::lock_guard<std::recursive_mutex> wait(m_gate->mutex); }
    // Taken out under the lock but stopped after it is released: the socket thread needs the live
    // mutex for its callbacks and could not finish while this thread held it.
    std::shared_ptr<WsThreadHelper> stopping;
    {
        std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
        auto& sockets = WsThreadHelper::liveSockets();
        sockets.erase(std::remove(sockets.begin(), sockets.end(), this), sockets.end());
        if (WsThreadHelper* helper = Helper()) {
            // The connection may outlive this object, so the helper takes it over together with
            // the frame libwebsockets may still be reading.
            helper->orphanConnection(m_wsi, m_established, std::move(m_heldFrame));
            helper->dropMessagesOf(this);
        }
        m_wsi = nullptr;
        if (sockets.empty()) stopping = std::move(WsThreadHelper::current());
    }
    if (stopping) stopping->quitWebSocketThread();
}

// Only queues the connection request: true means it was queued, and success or failure comes later
// through the delegate. An empty url returns false with the delegate and url already replaced but
// the connection state untouched.
bool WebSocket::init(Delegate* delegate, const std::string& url,
                     const std::vector<std::string>* protocols, const std::string& caFilePath) {
    std::shared_ptr<WsProtocolList> list;
    if (protocols && !protocols->empty()) {
        list = std::make_shared<WsProtocolList>();
        // The names are copied in full before the entries are built, because each entry keeps a
        // pointer into these strings. The shared list keeps names and entries alive together. For
        // the names "chat" and "echo", text becomes "chat,echo".
        list->names = *protocols;
        for (const std::string& name : list->names) {
            if (!list->text.empty()) list->text += ",";
            list->text += name;
        }
        for (const std::string& name : list->names) {
            lws_protocols entry;
            std::memset(&entry, 0, sizeof entry);
            entry.name = name.c_str();
            entry.callback = WebSocketCallbackWrapper::onSocketCallback;
            entry.rx_buffer_size = kFragmentBytes;
            entry.id = ++g_protocolId;
            list->entries.push_back(entry);
        }
        // The zeroed entry ends the array, which libwebsockets walks until it meets a null name.
        lws_protocols terminator;
        std::memset(&terminator, 0, sizeof terminator);
        list->entries.push_back(terminator);
    }
    m_delegate.store(delegate);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_url = url;
        m_caFilePath = caFilePath;
        if (url.empty()) return false;
        // A new connection starts with a clean close state, so that its close waits again.
        m_readyState = State::CONNECTING;
        m_closeState = CloseState::NONE;
        m_closeSeen = false;
        m_connectionLive = true;
        m_protocols = list;
        m_negotiatedProtocol.clear();
    }
    auto* msg = new WsMessage();
    msg->what = WsMessage::KIND_OPEN;
    msg->ws = this;
    std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
    auto& helper = WsThreadHelper::current();
    const bool start = !helper;
    if (start) helper = std::make_shared<WsThreadHelper>();
    // Queued before the thread is created, so that a new thread finds the request waiting when it
    // starts.
    helper->sendMessageToWebSocketThread(msg);
    if (start) helper->createWebSocketThread();
    return true;
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len) {
    queueMessage(WsMessage::KIND_BINARY, binaryMsg, len);
}

void WebSocket::send(const std::string& message) {
    queueMessage(WsMessage::KIND_TEXT, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
}

// Copies the bytes, so the caller may reuse its buffer at once. A message sent in a state other
// than OPEN is dropped without a report. A null pointer or zero length becomes an empty message,
// which still has a one-byte buffer.
void WebSocket::queueMessage(int kind, const unsigned char* bytes, size_t len) {
    if (getReadyState() != State::OPEN) return;
    auto* msg = new WsMessage();
    msg->what = kind;
    msg->ws = this;
    msg->data.bytes = new char[len ? len : 1];
    if (len && bytes) std::memcpy(msg->data.bytes, bytes, len);
    msg->data.len = (len && bytes) ? len : 0;
    msg->data.isBinary = kind == WsMessage::KIND_BINARY;
    std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
    if (WsThreadHelper* helper = Helper()) {
        helper->sendMessageToWebSocketThread(msg);
    } else {
        delete msg;
    }
}

// Blocks until the socket thread has seen the connection end, then calls onClose on the calling
// thread instead of posting it. A second call, or one after closeAsync, returns at once without a
// report. It must not run on the socket thread, which would then wait for itself.
void WebSocket::close() {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_closeState != CloseState::NONE) return;
    m_closeState = CloseState::WAITING;
    if (m_readyState != State::CLOSED) {
        m_readyState = State::CLOSING;
        if (m_connectionLive) {
            // Callbacks take the live mutex first and m_stateMutex second, so holding the state
            // lock while asking for the live one could deadlock. If the connection ends in this
            // gap, m_closeSeen is already true and the wait below returns at once.
            lock.unlock();
            {
                std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
                if (WsThreadHelper* helper = Helper()) helper->wakeSocketThread();
            }
            lock.lock();
            m_closeCond.wait(lock, [this] { return m_closeSeen; });
        }
        m_readyState = State::CLOSED;
    }
    m_closeState = CloseState::WAIT_ENDED;
    // The delegate may call back into this socket or delete it, so the lock is released first and
    // no member is touched after the call.
    lock.unlock();
    if (Delegate* delegate = m_delegate.load()) delegate->onClose(this);
}

// Marks the socket and wakes the socket thread, which does the closing; onClose then arrives as a
// posted event. With no connection requested, the state goes straight to CLOSED and nothing is
// reported.
void WebSocket::closeAsync() {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_closeState != CloseState::NONE) return;
        m_closeState = CloseState::ASYNC;
        if (m_readyState == State::CLOSING || m_readyState == State::CLOSED) return;
        // Nothing requested: nothing to wait for.
        m_readyState = m_connectionLive ? State::CLOSING : State::CLOSED;
    }
    std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
    if (WsThreadHelper* helper = Helper()) helper->wakeSocketThread();
}

WebSocket::State WebSocket::getReadyState() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_readyState;
}

std::string WebSocket::getUrl() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_url;
}

std::string WebSocket::getProtocol() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_negotiatedProtocol;
}

size_t WebSocket::bufedSendPackCount() const {
    std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
    WsThreadHelper* helper = Helper();
    return helper ? helper->bufedSendMsgCount(this) : 0;
}

// Works on a copy of the list, newest socket first, because close blocks until a callback has run
// and that callback needs the live mutex.
void WebSocket::closeAllConnections() {
    std::vector<WebSocket*> sockets;
    {
        std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
        sockets = WsThreadHelper::liveSockets();
    }
    for (auto it = sockets.rbegin(); it != sockets.rend(); ++it) (*it)->close();
}

// Call with the live-list lock held. The event owns a share of the gate, so it can test destroyed
// even after the socket is gone, and touches self only after that test. The gate's mutex is
// recursive so that a delegate may delete the socket from inside its own callback: the destructor
// then locks it again on the same thread.
template <typename Call> void WebSocket::postEvent(Call call) {
    WsThreadHelper* helper = Helper();
    if (!helper) return;
    std::shared_ptr<EventGate> gate = m_gate;
    WebSocket* self = this;
    helper->sendMessageToCocosThread([gate, self, call] {
        std::lock_guard<std::recursive_mutex> lock(gate->mutex);
        if (gate->destroyed.load()) return;
        Delegate* delegate = self->m_delegate.load();
        if (delegate) call(self, delegate);
    });
}

// ---- socket thread -------------------------------------------------------------------------

void WebSocket::onClientOpenConnectionRequest() {
    WsThreadHelper* helper = Helper();
    std::shared_ptr<WsProtocolList> protocols;
    std::string url;
    bool pendingClose;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        url = m_url;
        protocols = m_protocols;
        // True when close or closeAsync came after init but before the socket thread reached this
        // request.
        pendingClose = m_closeState != CloseState::NONE;
        if (!pendingClose) m_readyState = State::CONNECTING;
    }
    // A connection of an earlier init that is still up gives way to the new one.
    if (m_wsi && helper) helper->orphanConnection(m_wsi, m_established, std::move(m_heldFrame));
    m_heldFrame.reset();
    m_wsi = nullptr;
    m_established = false;
    m_killRequested = false;
    m_receiving = false;
    m_receiveBuffer.clear();
    m_serverProtocol.clear();
    if (pendingClose) {
        // Closed before it was opened: the close wins and reports, and wakes a waiting close.
        onConnectionClosed();
        return;
    }

    const WsUri uri = WsUri::parse(url);
    // An address without a host gets no vhost and ends as a connection failure, like a vhost that
    // could not be made.
    lws_vhost* vhost = (helper && !uri.host.empty()) ? helper->createVhost(protocols) : nullptr;
    if (!vhost) {
        onConnectionError(nullptr, 0);
        return;
    }
    // Locals, so that the pointers stored in info stay valid until the connect call returns.
    const std::string path = uri.requestPath();
    const std::string origin = uri.origin();
    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = helper->context();
    info.address = uri.host.c_str();
    info.host = uri.host.c_str();
    info.port = uri.port;
    // Without the allow-flags libwebsockets checks the chain and the host name.
    info.ssl_connection = uri.secure ? LCCSCF_USE_SSL : 0;
    info.path = path.c_str();
    info.origin = origin.c_str();
    info.protocol = (protocols && !protocols->text.empty()) ? protocols->text.c_str() : nullptr;
    info.ietf_version_or_minus_one = -1;
    // Comes back as the user argument of the callbacks, which is how the wrapper finds this
    // socket.
    info.userdata = this;
    info.vhost = vhost;
    info.pwsi = &m_wsi;   // callbacks made inside the call already see their connection
    lws* wsi = lws_client_connect_via_info(&info);
    m_wsi = wsi;
    // libwebsockets may already have reported the failure from inside the call. The state is
    // CLOSED in that case, and this second report returns without an effect.
    if (!wsi) onConnectionError(nullptr, 0);
}

// Carries out a close asked for on another thread: libwebsockets calls on a connection belong on
// its service thread, so close and closeAsync only set CLOSING and wake it. The end is seen later,
// when LWS_CALLBACK_WSI_DESTROY arrives.
void WebSocket::onServicePass() {
    if (!m_wsi) return;
    if (getReadyState() != State::CLOSING) return;
    if (m_established) {
        lws_callback_on_writable(m_wsi);   // the writer closes it
    } else if (!m_killRequested) {
        // Still connecting: nothing will be written, so drop the attempt.
        m_killRequested = true;
        lws_set_timeout(m_wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    }
}

int WebSocketCallbackWrapper::onSocketCallback(lws* wsi, lws_callback_reasons reason, void* user,
                                               void* in, size_t len) {
    if (!wsi) return 0;
    std::lock_guard<std::recursive_mutex> live(WsThreadHelper::liveMutex());
    auto* helper = static_cast<WsThreadHelper*>(lws_context_user(lws_get_context(wsi)));
    // Tested before user is looked at, because the socket an orphan points to may have been
    // deleted.
    if (helper && helper->isOrphan(wsi)) {
        // Its socket is gone or connected again: close it politely and stay out of the way.
        if (reason == LWS_CALLBACK_CLIENT_WRITEABLE) return -1;
        if (reason == LWS_CALLBACK_WSI_DESTROY) helper->forgetOrphan(wsi);
        return 0;
    }
    auto* ws = static_cast<WebSocket*>(user);
    // Refuses callbacks from the context of a helper that is no longer current, and sockets that
    // have left the live list. Only after these tests may ws be dereferenced.
    if (!ws || helper != WsThreadHelper::current().get() || !WsThreadHelper::isLive(ws)) return 0;
    return ws->onSocketCallback(wsi, static_cast<int>(reason), in, len);
}

int WebSocket::onSocketCallback(lws* wsi, int reason, void* in, size_t len) {
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        onConnectionError(static_cast<const char*>(in), in ? std::strlen(static_cast<const char*>(in)) : 0);
        return 0;
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH: {
        // The answer's headers are gone by the time the connection is established.
        char header[256];
        // A missing header, or one too long for the buffer, gives no positive length. The name
        // stays empty then and onConnectionOpened falls back to the bound protocol.
        const int n = lws_hdr_copy(wsi, header, sizeof header, WSI_TOKEN_PROTOCOL);
        m_serverProtocol = n > 0 ? std::string(header, static_cast<size_t>(n)) : std::string();
        return 0;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        onConnectionOpened(wsi);
        return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return onClientReceivedData(wsi, in, len);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return onClientWritable(wsi);
    case LWS_CALLBACK_WSI_DESTROY:
        // Clears only the current connection's fields, so the end of another one leaves them
        // alone.
        if (wsi == m_wsi) {
            m_wsi = nullptr;
            m_established = false;
            m_heldFrame.reset();
        }
        onConnectionClosed();
        return 0;
    default:
        return 0;
    }
}

void WebSocket::onConnectionOpened(lws* wsi) {
    m_established = true;
    // The server's choice, from its answer; the entry the connection is bound to otherwise.
    std::string chosen = m_serverProtocol;
    if (chosen.empty()) {
        const lws_protocols* protocol = lws_get_protocol(wsi);
        if (protocol && protocol->name) chosen = protocol->name;
    }
    // Asked for before the state test: if a close came during the handshake, the writable callback
    // is what carries it out.
    lws_callback_on_writable(wsi);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_negotiatedProtocol = chosen;
        if (m_readyState == State::CLOSING || m_readyState == State::CLOSED) return;
        m_readyState = State::OPEN;
    }
    postEvent([](WebSocket* ws, Delegate* delegate) { delegate->onOpen(ws); });
}

// Sends at most one fragment per call, from this socket's oldest queued message. That message
// stays in the queue until its last fragment is written, so the fragments of two messages never
// mix.
int WebSocket::onClientWritable(lws* wsi) {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_readyState == State::CLOSING || m_readyState == State::CLOSED) {
            lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
            return -1;   // libwebsockets sends the close and takes the connection down
        }
    }
    // libwebsockets calls us only once it has drained what it held of the last frame.
    m_heldFrame.reset();
    WsThreadHelper* helper = Helper();
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(helper->messageMutex());
        auto& messages = helper->messages();
        auto it = std::find_if(messages.begin(), messages.end(), [this](const WsMessage* m) {
            return m->ws == this && m->what != WsMessage::KIND_OPEN;
        });
        if (it != messages.end()) {
            WsMessage* msg = *it;
            Data& data = msg->data;
            const size_t remaining = data.len - data.issued;
            const size_t fragment = std::min(remaining, kFragmentBytes);
            // A frame still attached here was only partly written on an earlier pass, so it is
            // continued and not built again.
            if (!data.frame) {
                data.frame = new WebSocketFrame();
                if (!data.frame->init(reinterpret_cast<unsigned char*>(data.bytes) + data.issued,
                                      fragment)) {
                    messages.erase(it);
                    delete msg;
                    msg = nullptr;
                }
            }
            if (msg) {
                int kind;
                // The first fragment carries the message type, later ones are continuations, and
                // all but the last are marked as not final. With kFragmentBytes as F, a text of 2F
                // + 10 bytes goes out as TEXT without FIN, CONTINUATION without FIN, then 10 bytes
                // of CONTINUATION with FIN. A text of exactly F bytes is one final TEXT frame.
                if (data.issued == 0) {
                    kind = msg->what == WsMessage::KIND_TEXT ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
                    if (data.len > kFragmentBytes) kind |= LWS_WRITE_NO_FIN;
                } else {
                    kind = LWS_WRITE_CONTINUATION;
                    if (remaining > kFragmentBytes) kind |= LWS_WRITE_NO_FIN;
                }
                WebSocketFrame* frame = data.frame;
                const int written = lws_write(wsi, frame->getPayload(), frame->getPayloadLength(),
                                              static_cast<lws_write_protocol>(kind));
                if (written < 0) {
                    messages.erase(it);
                    delete msg;
                    failed = true;
                } else if (static_cast<size_t>(written) < frame->getPayloadLength()) {
                    frame->advance(static_cast<size_t>(written));
                } else {
                    // The deflate extension may go on reading the payload on later passes.
                    m_heldFrame.reset(frame);
                    // Ownership has moved to m_heldFrame; without this line, deleting the message
                    // would free the frame a second time. The frame pointer itself stays usable
                    // below.
                    data.frame = nullptr;
                    if (remaining > frame->getFrameLength()) {
                        data.issued += frame->getFrameLength();
                    } else {
                        messages.erase(it);
                        delete msg;
                    }
                }
            }
        }
    }
    // Runs after the message mutex is released. It sets CLOSING, so the writable callback
    // requested next sends the close.
    if (failed) closeAsync();
    // Each pass asks for the next one even with nothing queued, so that a later message or close
    // request gets its turn here.
    if (m_wsi) lws_callback_on_writable(wsi);
    return 0;
}

int WebSocket::onClientReceivedData(lws* wsi, const void* in, size_t len) {
    // The type is read once, at the start of a message, and kept for all of its fragments.
    if (!m_receiving) {
        m_receiving = true;
        m_receiveBinary = lws_frame_is_binary(wsi) != 0;
    }
    // Written as a subtraction so that adding the sizes cannot overflow; it cannot go below zero,
    // because the buffer never grows past the limit. With a limit of 100 and 60 bytes held, 40
    // more are accepted and 41 are refused.
    if (len > kMaxMessageBytes - m_receiveBuffer.size()) {
        // A peer that never ends its message would take all our memory: stop it here.
        std::vector<char>().swap(m_receiveBuffer);
        m_receiveBuffer.reserve(kReceiveReserve);
        m_receiving = false;
        static const char kTooLarge[] = "message too large";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, nullptr, 0);
        // Moves the state to CLOSED now, so the destroy callback that follows the -1 posts no
        // second onClose.
        onConnectionError(kTooLarge, sizeof kTooLarge - 1);
        return -1;
    }
    const char* bytes = static_cast<const char*>(in);
    if (len) m_receiveBuffer.insert(m_receiveBuffer.end(), bytes, bytes + len);
    // Both tests are needed: the first waits for the rest of the current frame, the second for the
    // remaining frames of the message.
    if (lws_remaining_packet_payload(wsi) > 0 || !lws_is_final_fragment(wsi)) return 0;

    // Shared, so that copies of the event do not copy the bytes. The moved-from buffer is replaced
    // before it is used again.
    auto message = std::make_shared<std::vector<char>>(std::move(m_receiveBuffer));
    m_receiveBuffer = std::vector<char>();
    m_receiveBuffer.reserve(kReceiveReserve);
    m_receiving = false;
    const bool binary = m_receiveBinary;
    // Taken before the terminator is added: the text "abc" is handed on with len 3 in a 4-byte
    // buffer.
    const size_t length = message->size();
    if (!binary) message->push_back('\0');   // text is handed on as a C string
    postEvent([message, length, binary](WebSocket* ws, Delegate* delegate) {
        Data data;
        // The bytes belong to the event, so a delegate that needs them after onMessage returns
        // must copy them.
        data.bytes = message->data();
        data.len = length;
        data.issued = 0;
        data.isBinary = binary;
        delegate->onMessage(ws, data);
    });
    return 0;
}

// Posts onError ahead of the onClose that onConnectionClosed posts, so a delegate sees them in
// that order. On a socket already CLOSED it does nothing.
void WebSocket::onConnectionError(const char* reason, size_t len) {
    std::string text = reason ? std::string(reason, len) : std::string();
    bool report;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_readyState == State::CLOSED) return;
        // CLOSING, not CLOSED: onConnectionClosed returns early on CLOSED, and a waiting close
        // would never be woken.
        m_readyState = State::CLOSING;
        // A connection that the user is closing ends quietly.
        report = m_closeState == CloseState::NONE;
    }
    if (report) {
        postEvent([text](WebSocket* ws, Delegate* delegate) {
            (void)text;   // kept with the event for a debugger; delegates get the code only
            delegate->onError(ws, ErrorCode::CONNECTION_FAILURE);
        });
    }
    onConnectionClosed();
}

// Reached from errors, from the destroy callback and from a request closed before it opened. The
// first call for a connection sets CLOSED and later ones stop at that test, so the end is reported
// once.
void WebSocket::onConnectionClosed() {
    // What was queued for this connection and not written goes with it; a later connection
    // of the same socket starts with an empty queue.
    if (WsThreadHelper* helper = Helper()) helper->dropMessagesOf(this, true);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_readyState == State::CLOSED) return;
        m_connectionLive = false;
        // Only a blocking close is woken here. After closeAsync, or when the peer ended the
        // connection, onClose goes out as an event.
        const bool waited = m_readyState == State::CLOSING && m_closeState == CloseState::WAITING;
        m_readyState = State::CLOSED;
        if (waited) {
            // The waiting close reports the close itself, on its own thread.
            m_closeSeen = true;
            m_closeCond.notify_all();
            return;
        }
    }
    postEvent([](WebSocket* ws, Delegate* delegate) { delegate->onClose(ws); });
}

}  // namespace network
