// The room's song queue, kept in step with the server's song frames ('S', 's', 'V', 'R', 'P',
// 'T', 'C', 'K', 'F', 'N', 'H'); Java's singing requests turned into commands under the owner
// rule (only the user who queued the head song starts, gives up or stops it); and the stream
// players: the singer's stream is played when singing starts, every player closed when it ends.
//
// Threads: frames arrive on the socket's event thread, which alone changes the queue, the
// staging list and the duration. Java threads read the head and search the queue (checks,
// commands, lookups, path getters). Both take the room lock (lent by the room manager) over
// the queue and over the Java objects they take from it; delegates are called outside it, and
// a song leaving the queue is deleted after its callbacks. The co-host manager's current song is
// re-pointed under the same lock whenever the queue drops songs.
// Owner: the room manager. This owns the songs and the song and player delegate wrappers; the
// room delegate slot, the user manager and the co-host manager are lent.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "ZQKLiveCommand.h"
#include "ZQKLiveJavaDelegate.h"
#include "ZQKLiveNotify.h"
#include "ZQKLivePlayerDelegate.h"
#include "ZQKLiveRoomPart.h"
#include "ZQKLiveSectionedList.h"
#include "ZQKLiveUserManager.h"

class ZQKLiveLmManager;

// Wrapper of the app's song delegate. S: a song's Java object; U: a user's, or null.
class ZQKLiveSongManagerDelegate : public ZQKLiveJavaDelegate {
public:
    explicit ZQKLiveSongManagerDelegate(jobject delegate);

    void OnSongListChanged(jobjectArray songs);        // kliveSDKRoomSongListChanged
    void OnAddSong(jobject song);                      // kliveSDKRoomAddSong
    void OnDeleteSong(jobject song, jobject user);     // kliveSDKRoomDeleteSong
    void OnSpecifySing(jobject song);                  // kliveSDKRoomSpecifySing
    void OnSpecifySingTimeout(jobject song);           // kliveSDKRoomSpecifySingTimeout
    void OnStartSing(jobject song);                    // kliveSDKRoomStartSing
    void OnGiveupSing(jobject song);                   // kliveSDKRoomGiveupSing
    void OnStopSing(jobject song);                     // kliveSDKRoomStopSing
    void OnNextSong(jobject song, jobject user);       // kliveSDKRoomNextSong
    // The local paths Java gives for a song: a local string reference, or null.
    jstring OnGetAccompFileLocPath(jobject song);      // kliveSDKRoomOnGetAccompFileLocPath
    jstring OnGetGuideFileLocPath(jobject song);       // kliveSDKRoomOnGetGuideFileLocPath
    // For a moved song: no delegate method is asked for, so this calls nothing.
    void OnMoveSong(jobject song, jobject user);

private:
    enum {
        kListChanged, kAddSong, kDeleteSong, kSpecifySing, kSpecifySingTimeout, kStartSing,
        kGiveupSing, kStopSing, kNextSong, kAccompPath, kGuidePath
    };
};

class ZQKLiveSongManager : public ZQKLiveRoomPart {
public:
    enum : int32_t { kErrorRefused = 10001, kErrorSong = 3 };
    static const char* const kTextNotSinger;   // "演唱者信息不匹配"

    explicit ZQKLiveSongManager(std::mutex& roomLock);
    // Deletes both wrappers and both lists (the co-host manager's song cleared first).
    ~ZQKLiveSongManager();

    void SetUserManager(ZQKLiveUserManager* users) { m_userManager = users; }
    void SetLmManager(ZQKLiveLmManager* lm) { m_lmManager = lm; }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager; }
    ZQKLiveLmManager* GetLmManager() const { return m_lmManager; }
    // Replace the wrappers (null object: one that calls nothing).
    void SetDelegate(jobject delegate);
    void SetPlayerDelegate(jobject delegate);

    // The head song / the first queued song with that iid, or null. Room lock held; the song
    // stays valid while it is held (and on the event thread until its frame is handled).
    ZQKLiveQueueSong* CurrSong();
    ZQKLiveQueueSong* SongById(int32_t iid);
    // A new local reference to the Java object of the queued song with that iid, or null.
    jobject SongObjectById(JNIEnv* env, int32_t iid);
    size_t SongCount();

    // Commands: a packed node, or null (refusals: error 10001 through the room delegate).
    WsRWBuf_tag* AddSong(const char* json, int length, uint8_t second);
    WsRWBuf_tag* DeleteSong(int32_t iid);
    WsRWBuf_tag* StartSing();
    WsRWBuf_tag* SendAudioHead(float duration, int32_t value);
    WsRWBuf_tag* GiveupSing();
    WsRWBuf_tag* NextSong();
    bool CheckCurrSongValid();
    // Java's local paths of the head song (local string references), or null.
    jstring OnGetSongFilePath();
    jstring OnGetSongGuideFilePath();
    // Closes every stream player and clears the co-host manager's current song.
    void ClosePlayer();
    float GetSongDuration() const { return m_duration.load(); }

    // One received binary frame (every opcode reaches here; the queue's own are handled).
    void OnMessage(const char* frame, int len);

    // Deletes every song of a list.
    static void ClearSong(ZQKLiveSongList& list) { list.clear(); }
    // Unlinks the first queued song with that iid and hands it over (null when none).
    std::unique_ptr<ZQKLiveQueueSong> RemoveSongById(int32_t iid);
    // Deletes every queued song of one user; true when there was one.
    bool RemoveSongByUser(int32_t userId);
    // What OnMessage does for 'P' and 'H'.
    void DoSpecifySing(const char* frame, int len);
    void DoAudioHeader(const char* frame, int len);

private:
    // The head when it is the own user's (room lock held), else null.
    ZQKLiveQueueSong* OwnHeadLocked();
    // Takes the lock: true, with the head's iid, when the head is the own user's.
    bool OwnHeadIId(int32_t& iid);
    void Refuse() { NotificationError(kErrorRefused, kTextNotSinger); }
    // The queue as a new Java array (empty when the queue is), room lock held.
    jobjectArray SongArrayLocked(JNIEnv* env);
    jobject UserObjectLocked(JNIEnv* env, int32_t id);
    // Unlinks the first song with that iid (room lock held).
    std::unique_ptr<ZQKLiveQueueSong> UnlinkLocked(int32_t iid);
    // The co-host manager's song re-pointed after the queue dropped songs (room lock held).
    void QueueDroppedLocked();
    void ClosePlayersAll();
    void ClearLmSong();
    jstring PathOfHead(bool guide);

    void OnSongList(const char* frame, int len, bool sectioned);
    void OnAddSong(const char* frame, int len);
    void OnDelSong(const char* frame, int len);
    void OnSpecifySingTimeout(const char* frame, int len);
    void OnStartSing(const char* frame, int len);
    // 'C', 'F' and 'N': players closed, co-host song cleared, the song removed and reported.
    void OnSongEnds(const char* frame, int len, uint8_t opcode);

    ZQKLiveUserManager* m_userManager = nullptr;
    ZQKLiveLmManager* m_lmManager = nullptr;
    ZQKLiveDelegateSlot<ZQKLiveSongManagerDelegate> m_delegate;
    ZQKLivePlayerSlot m_player;
    std::atomic<float> m_duration{0.0f};
    ZQKLiveSongList m_queue;                                                // room lock
    ZQKLiveSectionedList<ZQKLiveSongList> m_sections = NewSongSections();   // room lock
};
