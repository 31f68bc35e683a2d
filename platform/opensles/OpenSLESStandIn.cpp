// The stand-in behind SLES/OpenSLES.h; what it models is said in SlesStandIn.h.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SLES/OpenSLES.h"
#include "SLES/OpenSLES_Android.h"
#include "SlesStandIn.h"
#include "WavFile.h"

// An interface id is known by its address: GetInterface and Offers compare pointers and do not
// read the name. Each id therefore needs an object of its own.
struct SLInterfaceID_ {
    const char* name;
};

namespace {
const SLInterfaceID_ kEngineId{"engine"}, kPlayId{"play"}, kRecordId{"record"}, kBufferQueueId{"bufferqueue"},
    kVolumeId{"volume"}, kSimpleBufferQueueId{"android-simple-bufferqueue"}, kConfigurationId{"android-configuration"};
}  // namespace

extern "C" {
const SLInterfaceID SL_IID_ENGINE = &kEngineId;
const SLInterfaceID SL_IID_PLAY = &kPlayId;
const SLInterfaceID SL_IID_RECORD = &kRecordId;
const SLInterfaceID SL_IID_BUFFERQUEUE = &kBufferQueueId;
const SLInterfaceID SL_IID_VOLUME = &kVolumeId;
const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE = &kSimpleBufferQueueId;
const SLInterfaceID SL_IID_ANDROIDCONFIGURATION = &kConfigurationId;
}

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Engine, Mix, Recorder, Player };
enum class Pace { Realtime, Fast, Pump };
enum class Fail { None, Engine, Mix, Recorder, Player, Enqueue, PlayState, RecordState };

// What a call returns when the device was told to fail at that point. Realize, Enqueue and
// SetState are the places that check.
const SLresult kInjected = SL_RESULT_INTERNAL_ERROR;

// One engine's device: what its environment said when it was created.
struct Device {
    std::vector<int16_t> mic;  // interleaved frames of micChannels
    int micChannels = 1;
    // Empty when no speaker file is wanted; Destroy then writes none.
    std::string speakerPath;
    Pace pace = Pace::Realtime;
    Fail fail = Fail::None;
};

// Runs once for each engine. The mixes, recorders and players made from that engine share the
// result, so a change of the environment reaches only engines created afterwards.
std::shared_ptr<Device> DeviceFromEnvironment() {
    auto d = std::make_shared<Device>();
    if (const char* mic = getenv("KARAOKE_SLES_MIC")) {
        // The file's rate goes no further than this block: the recorder hands out microphone
        // frames one for one at its own rate, without resampling.
        int32_t channels = 1, rate = 0;
        std::string error;
        if (duplex::ReadWav16(mic, d->mic, channels, rate, error) && channels > 0)
            d->micChannels = channels;
        else
            d->mic.clear();  // silence
    }
    if (const char* speaker = getenv("KARAOKE_SLES_SPEAKER")) d->speakerPath = speaker;
    if (const char* clock = getenv("KARAOKE_SLES_CLOCK")) {
        // Any other text leaves the real-time clock in place, just as an unknown failure name
        // below leaves Fail::None.
        if (strcmp(clock, "fast") == 0) d->pace = Pace::Fast;
        if (strcmp(clock, "pump") == 0) d->pace = Pace::Pump;
    }
    if (const char* fail = getenv("KARAOKE_SLES_FAIL")) {
        const struct {
            const char* name;
            Fail fail;
        } names[] = {{"engine", Fail::Engine},       {"output-mix", Fail::Mix},          {"recorder", Fail::Recorder},
                     {"player", Fail::Player},       {"enqueue", Fail::Enqueue},         {"play-state", Fail::PlayState},
                     {"record-state", Fail::RecordState}};
        for (auto n : names)
            if (strcmp(fail, n.name) == 0) d->fail = n.fail;
    }
    return d;
}

struct Object;

// An interface handle points at `table`; `owner` finds the object again.
struct Itf {
    // Has to stay the first member: the API's handles are pointers to a pointer to a function
    // table, so the address of an Itf can serve as one.
    const void* table;
    Object* owner;
};

// One struct serves all four kinds. NewObject creates it, Realize starts a thread for recorders
// and players, and Destroy ends the thread and frees it. Handles point into the object itself, so
// it must not move and they end with it.
struct Object {
    Itf object{}, engine{}, play{}, record{}, queue{}, volume{};
    Kind kind;
    std::shared_ptr<Device> device;
    bool realised = false;

    // Audio objects only; the fields below are guarded by `lock`.
    SLDataFormat_PCM format{};
    // The most buffers that may wait at once, fixed when the object is created.
    uint32_t depth = 0;
    // Lock order: g_lock first, then this one, as Queued and Pump do. Code holding this lock must
    // let it go before taking g_lock, or the two orders could deadlock.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<const void*, SLuint32>> queued;
    uint32_t highWater = 0;
    SLuint32 state = 0;  // record or play state
    slAndroidSimpleBufferQueueCallback callback = nullptr;
    void* context = nullptr;
    bool quit = false;
    // Each credit lets one period pass. Credits add up while the object is idle and are used once
    // it runs.
    int credits = 0;   // pump clock
    // Whether `due` holds a valid time. Cleared when the thread goes idle, so that time spent
    // stopped or without buffers is not counted as lateness.
    bool scheduled = false;
    Clock::time_point due;
    // The next microphone frame to hand out. It moves only forward, so stopping and starting again
    // continues where the recording left off.
    size_t micFrame = 0;
    // Zero until a first buffer has been played, which keeps a player that has had no data from
    // counting as underrun.
    SLuint32 lastSize = 0;  // player: the size of the last buffer played
    // Everything this player has put out, silence included, kept for the speaker file that Destroy
    // writes.
    std::vector<uint8_t> played;
    uint64_t buffers = 0;
    std::thread thread;

    explicit Object(Kind k, std::shared_ptr<Device> d) : kind(k), device(std::move(d)) {}
};

// Process-wide records for the tests.
std::mutex g_lock;
slesstandin::LiveObjects g_live;
// Creating an object makes it the latest. Older ones keep running, but their buffers no longer
// reach the records below.
Object* g_recorder = nullptr;  // the latest live ones
Object* g_player = nullptr;
// In these two-element arrays index 0 is the recorder and 1 the player.
slesstandin::PcmFormat g_lastFormat[2];
uint32_t g_lastDepth[2] = {0, 0};
uint32_t g_highWater[2] = {0, 0};
std::vector<slesstandin::StateChange> g_changes;
std::vector<uint8_t> g_played;
uint64_t g_buffers[2] = {0, 0};
std::atomic<slesstandin::EnqueueHook> g_hook{nullptr};

// Returns a reference into g_live, so the caller must hold g_lock while using it.
int& LiveCount(Kind k) {
    switch (k) {
        case Kind::Engine: return g_live.engines;
        case Kind::Mix: return g_live.mixes;
        case Kind::Recorder: return g_live.recorders;
        default: return g_live.players;
    }
}

// Works for every handle because each is the address of an Itf inside its object. A null handle is
// not checked for.
Object* Owner(const void* self) { return static_cast<const Itf*>(self)->owner; }

// The next period of a device thread is due; waits for it (true) or for a change (false).
bool PeriodDue(Object* o, std::unique_lock<std::mutex>& lock, SLuint32 bytes) {
    const Pace pace = o->device->pace;
    if (pace == Pace::Fast) return true;
    if (pace == Pace::Pump) {
        if (o->credits > 0) {
            --o->credits;
            return true;
        }
        // Pump, Enqueue, SetState and Destroy all notify, so waking does not mean that a credit
        // has come.
        o->wake.wait(lock);
        return false;
    }
    // samplesPerSec is in millihertz. For 48 kHz stereo, 1920 bytes are 480 frames of 4 bytes, and
    // 480 * 1000000 / 48000 gives a period of 10000 microseconds.
    const uint32_t frameBytes = std::max<uint32_t>(1, o->format.numChannels * 2);
    const uint32_t rate = std::max<uint32_t>(1, o->format.samplesPerSec / 1000);
    const auto period = std::chrono::microseconds(int64_t(bytes / frameBytes) * 1000000 / rate);
    const auto now = Clock::now();
    // The first buffer after an idle spell completes one full period from now, as it would on a
    // device that has just started.
    if (!o->scheduled) {
        o->scheduled = true;
        o->due = now + period;
    }
    if (now < o->due) {
        o->wake.wait_until(lock, o->due);
        return false;
    }
    // Counted from the due time and not from now, so small delays do not add up: with a 10 ms
    // period, a buffer due at 100 ms and served at 101 is followed by one due at 110. If served at
    // 125, the due time moves up to 125.
    o->due += period;
    if (o->due < now) o->due = now;  // a late thread does not burst to catch up
    return true;
}

// Leaves the object's lock (the process records are never taken under it), brings the records
// up to date, calls the registered callback and takes the lock again.
template <class Record>
void CallBack(Object* o, std::unique_lock<std::mutex>& lock, Record record) {
    // Both are copied under the lock, so a RegisterCallback at the same moment cannot pair one
    // callback with another's context.
    slAndroidSimpleBufferQueueCallback cb = o->callback;
    void* context = o->context;
    lock.unlock();
    {
        std::lock_guard<std::mutex> g(g_lock);
        record();
    }
    // Called without the lock because the callback will usually call Enqueue, which takes it, and
    // std::mutex cannot be locked twice by one thread. The records are already up to date, so a
    // callback that reads them finds its own buffer counted.
    if (cb) cb(reinterpret_cast<SLAndroidSimpleBufferQueueItf>(&o->queue), context);
    lock.lock();
}

// Completes one queued buffer per period while recording. A buffer stays in the queue until its
// period is over, then is filled and reported, so its contents are not ready before the callback.
void RecorderThread(Object* o) {
    std::unique_lock<std::mutex> lock(o->lock);
    while (!o->quit) {
        if (o->state != SL_RECORDSTATE_RECORDING || o->queued.empty()) {
            o->scheduled = false;
            o->wake.wait(lock);
            continue;
        }
        if (!PeriodDue(o, lock, o->queued.front().second)) continue;
        if (o->quit || o->state != SL_RECORDSTATE_RECORDING || o->queued.empty()) continue;
        auto buffer = o->queued.front();
        o->queued.pop_front();
        // Fill from the microphone: its frames with the recorder's channel count, then silence.
        int16_t* out = static_cast<int16_t*>(const_cast<void*>(buffer.first));
        const Device& d = *o->device;
        const size_t channels = o->format.numChannels, frames = buffer.second / (2 * channels);
        const size_t micFrames = d.mic.size() / d.micChannels;
        // Clearing the whole buffer first leaves silence wherever the microphone data runs out,
        // and in any bytes beyond the last whole frame.
        memset(out, 0, buffer.second);
        for (size_t f = 0; f < frames && o->micFrame < micFrames; ++f, ++o->micFrame)
            for (size_t c = 0; c < channels; ++c)
                out[f * channels + c] = d.mic[o->micFrame * d.micChannels + std::min<size_t>(c, d.micChannels - 1)];
        const uint64_t n = ++o->buffers;
        CallBack(o, lock, [&] {
            if (g_recorder == o) g_buffers[0] = n;
        });
    }
}

// Consumes one buffer per period while playing. When the queue runs dry after a first buffer, time
// goes on and silence of the last buffer's size is put out, so gaps show in the output at their
// real length.
void PlayerThread(Object* o) {
    std::unique_lock<std::mutex> lock(o->lock);
    while (!o->quit) {
        // The fast clock is left out because its periods are due at once: an empty queue would add
        // silence without end. There the thread sleeps until more data is queued.
        const bool underrun = o->queued.empty() && o->lastSize > 0 && o->device->pace != Pace::Fast;
        if (o->state != SL_PLAYSTATE_PLAYING || (o->queued.empty() && !underrun)) {
            o->scheduled = false;
            o->wake.wait(lock);
            continue;
        }
        if (!PeriodDue(o, lock, o->queued.empty() ? o->lastSize : o->queued.front().second)) continue;
        if (o->quit || o->state != SL_PLAYSTATE_PLAYING) continue;
        if (o->queued.empty()) {
            // Underrun: a buffer of silence, and no callback.
            const SLuint32 bytes = o->lastSize;
            // Silence is not added to the buffer count, so the counts cover only buffers the
            // application supplied.
            o->played.insert(o->played.end(), bytes, 0);
            lock.unlock();
            {
                std::lock_guard<std::mutex> g(g_lock);
                if (g_player == o) g_played.insert(g_played.end(), bytes, 0);
            }
            lock.lock();
            continue;
        }
        auto buffer = o->queued.front();
        o->queued.pop_front();
        const uint8_t* data = static_cast<const uint8_t*>(buffer.first);
        o->played.insert(o->played.end(), data, data + buffer.second);
        // Remembered for the case that the next period finds the queue empty.
        o->lastSize = buffer.second;
        const uint64_t n = ++o->buffers;
        // The owner keeps the buffer's contents until this callback: copy them first.
        const size_t from = o->played.size() - buffer.second;
        // CallBack runs the lambda without the object's lock. Reading `played` there works because
        // this thread alone appends to it.
        std::vector<uint8_t>& mine = o->played;
        CallBack(o, lock, [&] {
            if (g_player != o) return;
            g_played.insert(g_played.end(), mine.begin() + from, mine.begin() + from + buffer.second);
            g_buffers[1] = n;
        });
    }
}

// ---- object operations ----

SLresult Realize(SLObjectItf self, SLboolean) {
    // An injected failure leaves the object unrealised, so GetInterface keeps refusing it; it must
    // still be destroyed. For recorders and players the new thread goes to sleep first, as their
    // state starts as stopped.
    Object* o = Owner(self);
    if (o->realised) return SL_RESULT_PRECONDITIONS_VIOLATED;
    const Fail fail = o->device->fail;
    if ((o->kind == Kind::Engine && fail == Fail::Engine) || (o->kind == Kind::Mix && fail == Fail::Mix) ||
        (o->kind == Kind::Recorder && fail == Fail::Recorder) || (o->kind == Kind::Player && fail == Fail::Player))
        return kInjected;
    o->realised = true;
    if (o->kind == Kind::Recorder) o->thread = std::thread(RecorderThread, o);
    if (o->kind == Kind::Player) o->thread = std::thread(PlayerThread, o);
    return SL_RESULT_SUCCESS;
}

// Hands out the address of a member and allocates nothing, so asking twice gives the same handle,
// and it is valid until Destroy. An output mix has no interfaces to give.
SLresult GetInterface(SLObjectItf self, const SLInterfaceID iid, void* pInterface) {
    Object* o = Owner(self);
    if (!pInterface) return SL_RESULT_PARAMETER_INVALID;
    if (!o->realised) return SL_RESULT_PRECONDITIONS_VIOLATED;
    Itf* itf = nullptr;
    switch (o->kind) {
        case Kind::Engine:
            if (iid == SL_IID_ENGINE) itf = &o->engine;
            break;
        case Kind::Mix: break;
        case Kind::Recorder:
            if (iid == SL_IID_RECORD) itf = &o->record;
            if (iid == SL_IID_ANDROIDSIMPLEBUFFERQUEUE) itf = &o->queue;
            break;
        case Kind::Player:
            if (iid == SL_IID_PLAY) itf = &o->play;
            // Both ids lead to the same queue, so a player may be driven through either.
            if (iid == SL_IID_BUFFERQUEUE || iid == SL_IID_ANDROIDSIMPLEBUFFERQUEUE) itf = &o->queue;
            if (iid == SL_IID_VOLUME) itf = &o->volume;
            break;
    }
    if (!itf) return SL_RESULT_FEATURE_UNSUPPORTED;
    *static_cast<const Itf**>(pInterface) = itf;
    return SL_RESULT_SUCCESS;
}

// The order matters: the thread is ended first so that nothing is added to `played` while it is
// written out, and the object leaves the process records before it is deleted, so the test
// functions cannot find a dead one.
void Destroy(SLObjectItf self) {
    Object* o = Owner(self);
    if (o->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(o->lock);
            // Set under the lock: otherwise the thread could check the flag, miss the notification
            // and then wait with nobody left to wake it.
            o->quit = true;
        }
        o->wake.notify_all();
        // Waits for a callback in flight; a callback that destroys its own object cannot wait.
        if (o->thread.get_id() == std::this_thread::get_id())
            o->thread.detach();
        else
            o->thread.join();
    }
    // The file is written in one go at the end of the player's life. A later player with the same
    // path replaces it.
    if (o->kind == Kind::Player && !o->device->speakerPath.empty()) {
        duplex::WavSink speaker;
        if (speaker.Open(o->device->speakerPath, int32_t(o->format.samplesPerSec / 1000), int32_t(o->format.numChannels)))
            speaker.Append(reinterpret_cast<const int16_t*>(o->played.data()), o->played.size() / 2);
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        --LiveCount(o->kind);
        // An older object that is still alive does not take the place back; the latest is then
        // simply none.
        if (g_recorder == o) g_recorder = nullptr;
        if (g_player == o) g_player = nullptr;
    }
    delete o;
}

// The tables are filled by position, so the functions must stand in the order of the struct's
// members.
const SLObjectItf_ kObjectTable = {Realize, GetInterface, Destroy};

// ---- buffer queue ----

SLresult Enqueue(SLAndroidSimpleBufferQueueItf self, const void* buffer, SLuint32 size) {
    Object* o = Owner(self);
    const bool recorder = o->kind == Kind::Recorder;
    if (!buffer || size == 0) return SL_RESULT_PARAMETER_INVALID;
    if (recorder && o->device->fail == Fail::Enqueue) return kInjected;
    uint32_t count;
    {
        std::lock_guard<std::mutex> lock(o->lock);
        // Device threads take a buffer off the queue before its callback. With a depth of 2 and
        // both places taken, the callback therefore finds one free and can queue the next buffer.
        if (o->queued.size() >= o->depth) return SL_RESULT_BUFFER_INSUFFICIENT;
        o->queued.emplace_back(buffer, size);
        count = uint32_t(o->queued.size());
        o->highWater = std::max(o->highWater, count);
    }
    o->wake.notify_all();
    {
        std::lock_guard<std::mutex> g(g_lock);
        const int k = recorder ? 0 : 1;
        // `count` was taken under the object's lock, which is released by now. Two threads may
        // arrive here in either order, hence the maximum and not a plain store.
        if ((recorder ? g_recorder : g_player) == o) g_highWater[k] = std::max(g_highWater[k], count);
    }
    // No lock is held here, so the hook may call Queued, Pump and the other test functions. It
    // runs on the enqueuing thread, which is the device thread when a callback enqueues.
    if (slesstandin::EnqueueHook hook = g_hook.load()) hook(recorder);
    return SL_RESULT_SUCCESS;
}

SLresult Clear(SLAndroidSimpleBufferQueueItf self) {
    Object* o = Owner(self);
    std::lock_guard<std::mutex> lock(o->lock);
    // Dropped buffers get no callback. One that the device thread has already taken is out of
    // reach, and its callback still comes.
    o->queued.clear();
    return SL_RESULT_SUCCESS;
}

SLresult GetState(SLAndroidSimpleBufferQueueItf self, SLAndroidSimpleBufferQueueState* state) {
    Object* o = Owner(self);
    if (!state) return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> lock(o->lock);
    state->count = SLuint32(o->queued.size());
    // Buffers completed since creation, cut to 32 bits; Clear does not reset it.
    state->index = SLuint32(o->buffers);
    return SL_RESULT_SUCCESS;
}

SLresult RegisterCallback(SLAndroidSimpleBufferQueueItf self, slAndroidSimpleBufferQueueCallback cb, void* context) {
    Object* o = Owner(self);
    std::lock_guard<std::mutex> lock(o->lock);
    o->callback = cb;
    o->context = context;
    return SL_RESULT_SUCCESS;
}

const SLAndroidSimpleBufferQueueItf_ kQueueTable = {Enqueue, Clear, GetState, RegisterCallback};

// ---- states ----

SLresult SetState(Object* o, SLuint32 state, SLuint32 first, SLuint32 last, SLuint32 running, Fail failing) {
    if (state < first || state > last) return SL_RESULT_PARAMETER_INVALID;
    if (state == running && o->device->fail == failing) return kInjected;
    {
        std::lock_guard<std::mutex> lock(o->lock);
        o->state = state;
    }
    o->wake.notify_all();
    std::lock_guard<std::mutex> g(g_lock);
    // Logged after the change has taken effect, for every object and not just the latest. Setting
    // the same state again is logged too; refused calls are not.
    g_changes.push_back({o->kind == Kind::Recorder, state});
    return SL_RESULT_SUCCESS;
}

SLresult SetPlayState(SLPlayItf self, SLuint32 state) {
    return SetState(Owner(self), state, SL_PLAYSTATE_STOPPED, SL_PLAYSTATE_PLAYING, SL_PLAYSTATE_PLAYING,
                    Fail::PlayState);
}
SLresult GetPlayState(SLPlayItf self, SLuint32* state) {
    Object* o = Owner(self);
    if (!state) return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> lock(o->lock);
    *state = o->state;
    return SL_RESULT_SUCCESS;
}
const SLPlayItf_ kPlayTable = {SetPlayState, GetPlayState};

SLresult SetRecordState(SLRecordItf self, SLuint32 state) {
    return SetState(Owner(self), state, SL_RECORDSTATE_STOPPED, SL_RECORDSTATE_RECORDING, SL_RECORDSTATE_RECORDING,
                    Fail::RecordState);
}
SLresult GetRecordState(SLRecordItf self, SLuint32* state) {
    Object* o = Owner(self);
    if (!state) return SL_RESULT_PARAMETER_INVALID;
    std::lock_guard<std::mutex> lock(o->lock);
    *state = o->state;
    return SL_RESULT_SUCCESS;
}
const SLRecordItf_ kRecordTable = {SetRecordState, GetRecordState};

// Levels are accepted and dropped: the samples played are not scaled, and the level reads back as
// 0.
SLresult SetVolumeLevel(SLVolumeItf, SLint16) { return SL_RESULT_SUCCESS; }
SLresult GetVolumeLevel(SLVolumeItf, SLint16* level) {
    if (!level) return SL_RESULT_PARAMETER_INVALID;
    *level = 0;
    return SL_RESULT_SUCCESS;
}
const SLVolumeItf_ kVolumeTable = {SetVolumeLevel, GetVolumeLevel};

// ---- engine ----

Object* NewObject(Kind kind, std::shared_ptr<Device> device) {
    Object* o = new Object(kind, std::move(device));
    o->object = {&kObjectTable, o};
    {
        std::lock_guard<std::mutex> g(g_lock);
        ++LiveCount(kind);
    }
    return o;
}

// Every required interface must be one the kind of object offers.
bool Offers(Kind kind, SLuint32 n, const SLInterfaceID* ids, const SLboolean* required) {
    if (n > 0 && !ids) return false;
    for (SLuint32 i = 0; i < n; ++i) {
        const SLInterfaceID id = ids[i];
        bool known = false;
        if (kind == Kind::Recorder)
            known = id == SL_IID_ANDROIDSIMPLEBUFFERQUEUE || id == SL_IID_ANDROIDCONFIGURATION || id == SL_IID_RECORD;
        if (kind == Kind::Player)
            known = id == SL_IID_BUFFERQUEUE || id == SL_IID_ANDROIDSIMPLEBUFFERQUEUE || id == SL_IID_VOLUME ||
                    id == SL_IID_PLAY;
        if (!known && (!required || required[i])) return false;
    }
    return true;
}

// Rates are compared in millihertz: 48000000 passes for 48 kHz, plain 48000 does not. Only mono or
// stereo, 16-bit, little-endian data gets through, which lets the threads count 2 bytes per sample
// and divide by the channel count. A null format is refused.
bool ValidPcm(const void* p) {
    const SLDataFormat_PCM* f = static_cast<const SLDataFormat_PCM*>(p);
    static const SLuint32 rates[] = {SL_SAMPLINGRATE_8,  SL_SAMPLINGRATE_11_025, SL_SAMPLINGRATE_12,
                                     SL_SAMPLINGRATE_16, SL_SAMPLINGRATE_22_05,  SL_SAMPLINGRATE_24,
                                     SL_SAMPLINGRATE_32, SL_SAMPLINGRATE_44_1,   SL_SAMPLINGRATE_48,
                                     SL_SAMPLINGRATE_64, SL_SAMPLINGRATE_88_2,   SL_SAMPLINGRATE_96,
                                     SL_SAMPLINGRATE_192};
    return f && f->formatType == SL_DATAFORMAT_PCM && f->numChannels >= 1 && f->numChannels <= 2 &&
           std::find(std::begin(rates), std::end(rates), f->samplesPerSec) != std::end(rates) &&
           f->bitsPerSample == SL_PCMSAMPLEFORMAT_FIXED_16 && f->containerSize == 16 &&
           f->endianness == SL_BYTEORDER_LITTLEENDIAN;
}

// Shared by recorders and players: the buffer-queue end and its format.
SLresult NewAudioObject(Kind kind, Object* engine, SLObjectItf* out, const void* queueLocator, const void* format) {
    const SLDataLocator_AndroidSimpleBufferQueue* q =
        static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(queueLocator);
    if (!q || q->locatorType != SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || q->numBuffers == 0 || !ValidPcm(format))
        return SL_RESULT_PARAMETER_INVALID;
    // The fields below are set without the object's lock, since its thread does not exist before
    // Realize.
    Object* o = NewObject(kind, engine->device);
    o->format = *static_cast<const SLDataFormat_PCM*>(format);
    o->depth = q->numBuffers;
    o->queue = {&kQueueTable, o};
    if (kind == Kind::Recorder) {
        o->record = {&kRecordTable, o};
        o->state = SL_RECORDSTATE_STOPPED;
    } else {
        o->play = {&kPlayTable, o};
        o->volume = {&kVolumeTable, o};
        o->state = SL_PLAYSTATE_STOPPED;
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        const int k = kind == Kind::Recorder ? 0 : 1;
        const SLDataFormat_PCM& f = o->format;
        g_lastFormat[k] = {f.numChannels, f.samplesPerSec, f.bitsPerSample, f.containerSize, f.channelMask, f.endianness};
        g_lastDepth[k] = o->depth;
        // Each new object starts these figures afresh, so the tests see only the latest one's. The
        // list of state changes runs on across objects.
        g_highWater[k] = 0;
        g_buffers[k] = 0;
        (kind == Kind::Recorder ? g_recorder : g_player) = o;
        if (kind == Kind::Player) g_played.clear();
    }
    *out = reinterpret_cast<SLObjectItf>(&o->object);
    return SL_RESULT_SUCCESS;
}

SLresult CreateAudioRecorder(SLEngineItf self, SLObjectItf* pRecorder, SLDataSource* src, SLDataSink* sink,
                             SLuint32 n, const SLInterfaceID* ids, const SLboolean* required) {
    if (!pRecorder || !src || !sink || !src->pLocator) return SL_RESULT_PARAMETER_INVALID;
    // Every locator struct begins with its type, so the type can be read through this cast before
    // the rest is relied on.
    const SLDataLocator_IODevice* dev = static_cast<const SLDataLocator_IODevice*>(src->pLocator);
    if (dev->locatorType != SL_DATALOCATOR_IODEVICE || dev->deviceType != SL_IODEVICE_AUDIOINPUT)
        return SL_RESULT_PARAMETER_INVALID;
    if (!Offers(Kind::Recorder, n, ids, required)) return SL_RESULT_FEATURE_UNSUPPORTED;
    return NewAudioObject(Kind::Recorder, Owner(self), pRecorder, sink->pLocator, sink->pFormat);
}

// The mirror of the recorder: here the buffer queue is the source and the output mix the sink.
SLresult CreateAudioPlayer(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* src, SLDataSink* sink, SLuint32 n,
                           const SLInterfaceID* ids, const SLboolean* required) {
    if (!pPlayer || !src || !sink || !sink->pLocator) return SL_RESULT_PARAMETER_INVALID;
    const SLDataLocator_OutputMix* mix = static_cast<const SLDataLocator_OutputMix*>(sink->pLocator);
    if (mix->locatorType != SL_DATALOCATOR_OUTPUTMIX || !mix->outputMix) return SL_RESULT_PARAMETER_INVALID;
    Object* m = Owner(mix->outputMix);
    // The mix must be realised before a player can be attached to it, and a handle to another kind
    // of object is refused the same way.
    if (m->kind != Kind::Mix || !m->realised) return SL_RESULT_PRECONDITIONS_VIOLATED;
    if (!Offers(Kind::Player, n, ids, required)) return SL_RESULT_FEATURE_UNSUPPORTED;
    return NewAudioObject(Kind::Player, Owner(self), pPlayer, src->pLocator, src->pFormat);
}

SLresult CreateOutputMix(SLEngineItf self, SLObjectItf* pMix, SLuint32 n, const SLInterfaceID* ids,
                         const SLboolean* required) {
    if (!pMix) return SL_RESULT_PARAMETER_INVALID;
    if (!Offers(Kind::Mix, n, ids, required)) return SL_RESULT_FEATURE_UNSUPPORTED;
    // The engine's device is passed on so that Realize can see a failure meant for the mix.
    Object* o = NewObject(Kind::Mix, Owner(self)->device);
    *pMix = reinterpret_cast<SLObjectItf>(&o->object);
    return SL_RESULT_SUCCESS;
}

const SLEngineItf_ kEngineTable = {CreateAudioPlayer, CreateAudioRecorder, CreateOutputMix};

// The caller must hold g_lock, and keep it while using the result: Destroy takes it to clear these
// pointers before deleting, so the object cannot go away in the meantime.
Object* Latest(bool recorder) { return recorder ? g_recorder : g_player; }

}  // namespace

// Reads the environment anew on every call, so each engine has its own device. An injected engine
// failure shows in Realize, not here.
extern "C" SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions, const SLEngineOption* options,
                                   SLuint32 numInterfaces, const SLInterfaceID* ids, const SLboolean* required) {
    if (!pEngine || (numOptions > 0 && !options)) return SL_RESULT_PARAMETER_INVALID;
    if (!Offers(Kind::Engine, numInterfaces, ids, required)) return SL_RESULT_FEATURE_UNSUPPORTED;
    Object* o = NewObject(Kind::Engine, DeviceFromEnvironment());
    o->engine = {&kEngineTable, o};
    *pEngine = reinterpret_cast<SLObjectItf>(&o->object);
    return SL_RESULT_SUCCESS;
}

namespace slesstandin {

LiveObjects Live() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_live;
}

PcmFormat LastFormat(bool recorder) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_lastFormat[recorder ? 0 : 1];
}

uint32_t LastQueueDepth(bool recorder) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_lastDepth[recorder ? 0 : 1];
}

uint32_t HighWater(bool recorder) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_highWater[recorder ? 0 : 1];
}

// Zero when no such object is alive. Both locks are held: the outer one keeps the object from
// being deleted, the inner one guards its queue.
uint32_t Queued(bool recorder) {
    std::lock_guard<std::mutex> g(g_lock);
    Object* o = Latest(recorder);
    if (!o) return 0;
    std::lock_guard<std::mutex> lock(o->lock);
    return uint32_t(o->queued.size());
}

std::vector<StateChange> StateChanges() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_changes;
}

// Returns a copy of the latest player's output, underrun silence included. It can still be read
// after that player is destroyed, until another is created or ClearRecords is called.
std::vector<uint8_t> Played() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_played;
}

uint64_t BuffersRecorded() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_buffers[0];
}

uint64_t BuffersPlayed() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_buffers[1];
}

// Leaves the live counts, formats, queue depths and high-water marks as they are.
void ClearRecords() {
    std::lock_guard<std::mutex> g(g_lock);
    g_changes.clear();
    g_played.clear();
    g_buffers[0] = g_buffers[1] = 0;
}

// Has an effect only under the pump clock, the one that spends credits. Without a live object the
// call is dropped, not saved for the next one.
static void Pump(bool recorder, int n) {
    std::lock_guard<std::mutex> g(g_lock);
    Object* o = Latest(recorder);
    if (!o) return;
    {
        std::lock_guard<std::mutex> lock(o->lock);
        o->credits += n;
    }
    o->wake.notify_all();
}

void PumpRecorder(int n) { Pump(true, n); }
void PumpPlayer(int n) { Pump(false, n); }

// Null removes the hook. An Enqueue that has already loaded the old one may still call it once.
void SetEnqueueHook(EnqueueHook hook) { g_hook.store(hook); }

}  // namespace slesstandin
