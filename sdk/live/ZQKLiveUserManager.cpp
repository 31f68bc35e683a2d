/*
 * Applies the server's user frames to one in-memory list and reports the changes to Java.
 * OnMessage picks a handler by the frame's first byte; the handler takes its own hold on the
 * delegate wrapper, changes the list under the room lock, makes the Java references it will need
 * there, and calls the delegate once the lock is released. The room mutex is a plain std::mutex,
 * so a callback that looks a user up again would deadlock if it ran inside the lock. Methods that
 * lock for themselves must likewise not be called with the lock held.
 */
#include "ZQKLiveUserManager.h"

#include "JavaBridge.h"

// The entries stand in the order of the kListChanged, kUserEnter, kUserExit enum, whose values
// CallVoid is given; change both together.
ZQKLiveUserManagerDelegate::ZQKLiveUserManagerDelegate(jobject delegate)
    : ZQKLiveJavaDelegate(delegate,
                          {{"kliveSDKRoomUserListChanged", "([Lcom/tamrel/zqklivesdk/IZQKLiveQueueUser;)V"},
                           {"kliveSDKRoomUserEnter", "(Lcom/tamrel/zqklivesdk/IZQKLiveQueueUser;)V"},
                           {"kliveSDKRoomUserExit", "(Lcom/tamrel/zqklivesdk/IZQKLiveQueueUser;)V"}}) {}

void ZQKLiveUserManagerDelegate::OnUserListChanged(jobjectArray users) { CallVoid(kListChanged, users); }

void ZQKLiveUserManagerDelegate::OnUserEnter(jobject user) { CallVoid(kUserEnter, user); }

void ZQKLiveUserManagerDelegate::OnUserExit(jobject user) { CallVoid(kUserExit, user); }

void ZQKLiveUserManagerDelegate::OnDeleteUser(int32_t, int32_t) {}

namespace {

void DeleteLocal(JNIEnv* env, jobject ref) {
    // Local references made on an attached native thread are not freed when a handler returns, so
    // each one is dropped by hand or they would pile up frame after frame.
    if (env && ref) env->DeleteLocalRef(ref);
}

}  // namespace

ZQKLiveUserManager::ZQKLiveUserManager(std::mutex& roomLock) : ZQKLiveRoomPart(roomLock) {}

ZQKLiveUserManager::~ZQKLiveUserManager() {
    std::lock_guard<std::mutex> lock(RoomLock());
    ClearUser(m_users);
    m_sections.Clear();
}

ZQKLiveQueueUser* ZQKLiveUserManager::UserById(int32_t id) {
    // OnUserAdd appends without looking for the id, so an id can be listed twice; the earliest
    // entry wins here and in the removals. With ids 5, 7, 5, removing 5 leaves 7, 5.
    for (auto& user : m_users) {
        if (user->GetId() == id) return user.get();
    }
    return nullptr;
}

jobject ZQKLiveUserManager::LocalObject(JNIEnv* env, ZQKLiveQueueUser* user) {
    if (!env || !user) return nullptr;
    jobject global = user->JavaObj();
    return global ? env->NewLocalRef(global) : nullptr;
}

jobject ZQKLiveUserManager::UserObjectById(JNIEnv* env, int32_t id) {
    std::lock_guard<std::mutex> lock(RoomLock());
    return LocalObject(env, UserById(id));
}

size_t ZQKLiveUserManager::UserCount() {
    std::lock_guard<std::mutex> lock(RoomLock());
    return m_users.size();
}

void ZQKLiveUserManager::SetUserDelegate(jobject delegate) {
    // A handler already running keeps the old wrapper alive through its shared_ptr and finishes
    // its callbacks on it.
    m_userDelegate.Set(std::make_shared<ZQKLiveUserManagerDelegate>(delegate));
}

void ZQKLiveUserManager::ClearUser(ZQKLiveUserList& list) { list.clear(); }

std::unique_ptr<ZQKLiveQueueUser> ZQKLiveUserManager::RemoveUserById(int32_t id) {
    std::lock_guard<std::mutex> lock(RoomLock());
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if ((*it)->GetId() != id) continue;
        std::unique_ptr<ZQKLiveQueueUser> user = std::move(*it);
        m_users.erase(it);
        return user;
    }
    return nullptr;
}

jobjectArray ZQKLiveUserManager::UserArray(JNIEnv* env) {
    jclass cls = ZQKLiveQueueUser::GetClass();
    if (!env || !cls || m_users.empty()) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(m_users.size()), cls, nullptr);
    // A failed allocation leaves a Java exception pending, which must be cleared before further
    // JNI calls; the caller then gets null, as for an empty list.
    if (zqklive::ClearJavaException(env) || !array) return nullptr;
    for (size_t i = 0; i < m_users.size(); ++i) {
        env->SetObjectArrayElement(array, static_cast<jsize>(i), m_users[i]->JavaObj());
    }
    return array;
}

void ZQKLiveUserManager::OnMessage(const char* frame, int len) {
    if (!frame || len < 1) return;
    // The cast keeps opcodes above 127 from turning negative where char is signed.
    switch (static_cast<uint8_t>(frame[0])) {
    case ZQKLiveNotify::kOpUserAdd: OnUserAdd(frame, len); break;
    case ZQKLiveNotify::kOpUserExit: OnUserExit(frame, len); break;
    case ZQKLiveNotify::kOpUserList: OnUserList(frame, len, false); break;
    case ZQKLiveNotify::kOpUserSections: OnUserList(frame, len, true); break;
    default: break;
    }
}

void ZQKLiveUserManager::OnUserAdd(const char* frame, int len) {
    std::unique_ptr<ZQKLiveQueueUser> user = ZQKLiveNotify::ParseUserAdd(frame, len);
    if (!user) return;
    // The own user's frame only signals entry: it returns before the list is touched, and
    // OnUserEnter is not called.
    if (user->GetId() == GetOwnUserId()) {
        user.reset();
        if (std::shared_ptr<ZQKLiveSDKManagerDelegate> room = RoomDelegate()) room->OnEnterSuccess();
        return;
    }
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveUserManagerDelegate> delegate = m_userDelegate.Get();
    jobject object = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        // Taken before the move, which leaves `user` null; the list's unique_ptr keeps the object
        // at the same address.
        ZQKLiveQueueUser* added = user.get();
        m_users.push_back(std::move(user));
        if (delegate) object = LocalObject(env, added);
    }
    if (delegate) delegate->OnUserEnter(object);
    DeleteLocal(env, object);
}

void ZQKLiveUserManager::OnUserExit(const char* frame, int len) {
    const int32_t id = ZQKLiveNotify::ParseUserExit(frame, len);
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveUserManagerDelegate> delegate = m_userDelegate.Get();
    std::unique_ptr<ZQKLiveQueueUser> gone;
    jobjectArray remaining = nullptr;
    jobject object = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        for (auto it = m_users.begin(); it != m_users.end(); ++it) {
            if ((*it)->GetId() != id) continue;
            gone = std::move(*it);
            m_users.erase(it);
            break;
        }
        // An id that is not listed causes no callback at all.
        if (!gone) return;
        if (delegate) {
            // Built after the erase, so it lacks the leaver: with 3 and 8 listed, the exit of 8
            // reports an array of 3, then 8 itself. It is null when the last user leaves.
            remaining = UserArray(env);
            object = LocalObject(env, gone.get());
        }
    }
    if (delegate) {
        delegate->OnUserListChanged(remaining);
        delegate->OnUserExit(object);
    }
    DeleteLocal(env, remaining);
    DeleteLocal(env, object);
    // `gone` and its Java object's reference go here; Java keeps what it took.
}

void ZQKLiveUserManager::OnUserList(const char* frame, int len, bool sectioned) {
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveUserManagerDelegate> delegate = m_userDelegate.Get();
    ZQKLiveUserList old;
    jobjectArray users = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        if (sectioned) {
            ZQKLiveUserList next;
            // Until the sections yield a full replacement, the current list stays as it is and
            // Java hears nothing.
            if (m_sections.OnFrame(frame, len, next) != ZQKLiveSectionedList<ZQKLiveUserList>::kReplaced) return;
            old = std::move(m_users);
            m_users = std::move(next);
        } else {
            old = std::move(m_users);
            // A moved-from container has no guaranteed content, so it is emptied before parsing
            // fills it.
            m_users.clear();
            ZQKLiveNotify::ParseUserList(frame, len, 1, m_users);
        }
        if (delegate) users = UserArray(env);
    }
    old.clear();   // the replaced users, outside the lock
    if (delegate) delegate->OnUserListChanged(users);
    DeleteLocal(env, users);
}
