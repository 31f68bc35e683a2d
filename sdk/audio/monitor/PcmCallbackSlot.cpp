#include "PcmCallbackSlot.h"

#include <thread>

namespace zqktv {

void PcmCallbackSlot::Set(Callback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_setLock);
    const int old = m_active.load();
    const int next = 1 - old;
    // The audio thread may still hold `next` from before the last Set; it lets go within a block.
    while (m_inUse.load() == next) std::this_thread::yield();
    m_pairs[next].callback.store(callback, std::memory_order_relaxed);
    m_pairs[next].user.store(user, std::memory_order_relaxed);
    m_active.store(next);
    while (m_inUse.load() == old) std::this_thread::yield();
}

bool PcmCallbackSlot::Call(short* samples, int sampleCount) {
    int held;
    do {
        held = m_active.load();
        m_inUse.store(held);
    } while (m_active.load() != held);
    const Callback callback = m_pairs[held].callback.load(std::memory_order_relaxed);
    void* const user = m_pairs[held].user.load(std::memory_order_relaxed);
    const bool call = callback && user;
    if (call) callback(samples, sampleCount, user);
    m_inUse.store(-1);
    return call;
}

}  // namespace zqktv
