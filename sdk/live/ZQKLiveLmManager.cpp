/*
 * Keeps the co-host links of the current song in step with the server and tells the app and its
 * player about them. Requests pass through Allowed, which checks the song and the user's rights,
 * and come back as a node to send or null. Server frames enter at OnMessage; a handler parses the
 * frame, reads or changes the song under RoomLock, takes local references, and calls out after the
 * lock is released. m_currSong is a borrowed pointer to a song of the queue, so it is used only
 * under that lock.
 */
#include "ZQKLiveLmManager.h"

#include "CKAudio.h"
#include "JavaBridge.h"
#include "ZQKLiveNotify.h"

// Refusal texts. Allowed carries them as bare pointers beyond the lock, so they need static
// storage.
const char* const ZQKLiveLmManager::kTextNoSinger = "当前没有表演者";
const char* const ZQKLiveLmManager::kTextNoRight = "操作无权限";
const char* const ZQKLiveLmManager::kTextNotOnMic = "成功在麦的用户才能开/闭麦";
const char* const ZQKLiveLmManager::kTextOnlyListeners = "只有听众才能申请连麦";
const char* const ZQKLiveLmManager::kTextAlreadyLinked = "您已在连麦中";
const char* const ZQKLiveLmManager::kTextNoAcceptRight = "无权限同意连麦";

namespace {

const char kSong[] = "Lcom/tamrel/zqklivesdk/IZQKLiveQueueSong;";
const char kUser[] = "Lcom/tamrel/zqklivesdk/IZQKLiveQueueUser;";

// Joins JNI type descriptors into a method signature: the arguments go between parentheses with no
// separator, then the return type. This is why kSong and kUser carry their own leading L and
// closing semicolon.
std::string Sig(std::initializer_list<const char*> args, const char* ret = "V") {
    std::string s = "(";
    for (const char* a : args) s += a;
    return s + ")" + ret;
}

const std::string& SigSongUser() {
    // Being a function static, the string is built once and the c_str() pointer given to the
    // delegate base stays valid.
    static const std::string s = Sig({kSong, kUser});
    return s;
}
const std::string& SigSongUserUser() {
    static const std::string s = Sig({kSong, kUser, kUser});
    return s;
}
const std::string& SigMute() {
    static const std::string s = Sig({kSong, kUser, kUser, "Z"});
    return s;
}

// A local reference of its own keeps the Java object alive through a callback made after RoomLock
// is released, even if the global one is deleted meanwhile.
jobject LocalOf(JNIEnv* env, jobject global) { return env && global ? env->NewLocalRef(global) : nullptr; }

}  // namespace

// The position in this list is the index that CallVoid uses, so the order has to match the
// enumerators used below. A name or signature that does not match the app's class raises no error:
// its id stays null and the call is skipped.
ZQKLiveLmManagerDelegate::ZQKLiveLmManagerDelegate(jobject delegate)
    : ZQKLiveJavaDelegate(delegate, {{"kliveSDKRoomReqLm", SigSongUser().c_str()},
                                     {"kliveSDKRoomAcceptLm", SigSongUserUser().c_str()},
                                     {"kliveSDKRoomExitLm", SigSongUserUser().c_str()},
                                     {"kliveSDKRoomLmSwitch", SigSongUser().c_str()},
                                     {"kliveSDKRoomLmAllMicMute", SigMute().c_str()},
                                     {"kliveSDKRoomLmAllOffline", SigSongUser().c_str()}}) {}

void ZQKLiveLmManagerDelegate::OnReqLm(jobject song, jobject user) { CallVoid(kReqLm, song, user); }
void ZQKLiveLmManagerDelegate::OnAcceptLm(jobject song, jobject user, jobject by) {
    CallVoid(kAcceptLm, song, user, by);
}
void ZQKLiveLmManagerDelegate::OnExitLm(jobject song, jobject user, jobject by) { CallVoid(kExitLm, song, user, by); }
void ZQKLiveLmManagerDelegate::OnLmSwitch(jobject song, jobject by) { CallVoid(kLmSwitch, song, by); }
void ZQKLiveLmManagerDelegate::OnLmAllMicMute(jobject song, jobject target, jobject by, bool muted) {
    // The argument is typed jboolean to match the Z in SigMute, as the variadic JNI call does not
    // convert by signature.
    CallVoid(kAllMicMute, song, target, by, static_cast<jboolean>(muted ? JNI_TRUE : JNI_FALSE));
}
void ZQKLiveLmManagerDelegate::OnLmAllOffline(jobject song, jobject by) { CallVoid(kAllOffline, song, by); }

ZQKLiveLmManager::~ZQKLiveLmManager() {
    // Gives up this object's share of the wrappers; a callback still running holds its own share
    // until it returns.
    m_delegate.Set(nullptr);
    m_player.Set(nullptr);
    zqklive::ReleaseGlobalRef(m_lastReqArray);
    zqklive::ReleaseGlobalRef(m_lastLmArray);
}

void ZQKLiveLmManager::SetDelegate(jobject delegate) {
    // A null delegate installs a wrapper without an object, whose calls do nothing, rather than an
    // empty slot.
    m_delegate.Set(std::make_shared<ZQKLiveLmManagerDelegate>(delegate));
}

void ZQKLiveLmManager::SetPlayerDelegate(jobject delegate) {
    m_player.Set(std::make_shared<ZQKLivePlayerDelegate>(delegate));
}

std::string ZQKLiveLmManager::StreamUrl(int32_t userId) const {
    // Start and close calls both get their URL here, so both are built from the same room id and
    // user id.
    return zqktv::CKAudio::Inst()->GetLiveRtmpUrl(GetRoomId(), userId, true);
}

void ZQKLiveLmManager::ClosePlayers(bool all, int32_t userId) {
    if (std::shared_ptr<ZQKLivePlayerDelegate> player = m_player.Get()) {
        // With all set, userId is not looked at and no URL is built.
        player->ClosePlayer(all, all ? std::string() : StreamUrl(userId));
    }
}

// Makes song the current one and starts a player for each user already linked to it; null closes
// all players instead.
void ZQKLiveLmManager::SetCurrSong(ZQKLiveQueueSong* song) {
    std::vector<int32_t> links;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        m_currSong = song;
        // The ids are copied while the lock protects the song, because the player calls below run
        // without the lock and must not touch the song.
        if (song) links = song->GetLmUsers();
    }
    if (!song) {
        ClosePlayers(true, 0);
        return;
    }
    std::shared_ptr<ZQKLivePlayerDelegate> player = m_player.Get();
    if (!player) return;
    for (int32_t id : links) player->StartPlayer(StreamUrl(id), false);
}

// The caller holds RoomLock. The current song's id is read for the comparison, so this has to run
// while that song still exists, before a replaced queue is freed.
void ZQKLiveLmManager::ForgetSongLocked(const std::vector<std::unique_ptr<ZQKLiveQueueSong>>& queue) {
    if (!m_currSong) return;
    ZQKLiveQueueSong* same = nullptr;
    for (const auto& song : queue) {
        if (song.get() == m_currSong) return;   // still queued
        // A match by id does not end the search, since the very same object may come later and
        // wins. If the current song has id 7 and the queue now holds another object with id 7, the
        // pointer moves to the first such object; with no match it becomes null.
        if (!same && song->GetIId() == m_currSong->GetIId()) same = song.get();
    }
    m_currSong = same;
}

// Copies one of the two id lists into a new Java array. Without a song the result is null, while
// an empty list gives an array of length 0.
jintArray ZQKLiveLmManager::IdArray(JNIEnv* env, bool links) {
    if (!env) return nullptr;
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        if (!m_currSong) return nullptr;
        ids = links ? m_currSong->GetLmUsers() : m_currSong->GetReqLmUsers();
    }
    jintArray array = env->NewIntArray(static_cast<jsize>(ids.size()));
    if (zqklive::ClearJavaException(env) || !array) return nullptr;
    if (!ids.empty()) {
        env->SetIntArrayRegion(array, 0, static_cast<jsize>(ids.size()), reinterpret_cast<const jint*>(ids.data()));
    }
    // The latest array of each kind is also held by a global reference. The swap happens under the
    // lock and takes the old reference out of its slot, so two threads asking at once cannot both
    // delete it.
    jobject kept = env->NewGlobalRef(array);
    jobject old;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        jobject& slot = links ? m_lastLmArray : m_lastReqArray;
        old = slot;
        slot = kept;
    }
    if (old) env->DeleteGlobalRef(old);
    return array;
}

jintArray ZQKLiveLmManager::GetReqLmUsers(JNIEnv* env) { return IdArray(env, false); }
jintArray ZQKLiveLmManager::GetLmUsers(JNIEnv* env) { return IdArray(env, true); }

bool ZQKLiveLmManager::GetLmOn() {
    std::lock_guard<std::mutex> lock(RoomLock());
    // Without a current song the answer is false.
    return m_currSong && m_currSong->GetLmSwitch();
}

// The checks shared by the requests run in this order: there is a current song, the singer is this
// user where the rule asks for it, and extra has no objection. The first failure is reported and
// gives false. iid and singer are copied out so that a caller can pack its frame without touching
// the song again.
bool ZQKLiveLmManager::Allowed(Rule rule, int32_t& iid, int32_t& singer,
                               const std::function<const char*(ZQKLiveQueueSong&)>& extra) {
    const char* refusal = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        if (!m_currSong) {
            refusal = kTextNoSinger;
        } else {
            iid = m_currSong->GetIId();
            singer = m_currSong->GetUserId();
            if (rule != Rule::kAnyone && singer != GetOwnUserId()) {
                refusal = rule == Rule::kOwnerToAccept ? kTextNoAcceptRight : kTextNoRight;
            } else if (extra) {
                // extra runs with RoomLock held and so must not take it again. It is reached only
                // after the rule has passed, which is why SetLmOn can change the song inside it: a
                // user who is not the singer never gets that far.
                refusal = extra(*m_currSong);
            }
        }
    }
    // The report waits until the lock is released, so whatever it sets off may take RoomLock.
    if (refusal) NotificationError(kErrorRefused, refusal);
    return refusal == nullptr;
}

WsRWBuf_tag* ZQKLiveLmManager::SetLmOn(bool on) {
    int32_t iid = 0, singer = 0;
    // The switch changes here at once; the server's 12 empties the lists.
    if (!Allowed(Rule::kOwner, iid, singer, [on](ZQKLiveQueueSong& song) -> const char* {
            song.SetLmSwitch(on);
            return nullptr;
        })) {
        return nullptr;
    }
    return ZQKLiveCommand::PackLmSwitch(iid, singer, on);
}

WsRWBuf_tag* ZQKLiveLmManager::LmAllMicMuteUserId(int32_t userId, bool mute) {
    int32_t iid = 0, singer = 0;
    if (!Allowed(Rule::kAnyone, iid, singer, [userId](ZQKLiveQueueSong& song) -> const char* {
            // A target outside the song's links is refused, and no frame is packed.
            return song.InLm(userId) ? nullptr : kTextNotOnMic;
        })) {
        return nullptr;
    }
    return ZQKLiveCommand::PackLmAllMicOffOn(iid, GetOwnUserId(), userId, mute ? 1 : 2);
}

WsRWBuf_tag* ZQKLiveLmManager::LmAllOffline() {
    int32_t iid = 0, singer = 0;
    if (!Allowed(Rule::kOwner, iid, singer)) return nullptr;
    return ZQKLiveCommand::PackLmAllOffline(iid, GetOwnUserId());
}

WsRWBuf_tag* ZQKLiveLmManager::RequestLm() {
    int32_t iid = 0, singer = 0;
    const int32_t me = GetOwnUserId();
    if (!Allowed(Rule::kAnyone, iid, singer, [me](ZQKLiveQueueSong& song) -> const char* {
            // The singer is tested first, so a singer gets kTextOnlyListeners whatever the link
            // list holds.
            if (song.GetUserId() == me) return kTextOnlyListeners;
            return song.InLm(me) ? kTextAlreadyLinked : nullptr;
        })) {
        return nullptr;
    }
    return ZQKLiveCommand::PackReqLm(iid);
}

WsRWBuf_tag* ZQKLiveLmManager::AcceptLmToUser(int32_t userId) {
    int32_t iid = 0, singer = 0;
    // The check is the same as for kOwner; only the refusal text differs.
    if (!Allowed(Rule::kOwnerToAccept, iid, singer)) return nullptr;
    return ZQKLiveCommand::PackAcceptLm(iid, userId);
}

WsRWBuf_tag* ZQKLiveLmManager::LeaveLLmForUser(int32_t userId) {
    int32_t iid = 0, singer = 0;
    if (!Allowed(Rule::kAnyone, iid, singer)) return nullptr;
    // 0 stands for this user. With singer 7, user 9 leaving packs flag 1, and user 7 leaving packs
    // flag 0.
    const int32_t who = userId == 0 ? GetOwnUserId() : userId;
    return ZQKLiveCommand::PackExitLm(iid, who, who != singer ? 1 : 0);
}

// ---- server frames (event thread) ------------------------------------------------------------

jobject ZQKLiveLmManager::UserObjectLocked(JNIEnv* env, int32_t id) {
    if (!m_userManager) return nullptr;
    // RoomLock must be held, because the user pointer is used only while the lock protects it. The
    // local reference returned remains usable afterwards; null means that the id is not known.
    ZQKLiveQueueUser* user = m_userManager->UserById(id);
    return user ? LocalOf(env, user->JavaObj()) : nullptr;
}

// Local references are freed by themselves only when a native call returns to Java. On an attached
// native thread they would pile up until it detaches, so each handler deletes its own after the
// callback.
void ZQKLiveLmManager::DeleteObjects(JNIEnv* env, Objects& o) {
    if (!env) return;
    for (jobject ref : {o.song, o.first, o.second}) {
        if (ref) env->DeleteLocalRef(ref);
    }
}

void ZQKLiveLmManager::OnMessage(const char* frame, int len) {
    // Only the opcode byte is needed here; the length goes along for the parsers to use.
    if (!frame || len < 1) return;
    switch (static_cast<uint8_t>(frame[0])) {
    case ZQKLiveNotify::kOpReqLm: OnReqLm(frame, len); break;
    case ZQKLiveNotify::kOpAcceptLm: OnAcceptLm(frame, len); break;
    case ZQKLiveNotify::kOpExitLm: OnExitLm(frame, len); break;
    case ZQKLiveNotify::kOpLmSwitch: OnLmSwitch(frame, len); break;
    case ZQKLiveNotify::kOpLmAllMicMute: OnAllMicMute(frame, len); break;
    case ZQKLiveNotify::kOpLmAllOffline: OnAllOffline(frame, len); break;
    default: break;
    }
}

// Without a current song a co-host frame changes no list and reports nothing: its callbacks
// would need the song. Player calls that close still follow where the frame asks for them.

void ZQKLiveLmManager::OnReqLm(const char* frame, int len) {
    // The ids start at 0, so one that the parser leaves alone counts as missing and the frame is
    // dropped before a list changes.
    int32_t userId = 0, secondId = 0;
    ZQKLiveNotify::ParseReqLm(frame, len, userId, secondId);
    if (userId == 0 || secondId == 0) return;
    JNIEnv* env = zqktv::GetEnv();
    // This share keeps the wrapper alive until the handler returns, even if SetDelegate replaces
    // it meanwhile.
    std::shared_ptr<ZQKLiveLmManagerDelegate> delegate = m_delegate.Get();
    Objects o;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        if (!m_currSong) return;
        m_currSong->AddReqLmUser(userId);
        if (delegate) {
            o.song = LocalOf(env, m_currSong->JavaObj());
            o.first = UserObjectLocked(env, userId);
        }
    }
    // The callback runs unlocked because the app may call back in, for instance to GetLmUsers,
    // which takes RoomLock; a std::mutex taken twice by one thread would hang. An unknown user
    // gets no callback, though the id has been added to the list.
    if (delegate && o.first) delegate->OnReqLm(o.song, o.first);
    DeleteObjects(env, o);
}

void ZQKLiveLmManager::OnAcceptLm(const char* frame, int len) {
    int32_t actingId = 0, secondId = 0, acceptedId = 0;
    ZQKLiveNotify::ParseAcceptLm(frame, len, actingId, secondId, acceptedId);
    if (acceptedId == 0 || secondId == 0) return;
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveLmManagerDelegate> delegate = m_delegate.Get();
    Objects o;
    // Records what was seen under the lock, since m_currSong may change as soon as it is released.
    bool haveSong;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        haveSong = m_currSong != nullptr;
        if (haveSong) {
            m_currSong->AddLmUser(acceptedId);
            if (delegate) {
                o.song = LocalOf(env, m_currSong->JavaObj());
                o.first = UserObjectLocked(env, acceptedId);
                // The acting user may be unknown and then reaches the app as null; only the
                // accepted user is required for the callback.
                o.second = UserObjectLocked(env, actingId);
            }
        }
    }
    if (!haveSong) return;   // starting a player for a link that no song holds: none
    if (delegate && o.first) delegate->OnAcceptLm(o.song, o.first, o.second);
    DeleteObjects(env, o);
    if (std::shared_ptr<ZQKLivePlayerDelegate> player = m_player.Get()) {
        // The player is started even when no callback was made for lack of a user object. The
        // second argument is true when the accepted user is this one.
        player->StartPlayer(StreamUrl(acceptedId), acceptedId == GetOwnUserId());
    }
}

void ZQKLiveLmManager::OnExitLm(const char* frame, int len) {
    int32_t actingId = 0, secondId = 0, leavingId = 0;
    ZQKLiveNotify::ParseExitLm(frame, len, actingId, secondId, leavingId);
    if (leavingId == 0 || secondId == 0) return;
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveLmManagerDelegate> delegate = m_delegate.Get();
    Objects o;
    bool haveSong;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        haveSong = m_currSong != nullptr;
        if (haveSong) {
            m_currSong->RemoveLmUser(leavingId, true);
            if (delegate) {
                o.song = LocalOf(env, m_currSong->JavaObj());
                o.first = UserObjectLocked(env, leavingId);
                o.second = UserObjectLocked(env, actingId);
            }
        }
    }
    if (haveSong && delegate && o.first) delegate->OnExitLm(o.song, o.first, o.second);
    DeleteObjects(env, o);
    // The stream of the leaving user is closed after the callback, with or without a current song.
    ClosePlayers(false, leavingId);
}

void ZQKLiveLmManager::OnLmSwitch(const char* frame, int len) {
    int32_t actingId = 0, secondId = 0;
    bool on = false;
    ZQKLiveNotify::ParseLmSwitch(frame, len, actingId, secondId, on);
    if (actingId == 0 || secondId == 0) return;
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveLmManagerDelegate> delegate = m_delegate.Get();
    Objects o;
    bool haveSong;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        haveSong = m_currSong != nullptr;
        if (haveSong) {
            m_currSong->SetLmSwitch(on);
            // Both changes are made in one hold of the lock, so no reader falls between them.
            if (!on) m_currSong->CleanLmUser();
            if (delegate) {
                o.song = LocalOf(env, m_currSong->JavaObj());
                o.first = UserObjectLocked(env, actingId);
            }
        }
    }
    if (!on) ClosePlayers(true, 0);
    // Unlike accept and exit, this callback is made even when the acting user is unknown, and the
    // app then gets null for it.
    if (haveSong && delegate) delegate->OnLmSwitch(o.song, o.first);
    DeleteObjects(env, o);
}

void ZQKLiveLmManager::OnAllMicMute(const char* frame, int len) {
    int32_t unused = 0, actingId = 0, targetId = 0;
    bool muted = false;
    // No id is compared with 0 here: one that matches no user simply gives a null object in the
    // callback.
    ZQKLiveNotify::ParseLmAllMicMute(frame, len, unused, actingId, targetId, muted);
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveLmManagerDelegate> delegate = m_delegate.Get();
    Objects o;
    bool haveSong;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        haveSong = m_currSong != nullptr;
        if (haveSong && delegate) {
            o.song = LocalOf(env, m_currSong->JavaObj());
            o.first = UserObjectLocked(env, targetId);
            o.second = UserObjectLocked(env, actingId);
        }
    }
    // The volume call needs no song and comes before the callback. This handler changes no list.
    if (std::shared_ptr<ZQKLivePlayerDelegate> player = m_player.Get()) player->PlayerVolume(muted);
    if (haveSong && delegate) delegate->OnLmAllMicMute(o.song, o.first, o.second, muted);
    DeleteObjects(env, o);
}

void ZQKLiveLmManager::OnAllOffline(const char* frame, int len) {
    int32_t unused = 0, actingId = 0;
    ZQKLiveNotify::ParseLmAllOffline(frame, len, unused, actingId);
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveLmManagerDelegate> delegate = m_delegate.Get();
    Objects o;
    bool haveSong;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        haveSong = m_currSong != nullptr;
        if (haveSong) {
            // Cleans the links of the song but, unlike OnLmSwitch, sets no switch.
            m_currSong->CleanLmUser();
            if (delegate) {
                o.song = LocalOf(env, m_currSong->JavaObj());
                o.first = UserObjectLocked(env, actingId);
            }
        }
    }
    // The close call goes out before the app is told, and also when there is no song to report.
    ClosePlayers(true, 0);
    if (haveSong && delegate) delegate->OnLmAllOffline(o.song, o.first);
    DeleteObjects(env, o);
}
