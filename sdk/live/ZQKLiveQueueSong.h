// One entry of the live room's song queue with its co-host lists, read from a song record of
// a server frame, and the Java object (com.tamrel.zqklivesdk.IZQKLiveQueueSong) the app sees.
// Invariant of the list operations: an id is in at most one of the two lists, once.
// Threads: built and changed by the room managers under their lock; the Java object is made on
// whichever attached thread first asks for it. Owner: the song manager's queue.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

class ZQKLiveQueueSong {
public:
    // Looks the Java class up once (constructor, `songIId`, `userId`, `musicID`). Needs a thread
    // that sees the app's classes; without a VM, or when the class is missing, it does nothing.
    static void InitClass();
    static jclass GetClass();

    // Copies `length` bytes of JSON text when length > 0; co-hosting on, lists empty, max 0.
    ZQKLiveQueueSong(int32_t iid, int32_t userId, const char* data, int length);
    ~ZQKLiveQueueSong();
    ZQKLiveQueueSong(const ZQKLiveQueueSong&) = delete;
    ZQKLiveQueueSong& operator=(const ZQKLiveQueueSong&) = delete;

    // The kept Java object, made by NewJavaObj on first use; null without a VM or class.
    jobject JavaObj();
    // Makes and keeps the Java object: `songIId`, `userId`, and `musicID` when the JSON text
    // parses and its "musicId" is a string (decoded as UTF-8, U+FFFD for invalid bytes).
    jobject NewJavaObj();

    // Reads one song record from `bytes`, `length` bytes being left in the frame; sets
    // `length` to the bytes taken (14 + L + 4R + 4K). Null, with length 0, when the record does
    // not fit. The server version does not change the layout.
    static std::unique_ptr<ZQKLiveQueueSong> NewSongByData(const char* bytes, int& length,
                                                           int serverVersion);

    int32_t GetIId() const { return m_nIId; }
    int32_t GetUserId() const { return m_nUserId; }
    const char* GetData() const { return m_pData; }
    int GetDataSize() const { return m_nDataSize; }
    // The string member "musicId" of the JSON text (UTF-8 as sent); false when the text does
    // not parse, is not an object, or has no such string.
    bool GetMusicId(std::string& musicId) const;

    // Appends id to the requests unless it already requests or is linked.
    void AddReqLmUser(int32_t id);
    // Moves id out of the requests and appends it to the links unless already linked.
    void AddLmUser(int32_t id);
    // always, or id requests: drops id from both lists. Otherwise a linked id goes back to the
    // end of the requests.
    void RemoveLmUser(int32_t id, bool always);
    void CleanLmUser();
    bool IsMyLmUser(int32_t id) const { return InLm(id); }
    bool InReqLm(int32_t id) const;
    bool InLm(int32_t id) const;
    void RemoveFromReqLm(int32_t id);
    void RemoveFromLm(int32_t id);
    bool HaveLm() const { return !m_links.empty(); }
    std::vector<int32_t> GetReqLmUsers() const { return m_requests; }
    std::vector<int32_t> GetLmUsers() const { return m_links; }

    void SetLmSwitch(bool on) { m_bLmSwitch = on; }
    bool GetLmSwitch() const { return m_bLmSwitch; }
    void SetMaxLmCount(uint8_t count) { m_nMaxLmCount = count; }
    uint8_t GetMaxLmCount() const { return m_nMaxLmCount; }

private:
    int32_t m_nIId;
    int32_t m_nUserId;
    char* m_pData;                   // JSON text, no terminator; null when its length is 0 or below
    int m_nDataSize;                 // bytes in m_pData
    uint8_t m_nMaxLmCount;
    std::vector<int32_t> m_requests; // users asking to co-host, in order of asking
    std::vector<int32_t> m_links;    // users linked as co-hosts, in order of linking
    bool m_bLmSwitch;
    jobject m_jObj;                  // global reference, made on first use
};
