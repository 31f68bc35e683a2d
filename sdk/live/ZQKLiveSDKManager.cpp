#include "ZQKLiveSDKManager.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "JNITools.h"
#include "JavaBridge.h"
#include "ZQKLiveNotify.h"

using network::WebSocket;

const char* const ZQKLiveSDKManager::kSdkVersion = "3.1.1";
const char* const ZQKLiveSDKManager::kClientOs = "android";
const char* const ZQKLiveSDKManager::kTextNoConnection = "连接失效";
const char* const ZQKLiveSDKManager::kTextNetworkError = "网络连接错误";

namespace {

int NowSeconds() { return static_cast<int>(zqktv::JNITools::GetCurrSysTimeSec()); }

// Socket events of a room manager that this thread is inside (the event thread holds the
// socket registry's lock while it delivers them).
thread_local int tl_eventDepth = 0;

// A use of the manager by one socket event, counted on this thread.
class EventScope {
public:
    explicit EventScope(ZQKLiveSDKManager* manager) : m_use(manager) { ++tl_eventDepth; }
    ~EventScope() { --tl_eventDepth; }

private:
    ZQKLiveSDKManager::Use m_use;
};

// The process-wide manager; a use is taken under this lock.
std::mutex g_instanceLock;
ZQKLiveSDKManager* g_instance = nullptr;

}  // namespace

ZQKLiveSDKManager::Use::Use() : m_manager(nullptr) {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    m_manager = g_instance;
    if (m_manager) m_manager->AddUse();
}

ZQKLiveSDKManager::Use::Use(ZQKLiveSDKManager* manager) : m_manager(manager) { m_manager->AddUse(); }

ZQKLiveSDKManager::Use::~Use() {
    if (m_manager && m_manager->EndUse()) delete m_manager;
}

bool ZQKLiveSDKManager::CreateInstance(jobject javaRef) {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance) return false;
    g_instance = new ZQKLiveSDKManager(javaRef);
    return true;
}

void ZQKLiveSDKManager::ReleaseInstance() {
    ZQKLiveSDKManager* manager;
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        manager = g_instance;
        g_instance = nullptr;
        if (!manager) return;
        manager->AddUse();
    }
    // Retired first: from here on no room is entered, so once this leave has removed the
    // manager from the socket registry no event can reach it any more.
    manager->Retire();
    manager->ExitRoom();
    if (manager->EndUse()) delete manager;
}

void ZQKLiveSDKManager::AddUse() {
    std::lock_guard<std::mutex> lock(m_useLock);
    ++m_uses;
}

bool ZQKLiveSDKManager::EndUse() {
    std::lock_guard<std::mutex> lock(m_useLock);
    return --m_uses == 0 && m_retired;
}

bool ZQKLiveSDKManager::Retire() {
    std::lock_guard<std::mutex> lock(m_useLock);
    m_retired = true;
    return m_uses == 0;
}

bool ZQKLiveSDKManager::IsRetired() {
    std::lock_guard<std::mutex> lock(m_useLock);
    return m_retired;
}

ZQKLiveSDKManager::ZQKLiveSDKManager(jobject javaRef, ZQKLiveSocketQueueManager* sockets)
    : m_sockets(sockets), m_javaRef(nullptr), m_lastActivity(NowSeconds()) {
    JNIEnv* env = zqktv::GetEnv();
    if (env && javaRef) m_javaRef = env->NewGlobalRef(javaRef);
    // The event thread may not see the app's classes: find them here, on the Java thread.
    ZQKLiveQueueUser::InitClass();
    ZQKLiveQueueSong::InitClass();

    m_userManager.reset(new ZQKLiveUserManager(m_roomLock));
    m_songManager.reset(new ZQKLiveSongManager(m_roomLock));
    m_lmManager.reset(new ZQKLiveLmManager(m_roomLock));
    m_songManager->SetUserManager(m_userManager.get());
    m_songManager->SetLmManager(m_lmManager.get());
    m_userManager->SetSongManager(m_songManager.get());
    m_lmManager->SetUserManager(m_userManager.get());
    m_userManager->SetSDKDelegate(&m_roomDelegate);
    m_songManager->SetSDKDelegate(&m_roomDelegate);
    m_lmManager->SetSDKDelegate(&m_roomDelegate);
    memset(m_address, 0, sizeof m_address);
}

ZQKLiveSDKManager::~ZQKLiveSDKManager() {
    ExitRoom();
    {
        // A leave of the event thread may still be under way (this ExitRoom then returned at
        // once): the managers it closes go only after it.
        std::unique_lock<std::mutex> life(m_lifeLock);
        if (m_leaver != std::this_thread::get_id()) m_lifeCond.wait(life, [this] { return !m_leaving; });
    }
    ClearWsWriteBuf();
    // The song manager first: its songs leave the co-host manager's current song as they go.
    m_songManager.reset();
    m_lmManager.reset();
    m_userManager.reset();
    m_roomDelegate.Set(nullptr);
    zqklive::ReleaseGlobalRef(m_javaRef);
    m_sockets->RemoveSocket(this);
}

void ZQKLiveSDKManager::EnterRoom(const char* address, float interval, int32_t roomId, int32_t userId,
                                  const char* extension, int extensionLength) {
    std::unique_lock<std::mutex> life(m_lifeLock);
    // A released manager enters no room (a call that took its use before the release).
    if (m_entering || m_entered.load() || IsRetired()) return;
    if (m_leaving) {
        // A leave under way may need this thread: its own (a player callback inside it), or the
        // socket's event thread, which a leave waits for. Such an entry is ignored.
        if (m_leaver == std::this_thread::get_id() || tl_eventDepth > 0) return;
        m_lifeCond.wait(life, [this] { return !m_leaving; });
        if (m_entering || m_entered.load()) return;
    }

    memset(m_address, 0, sizeof m_address);
    if (address) {
        char suffix[50];
        snprintf(suffix, sizeof suffix, "%csdkver=%s&clientos=%s", strchr(address, '?') ? '&' : '?',
                 kSdkVersion, kClientOs);
        snprintf(m_address, sizeof m_address, "%s%s", address, suffix);
    }
    // Without an address there is nothing to connect to: the room stays left.
    if (m_address[0] == '\0') return;
    const std::string target = m_address;

    m_heartInterval.store(interval);
    m_roomId.store(roomId);
    m_userId.store(userId);
    {
        std::lock_guard<std::mutex> fifo(m_fifoLock);
        free(m_extension);
        m_extension = nullptr;
        m_extensionLength = 0;
        if (extension && extensionLength > 0) {
            m_extension = static_cast<char*>(malloc(static_cast<size_t>(extensionLength)));
            if (m_extension) {
                memcpy(m_extension, extension, static_cast<size_t>(extensionLength));
                m_extensionLength = extensionLength;
            }
        }
    }

    // Entered before the socket exists, so that an error reported at once finds a room to
    // leave. The registry is called without m_lifeLock: its events run under its own lock and
    // may leave the room (lock order: registry, then m_lifeLock). A leave asked for meanwhile
    // is left to this thread (m_exitRequested).
    m_entered.store(true);
    m_entering = true;
    life.unlock();
    m_sockets->SetDelegate(this);
    WebSocket* ws = m_sockets->CreateSocketToQueue(target, this);
    life.lock();
    m_entering = false;
    if (ws && !m_exitRequested) {
        m_sender = std::thread(&ZQKLiveSDKManager::WsSendFunc, this, ws);
        m_lifeCond.notify_all();
        return;
    }
    // Refused, or left while the socket was being made: undo the entry here.
    m_exitRequested = false;
    m_entered.store(false);
    m_open.store(false);
    m_leaving = true;
    m_leaver = std::this_thread::get_id();
    life.unlock();
    Clean();
    m_sockets->SetDelegate(nullptr);
    if (ws) m_sockets->CloseSocket(this);
    life.lock();
    m_leaving = false;
    m_leaver = std::thread::id();
    m_lifeCond.notify_all();
}

bool ZQKLiveSDKManager::ExitRoom() {
    std::unique_lock<std::mutex> life(m_lifeLock);
    if (m_entering) {
        // The entering thread is inside the registry: it leaves when it comes out.
        if (m_entered.exchange(false)) {
            m_open.store(false);
            m_exitRequested = true;
        }
        return true;
    }
    // One caller leaves; a second one (the event thread and Java at once) returns at once.
    if (!m_entered.exchange(false)) return true;
    m_open.store(false);
    m_leaving = true;
    m_leaver = std::this_thread::get_id();
    std::thread sender = std::move(m_sender);
    life.unlock();

    // Outside the lock: the socket's close and the registry wait for the event thread, whose
    // own leave takes the lock to find that it has nothing to do.
    m_songManager->ClosePlayer();
    if (sender.joinable()) sender.join();
    Clean();
    m_sockets->SetDelegate(nullptr);
    m_sockets->CloseSocket(this);

    life.lock();
    m_leaving = false;
    m_leaver = std::thread::id();
    m_lifeCond.notify_all();
    return true;
}

void ZQKLiveSDKManager::Clean() {
    m_userId.store(0);
    m_roomId.store(0);
    std::lock_guard<std::mutex> fifo(m_fifoLock);
    free(m_extension);
    m_extension = nullptr;
    m_extensionLength = 0;
    while (WsRWBuf_tag* node = m_fifoHead) {
        m_fifoHead = node->next;
        ZQKLiveCommand::FreeBuf(node);
    }
}

std::string ZQKLiveSDKManager::GetAddress() const {
    std::lock_guard<std::mutex> life(m_lifeLock);
    return m_address;
}

void ZQKLiveSDKManager::AppendLocked(WsRWBuf_tag* node) {
    node->time = NowSeconds();
    node->next = nullptr;
    WsRWBuf_tag** tail = &m_fifoHead;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

void ZQKLiveSDKManager::WebSocketSend(WsRWBuf_tag* node) {
    if (!node) return;
    std::lock_guard<std::mutex> fifo(m_fifoLock);
    // A frame queued while the room is being left would go out on the next entry: drop it.
    // (Leaving clears entered before it frees the FIFO under this lock.)
    if (!m_entered.load()) {
        ZQKLiveCommand::FreeBuf(node);
        return;
    }
    AppendLocked(node);
}

void ZQKLiveSDKManager::SendMsg(const char* msg, int length, const int32_t* recipients, int count) {
    if (!m_entered.load()) return;
    WebSocketSend(ZQKLiveCommand::PackMsg(msg, length, recipients, count, m_userId.load()));
}

bool ZQKLiveSDKManager::CheckCanSendPackage() {
    if (IsConnected()) return true;
    ReportError(kErrorConnection, kTextNoConnection);
    return false;
}

void ZQKLiveSDKManager::ReportError(int32_t code, const char* text) {
    if (std::shared_ptr<ZQKLiveSDKManagerDelegate> delegate = m_roomDelegate.Get()) delegate->OnError(code, text);
}

void ZQKLiveSDKManager::SetDelegate(jobject delegate) {
    m_roomDelegate.Set(std::make_shared<ZQKLiveSDKManagerDelegate>(delegate));
}

WsRWBuf_tag* ZQKLiveSDKManager::LastWsWriteBuf() {
    std::lock_guard<std::mutex> fifo(m_fifoLock);
    WsRWBuf_tag* node = m_fifoHead;
    while (node && node->next) node = node->next;
    return node;
}

void ZQKLiveSDKManager::ClearWsWriteBuf() {
    std::lock_guard<std::mutex> fifo(m_fifoLock);
    while (WsRWBuf_tag* node = m_fifoHead) {
        m_fifoHead = node->next;
        ZQKLiveCommand::FreeBuf(node);
    }
}

size_t ZQKLiveSDKManager::QueuedFrames() {
    std::lock_guard<std::mutex> fifo(m_fifoLock);
    size_t n = 0;
    for (WsRWBuf_tag* node = m_fifoHead; node; node = node->next) ++n;
    return n;
}

// ---- sender thread -----------------------------------------------------------------------

void ZQKLiveSDKManager::WsSendFunc(ZQKLiveSDKManager* manager, WebSocket* ws) {
    // Attached for the thread's life when there is a VM (detached at its end).
    std::unique_ptr<zqktv::JvmThreadAttachment> attachment;
    if (zqktv::CachedJvm()) attachment.reset(new zqktv::JvmThreadAttachment());
    manager->DoWsSend(ws);
}

void ZQKLiveSDKManager::DoWsSend(WebSocket* ws) {
    while (m_entered.load()) {
        if (ws->getReadyState() == WebSocket::State::OPEN) {
            WsRWBuf_tag* node = nullptr;
            {
                std::lock_guard<std::mutex> fifo(m_fifoLock);
                node = m_fifoHead;
                if (node) m_fifoHead = node->next;
            }
            if (node) {
                ws->send(reinterpret_cast<const unsigned char*>(node->data), static_cast<unsigned int>(node->len));
                ZQKLiveCommand::FreeBuf(node);
                m_lastActivity.store(NowSeconds());
            }
            const float interval = m_heartInterval.load();
            const float threshold = m_heartThreshold.load();
            if (interval > 0 || threshold > 0) {
                const float idle = static_cast<float>(NowSeconds() - m_lastActivity.load());
                if (idle >= interval || (threshold > 0 && idle >= threshold)) {
                    if (WsRWBuf_tag* beat = ZQKLiveCommand::PackHeartbeat()) {
                        std::lock_guard<std::mutex> fifo(m_fifoLock);
                        AppendLocked(beat);
                    }
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(kSendPassMicros));
    }
}

// ---- socket events (event thread) ----------------------------------------------------------

void ZQKLiveSDKManager::onOpen(WebSocket*) {
    if (m_entered.load()) m_open.store(true);
}

void ZQKLiveSDKManager::onMessage(WebSocket*, const WebSocket::Data& data) {
    EventScope scope(this);   // a releaseRoom inside a callback deletes the manager after it
    if (!data.isBinary || !data.bytes || data.len == 0) return;
    const char* frame = data.bytes;
    const int len = static_cast<int>(data.len);   // at most the client's 16 MiB cap
    m_lastActivity.store(NowSeconds());
    switch (static_cast<uint8_t>(frame[0])) {
    case ZQKLiveNotify::kOpSvrVersion: DoGetSvrVersion(frame, len); break;
    case ZQKLiveNotify::kOpCheckSum: DoGetCheckSum(frame, len); break;
    case ZQKLiveNotify::kOpUserMsg: DoUserMessage(frame, len); break;
    case ZQKLiveNotify::kOpSysError: DoSysError(frame, len); break;
    default: break;
    }
    m_userManager->OnMessage(frame, len);
    m_songManager->OnMessage(frame, len);
    m_lmManager->OnMessage(frame, len);
}

void ZQKLiveSDKManager::DoGetSvrVersion(const char* frame, int len) {
    const int32_t version = ZQKLiveNotify::ParseSvrVersion(frame, len);
    const int32_t user = m_userId.load();
    const int32_t room = m_roomId.load();
    m_userManager->SetSvrVersion(version, user, room);
    m_songManager->SetSvrVersion(version, user, room);
    m_lmManager->SetSvrVersion(version, user, room);
}

void ZQKLiveSDKManager::DoGetCheckSum(const char* frame, int len) {
    const int32_t checksum = ZQKLiveNotify::ParseCheckSum(frame, len);
    std::lock_guard<std::mutex> fifo(m_fifoLock);
    if (!m_entered.load()) return;
    WsRWBuf_tag* node = ZQKLiveCommand::PackEnter(m_roomId.load(), m_userId.load(), m_extension,
                                                  static_cast<int16_t>(m_extensionLength),
                                                  ZQKLiveCommand::kEnterConstant, checksum);
    if (node) AppendLocked(node);
}

void ZQKLiveSDKManager::DoUserMessage(const char* frame, int len) {
    int32_t sender = 0;
    const char* msg = nullptr;
    int msgLength = 0;
    ZQKLiveNotify::ParseUserMsg(frame, len, sender, msg, msgLength);
    std::shared_ptr<ZQKLiveSDKManagerDelegate> delegate = m_roomDelegate.Get();
    if (!msg || !delegate) return;
    JNIEnv* env = zqktv::GetEnv();
    jobject user = m_userManager->UserObjectById(env, sender);
    delegate->OnRecvMsg(msg, msgLength, user);
    if (user) env->DeleteLocalRef(user);
}

void ZQKLiveSDKManager::DoSysError(const char* frame, int len) {
    std::shared_ptr<ZQKLiveSDKManagerDelegate> delegate = m_roomDelegate.Get();
    if (!delegate) return;
    int32_t code = 1;
    char* text = nullptr;
    int textLength = 0;
    ZQKLiveNotify::ParseSysError(frame, len, code, text, textLength);
    delegate->OnError(code, text, textLength);
    free(text);
}

void ZQKLiveSDKManager::onClose(WebSocket*) {
    EventScope scope(this);   // a releaseRoom inside a callback deletes the manager after it
    ExitRoom();
    if (std::shared_ptr<ZQKLiveSDKManagerDelegate> delegate = m_roomDelegate.Get()) delegate->OnDisConnected();
}

void ZQKLiveSDKManager::onError(WebSocket*, const WebSocket::ErrorCode&) {
    EventScope scope(this);   // a releaseRoom inside a callback deletes the manager after it
    ExitRoom();
    ReportError(kErrorConnection, kTextNetworkError);
}
