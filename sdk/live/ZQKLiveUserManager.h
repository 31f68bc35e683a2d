// The room's user list as the server reports it ('E', 'Q', 'U', 'u'), and the recognition of
// the server's confirmation that the own user has entered.
//
// Threads: the list changes on the socket's event thread (OnMessage); Java threads and the
// other managers look users up. Both hold the room lock (lent by the room manager) while they
// touch the list and make the Java objects they hand on; delegates are called outside it.
// Owner: the room manager. It owns the users and the user delegate wrapper; the room delegate
// slot and the song manager are lent.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ZQKLiveJavaDelegate.h"
#include "ZQKLiveNotify.h"
#include "ZQKLiveRoomPart.h"
#include "ZQKLiveSectionedList.h"

class ZQKLiveSongManager;

// Wrapper of the app's user delegate.
class ZQKLiveUserManagerDelegate : public ZQKLiveJavaDelegate {
public:
    explicit ZQKLiveUserManagerDelegate(jobject delegate);

    // kliveSDKRoomUserListChanged(IZQKLiveQueueUser[]): null for an empty list.
    void OnUserListChanged(jobjectArray users);
    // kliveSDKRoomUserEnter(IZQKLiveQueueUser)
    void OnUserEnter(jobject user);
    // kliveSDKRoomUserExit(IZQKLiveQueueUser)
    void OnUserExit(jobject user);
    // For a deleted-user method that no delegate is asked for: calls nothing.
    void OnDeleteUser(int32_t userId, int32_t byUserId);

private:
    enum { kListChanged, kUserEnter, kUserExit };
};

class ZQKLiveUserManager : public ZQKLiveRoomPart {
public:
    explicit ZQKLiveUserManager(std::mutex& roomLock);
    ~ZQKLiveUserManager();

    // The first listed user with that id, or null. Call with the room lock held; the user stays
    // valid while it is held.
    ZQKLiveQueueUser* UserById(int32_t id);
    // A new local reference to the Java object of the listed user with that id, or null; takes
    // the room lock itself. The reference outlives a later removal of the user.
    jobject UserObjectById(JNIEnv* env, int32_t id);
    // Users listed now (takes the room lock).
    size_t UserCount();

    // Replaces the user delegate wrapper (null object: one that reports nothing).
    void SetUserDelegate(jobject delegate);
    void SetSongManager(ZQKLiveSongManager* songManager) { m_songManager = songManager; }
    ZQKLiveSongManager* GetSongManager() const { return m_songManager; }

    // One received binary frame: 'E', 'Q', 'U' and 'u' are handled, the rest ignored.
    void OnMessage(const char* frame, int len);

    // Deletes every user of a list.
    static void ClearUser(ZQKLiveUserList& list);
    // Unlinks the first listed user with that id and hands it over; null when none. Takes the
    // room lock.
    std::unique_ptr<ZQKLiveQueueUser> RemoveUserById(int32_t id);
    // A user deleted by the server ('D'): the list follows only the server's own frames.
    void DoUserBeDeleted() {}

private:
    void OnUserAdd(const char* frame, int len);
    void OnUserExit(const char* frame, int len);
    void OnUserList(const char* frame, int len, bool sectioned);
    // A new Java array of the listed users, or null when the list is empty; room lock held.
    jobjectArray UserArray(JNIEnv* env);
    // A new local reference to a user's Java object, or null; room lock held.
    static jobject LocalObject(JNIEnv* env, ZQKLiveQueueUser* user);

    ZQKLiveDelegateSlot<ZQKLiveUserManagerDelegate> m_userDelegate;
    ZQKLiveSongManager* m_songManager = nullptr;   // lent; not used here
    ZQKLiveUserList m_users;                       // room lock
    ZQKLiveSectionedList<ZQKLiveUserList> m_sections = NewUserSections();   // room lock
};
