/*
 * Plays one file, or a vocal and an accompaniment mixed, on a thread of its own: each block is
 * read, run through m_engine, written to m_track and then shown to the Java listener. The open
 * calls fill a Request for DoOpen, which stops the previous song, takes over the settings and
 * starts the thread. Other threads steer the loop through flags and the seek count. m_controlLock
 * serializes opening and closing, m_mutex guards the readers and m_trackLock the track; where they
 * nest, they are taken in that order. Listener callbacks run with neither m_mutex nor m_trackLock
 * held.
 */
#include "player/CKPlayer.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "CKAudio.h"
#include "JNITools.h"
#include "JavaBridge.h"
#include "PcmMix.h"
#include "PeerRegistry.h"

namespace zqktv {

// ---- listener ----

CKPlayerListener::CKPlayerListener(jobject listener)
    : m_listener(nullptr), m_stateChanged(nullptr), m_finished(nullptr), m_error(nullptr), m_buffer(nullptr) {
    JNIEnv* env = GetEnv();
    // Returning here leaves the method IDs null, which turns the callbacks below into no-ops.
    if (!env || !listener) return;
    // A local reference would be valid only on this thread and during this native call, while the
    // callbacks come from the play thread too.
    m_listener = env->NewGlobalRef(listener);
    jclass cls = env->GetObjectClass(listener);
    auto method = [&](const char* name, const char* sig) {
        // For a method the listener lacks, GetMethodID returns null with an exception pending; the
        // exception is cleared so that further JNI calls are legal, and the null ID mutes that one
        // event.
        jmethodID id = env->GetMethodID(cls, name, sig);
        ClearJavaException(env, false);
        return id;
    };
    m_stateChanged = method("onPlayerStateChanged", "(I)V");
    m_finished = method("onPlayFinished", "()V");
    m_error = method("onPlayError", "(I)V");
    m_buffer = method("onPlayBuffer", "([SI)V");
    env->DeleteLocalRef(cls);
}

CKPlayerListener::~CKPlayerListener() {
    JNIEnv* env = GetEnv();
    if (env && m_listener) env->DeleteGlobalRef(m_listener);
}

void CKPlayerListener::OnPlayerStateChanged(int state) {
    JNIEnv* env = GetEnv();
    if (!env || !m_stateChanged) return;
    env->CallVoidMethod(m_listener, m_stateChanged, state);
    // An exception thrown by the listener ends here; left pending, it would make the thread's next
    // JNI calls illegal.
    ClearJavaException(env);
}

void CKPlayerListener::OnPlayFinished() {
    JNIEnv* env = GetEnv();
    if (!env || !m_finished) return;
    env->CallVoidMethod(m_listener, m_finished);
    ClearJavaException(env);
}

void CKPlayerListener::OnFailed(int code) {
    JNIEnv* env = GetEnv();
    if (!env || !m_error) return;
    env->CallVoidMethod(m_listener, m_error, code);
    ClearJavaException(env);
}

void CKPlayerListener::OnPlayBuffer(char const* data, int bytes) {
    JNIEnv* env = GetEnv();
    if (!env || !m_buffer || !data || bytes <= 0) return;
    // Two bytes per sample: 3840 bytes become 1920 shorts, counted over all channels. Java gets a
    // copy, so changes to the array do not reach the player's block.
    const jsize samples = bytes / 2;
    jshortArray array = env->NewShortArray(samples);
    if (ClearJavaException(env) || !array) return;
    env->SetShortArrayRegion(array, 0, samples, reinterpret_cast<const jshort*>(data));
    env->CallVoidMethod(m_listener, m_buffer, array, samples);
    ClearJavaException(env);
    // The play thread does not return to Java between blocks, so local references would pile up
    // until the table overflowed.
    env->DeleteLocalRef(array);
}

// ---- player ----

CKPlayer::CKPlayer(jobject self)
    : m_self(nullptr),
      m_playThread(std::thread::id()), m_bInPlayLoop(false), m_bStop(false), m_bFinished(false), m_bRunning(false), m_bPaused(false), m_bSeeking(false),
      m_nSeekCount(0),
      m_bEffects(false), m_bTwoFiles(false), m_bAccompanimentOnly(false), m_nOffsetMs(0),
      m_connection(nullptr), m_nRate(0), m_nChannels(0),
      m_fVocalVolume(0.7f), m_fAccpVolume(0.5f), m_nPosBaseMs(0), m_nStartMs(0) {
    JNIEnv* env = GetEnv();
    if (env && self) m_self = env->NewGlobalRef(self);
}

CKPlayer::~CKPlayer() {
    {
        // The play thread uses the readers, the track and the listener, so it is stopped before
        // anything is released.
        std::lock_guard<std::mutex> control(m_controlLock);
        StopPlayThread();
    }
    JNIEnv* env = GetEnv();
    if (env && m_connection) env->DeleteGlobalRef(m_connection);
    m_connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        m_listener.reset();
    }
    if (env && m_self) env->DeleteGlobalRef(m_self);
}

// The returned copy keeps the listener alive through a callback even if SetListener replaces it
// meanwhile. The lock is released before the callback starts, so the callback may itself call
// SetListener.
std::shared_ptr<CKPlayerListener> CKPlayer::Listener() {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    return m_listener;
}

void CKPlayer::ReportState(int state) {
    if (auto listener = Listener()) listener->OnPlayerStateChanged(state);
}

void CKPlayer::ReportError(int code) {
    if (auto listener = Listener()) listener->OnFailed(code);
}

void CKPlayer::SetListener(jobject listener) {
    std::shared_ptr<CKPlayerListener> next;
    if (listener) next = std::make_shared<CKPlayerListener>(listener);
    std::shared_ptr<CKPlayerListener> old;
    {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        old.swap(m_listener);
        m_listener = next;
    }
    // old goes here, or with the last callback still running on it.
}

int CKPlayer::Open(char const* path, bool effects) {
    if (!path) return kNullArgument;
    Request r;
    r.first = path;
    r.effects = effects;
    return DoOpen(r);
}

int CKPlayer::OpenFrom(char const* path, long startMs) {
    if (!path) return kNullArgument;
    Request r;
    r.first = path;
    r.startMs = startMs;
    return DoOpen(r);
}

int CKPlayer::Open(jobject connection) {
    JNIEnv* env = GetEnv();
    if (!connection || !env) return kNullArgument;
    Request r;
    // This reference passes to DoOpen with the request: a refusal deletes it, otherwise
    // m_connection takes it over and DoCloseAll or the next open deletes it.
    r.connection = env->NewGlobalRef(connection);
    return DoOpen(r);
}

int CKPlayer::Open(char const* vocal, char const* accompaniment, long offsetMs) {
    if (!vocal || !accompaniment) return kNullArgument;
    Request r;
    r.first = vocal;
    r.second = accompaniment;
    r.effects = true;
    r.twoFiles = true;
    r.offsetMs = offsetMs;
    return DoOpen(r);
}

int CKPlayer::OpenFrom(char const* vocal, char const* accompaniment, long startMs, bool accompanimentOnlyStart,
                       long offsetMs) {
    if (!vocal || !accompaniment) return kNullArgument;
    Request r;
    r.first = vocal;
    r.second = accompaniment;
    r.effects = true;
    r.twoFiles = true;
    r.startMs = startMs;
    r.setAccompanimentOnly = true;
    r.accompanimentOnly = accompanimentOnlyStart;
    r.offsetMs = offsetMs;
    return DoOpen(r);
}

int CKPlayer::DoOpen(Request& r) {
    // A refused request never reaches m_connection, so its global reference has to be deleted
    // here.
    auto refuse = [&r](int code) {
        JNIEnv* env = GetEnv();
        if (env && r.connection) env->DeleteGlobalRef(r.connection);
        return code;
    };
    // From "onPlayBuffer": the play thread cannot stop itself mid-song and start another.
    if (OnPlayThread() && m_bInPlayLoop) return refuse(kNoThread);
    ReportState(kStateOpening);
    if (!CKAudio::Inst()->IsCanWriteFile()) {
        // The song that plays goes on.
        refuse(kNoStorage);
        ReportState(kStateClosed);
        ReportError(kNoStorage);
        return kNoStorage;
    }
    std::unique_lock<std::mutex> control(m_controlLock, std::defer_lock);
    if (OnPlayThread()) {
        // From a listener callback: only once the play loop is over, and never waiting for a
        // Java thread that is closing this song (it waits for this thread).
        while (!control.try_lock()) {
            // Whoever holds the lock to stop this song sets m_bStop before joining this thread;
            // giving up then lets the join finish.
            if (m_bStop) return refuse(kNoThread);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        control.lock();
    }
    StopPlayThread();

    // Only now: the closing steps of the song just stopped ran with the old settings.
    m_firstPath = r.first;
    m_secondPath = r.second;
    m_bEffects = r.effects;
    m_bTwoFiles = r.twoFiles;
    m_nStartMs.store(r.startMs);
    // An open that does not carry this choice leaves the earlier one in place.
    if (r.setAccompanimentOnly) m_bAccompanimentOnly = r.accompanimentOnly;
    m_nOffsetMs = r.offsetMs;
    if (m_connection) {
        if (JNIEnv* env = GetEnv()) env->DeleteGlobalRef(m_connection);
    }
    m_connection = r.connection;

    // The flags are reset after the old song was stopped and before the new thread starts, so a
    // stop, pause or seek meant for the old song does not touch the new one. m_bRunning is already
    // set here, so a seek right after the open is accepted.
    m_bStop = false;
    m_bFinished = false;
    m_bRunning = true;
    m_nPosBaseMs.store(0);
    m_bPaused = false;
    m_bSeeking = false;
    try {
        m_thread = std::thread([this] { PlayFunc(this); });
    } catch (const std::system_error&) {
        // Without a thread nobody else would clean up: this deletes the connection, clears
        // m_bRunning and reports the closed state.
        DoCloseAll();
        return kNoThread;
    }
    ReportState(kStateOpened);
    ReportState(kStatePlaying);
    return 0;
}

void CKPlayer::RequestStop() {
    // Set before the write is interrupted, so the loop finds the stop as soon as the write
    // returns.
    m_bStop = true;
    // A write blocked on the track returns; the reader's next read ends the song.
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_trackLock is deliberately not taken: the play thread holds it during a blocked write, and
    // waiting for it would defeat the interruption.
    m_track.Interrupt();
    m_first.Close();
}

void CKPlayer::StopPlayThread() {
    // False when no thread was started or it was already joined or detached. A song that ended by
    // itself is still joinable and must be joined, since assigning a new std::thread over a
    // joinable one terminates the process.
    if (!m_thread.joinable()) return;
    RequestStop();
    if (OnPlayThread()) {
        // An open from a listener callback: the play thread is in its last steps and cannot
        // wait for itself; it ends on its own once the callback returns.
        m_thread.detach();
        return;
    }
    m_thread.join();
}

int CKPlayer::Close() {
    if (OnPlayThread()) {
        // From a listener callback on the play thread: the song stops after the callback.
        RequestStop();
        return 0;
    }
    std::lock_guard<std::mutex> control(m_controlLock);
    StopPlayThread();
    return 0;
}

int CKPlayer::Play() {
    // Only the flag changes here; the play loop polls it every 100 ms while paused and resumes the
    // track itself.
    m_bPaused = false;
    ReportState(kStatePlaying);
    return 0;
}

int CKPlayer::Pause() {
    // The loop acts on this once it has its next block ready, so a write in progress is completed
    // first.
    m_bPaused = true;
    ReportState(kStatePaused);
    return 0;
}

bool CKPlayer::OnPlayThread() const { return m_playThread.load() == std::this_thread::get_id(); }

void CKPlayer::PlayFunc(CKPlayer* self) {
    // Recorded before any listener callback can run, since Open and Close called from a callback
    // rely on OnPlayThread to avoid waiting for themselves.
    self->m_playThread = std::this_thread::get_id();
    JvmThreadAttachment attachment;
    self->DoPlay();
}

int CKPlayer::OpenAudioReader() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A Java connection opens no reader: nothing from it can be played.
    if (m_connection) return kFirstFileFailed;
    if (m_first.Open(m_firstPath.c_str(), 0, 0, 2) != 0) return kFirstFileFailed;
    // The first file sets the format: the track is opened with this rate and channel count, and so
    // is the second file, which lets the two be mixed sample by sample.
    m_nRate = m_first.GetSamprate();
    m_nChannels = m_first.GetChannels();
    // Zero channels must not get through, as DoPlay divides by this count.
    if (m_nRate <= 0 || m_nChannels <= 0) return kFirstFileFailed;
    if (m_nOffsetMs != 0) m_first.Offset(static_cast<long>(m_nOffsetMs));
    long start = static_cast<long>(m_nStartMs.load());
    // With an accompaniment-only start of 30000 ms, the vocal stays at its beginning while the
    // accompaniment goes to 30000; otherwise both files go there.
    if (start > 0 && !(m_bTwoFiles && m_bAccompanimentOnly)) {
        m_first.SeekToTime(start);
        m_nStartMs.store(start);
        m_nPosBaseMs.store(start);
    }
    if (!m_bTwoFiles) return 0;
    if (m_second.Open(m_secondPath.c_str(), m_nRate, static_cast<short>(m_nChannels), 2) != 0) return kSecondFileFailed;
    start = static_cast<long>(m_nStartMs.load());
    if (start > 0) {
        m_second.SeekToTime(start);
        m_nStartMs.store(start);
        // Also covers the accompaniment-only start, which skipped the first branch: the position
        // reported is the accompaniment's time.
        m_nPosBaseMs.store(start);
    }
    return 0;
}

void CKPlayer::DoPlay() {
    const int opened = OpenAudioReader();
    if (opened != 0) {
        // Cleaning up before reporting lets the listener open another song from its error
        // callback.
        DoCloseAll();
        ReportError(opened);
        return;
    }
    const int minBuffer = TrackMinBuffer();
    m_engine.Start(m_nRate, m_nChannels);
    int trackResult;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::lock_guard<std::mutex> track(m_trackLock);
        trackResult = m_track.Open(m_nRate, m_nChannels, minBuffer);
        if (trackResult == 1) trackResult = 0;  // a seek opened it already
    }
    if (trackResult != 0 || minBuffer < 4) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::lock_guard<std::mutex> track(m_trackLock);
            m_track.Close();
        }
        DoCloseAll();
        ReportError(trackResult != 0 ? trackResult : kTrackFailed);
        return;
    }

    // While this is set, an open from OnPlayBuffer is refused. It is cleared before DoCloseAll, so
    // the closed and finished callbacks may open the next song.
    m_bInPlayLoop = true;
    const int channels = m_nChannels;
    // Bytes to samples, rounded down to whole frames: 3842 bytes in stereo give 1921 samples, then
    // 1920.
    const int blockSamples = minBuffer / 2 / channels * channels;
    std::vector<short> block(static_cast<size_t>(blockSamples));
    std::vector<short> accompaniment(m_bTwoFiles ? static_cast<size_t>(blockSamples) : 0);
    const timespec oneMicro = {0, 1000};

    while (!m_bStop) {
        nanosleep(&oneMicro, nullptr);
        int n;
        uint32_t seekCount;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taken under the same lock as the read, so the count belongs to the position the
            // block came from; a different count later means that a seek has made the block stale.
            seekCount = m_nSeekCount.load();
            n = m_first.Read(block.data(), blockSamples);
        }
        // A negative count ends the song, while 0 means no samples for now and the read is tried
        // again after 10 ms.
        if (n < 0) {
            m_bFinished = true;
            break;
        }
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // A single file is pitch-shifted as a whole, gets vocal effects only when they were asked
        // for, and follows the accompaniment volume.
        if (!m_bTwoFiles) {
            const int frames = n / channels;
            m_engine.PitchShift(block.data(), frames);
            if (m_bEffects) m_engine.VocalEffects(block.data(), block.data(), frames);
            const float volume = m_fAccpVolume.load();
            if (volume != 1.0f) {
                for (int i = 0; i < n; ++i) block[i] = TruncSat16(block[i] * volume);
            }
        } else {
            // Clears the previous block's samples, since the pitch shift runs over all n even when
            // the second file delivers fewer.
            std::fill(accompaniment.begin(), accompaniment.begin() + n, 0);
            int got = 0;
            // One read may deliver only part of the block. The lock is taken per read, so a seek
            // can get in between; when the second file ends, the vocal goes on alone.
            while (got < n && !m_bStop) {
                int r;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    r = m_second.Read(accompaniment.data() + got, n - got);
                }
                if (r < 0) break;
                got += r;
            }
            MixTwoFileBlock(m_engine, m_bEffects, block.data(), accompaniment.data(), n, got, channels,
                            m_fVocalVolume.load(), m_fAccpVolume.load());
        }

        // Evaluated afresh at each call. m_bSeeking catches a seek that is still waiting for
        // m_mutex, and the count catches one that has already finished.
        auto dropped = [&] { return m_bStop || m_bSeeking || m_nSeekCount.load() != seekCount; };
        // The finished block is held through the pause and written on resuming. A seek during the
        // pause drops it; the loop then reads at the new position and, with m_bPaused still set,
        // pauses again with that block in hand.
        if (m_bPaused && !dropped()) {
            {
                std::lock_guard<std::mutex> track(m_trackLock);
                m_track.Pause();
            }
            while (m_bPaused && !dropped()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // After a seek the track has been closed and perhaps reopened, so only an undisturbed
            // pause resumes it.
            if (!dropped()) {
                std::lock_guard<std::mutex> track(m_trackLock);
                m_track.Play();
            }
        }
        if (dropped()) continue;
        {
            std::lock_guard<std::mutex> track(m_trackLock);
            m_track.Write(block.data(), n * 2);
        }
        // Called after the write and outside the locks, so the listener may seek, pause or close
        // from here.
        if (auto listener = Listener()) listener->OnPlayBuffer(reinterpret_cast<const char*>(block.data()), n * 2);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::lock_guard<std::mutex> track(m_trackLock);
        m_track.Close();
    }
    m_bInPlayLoop = false;
    DoCloseAll();
    if (m_bFinished) {
        if (auto listener = Listener()) listener->OnPlayFinished();
    }
}

void CKPlayer::MixTwoFileBlock(const Engine& engine, bool effects, short* block, short* accompaniment, int n, int got,
                               int channels, float vocalVolume, float accompanimentVolume) {
    // Effects touch only the vocal and the pitch shift only the accompaniment, each before the
    // mix, so neither alters the other's sound.
    if (effects) engine.VocalEffects(block, block, n / channels);
    engine.PitchShift(accompaniment, n / channels);
    // At volumes 0.7 and 0.5, samples 10000 and 8000 give 7000 + 4000 = 11000.
    for (int i = 0; i < got; ++i) block[i] = TruncSat16(block[i] * vocalVolume + accompaniment[i] * accompanimentVolume);
    // From got on the accompaniment had no samples, so only the scaled vocal is left.
    for (int i = got; i < n; ++i) block[i] = TruncSat16(block[i] * vocalVolume);
}

void CKPlayer::DoCloseAll() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connection) {
            if (JNIEnv* env = GetEnv()) env->DeleteGlobalRef(m_connection);
            m_connection = nullptr;
        }
        m_first.Close();
        m_second.Close();
    }
    m_bRunning = false;
    m_nPosBaseMs.store(0);
    m_nStartMs.store(0);
    m_engine.Stop(nullptr);
    // Comes last and without m_mutex, when the readers are closed and m_bRunning is false, so a
    // listener may start the next song from this callback.
    ReportState(kStateClosed);
}

void CKPlayer::Seek(long& ms) {
    if (!m_bRunning) return;
    // Set before waiting for m_mutex, so the loop drops the block it holds and leaves a pause
    // instead of playing old sound.
    m_bSeeking = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nSeekCount.fetch_add(1);
        bool hadTrack;
        {
            std::lock_guard<std::mutex> track(m_trackLock);
            // Remembered so that a track that was not running is not opened: after the loop has
            // closed it, no one would be left to write to it.
            hadTrack = m_track.Running();
            m_track.Close();
        }
        // Rounded down to whole seconds and returned through ms: 61789 becomes 61000.
        const long t = ms / 1000 * 1000;
        const long start = static_cast<long>(m_nStartMs.load());
        long firstTarget = t;
        // The vocal began at 0 when the accompaniment began at start, so it lags by that much:
        // with start 30000, a seek to 45000 puts the vocal at 15000 and the accompaniment at
        // 45000. Targets before start give 0.
        if (start > 0 && m_bTwoFiles && m_bAccompanimentOnly) firstTarget = std::max(t - start, 0L);
        m_first.SeekToTime(firstTarget);
        if (m_bTwoFiles) {
            long secondTarget = std::max(t, start);
            m_second.SeekToTime(secondTarget);
        }
        // Replaces the old base together with the track, so the position counts from t plus what
        // the reopened track has played.
        m_nPosBaseMs.store(t);
        ms = t;
        if (hadTrack) {
            const int minBuffer = TrackMinBuffer();
            std::lock_guard<std::mutex> track(m_trackLock);
            m_track.Open(m_nRate, m_nChannels, minBuffer);
        }
    }
    m_bSeeking = false;
}

long CKPlayer::GetDuration() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first file alone decides the duration, even when two are playing.
    return m_first.GetDuration();
}

long CKPlayer::GetContentSize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_first.GetContentSize();
}

long CKPlayer::GetCurPos() {
    int position;
    {
        std::lock_guard<std::mutex> track(m_trackLock);
        position = m_track.GetPosition();
    }
    // The track counts only what it has played itself: opened at 30000 ms with 1500 ms played, the
    // result is 31500.
    return position + static_cast<long>(m_nPosBaseMs.load());
}

// ---- peer steps ----

CKPlayer* PushedKPlayerInst(JNIEnv* env, jobject obj) { return PeerOf<CKPlayer>(env, obj); }

CKPlayer* CreateAKPlayer(JNIEnv* env, jobject obj) {
    CKPlayer* player = new CKPlayer(obj);
    objPush(env, obj, player);
    return player;
}

void DeleteAKPlayer(CKPlayer*& player) {
    if (!player) return;
    // Removed before the deletion, so the registry does not hold a pointer to a player whose
    // destructor is still waiting for the play thread.
    objRemove(player);
    delete player;
    // Clears the caller's pointer too, which makes a second call return at once.
    player = nullptr;
}

}  // namespace zqktv
