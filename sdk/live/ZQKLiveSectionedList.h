// A room list that the server may send in sections ('u' for users, 's' for songs): byte 1 is
// the section marker and records follow from byte 2. Records gather in a staging list; the
// whole-list marker (the opcode itself) and the last section 'e' replace the current list with
// them, the first section 'h' starts over, any other marker is a middle section.
// Not locked: the owning manager calls it under its own lock, on the socket's event thread.
#pragma once

#include <utility>

#include "ZQKLiveNotify.h"

template <class List>
class ZQKLiveSectionedList {
public:
    // Reads the records of one section at byte 2 into a list (ZQKLiveNotify's list readers).
    typedef void (*Reader)(const char* frame, int len, int start, List& list);

    enum Result { kIgnored, kStaged, kReplaced };
    enum : char { kFirst = 'h', kLast = 'e' };

    ZQKLiveSectionedList(char wholeMarker, Reader reader) : m_whole(wholeMarker), m_read(reader) {}

    // Applies one sectioned frame to `current`. kReplaced: `current` now holds the staged
    // records (its old objects deleted) and the staging list is empty. A frame without a marker
    // byte is ignored.
    Result OnFrame(const char* frame, int len, List& current) {
        if (!frame || len < 2) return kIgnored;
        const char marker = frame[1];
        if (marker == m_whole || marker == kFirst) m_staging.clear();
        m_read(frame, len, 2, m_staging);
        if (marker != m_whole && marker != kLast) return kStaged;
        current = std::move(m_staging);
        m_staging.clear();
        return kReplaced;
    }

    // Records staged so far (sections after 'h' that no 'e' has closed yet).
    const List& Staging() const { return m_staging; }
    void Clear() { m_staging.clear(); }

private:
    char m_whole;
    Reader m_read;
    List m_staging;
};

// The room's two sectioned lists.
inline ZQKLiveSectionedList<ZQKLiveUserList> NewUserSections() {
    return ZQKLiveSectionedList<ZQKLiveUserList>('u', &ZQKLiveNotify::ParseUserList);
}
inline ZQKLiveSectionedList<ZQKLiveSongList> NewSongSections() {
    return ZQKLiveSectionedList<ZQKLiveSongList>(
        's', [](const char* frame, int len, int start, ZQKLiveSongList& list) {
            ZQKLiveNotify::ParseSongList(frame, len, start, list);
        });
}
