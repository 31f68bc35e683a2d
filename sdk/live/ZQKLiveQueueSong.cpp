/*
 * Keeps one queued song: its ids, a copy of its JSON text, the users asking to co-host, the users
 * linked, and a Java object that mirrors the ids and music id. NewSongByData checks a whole server
 * record before building anything, then fills the lists through the same Add methods used later,
 * so an id is never in both lists. The Java object is made on first demand and held as a global
 * reference until it is replaced or the song is destroyed. No lock is taken here.
 */
#include "ZQKLiveQueueSong.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <string>

#include <json/json.h>

#include "JavaBridge.h"
#include "ZQKLiveBytes.h"
#include "ZQKLiveJava.h"

using namespace zqklive;

namespace {

// Indexes into the field table below, so both must keep the same order.
enum { kSongIId, kUserId, kMusicID };

JavaClassCache& Class() {
    static JavaClassCache c("com/tamrel/zqklivesdk/IZQKLiveQueueSong",
                            {{"songIId", "I"}, {"userId", "I"}, {"musicID", "Ljava/lang/String;"}});
    return c;
}

bool Contains(const std::vector<int32_t>& ids, int32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removing one match is enough because the Add methods keep duplicates out.
void RemoveFirst(std::vector<int32_t>& ids, int32_t id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it != ids.end()) ids.erase(it);
}

// The music id of a song's JSON text, read over exactly its bytes; false when the text does
// not parse, is not an object, or its "musicId" is not a string.
bool MusicIdOf(const char* data, int length, std::string& musicId) {
    Json::Value root;
    Json::Reader reader;
    try {
        // The reader throws past its nesting limit (a text of a thousand '['): unparsable too.
        if (!reader.parse(data, data + length, root, true) || !root.isObject()) return false;
    } catch (const std::exception&) {
        return false;
    }
    static const char kMember[] = "musicId";
    // Looks the member up without inserting it and yields null when it is absent.
    const Json::Value* id = root.find(kMember, kMember + sizeof(kMember) - 1);
    if (!id || !id->isString()) return false;
    musicId = id->asString();
    return true;
}

}  // namespace

void ZQKLiveQueueSong::InitClass() { Class().Init(); }

jclass ZQKLiveQueueSong::GetClass() { return Class().Class(); }

ZQKLiveQueueSong::ZQKLiveQueueSong(int32_t iid, int32_t userId, const char* data, int length)
    : m_nIId(iid),
      m_nUserId(userId),
      m_pData(nullptr),
      m_nDataSize(0),
      m_nMaxLmCount(0),
      m_bLmSwitch(true),
      m_jObj(nullptr) {
    InitClass();
    if (data && length > 0) {
        // The copy has no terminating NUL; m_nDataSize marks its end and stays 0 if the allocation
        // fails.
        m_pData = static_cast<char*>(malloc(static_cast<size_t>(length)));
        if (m_pData) {
            memcpy(m_pData, data, static_cast<size_t>(length));
            m_nDataSize = length;
        }
    }
}

ZQKLiveQueueSong::~ZQKLiveQueueSong() {
    free(m_pData);
    ReleaseGlobalRef(m_jObj);
}

// Builds a new Java object and swaps it in only once its global reference exists, so a failure
// keeps the previous one. The song owns the returned reference, and the next successful call
// releases it.
jobject ZQKLiveQueueSong::NewJavaObj() {
    JNIEnv* env = zqktv::GetEnv();
    JavaClassCache& c = Class();
    jobject obj = c.NewObject(env);
    if (!obj) return nullptr;
    env->SetIntField(obj, c.FieldId(kSongIId), m_nIId);
    env->SetIntField(obj, c.FieldId(kUserId), m_nUserId);
    std::string musicId;
    // Without a readable music id the object is still made, with musicID left unset.
    if (GetMusicId(musicId)) {
        jstring s = NewJavaString(env, musicId.data(), musicId.size());
        if (s) {
            env->SetObjectField(obj, c.FieldId(kMusicID), s);
            env->DeleteLocalRef(s);
        }
    }
    jobject global = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    if (!global) return nullptr;
    ReleaseGlobalRef(m_jObj);
    m_jObj = global;
    return m_jObj;
}

bool ZQKLiveQueueSong::GetMusicId(std::string& musicId) const {
    return m_pData && MusicIdOf(m_pData, m_nDataSize, musicId);
}

jobject ZQKLiveQueueSong::JavaObj() { return m_jObj ? m_jObj : NewJavaObj(); }

// `length` is the bytes available on entry and the bytes used on return, 0 on failure, which is
// what ends ParseList. A record with 20 bytes of JSON, 2 requests and 1 link moves `at` through
// 10, 30, 32, 40, 41, 45 and 46, so length becomes 46.
std::unique_ptr<ZQKLiveQueueSong> ZQKLiveQueueSong::NewSongByData(const char* bytes, int& length,
                                                                  int /*serverVersion*/) {
    const int left = length;
    length = 0;
    if (!bytes || left <= 0) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    // Every field is checked against the bytes left before it is read.
    if (left < 10) return nullptr;
    const int32_t iid = ReadI32LE(p);
    const int32_t userId = ReadI32LE(p + 4);
    const int jsonLength = std::max<int>(ReadI16LE(p + 8), 0);
    int at = 10;
    // The extra 2 cover the maximum and the request count, read right after the text.
    if (left - at < jsonLength + 2) return nullptr;
    const char* json = bytes + at;
    at += jsonLength;
    const uint8_t maxLm = p[at];
    // The count is a signed byte: 200 reads as -56 and becomes 0.
    const int requests = std::max<int>(static_cast<int8_t>(p[at + 1]), 0);
    at += 2;
    const int requestsAt = at;
    if (left - at < 4 * requests + 1) return nullptr;
    at += 4 * requests;
    const int links = std::max<int>(static_cast<int8_t>(p[at]), 0);
    at += 1;
    const int linksAt = at;
    if (left - at < 4 * links + 1) return nullptr;
    at += 4 * links;
    const bool lmSwitch = p[at] == 1;
    at += 1;

    std::unique_ptr<ZQKLiveQueueSong> song(new ZQKLiveQueueSong(iid, userId, json, jsonLength));
    song->m_nMaxLmCount = maxLm;
    for (int i = 0; i < requests; ++i) song->AddReqLmUser(ReadI32LE(p + requestsAt + 4 * i));
    // Links go in after requests, so an id in both ends up linked only: requests 5, 7 and link 7
    // leave request 5 and link 7.
    for (int i = 0; i < links; ++i) song->AddLmUser(ReadI32LE(p + linksAt + 4 * i));
    song->m_bLmSwitch = lmSwitch;
    length = at;
    return song;
}

void ZQKLiveQueueSong::AddReqLmUser(int32_t id) {
    // A linked user is not queued as a request again.
    if (!Contains(m_requests, id) && !Contains(m_links, id)) m_requests.push_back(id);
}

void ZQKLiveQueueSong::AddLmUser(int32_t id) {
    RemoveFirst(m_requests, id);
    if (!Contains(m_links, id)) m_links.push_back(id);
}

// Without `always` this steps a user down one stage: a request is dropped, a link turns back into
// a request at the end of the list. With it the id leaves both lists.
void ZQKLiveQueueSong::RemoveLmUser(int32_t id, bool always) {
    if (always || Contains(m_requests, id)) {
        RemoveFirst(m_requests, id);
        RemoveFirst(m_links, id);
    } else if (Contains(m_links, id)) {
        // Must come before AddReqLmUser, which ignores an id that is still linked.
        RemoveFirst(m_links, id);
        AddReqLmUser(id);
    }
}

void ZQKLiveQueueSong::CleanLmUser() {
    m_requests.clear();
    m_links.clear();
}

bool ZQKLiveQueueSong::InReqLm(int32_t id) const { return Contains(m_requests, id); }
bool ZQKLiveQueueSong::InLm(int32_t id) const { return Contains(m_links, id); }
void ZQKLiveQueueSong::RemoveFromReqLm(int32_t id) { RemoveFirst(m_requests, id); }
// Unlike RemoveLmUser, this never puts the user back among the requests.
void ZQKLiveQueueSong::RemoveFromLm(int32_t id) { RemoveFirst(m_links, id); }
