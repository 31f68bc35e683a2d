// Leading silence of a song reader with a negative offset: owed in bytes of whole output
// frames, so no millisecond is lost from read to read, and the channels keep their places
// after it whatever the read sizes.
// Not thread-safe: the reader that owns it serialises its reads.
#pragma once

#include <stdint.h>
#include <string.h>

namespace zqktv {

class LeadingSilence {
public:
    // A new offset in ms (< 0 asks for silence); it takes effect at the next read.
    void Set(int32_t ms) {
        m_nPendingMs = ms < 0 ? ms : 0;
        m_nOwed = 0;
    }

    bool Pending() const { return m_nPendingMs < 0 || m_nOwed > 0; }

    // Fills `buffer` (`samples` wanted) with zeros and returns the samples of silence it
    // counts: all of them while more is owed, else what was still owed (the rest of the buffer
    // is zero too). -1 when no silence is owed.
    int Take(short* buffer, int samples, int32_t rate, int32_t channels) {
        if (m_nPendingMs < 0) {
            const int64_t frame = 2 * static_cast<int64_t>(channels > 0 ? channels : 1);
            const int64_t bytesPerSecond = 2 * static_cast<int64_t>(rate) * channels;
            m_nOwed = bytesPerSecond * -static_cast<int64_t>(m_nPendingMs) / 1000 / frame * frame;
            m_nPendingMs = 0;
        }
        if (m_nOwed <= 0) return -1;
        const int64_t wanted = 2 * static_cast<int64_t>(samples);
        memset(buffer, 0, static_cast<size_t>(wanted));
        const int64_t give = wanted < m_nOwed ? wanted : m_nOwed;
        m_nOwed -= give;
        return static_cast<int>(give / 2);
    }

private:
    int32_t m_nPendingMs = 0;  // not yet turned into bytes (the output format may come later)
    int64_t m_nOwed = 0;       // bytes
};

}  // namespace zqktv
