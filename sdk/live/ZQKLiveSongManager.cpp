/*
 * Holds the room's song queue, whose front is the current song. Commands for singing check whether
 * that song is the user's own and return a packed command for the caller to send; they leave the
 * queue alone, which follows the server frames given to OnMessage. A frame handler changes the
 * queue under the room lock, takes Java references there, then releases the lock and calls the
 * app. Whenever songs leave the queue, the link manager is told under the same lock, as it may
 * refer to one of them.
 */
#include "ZQKLiveSongManager.h"

#include "CKAudio.h"
#include "JavaBridge.h"
#include "ZQKLiveLmManager.h"

const char* const ZQKLiveSongManager::kTextNotSinger = "演唱者信息不匹配";

namespace {

// Adjacent string literals join, so "(" ZQK_SONG ZQK_USER ")V" is one signature with two object
// parameters, and a "[" before the macro makes it an array.
#define ZQK_SONG "Lcom/tamrel/zqklivesdk/IZQKLiveQueueSong;"
#define ZQK_USER "Lcom/tamrel/zqklivesdk/IZQKLiveQueueUser;"

// The new local reference keeps the Java object alive after the room lock is released, even if the
// song is then removed and deleted. The caller must delete it.
jobject LocalOf(JNIEnv* env, jobject global) { return env && global ? env->NewLocalRef(global) : nullptr; }

// Accepts null for both arguments, so handlers can clean up without tracking which references were
// made.
void DeleteLocal(JNIEnv* env, jobject ref) {
    if (env && ref) env->DeleteLocalRef(ref);
}

}  // namespace

// The two entries that return a String have to be called through CallObject and the others through
// CallVoid. A signature that differs from the Java method's makes the JNI lookup fail.
ZQKLiveSongManagerDelegate::ZQKLiveSongManagerDelegate(jobject delegate)
    : ZQKLiveJavaDelegate(delegate, {{"kliveSDKRoomSongListChanged", "([" ZQK_SONG ")V"},
                                     {"kliveSDKRoomAddSong", "(" ZQK_SONG ")V"},
                                     {"kliveSDKRoomDeleteSong", "(" ZQK_SONG ZQK_USER ")V"},
                                     {"kliveSDKRoomSpecifySing", "(" ZQK_SONG ")V"},
                                     {"kliveSDKRoomSpecifySingTimeout", "(" ZQK_SONG ")V"},
                                     {"kliveSDKRoomStartSing", "(" ZQK_SONG ")V"},
                                     {"kliveSDKRoomGiveupSing", "(" ZQK_SONG ")V"},
                                     {"kliveSDKRoomStopSing", "(" ZQK_SONG ")V"},
                                     {"kliveSDKRoomNextSong", "(" ZQK_SONG ZQK_USER ")V"},
                                     {"kliveSDKRoomOnGetAccompFileLocPath", "(" ZQK_SONG ")Ljava/lang/String;"},
                                     {"kliveSDKRoomOnGetGuideFileLocPath", "(" ZQK_SONG ")Ljava/lang/String;"}}) {}

void ZQKLiveSongManagerDelegate::OnSongListChanged(jobjectArray songs) { CallVoid(kListChanged, songs); }
void ZQKLiveSongManagerDelegate::OnAddSong(jobject song) { CallVoid(kAddSong, song); }
void ZQKLiveSongManagerDelegate::OnDeleteSong(jobject song, jobject user) { CallVoid(kDeleteSong, song, user); }
void ZQKLiveSongManagerDelegate::OnSpecifySing(jobject song) { CallVoid(kSpecifySing, song); }
void ZQKLiveSongManagerDelegate::OnSpecifySingTimeout(jobject song) { CallVoid(kSpecifySingTimeout, song); }
void ZQKLiveSongManagerDelegate::OnStartSing(jobject song) { CallVoid(kStartSing, song); }
void ZQKLiveSongManagerDelegate::OnGiveupSing(jobject song) { CallVoid(kGiveupSing, song); }
void ZQKLiveSongManagerDelegate::OnStopSing(jobject song) { CallVoid(kStopSing, song); }
void ZQKLiveSongManagerDelegate::OnNextSong(jobject song, jobject user) { CallVoid(kNextSong, song, user); }
jstring ZQKLiveSongManagerDelegate::OnGetAccompFileLocPath(jobject song) {
    return static_cast<jstring>(CallObject(kAccompPath, song));
}
jstring ZQKLiveSongManagerDelegate::OnGetGuideFileLocPath(jobject song) {
    return static_cast<jstring>(CallObject(kGuidePath, song));
}
// The table has no method for a moved song, so nothing is sent to the app.
void ZQKLiveSongManagerDelegate::OnMoveSong(jobject, jobject) {}

// The mutex belongs to the caller and must outlive this manager, whose destructor still locks it.
ZQKLiveSongManager::ZQKLiveSongManager(std::mutex& roomLock) : ZQKLiveRoomPart(roomLock) {}

ZQKLiveSongManager::~ZQKLiveSongManager() {
    // Declared outside the locked block so that the songs are destroyed after the room lock is
    // released.
    ZQKLiveSongList songs;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        songs = std::move(m_queue);
        // A moved-from list is only promised to be valid, not empty, so it is cleared before the
        // link manager is shown it.
        m_queue.clear();
        m_sections.Clear();
        QueueDroppedLocked();
    }
    songs.clear();
    m_delegate.Set(nullptr);
    m_player.Set(nullptr);
}

void ZQKLiveSongManager::SetDelegate(jobject delegate) {
    // Each call makes a new wrapper, even for a null delegate. A handler that already holds the
    // former one keeps it alive through its shared_ptr until its calls are done.
    m_delegate.Set(std::make_shared<ZQKLiveSongManagerDelegate>(delegate));
}

void ZQKLiveSongManager::SetPlayerDelegate(jobject delegate) {
    m_player.Set(std::make_shared<ZQKLivePlayerDelegate>(delegate));
}

// Takes no lock, so the caller must hold the room lock, and the pointer is good only while the
// song exists.
ZQKLiveQueueSong* ZQKLiveSongManager::CurrSong() { return m_queue.empty() ? nullptr : m_queue.front().get(); }

// Needs the room lock too. If two songs had the same id, the one nearer the front would be
// returned.
ZQKLiveQueueSong* ZQKLiveSongManager::SongById(int32_t iid) {
    for (auto& song : m_queue) {
        if (song->GetIId() == iid) return song.get();
    }
    return nullptr;
}

jobject ZQKLiveSongManager::SongObjectById(JNIEnv* env, int32_t iid) {
    std::lock_guard<std::mutex> lock(RoomLock());
    ZQKLiveQueueSong* song = SongById(iid);
    // The reference is made while the lock still keeps the song in the queue; the caller then owns
    // it.
    return song ? LocalOf(env, song->JavaObj()) : nullptr;
}

size_t ZQKLiveSongManager::SongCount() {
    std::lock_guard<std::mutex> lock(RoomLock());
    return m_queue.size();
}

// Null means either an empty queue or another user's song in front. If the own user is 7 and the
// queue holds songs of users 9 and 7, the result is null although the user has a song waiting.
ZQKLiveQueueSong* ZQKLiveSongManager::OwnHeadLocked() {
    ZQKLiveQueueSong* head = CurrSong();
    return head && head->GetUserId() == GetOwnUserId() ? head : nullptr;
}

// ---- commands (Java threads) ---------------------------------------------------------------

WsRWBuf_tag* ZQKLiveSongManager::AddSong(const char* json, int length, uint8_t second) {
    // Only packs the request. The song enters the queue when the server's add frame reaches
    // OnAddSong.
    return ZQKLiveCommand::PackAddSong(json, length, ZQKLiveCommand::kAddSongFirstByte, second);
}

// The id is not looked up here, and the song stays queued until the server reports its removal.
WsRWBuf_tag* ZQKLiveSongManager::DeleteSong(int32_t iid) { return ZQKLiveCommand::PackDeleteSong(iid); }

// Copies the id out under the lock, so a command can be packed later without touching the song.
// iid keeps its value when the result is false.
bool ZQKLiveSongManager::OwnHeadIId(int32_t& iid) {
    std::lock_guard<std::mutex> lock(RoomLock());
    ZQKLiveQueueSong* head = OwnHeadLocked();
    if (head) iid = head->GetIId();
    return head != nullptr;
}

WsRWBuf_tag* ZQKLiveSongManager::StartSing() {
    int32_t iid = 0;
    if (!OwnHeadIId(iid)) {
        // OwnHeadIId has already released the room lock, so the refusal runs without it.
        Refuse();
        return nullptr;
    }
    return ZQKLiveCommand::PackStartSing(iid);
}

WsRWBuf_tag* ZQKLiveSongManager::SendAudioHead(float duration, int32_t value) {
    // Checked before the duration is stored, so a refused call leaves the former duration in
    // place.
    if (!CheckCurrSongValid()) return nullptr;
    m_duration.store(duration);
    const double rate = static_cast<double>(zqktv::CKAudio::Inst()->GetPropertySampleRate());
    return ZQKLiveCommand::PackAudioHead(ZQKLiveCommand::AudioHeadFormat(rate), static_cast<uint32_t>(value),
                                         static_cast<double>(duration), 0, nullptr, nullptr, nullptr);
}

WsRWBuf_tag* ZQKLiveSongManager::GiveupSing() {
    int32_t iid = 0;
    if (!OwnHeadIId(iid)) {
        Refuse();
        return nullptr;
    }
    return ZQKLiveCommand::PackGiveupSing(iid);
}

WsRWBuf_tag* ZQKLiveSongManager::NextSong() {
    int32_t iid = 0;
    // With the user's own song in front this stops that song by its id. Otherwise it asks for the
    // next song without an id, and nothing is refused.
    return OwnHeadIId(iid) ? ZQKLiveCommand::PackStopSing(iid) : ZQKLiveCommand::PackNextSong();
}

bool ZQKLiveSongManager::CheckCurrSongValid() {
    int32_t iid = 0;
    const bool own = OwnHeadIId(iid);
    // The refusal is made here, so a caller such as SendAudioHead only returns and does not refuse
    // again.
    if (!own) Refuse();
    return own;
}

jstring ZQKLiveSongManager::PathOfHead(bool guide) {
    JNIEnv* env = zqktv::GetEnv();
    // The shared_ptr keeps this wrapper alive during the call below even if SetDelegate replaces
    // it meanwhile.
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    if (!env || !delegate) return nullptr;
    jobject song;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        // Any user's head song will do here, unlike in the singing commands.
        ZQKLiveQueueSong* head = CurrSong();
        if (!head) return nullptr;
        song = LocalOf(env, head->JavaObj());
    }
    // The app is called with the room lock released. It may call straight back into a native
    // method that takes this lock, and a std::mutex locked twice by one thread would deadlock.
    jstring path = guide ? delegate->OnGetGuideFileLocPath(song) : delegate->OnGetAccompFileLocPath(song);
    DeleteLocal(env, song);
    return path;
}

jstring ZQKLiveSongManager::OnGetSongFilePath() { return PathOfHead(false); }
jstring ZQKLiveSongManager::OnGetSongGuideFilePath() { return PathOfHead(true); }

void ZQKLiveSongManager::ClosePlayersAll() {
    if (std::shared_ptr<ZQKLivePlayerDelegate> player = m_player.Get()) player->ClosePlayer(true, std::string());
}

void ZQKLiveSongManager::ClearLmSong() {
    if (m_lmManager) m_lmManager->SetCurrSong(nullptr);
}

void ZQKLiveSongManager::ClosePlayer() {
    ClosePlayersAll();
    ClearLmSong();
}

// ---- queue upkeep (room lock held) ------------------------------------------------------------

std::unique_ptr<ZQKLiveQueueSong> ZQKLiveSongManager::UnlinkLocked(int32_t iid) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if ((*it)->GetIId() != iid) continue;
        // Ownership is moved out first, since erase would destroy the song under the lock. The
        // caller decides when it dies and must call QueueDroppedLocked after a removal.
        std::unique_ptr<ZQKLiveQueueSong> song = std::move(*it);
        m_queue.erase(it);
        return song;
    }
    return nullptr;
}

void ZQKLiveSongManager::QueueDroppedLocked() {
    // The queue is passed as it stands after the change, so this has to be called after the
    // removal and before the lock is released.
    if (m_lmManager) m_lmManager->ForgetSongLocked(m_queue);
}

// Hands the song to the caller, so its destruction happens outside the lock. Null means that no
// song had the id.
std::unique_ptr<ZQKLiveQueueSong> ZQKLiveSongManager::RemoveSongById(int32_t iid) {
    std::lock_guard<std::mutex> lock(RoomLock());
    std::unique_ptr<ZQKLiveQueueSong> song = UnlinkLocked(iid);
    if (song) QueueDroppedLocked();
    return song;
}

bool ZQKLiveSongManager::RemoveSongByUser(int32_t userId) {
    // Outlives the locked block, so the removed songs are destroyed only after the lock is
    // released.
    ZQKLiveSongList gone;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if ((*it)->GetUserId() == userId) {
                gone.push_back(std::move(*it));
                // erase returns the element after the removed one, so the iterator must not also
                // be advanced. For songs of users 5, 7, 7 and 9 and userId 7, both middle songs go
                // and 5 and 9 remain; an extra step would miss the second 7.
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
        if (!gone.empty()) QueueDroppedLocked();
    }
    return !gone.empty();
}

// Needs the room lock. An empty queue gives an array of length 0, while null means there was no
// env or class, or the array could not be made.
jobjectArray ZQKLiveSongManager::SongArrayLocked(JNIEnv* env) {
    jclass cls = ZQKLiveQueueSong::GetClass();
    if (!env || !cls) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(m_queue.size()), cls, nullptr);
    if (zqklive::ClearJavaException(env) || !array) return nullptr;
    for (size_t i = 0; i < m_queue.size(); ++i) {
        // The array holds its own references, so it stays a true picture of this moment after the
        // lock is released and songs are removed.
        env->SetObjectArrayElement(array, static_cast<jsize>(i), m_queue[i]->JavaObj());
    }
    return array;
}

// Null when there is no user manager or the user is not listed, so the app can receive a song
// event with a null user. Needs the room lock.
jobject ZQKLiveSongManager::UserObjectLocked(JNIEnv* env, int32_t id) {
    if (!env || !m_userManager) return nullptr;
    ZQKLiveQueueUser* user = m_userManager->UserById(id);
    return user ? LocalOf(env, user->JavaObj()) : nullptr;
}

// ---- server frames (event thread) ------------------------------------------------------------

void ZQKLiveSongManager::OnMessage(const char* frame, int len) {
    if (!frame || len < 1) return;
    // char may be signed: without the cast a byte of 0x90 would be -112 instead of 144 and would
    // miss its case.
    const uint8_t op = static_cast<uint8_t>(frame[0]);
    switch (op) {
    case ZQKLiveNotify::kOpSongList: OnSongList(frame, len, false); break;
    case ZQKLiveNotify::kOpSongSections: OnSongList(frame, len, true); break;
    case ZQKLiveNotify::kOpAddSong: OnAddSong(frame, len); break;
    case ZQKLiveNotify::kOpDelSong: OnDelSong(frame, len); break;
    case ZQKLiveNotify::kOpSpecifySing: DoSpecifySing(frame, len); break;
    case ZQKLiveNotify::kOpSpecifySingTimeout: OnSpecifySingTimeout(frame, len); break;
    case ZQKLiveNotify::kOpStartSing: OnStartSing(frame, len); break;
    // These three all end a song, so they share one handler, which uses the opcode to choose the
    // parser and the callback.
    case ZQKLiveNotify::kOpGiveupSing:
    case ZQKLiveNotify::kOpStopSing:
    case ZQKLiveNotify::kOpNextSong: OnSongEnds(frame, len, op); break;
    case ZQKLiveNotify::kOpAudioHead: DoAudioHeader(frame, len); break;
    default: break;
    }
}

void ZQKLiveSongManager::OnSongList(const char* frame, int len, bool sectioned) {
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    ZQKLiveSongList old;
    jobjectArray songs = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        if (sectioned) {
            ZQKLiveSongList next;
            // A staged section returns here with the queue and the app untouched. With 20 songs in
            // section 'h' and 20 in section 'e', the first frame returns and the second puts all
            // 40 into the queue at once.
            if (m_sections.OnFrame(frame, len, next) != ZQKLiveSectionedList<ZQKLiveSongList>::kReplaced) return;
            old = std::move(m_queue);
            m_queue = std::move(next);
        } else {
            old = std::move(m_queue);
            m_queue.clear();
            // Records begin at byte 1 because this frame has no section marker, whereas sectioned
            // records begin at byte 2.
            ZQKLiveNotify::ParseSongList(frame, len, 1, m_queue, GetSvrVersion());
        }
        QueueDroppedLocked();
        // Built under the same lock as the replacement, so the array matches the new queue
        // exactly.
        if (delegate) songs = SongArrayLocked(env);
    }
    old.clear();   // the replaced songs, outside the lock
    if (delegate) delegate->OnSongListChanged(songs);
    DeleteLocal(env, songs);
}

void ZQKLiveSongManager::OnAddSong(const char* frame, int len) {
    bool flag = false;
    int position = 0;
    std::unique_ptr<ZQKLiveQueueSong> song = ZQKLiveNotify::ParseSong(frame, len, flag, position, GetSvrVersion());
    if (!song) return;
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    jobject added = nullptr;
    jobjectArray songs = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        // Taken before the move below empties the unique_ptr; it points to the same song once that
        // is in the queue.
        ZQKLiveQueueSong* raw = song.get();
        // Only a position strictly inside the queue is used. With 3 songs, 1 and 2 insert at that
        // index, while 0, 3 and anything negative or larger append. A new song therefore does not
        // push the current one from the front.
        if (position > 0 && static_cast<size_t>(position) < m_queue.size()) {
            m_queue.insert(m_queue.begin() + position, std::move(song));
        } else {
            m_queue.push_back(std::move(song));
        }
        if (delegate) {
            added = LocalOf(env, raw->JavaObj());
            songs = SongArrayLocked(env);
        }
    }
    if (delegate) {
        delegate->OnAddSong(added);
        delegate->OnSongListChanged(songs);
    }
    DeleteLocal(env, added);
    DeleteLocal(env, songs);
}

void ZQKLiveSongManager::OnDelSong(const char* frame, int len) {
    int32_t userId = 0, iid = 0;
    ZQKLiveNotify::ParseDelSong(frame, len, userId, iid);
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    // Declared before the locked block, so the removed song lives until the app has been told and
    // is destroyed without the lock.
    std::unique_ptr<ZQKLiveQueueSong> gone;
    jobject song = nullptr, user = nullptr;
    jobjectArray songs = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        gone = UnlinkLocked(iid);
        // An id that is not queued changes nothing, so neither callback is made.
        if (!gone) return;
        QueueDroppedLocked();
        if (delegate) {
            song = LocalOf(env, gone->JavaObj());
            user = UserObjectLocked(env, userId);
            songs = SongArrayLocked(env);
        }
    }
    if (delegate) {
        // The deletion is reported before the new list; the timeout and song-end handlers report
        // the list first.
        delegate->OnDeleteSong(song, user);
        delegate->OnSongListChanged(songs);
    }
    DeleteLocal(env, song);
    DeleteLocal(env, user);
    DeleteLocal(env, songs);
}

void ZQKLiveSongManager::DoSpecifySing(const char* frame, int len) {
    const int32_t iid = ZQKLiveNotify::ParseSpecifySing(frame, len);
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    if (!delegate) return;
    // SongObjectById takes the room lock itself, so it must not be called with the lock held. A
    // song that is not queued gives null and no callback.
    jobject song = SongObjectById(env, iid);
    if (!song) return;
    delegate->OnSpecifySing(song);
    DeleteLocal(env, song);
}

void ZQKLiveSongManager::OnSpecifySingTimeout(const char* frame, int len) {
    // The players are closed before the id is looked up, so they close even if the song has
    // already left the queue.
    ClosePlayersAll();
    const int32_t iid = ZQKLiveNotify::ParseSpecifySingTimeout(frame, len);
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    std::unique_ptr<ZQKLiveQueueSong> gone;
    jobject song = nullptr;
    jobjectArray songs = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        gone = UnlinkLocked(iid);
        if (!gone) return;
        QueueDroppedLocked();
        if (delegate) {
            song = LocalOf(env, gone->JavaObj());
            songs = SongArrayLocked(env);
        }
    }
    if (delegate) {
        // The app gets the shortened list first, so the song is already missing from it when the
        // timeout is reported.
        delegate->OnSongListChanged(songs);
        delegate->OnSpecifySingTimeout(song);
    }
    DeleteLocal(env, song);
    DeleteLocal(env, songs);
}

void ZQKLiveSongManager::OnStartSing(const char* frame, int len) {
    const int32_t iid = ZQKLiveNotify::ParseStartSing(frame, len);
    JNIEnv* env = zqktv::GetEnv();
    ZQKLiveQueueSong* started;
    jobject song = nullptr;
    int32_t singer = 0;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        started = SongById(iid);
        if (!started) return;
        // The singer's id is copied under the lock because the player address below needs it after
        // the lock is released.
        singer = started->GetUserId();
        song = LocalOf(env, started->JavaObj());
    }
    // Only this thread deletes queued songs, so `started` outlives these calls.
    if (m_lmManager) m_lmManager->SetCurrSong(started);
    // The app hears of the start before the player is told to start, and after the link manager
    // has the new current song.
    if (std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get()) delegate->OnStartSing(song);
    DeleteLocal(env, song);
    if (std::shared_ptr<ZQKLivePlayerDelegate> player = m_player.Get()) {
        // The address uses the singer's id, and the last argument says whether the singer is the
        // own user: with own user 7 it is true for a song of user 7 and false for one of user 9.
        player->StartPlayer(zqktv::CKAudio::Inst()->GetLiveRtmpUrl(GetRoomId(), singer, true), singer == GetOwnUserId());
    }
}

void ZQKLiveSongManager::OnSongEnds(const char* frame, int len, uint8_t opcode) {
    // Comes before the lookup, so the players close and the link manager lets go of its song even
    // for an id that is not queued. It also runs before the lock is taken.
    ClosePlayer();
    int32_t userId = 0, iid = 0;
    if (opcode == ZQKLiveNotify::kOpNextSong) {
        ZQKLiveNotify::ParseNextSong(frame, len, userId, iid);
    } else {
        // These frames give only the song's id, so userId stays 0 and no user is looked up for
        // them.
        iid = ZQKLiveNotify::ParseLong(frame, len);
    }
    JNIEnv* env = zqktv::GetEnv();
    std::shared_ptr<ZQKLiveSongManagerDelegate> delegate = m_delegate.Get();
    std::unique_ptr<ZQKLiveQueueSong> gone;
    jobject song = nullptr, user = nullptr;
    jobjectArray songs = nullptr;
    {
        std::lock_guard<std::mutex> lock(RoomLock());
        gone = UnlinkLocked(iid);
        // An id that is not queued ends the handling here, with no callback and the duration
        // unchanged.
        if (!gone) return;
        QueueDroppedLocked();
        if (delegate) {
            song = LocalOf(env, gone->JavaObj());
            if (opcode == ZQKLiveNotify::kOpNextSong) user = UserObjectLocked(env, userId);
            songs = SongArrayLocked(env);
        }
    }
    if (delegate) {
        delegate->OnSongListChanged(songs);
        if (opcode == ZQKLiveNotify::kOpGiveupSing) delegate->OnGiveupSing(song);
        else if (opcode == ZQKLiveNotify::kOpStopSing) delegate->OnStopSing(song);
        else delegate->OnNextSong(song, user);
    }
    DeleteLocal(env, song);
    DeleteLocal(env, user);
    DeleteLocal(env, songs);
    // The song is destroyed after the callbacks and outside the lock. The duration then goes back
    // to 0, as its song is over.
    gone.reset();
    m_duration.store(0.0f);
}

void ZQKLiveSongManager::DoAudioHeader(const char* frame, int len) {
    // The current value is passed in as the starting value, so the stored duration changes only if
    // ParseAudioHead writes a new one.
    double duration = m_duration.load();
    ZQKLiveNotify::ParseAudioHead(frame, len, duration);
    m_duration.store(static_cast<float>(duration));
}
