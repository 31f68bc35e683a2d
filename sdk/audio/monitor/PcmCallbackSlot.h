// The monitor's PCM callback with its user data, installed by a control thread and called on
// the audio thread. The audio thread always calls a callback with the user data installed with
// it, takes no lock and never waits. Set waits (at most one callback's length) until the audio
// thread no longer runs the pair it replaces: once Set has returned, the old callback is not
// running and will not run again. So Set must not be called from within the callback, nor
// while holding a lock the callback takes.
#pragma once

#include <atomic>
#include <mutex>

namespace zqktv {

class PcmCallbackSlot {
public:
    typedef int (*Callback)(short* samples, int sampleCount, void* user);

    PcmCallbackSlot() = default;
    PcmCallbackSlot(const PcmCallbackSlot&) = delete;
    PcmCallbackSlot& operator=(const PcmCallbackSlot&) = delete;

    // Any thread; callers are serialized.
    void Set(Callback callback, void* user);
    // Audio thread: calls the installed callback when both it and its user data are set.
    // Returns whether it called.
    bool Call(short* samples, int sampleCount);

private:
    struct Pair {
        std::atomic<Callback> callback{nullptr};
        std::atomic<void*> user{nullptr};
    };
    Pair m_pairs[2];
    std::atomic<int> m_active{0};    // the pair the audio thread takes
    std::atomic<int> m_inUse{-1};    // the pair the audio thread holds, -1 none
    std::mutex m_setLock;            // serializes Set; never taken by the audio thread
};

}  // namespace zqktv
