/*
 * Files one WebSocket per owner and passes a socket's events on only when that socket is filed
 * under the current delegate. One recursive mutex guards both the map and the delegate and stays
 * held while an event is delivered. Sockets are unfiled under the mutex but deleted after it is
 * released. An event that arrives before SetDelegate is dropped, so the delegate has to be set
 * before CreateSocketToQueue.
 */
#include "ZQKLiveSocketQueueManager.h"

#include <vector>

using network::WebSocket;

ZQKLiveSocketQueueManager* ZQKLiveSocketQueueManager::GetInstance() {
    // The language runs this initialiser once even when several threads make the first call
    // together.
    static auto* instance = new ZQKLiveSocketQueueManager();   // lives until the process ends
    return instance;
}

ZQKLiveSocketQueueManager::~ZQKLiveSocketQueueManager() {
    std::map<ZQKLiveBase*, WebSocket*> sockets;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_delegate = nullptr;
        sockets.swap(m_sockets);
    }
    // Outside the lock: a socket's destructor waits for its event in flight, which may be
    // waiting for this lock.
    for (auto& entry : sockets) {
        // Detached before closing, so that closing does not call back into a registry that is
        // being destroyed.
        entry.second->setDelegate(nullptr);
        entry.second->close();
        delete entry.second;
    }
}

void ZQKLiveSocketQueueManager::SetDelegate(ZQKLiveSocketQueueManagerDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_delegate = delegate;
}

WebSocket* ZQKLiveSocketQueueManager::CreateSocketToQueue(const std::string& address,
                                                           ZQKLiveBase* owner) {
    WebSocket* refused = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // ws refers to the map slot itself, which is created as null for a new owner, so assigning
        // it files the socket. An owner that already has a socket gets the same one initialised
        // again.
        WebSocket*& ws = m_sockets[owner];
        if (!ws) ws = new WebSocket();
        // The lock is still held, so an early event from the connection waits in its handler until
        // the socket is filed.
        if (ws->init(this, address, nullptr, "")) return ws;
        // The pointer is copied out first because erasing the entry leaves the reference ws
        // invalid.
        refused = ws;
        refused->setDelegate(nullptr);
        m_sockets.erase(owner);
    }
    // This may be a socket from an earlier call, so after a null result the owner must not use a
    // pointer it kept.
    delete refused;
    return nullptr;
}

void ZQKLiveSocketQueueManager::CloseSocket(ZQKLiveBase* owner) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_sockets.find(owner);
    if (found == m_sockets.end()) return;
    const WebSocket::State state = found->second->getReadyState();
    // A socket that is already closing or closed is left as it is, and it stays filed until
    // RemoveSocket.
    if (state == WebSocket::State::CONNECTING || state == WebSocket::State::OPEN) {
        found->second->close();
    }
}

void ZQKLiveSocketQueueManager::RemoveSocket(ZQKLiveBase* owner) {
    WebSocket* ws = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto found = m_sockets.find(owner);
        if (found == m_sockets.end()) return;
        ws = found->second;
        // With the delegate detached and the entry erased, an event already waiting for the lock
        // finds no route and is dropped.
        ws->setDelegate(nullptr);
        m_sockets.erase(found);
    }
    delete ws;   // outside the lock, as in the destructor
}

ZQKLiveSocketQueueManager::ZQKLiveSocketQueueManagerDelegate* ZQKLiveSocketQueueManager::RouteFor(
    WebSocket* ws) const {
    if (!m_delegate) return nullptr;
    for (const auto& entry : m_sockets) {
        // Both parts must match: if owner A is the delegate, an event from owner B's socket goes
        // nowhere.
        if (entry.first == m_delegate && entry.second == ws) return m_delegate;
    }
    return nullptr;
}

void ZQKLiveSocketQueueManager::onOpen(WebSocket* ws) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto* delegate = RouteFor(ws)) delegate->onOpen(ws);
}

void ZQKLiveSocketQueueManager::onMessage(WebSocket* ws, const WebSocket::Data& data) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto* delegate = RouteFor(ws)) delegate->onMessage(ws, data);
}

void ZQKLiveSocketQueueManager::onClose(WebSocket* ws) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto* delegate = RouteFor(ws)) delegate->onClose(ws);
}

void ZQKLiveSocketQueueManager::onError(WebSocket* ws, const WebSocket::ErrorCode& error) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto* delegate = RouteFor(ws)) delegate->onError(ws, error);
}
