// The co-host links (Lm) of the song being sung: who asks to join the singer on the
// microphone, who is linked, and whether co-hosting is on. Checks who may do what before a
// request leaves, follows the server's co-host frames (7, 8, 9, 12, 14, 15), starts and closes
// the linked users' stream players and reports every change to the co-host delegate.
//
// Threads: frames arrive on the socket's event thread; Java threads ask for commands and read
// the lists. The current song and its lists are touched only under the room lock (lent by the
// room manager); delegates and players are called outside it, with the Java objects taken
// under it. The current song is a song of the song manager's queue, never owned here: the song
// manager sets it, clears it, and re-points it (ForgetSong) whenever the queue drops songs.
// Owner: the room manager; this owns the co-host and player delegate wrappers.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "ZQKLiveCommand.h"
#include "ZQKLiveJavaDelegate.h"
#include "ZQKLivePlayerDelegate.h"
#include "ZQKLiveRoomPart.h"
#include "ZQKLiveUserManager.h"

// Wrapper of the app's co-host delegate. S: the current song's Java object, U: a user's or null.
class ZQKLiveLmManagerDelegate : public ZQKLiveJavaDelegate {
public:
    explicit ZQKLiveLmManagerDelegate(jobject delegate);

    void OnReqLm(jobject song, jobject user);                                // kliveSDKRoomReqLm
    void OnAcceptLm(jobject song, jobject user, jobject by);                 // kliveSDKRoomAcceptLm
    void OnExitLm(jobject song, jobject user, jobject by);                   // kliveSDKRoomExitLm
    void OnLmSwitch(jobject song, jobject by);                               // kliveSDKRoomLmSwitch
    void OnLmAllMicMute(jobject song, jobject target, jobject by, bool muted);  // kliveSDKRoomLmAllMicMute
    void OnLmAllOffline(jobject song, jobject by);                           // kliveSDKRoomLmAllOffline

private:
    enum { kReqLm, kAcceptLm, kExitLm, kLmSwitch, kAllMicMute, kAllOffline };
};

class ZQKLiveLmManager : public ZQKLiveRoomPart {
public:
    enum : int32_t { kMaxLmCount = 6, kErrorRefused = 10001 };
    static const char* const kTextNoSinger;        // "当前没有表演者"
    static const char* const kTextNoRight;         // "操作无权限"
    static const char* const kTextNotOnMic;        // "成功在麦的用户才能开/闭麦"
    static const char* const kTextOnlyListeners;   // "只有听众才能申请连麦"
    static const char* const kTextAlreadyLinked;   // "您已在连麦中"
    static const char* const kTextNoAcceptRight;   // "无权限同意连麦"

    explicit ZQKLiveLmManager(std::mutex& roomLock) : ZQKLiveRoomPart(roomLock) {}
    ~ZQKLiveLmManager();

    void SetUserManager(ZQKLiveUserManager* users) { m_userManager = users; }
    ZQKLiveUserManager* GetUserManager() const { return m_userManager; }
    // Replace the wrappers (null object: one that calls nothing); a call in flight keeps the
    // old one alive.
    void SetDelegate(jobject delegate);
    void SetPlayerDelegate(jobject delegate);

    // Current song = song (a queued song, or null). Null closes every stream player; a song
    // starts the player of each linked user, in order, as not the own stream. Takes the lock.
    void SetCurrSong(ZQKLiveQueueSong* song);
    // The song manager's queue dropped songs (room lock held): a current song that is not in
    // `queue` any more re-points to the queued song with its iid, or clears without player calls.
    void ForgetSongLocked(const std::vector<std::unique_ptr<ZQKLiveQueueSong>>& queue);
    // The current song (room lock held).
    ZQKLiveQueueSong* CurrSongLocked() const { return m_currSong; }

    // New Java int arrays of the current song's request (link) ids; null without a song.
    jintArray GetReqLmUsers(JNIEnv* env);
    jintArray GetLmUsers(JNIEnv* env);
    bool GetLmOn();

    // Commands: a packed node, or null after a refusal (error 10001 through the room delegate).
    WsRWBuf_tag* SetLmOn(bool on);
    WsRWBuf_tag* LmAllMicMuteUserId(int32_t userId, bool mute);
    WsRWBuf_tag* LmAllOffline();
    WsRWBuf_tag* RequestLm();
    WsRWBuf_tag* AcceptLmToUser(int32_t userId);
    // userId 0 stands for the own user.
    WsRWBuf_tag* LeaveLLmForUser(int32_t userId);

    // One received binary frame: 7, 8, 9, 12, 14 and 15 are handled, the rest ignored.
    void OnMessage(const char* frame, int len);

private:
    // What a frame's callbacks need, taken under the lock.
    struct Objects {
        jobject song = nullptr;
        jobject first = nullptr;
        jobject second = nullptr;
    };
    // Who may ask: anybody, the owner (the singer), the owner when accepting (its own text).
    enum class Rule { kAnyone, kOwner, kOwnerToAccept };
    // The command rules: a current song, the owner when `rule` asks for it, then `extra`
    // (a refusal text or null) on the song, all under the lock; sets the song's iid and singer.
    // False after reporting the refusal (outside the lock).
    bool Allowed(Rule rule, int32_t& iid, int32_t& singer,
                 const std::function<const char*(ZQKLiveQueueSong&)>& extra = nullptr);
    jintArray IdArray(JNIEnv* env, bool links);
    jobject UserObjectLocked(JNIEnv* env, int32_t id);
    static void DeleteObjects(JNIEnv* env, Objects& o);
    std::string StreamUrl(int32_t userId) const;
    void ClosePlayers(bool all, int32_t userId);

    void OnReqLm(const char* frame, int len);
    void OnAcceptLm(const char* frame, int len);
    void OnExitLm(const char* frame, int len);
    void OnLmSwitch(const char* frame, int len);
    void OnAllMicMute(const char* frame, int len);
    void OnAllOffline(const char* frame, int len);

    ZQKLiveUserManager* m_userManager = nullptr;
    ZQKLiveDelegateSlot<ZQKLiveLmManagerDelegate> m_delegate;
    ZQKLivePlayerSlot m_player;
    ZQKLiveQueueSong* m_currSong = nullptr;   // room lock; a song of the queue
    jobject m_lastReqArray = nullptr;         // global references of the arrays last returned
    jobject m_lastLmArray = nullptr;          // (room lock); kept only
};
