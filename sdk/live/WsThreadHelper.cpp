/*
 * Runs the two loops shared by all sockets: one makes and services connections, the other calls
 * queued functions. A message enters a list under its own lock; each socket pass takes out the
 * open requests and leaves the rest for the writer, then starts the close of new orphans, lets
 * each live socket move along and services libwebsockets. Events go the other way through a second
 * queue that the event loop empties in batches. Setting the quit flag ends both loops, and the
 * socket thread destroys the context on its way out.
 */
#include "WsThreadHelper.h"

#include <android/log.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <string>

#include "JavaBridge.h"

namespace network {

namespace {

// Offered to every server; libwebsockets inflates and deflates for us.
const lws_extension kExtensions[] = {
    {"permessage-deflate", lws_extension_callback_pm_deflate,
     "permessage-deflate; client_max_window_bits"},
    {"deflate-frame", lws_extension_callback_pm_deflate, "deflate_frame"},
    {nullptr, nullptr, nullptr},
};

const lws_protocols kDefaultProtocols[] = {
    {"", WebSocketCallbackWrapper::onSocketCallback, 0, WebSocket::kFragmentBytes, 0xFFFFFFFFu,
     nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// With explicit vhosts the context is created without a host of its own, so connections depend on
// one made by createVhost.
constexpr uint64_t kContextOptions =
    LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;

constexpr auto kSubThreadPause = std::chrono::milliseconds(3);
constexpr auto kUiThreadPause = std::chrono::milliseconds(3);
constexpr int kServiceTimeoutMs = 2;
constexpr unsigned kServiceBufferBytes = 256u * 1024u;
constexpr int kOrphanCloseSeconds = 3;   // an orphan that does not close in time is dropped

void LwsLog(int level, const char* line) {
    int prio = (level & LLL_ERR) ? ANDROID_LOG_ERROR : ANDROID_LOG_WARN;
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    __android_log_write(prio, "libwebsockets", text.c_str());
}

}  // namespace

// Both never destroyed: a socket may outlive the statics of the process.
std::recursive_mutex& WsThreadHelper::liveMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

std::vector<WebSocket*>& WsThreadHelper::liveSockets() {
    static auto* sockets = new std::vector<WebSocket*>;
    return *sockets;
}

std::shared_ptr<WsThreadHelper>& WsThreadHelper::current() {
    static auto* helper = new std::shared_ptr<WsThreadHelper>;
    return *helper;
}

// Compares addresses without touching the object, so a pointer to a socket already deleted may be
// passed.
bool WsThreadHelper::isLive(const WebSocket* ws) {
    const auto& live = liveSockets();
    return std::find(live.begin(), live.end(), ws) != live.end();
}

const lws_protocols* WsThreadHelper::defaultProtocols() { return kDefaultProtocols; }

WsThreadHelper::WsThreadHelper() { m_functions.reserve(20); }

// A std::thread still joinable when destroyed would terminate the process, so both are joined or
// detached first.
WsThreadHelper::~WsThreadHelper() {
    joinWebSocketThread();
    for (WsMessage* msg : m_messages) delete msg;
}

void WsThreadHelper::createWebSocketThread() {
    // Each thread's lambda keeps a share, so the helper outlives both entry functions; it must
    // already be held by a shared_ptr when this is called.
    auto self = shared_from_this();
    m_subThread = std::thread([self] { self->wsThreadEntryFunc(); });
    m_uiThread = std::thread([self] { self->uiThreadEntryFunc(); });
}

void WsThreadHelper::quitWebSocketThread() {
    // The flag is set before the wake, so a socket thread roused from its service call finds it
    // and leaves the loop.
    m_quit.store(true);
    wakeSocketThread();
    joinWebSocketThread();
}

void WsThreadHelper::joinWebSocketThread() {
    const auto self = std::this_thread::get_id();
    for (std::thread* t : {&m_subThread, &m_uiThread}) {
        // Skips a thread already joined or detached, which lets the destructor repeat the work of
        // quitWebSocketThread.
        if (!t->joinable()) continue;
        if (t->get_id() == self) {
            t->detach();   // the thread is running our caller; it ends after the caller returns
        } else {
            t->join();
        }
    }
}

void WsThreadHelper::sendMessageToCocosThread(const std::function<void()>& cb) {
    std::lock_guard<std::mutex> lock(m_functionMutex);
    m_functions.push_back(cb);
}

void WsThreadHelper::sendMessageToWebSocketThread(WsMessage* msg) {
    {
        std::lock_guard<std::mutex> lock(m_messageMutex);
        m_messages.push_back(msg);
    }
    // Called after the list lock is released, because the context lock is taken alone.
    wakeSocketThread();
}

size_t WsThreadHelper::bufedSendMsgCount() const {
    std::lock_guard<std::mutex> lock(m_messageMutex);
    return m_messages.size();
}

size_t WsThreadHelper::bufedSendMsgCount(const WebSocket* ws) const {
    std::lock_guard<std::mutex> lock(m_messageMutex);
    // An open request still in the list counts as well as the data messages.
    return static_cast<size_t>(std::count_if(m_messages.begin(), m_messages.end(),
                                             [ws](const WsMessage* m) { return m->ws == ws; }));
}

void WsThreadHelper::dropMessagesOf(const WebSocket* ws, bool dataOnly) {
    std::lock_guard<std::mutex> lock(m_messageMutex);
    for (auto it = m_messages.begin(); it != m_messages.end();) {
        // With dataOnly an open request survives, so a reconnect already queued is not lost when
        // the old connection's unsent data is dropped.
        if ((*it)->ws == ws && !(dataOnly && (*it)->what == WsMessage::KIND_OPEN)) {
            delete *it;
            it = m_messages.erase(it);
        } else {
            ++it;
        }
    }
}

void WsThreadHelper::wakeSocketThread() {
    std::lock_guard<std::mutex> lock(m_contextMutex);
    // Holding the lock across the check and the call keeps onSubThreadEnded from destroying the
    // context in between. Before the context exists nothing needs waking, since the first pass
    // reads the list anyway.
    if (m_context) lws_cancel_service(m_context);
}

void WsThreadHelper::orphanConnection(lws* wsi, bool established,
                                      std::unique_ptr<WebSocketFrame> held) {
    if (!wsi) return;
    m_orphans[wsi] = Orphan{established, false, std::shared_ptr<WebSocketFrame>(std::move(held))};
    wakeSocketThread();
}

lws_vhost* WsThreadHelper::createVhost(const std::shared_ptr<WsProtocolList>& protocols) {
    if (!m_context) return nullptr;
    // Hosts are keyed by the address of the protocol list, with null for the default list. Keeping
    // a share in m_keptProtocols stops that address from being reused by another list, which would
    // then find the wrong host.
    auto found = m_vhosts.find(protocols.get());
    if (found != m_vhosts.end()) return found->second;

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    std::string name = "room-client-" + std::to_string(++m_vhostCount);
    info.vhost_name = name.c_str();
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols ? protocols->entries.data() : kDefaultProtocols;
    info.extensions = kExtensions;
    // In the zeroed structure these would name group and user 0; -1 leaves the process's identity
    // unchanged.
    info.gid = -1;
    info.uid = -1;
    info.options = kContextOptions;
    lws_vhost* vhost = lws_create_vhost(m_context, &info);
    if (!vhost) return nullptr;
    m_vhosts[protocols.get()] = vhost;
    if (protocols) m_keptProtocols.push_back(protocols);
    return vhost;
}

void WsThreadHelper::wsThreadEntryFunc() {
    onSubThreadStarted();
    while (!m_quit.load()) onSubThreadLoop();
    onSubThreadEnded();
}

void WsThreadHelper::onSubThreadStarted() {
    lws_set_log_level(LLL_ERR | LLL_WARN, LwsLog);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kDefaultProtocols;
    info.gid = -1;
    info.uid = -1;
    info.options = kContextOptions;
    info.user = this;
    info.ka_time = 0;
    // Reads of one fragment at a time: the default 4 KiB would take a pass per 4 KiB received.
    info.pt_serv_buf_size = kServiceBufferBytes;
    // Created outside the lock so that a waking thread is not held up. On failure m_context stays
    // null and the loop still runs.
    lws_context* context = lws_create_context(&info);
    std::lock_guard<std::mutex> lock(m_contextMutex);
    m_context = context;
}

void WsThreadHelper::onSubThreadLoop() {
    // Open requests first, in queue order; the rest of the list waits for the writer.
    std::vector<WsMessage*> opens;
    {
        // Requests are only collected here and handled after this lock is released, because the
        // live-list lock has to be taken before the message lock, not after it.
        std::lock_guard<std::mutex> lock(m_messageMutex);
        for (auto it = m_messages.begin(); it != m_messages.end();) {
            if ((*it)->what == WsMessage::KIND_OPEN) {
                opens.push_back(*it);
                it = m_messages.erase(it);
            } else {
                ++it;
            }
        }
    }
    {
        // Held from the isLive check through the call, so a socket cannot leave the list and be
        // deleted in between.
        std::lock_guard<std::recursive_mutex> live(liveMutex());
        // Without a context every request fails, so that no close waits for ever.
        for (WsMessage* msg : opens) {
            if (isLive(msg->ws)) msg->ws->onClientOpenConnectionRequest();
            delete msg;
        }
        if (m_context) {
            for (auto& entry : m_orphans) {
                if (entry.second.closeAsked) continue;
                entry.second.closeAsked = true;
                if (entry.second.established) {
                    // An established orphan gets a proper close with a "going away" status: the
                    // writable request gives libwebsockets the chance to send it, and the timeout
                    // bounds the wait to three seconds.
                    lws_close_reason(entry.first, LWS_CLOSE_STATUS_GOINGAWAY, nullptr, 0);
                    lws_callback_on_writable(entry.first);
                    lws_set_timeout(entry.first, PENDING_TIMEOUT_USER_OK, kOrphanCloseSeconds);
                } else {
                    // No handshake is complete, so the connection is simply killed. The
                    // asynchronous form leaves that to a later service pass, so no close callback
                    // can erase from m_orphans during this loop.
                    lws_set_timeout(entry.first, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
                }
            }
            for (WebSocket* ws : liveSockets()) ws->onServicePass();
        }
    }
    // Serviced after the live-list lock is released, so other threads can take it while the call
    // waits.
    if (m_context) lws_service(m_context, kServiceTimeoutMs);
    // Without a context this pause is all that keeps the loop from spinning.
    std::this_thread::sleep_for(kSubThreadPause);
}

void WsThreadHelper::onSubThreadEnded() {
    lws_context* context;
    {
        std::lock_guard<std::mutex> lock(m_contextMutex);
        context = m_context;
        // Cleared under the lock before destruction, so later wakes see null instead of a dying
        // context.
        m_context = nullptr;
    }
    // Destroying the context closes what is still connected; the callbacks find no live socket.
    if (context) lws_context_destroy(context);
    // The hosts died with the context; only now may the protocol lists they pointed at be
    // released.
    m_vhosts.clear();
    m_keptProtocols.clear();
}

void WsThreadHelper::uiThreadEntryFunc() {
    onUiThreadStarted();
    while (!m_quit.load()) onUiThreadLoop();
    onUiThreadEnded();
}

void WsThreadHelper::onUiThreadStarted() {
    // Delegates call Java listeners from here; without a VM (plain C++) the thread stays as it is.
    if (zqktv::CachedJvm()) m_attachment.reset(new zqktv::JvmThreadAttachment());
}

void WsThreadHelper::onUiThreadLoop() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(m_functionMutex);
        if (!m_functions.empty()) {
            // Swapping the batch out lets functions run without the lock, so they may queue
            // further events; those run in the next pass, after the whole current batch.
            due.swap(m_functions);
            m_functions.reserve(20);
        }
    }
    for (auto& fn : due) {
        if (m_quit.load()) break;   // what is left is dropped with the helper
        // A function may delete the last socket and so stop the helper; the thread's own share
        // keeps this object valid until the loop has ended.
        fn();
    }
    std::this_thread::sleep_for(kUiThreadPause);
}

// Released here rather than in the helper's destructor, which may run on a different thread.
void WsThreadHelper::onUiThreadEnded() { m_attachment.reset(); }

}  // namespace network
