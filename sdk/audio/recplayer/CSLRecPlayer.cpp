/*
 * Records and plays through OpenSL ES with a fixed pool of buffers that circulates: free list,
 * recorder slot, recorded list, user callback, play list, player slot, and back to the free list.
 * The device callbacks move buffers at both ends, while a thread started by the constructor runs
 * the user callback in the middle and pauses the recorder when free buffers run low. m_lock guards
 * the lists, and the user callback runs outside it. Teardown has a fixed order: Shutdown destroys
 * the audio objects before ClearBuf or ReleaseBuf takes back the buffers they were using.
 */
#include "CSLRecPlayer.h"

#include <unistd.h>

#include <algorithm>

#include "JavaBridge.h"

namespace zqktv {

namespace {

std::atomic<JavaVM*> g_vm{nullptr};
std::mutex g_instLock;

// The embedded-audio rate for a rate in Hz; rates it does not name are opened at 48 kHz.
SLuint32 SlRate(uint32_t hz) {
    // OpenSL ES counts rates in millihertz, so 44100 becomes 44100000. 48000 is not listed because
    // the fallback already gives it.
    static const uint32_t named[] = {8000, 11025, 12000, 16000, 22050, 24000,
                                     32000, 44100, 64000, 88200, 96000, 192000};
    return std::find(std::begin(named), std::end(named), hz) != std::end(named) ? SLuint32(hz) * 1000
                                                                                : SL_SAMPLINGRATE_48;
}

const useconds_t kPollMicros = 1500;  // the callback thread's wait when nothing was recorded
// The gap between the two limits keeps the recorder from switching on every buffer: it pauses at 1
// free buffer or none, stays as it is from 2 to 5, and records again at 6.
const int kHoldBelow = 2;             // free buffers under which the recorder is paused
const int kReleaseAbove = 5;          // free buffers over which it records again

}  // namespace

IRecPlayer* IRecPlayerHelper::mInst = nullptr;

IRecPlayer* IRecPlayerHelper::Inst() {
    std::lock_guard<std::mutex> lock(g_instLock);
    if (!mInst) {
        // The VM must be stored before the player is created, because the constructor starts a
        // thread that reads it at once.
        OnJniLoad(CachedJvm());
        mInst = CreateSLRecPlayerInst();
    }
    return mInst;
}

// Pointers handed out by Inst are dead after this; the next Inst builds a new player.
void IRecPlayerHelper::ReleaseInst() {
    std::lock_guard<std::mutex> lock(g_instLock);
    delete mInst;
    mInst = nullptr;
}

void OnJniLoad(JavaVM* vm) { g_vm.store(vm); }

CSLRecPlayer* CreateSLRecPlayerInst() { return new CSLRecPlayer(); }

AudioBuffer_tag* newAudioBuf(int bytes) {
    AudioBuffer_tag* node = new AudioBuffer_tag;
    // Zero-filled, so a buffer that was never recorded into is silent. A size of 0 or less still
    // allocates one byte.
    node->data = new char[bytes > 0 ? bytes : 1]();
    node->next = nullptr;
    return node;
}

// Frees the whole chain; an empty list is fine.
void freeAudiobuf(AudioBuffer_tag* list) {
    while (list) {
        AudioBuffer_tag* next = list->next;
        delete[] list->data;
        delete list;
        list = next;
    }
}

// Walks the chain. A slot counts as a list of 0 or 1 nodes, so the same function serves both.
int CSLRecPlayer::BufQueueSize(AudioBuffer_tag* list) {
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// Takes the list by reference so that unlinking moves the owner's own pointer. The node's link is
// cleared, otherwise counting or freeing a slot would run on into the list it came from.
AudioBuffer_tag* CSLRecPlayer::TakeHead(AudioBuffer_tag*& list) {
    AudioBuffer_tag* head = list;
    if (head) {
        list = head->next;
        head->next = nullptr;
    }
    return head;
}

void CSLRecPlayer::Append(AudioBuffer_tag*& list, AudioBuffer_tag* node) {
    if (!node) return;
    node->next = nullptr;
    // Follows the links themselves, so an empty list needs no special case. Adding at the tail and
    // taking from the head keeps the sound in order.
    AudioBuffer_tag** tail = &list;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

CSLRecPlayer::CSLRecPlayer()
    : m_callback(nullptr),
      m_userData(nullptr),
      m_bAlive(true),
      m_bIdle(true),
      m_engineObj(nullptr),
      m_engine(nullptr),
      m_outputMixObj(nullptr),
      m_playerObj(nullptr),
      m_play(nullptr),
      m_playerQueue(nullptr),
      m_recorderObj(nullptr),
      m_record(nullptr),
      m_recorderQueue(nullptr),
      m_free(nullptr),
      m_toPlay(nullptr),
      m_recorded(nullptr),
      m_recorderSlot(nullptr),
      m_playerSlot(nullptr),
      m_inCallback(nullptr),
      m_nSampleRate(44100),
      m_nChannels(2),
      m_nBufferSize(960),
      m_bRecorderHeld(false) {
    // The pool and all members must be ready before the thread starts, since it uses them
    // immediately.
    CreateBuf();
    m_thread = std::thread([this] { CallbackRun(); });
}

// The order matters: first the thread that uses the lists ends, then the devices let go of their
// buffers, and only then is the memory freed.
CSLRecPlayer::~CSLRecPlayer() {
    m_bAlive = false;
    if (m_thread.joinable()) m_thread.join();
    Shutdown();
    ReleaseBuf();
}

void CSLRecPlayer::CreateBuf() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < kPoolBuffers; ++i) Append(m_free, newAudioBuf(int(m_nBufferSize)));
}

// Call only when neither the callback thread nor an audio object can still use a buffer.
void CSLRecPlayer::ReleaseBuf() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (AudioBuffer_tag** list : {&m_free, &m_toPlay, &m_recorded, &m_recorderSlot, &m_playerSlot, &m_inCallback}) {
        freeAudiobuf(*list);
        *list = nullptr;
    }
}

// Needs Shutdown first: the slots hold memory the devices read or write until their objects are
// destroyed.
void CSLRecPlayer::ClearBuf() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The buffer the user callback holds stays with it; the callback thread puts it back.
    for (AudioBuffer_tag** list : {&m_toPlay, &m_recorded, &m_recorderSlot, &m_playerSlot}) {
        while (AudioBuffer_tag* node = TakeHead(*list)) Append(m_free, node);
    }
}

// All six counts are taken under one lock, so they describe a single moment and add up to
// kPoolBuffers while the pool exists.
CSLRecPlayer::PoolCounts CSLRecPlayer::Pool() {
    std::lock_guard<std::mutex> lock(m_lock);
    return {BufQueueSize(m_free),         BufQueueSize(m_toPlay),     BufQueueSize(m_recorded),
            BufQueueSize(m_recorderSlot), BufQueueSize(m_playerSlot), BufQueueSize(m_inCallback)};
}

// Changes the size only while nothing is open and every buffer is in the free list; otherwise the
// call has no effect. Sizes of 0 or less are ignored and large ones are cut to kMaxBufferSize.
void CSLRecPlayer::SetBufferSize(int bytes) {
    if (bytes <= 0) return;
    const uint32_t size = std::min<uint32_t>(uint32_t(bytes), kMaxBufferSize);
    std::lock_guard<std::mutex> lock(m_lock);
    if (size == m_nBufferSize) return;
    // Buffers held by the audio objects or the callback must not be freed under them.
    if (m_engineObj || m_outputMixObj || m_recorderObj || m_playerObj || BufQueueSize(m_free) != kPoolBuffers)
        return;
    freeAudiobuf(m_free);
    m_free = nullptr;
    m_nBufferSize = size;
    for (int i = 0; i < kPoolBuffers; ++i) Append(m_free, newAudioBuf(int(size)));
}

// Both values change under one lock, so the callback thread never pairs a new function with old
// user data. A change takes effect with the next buffer it picks up.
int CSLRecPlayer::SetAudioCallback(RecPlayerCallback callback, void* userData) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_callback = callback;
    m_userData = userData;
    return 0;
}

// Interfaces can be fetched only from a realized object, which fixes the order here. An early
// return leaves the objects made so far in the members, where the next Shutdown finds and destroys
// them.
SLresult CSLRecPlayer::CreateEngine() {
    SLresult r = slCreateEngine(&m_engineObj, 0, nullptr, 0, nullptr, nullptr);
    if (r != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_engineObj)->Realize(m_engineObj, SL_BOOLEAN_FALSE)) != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_engineObj)->GetInterface(m_engineObj, SL_IID_ENGINE, &m_engine)) != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_engine)->CreateOutputMix(m_engine, &m_outputMixObj, 0, nullptr, nullptr)) != SL_RESULT_SUCCESS)
        return r;
    return (*m_outputMixObj)->Realize(m_outputMixObj, SL_BOOLEAN_FALSE);
}

SLresult CSLRecPlayer::CreateRecorder() {
    SLDataLocator_IODevice device = {SL_DATALOCATOR_IODEVICE, SL_IODEVICE_AUDIOINPUT, SL_DEFAULTDEVICEID_AUDIOINPUT,
                                     nullptr};
    SLDataSource source = {&device, nullptr};
    // Only one buffer is enqueued at a time, guarded by m_recorderSlot, so a depth of 2 is enough.
    SLDataLocator_AndroidSimpleBufferQueue queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 2};
    SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM, SLuint32(m_nChannels.load()), SlRate(m_nSampleRate),
                            SL_PCMSAMPLEFORMAT_FIXED_16, SL_PCMSAMPLEFORMAT_FIXED_16, 0, SL_BYTEORDER_LITTLEENDIAN};
    SLDataSink sink = {&queue, &pcm};
    const SLInterfaceID ids[2] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_ANDROIDCONFIGURATION};
    // The configuration interface is optional: a device without it still yields a recorder.
    const SLboolean required[2] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_FALSE};
    SLresult r = (*m_engine)->CreateAudioRecorder(m_engine, &m_recorderObj, &source, &sink, 2, ids, required);
    if (r != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_recorderObj)->Realize(m_recorderObj, SL_BOOLEAN_FALSE)) != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_recorderObj)->GetInterface(m_recorderObj, SL_IID_RECORD, &m_record)) != SL_RESULT_SUCCESS) return r;
    r = (*m_recorderObj)->GetInterface(m_recorderObj, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &m_recorderQueue);
    if (r != SL_RESULT_SUCCESS) return r;
    return (*m_recorderQueue)->RegisterCallback(m_recorderQueue, RecorderCallback, this);
}

SLresult CSLRecPlayer::CreatePlayer() {
    SLDataLocator_AndroidSimpleBufferQueue queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 10};
    // The same format as the recorder's, so a recorded buffer can be played without conversion.
    SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM, SLuint32(m_nChannels.load()), SlRate(m_nSampleRate),
                            SL_PCMSAMPLEFORMAT_FIXED_16, SL_PCMSAMPLEFORMAT_FIXED_16, 0, SL_BYTEORDER_LITTLEENDIAN};
    SLDataSource source = {&queue, &pcm};
    SLDataLocator_OutputMix mix = {SL_DATALOCATOR_OUTPUTMIX, m_outputMixObj};
    SLDataSink sink = {&mix, nullptr};
    const SLInterfaceID ids[2] = {SL_IID_BUFFERQUEUE, SL_IID_VOLUME};
    const SLboolean required[2] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
    SLresult r = (*m_engine)->CreateAudioPlayer(m_engine, &m_playerObj, &source, &sink, 2, ids, required);
    if (r != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_playerObj)->Realize(m_playerObj, SL_BOOLEAN_FALSE)) != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_playerObj)->GetInterface(m_playerObj, SL_IID_PLAY, &m_play)) != SL_RESULT_SUCCESS) return r;
    if ((r = (*m_playerObj)->GetInterface(m_playerObj, SL_IID_BUFFERQUEUE, &m_playerQueue)) != SL_RESULT_SUCCESS)
        return r;
    return (*m_playerQueue)->RegisterCallback(m_playerQueue, PlayerCallback, this);
}

// The result names the stage that failed: 1 engine, 2 recorder, 3 player, 4 first buffer, 5
// playback start, 6 recording start. Whatever was built stays in the members until the next
// Shutdown.
int CSLRecPlayer::Open(bool start) {
    Shutdown();
    ClearBuf();
    {
        // The device threads and the callback thread read the handles under the lock.
        std::lock_guard<std::mutex> lock(m_lock);
        if (CreateEngine() != SL_RESULT_SUCCESS) return 1;
        if (CreateRecorder() != SL_RESULT_SUCCESS) return 2;
        if (CreatePlayer() != SL_RESULT_SUCCESS) return 3;
        // The recorder needs one buffer in its queue before it starts; the later ones are enqueued
        // from the device callbacks. If the enqueue fails, the buffer stays in the slot and the
        // next ClearBuf returns it.
        m_recorderSlot = TakeHead(m_free);
        if (!m_recorderSlot ||
            (*m_recorderQueue)->Enqueue(m_recorderQueue, m_recorderSlot->data, m_nBufferSize) != SL_RESULT_SUCCESS)
            return 4;
    }
    if (start) {
        // The player starts with an empty queue and gets its first buffer once the callback thread
        // has passed one on.
        if ((*m_play)->SetPlayState(m_play, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) return 5;
        if ((*m_record)->SetRecordState(m_record, SL_RECORDSTATE_RECORDING) != SL_RESULT_SUCCESS) return 6;
    }
    return 0;
}

int CSLRecPlayer::Close() {
    // The callback thread ends first, so no user callback runs after Close and the buffer it
    // held is back in the free list before the pool is gathered.
    m_bAlive = false;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();  // Close from inside the user callback: the thread ends after it
        else
            m_thread.join();
    }
    Shutdown();
    // After a Close from inside the user callback, that callback's buffer is still out; the thread
    // itself puts it in the free list when the callback returns.
    ClearBuf();
    return 0;
}

// Handles are written only on the caller's thread, so its own reads need no lock.
int CSLRecPlayer::Start() {
    // Missing objects are skipped, so the result is 0 even when nothing is open.
    if (m_play) (*m_play)->SetPlayState(m_play, SL_PLAYSTATE_PLAYING);
    if (m_record) (*m_record)->SetRecordState(m_record, SL_RECORDSTATE_RECORDING);
    return 0;
}

// Pauses instead of stopping or clearing, so enqueued buffers stay with the devices and Start
// carries on from there.
int CSLRecPlayer::Stop() {
    if (m_record) (*m_record)->SetRecordState(m_record, SL_RECORDSTATE_PAUSED);
    if (m_play) (*m_play)->SetPlayState(m_play, SL_PLAYSTATE_PAUSED);
    return 0;
}

// Works in two phases: under the lock the handles move to locals and the members become null, then
// the objects are destroyed without it. With nothing open every handle is null and nothing
// happens.
int CSLRecPlayer::Shutdown() {
    SLObjectItf player, recorder, mix, engine;
    SLPlayItf play;
    SLBufferQueueItf playerQueue;
    SLRecordItf record;
    SLAndroidSimpleBufferQueueItf recorderQueue;
    {
        // Callbacks still in flight see no handles and enqueue nothing more.
        std::lock_guard<std::mutex> lock(m_lock);
        player = m_playerObj;
        play = m_play;
        playerQueue = m_playerQueue;
        recorder = m_recorderObj;
        record = m_record;
        recorderQueue = m_recorderQueue;
        mix = m_outputMixObj;
        engine = m_engineObj;
        m_playerObj = m_recorderObj = m_outputMixObj = m_engineObj = nullptr;
        m_play = nullptr;
        m_playerQueue = nullptr;
        m_record = nullptr;
        m_recorderQueue = nullptr;
        m_engine = nullptr;
    }
    // Destroy waits for a device callback in flight, which takes the lock: it is not held here.
    if (player) {
        if (play) (*play)->SetPlayState(play, SL_PLAYSTATE_STOPPED);
        if (playerQueue) (*playerQueue)->Clear(playerQueue);
        (*player)->Destroy(player);
    }
    if (recorder) {
        if (record) (*record)->SetRecordState(record, SL_RECORDSTATE_STOPPED);
        if (recorderQueue) (*recorderQueue)->Clear(recorderQueue);
        (*recorder)->Destroy(recorder);
    }
    // The mix goes after the player that outputs to it, and the engine last, after every object it
    // created.
    if (mix) (*mix)->Destroy(mix);
    if (engine) (*engine)->Destroy(engine);
    return 0;
}

// The caller holds m_lock, which is not recursive, so it must not be taken here. Does nothing
// while a buffer is already with the recorder, the free list is empty or the recorder is gone.
void CSLRecPlayer::EnqueueToRecorder() {
    if (m_recorderSlot || !m_free || !m_recorderQueue) return;
    m_recorderSlot = TakeHead(m_free);
    (*m_recorderQueue)->Enqueue(m_recorderQueue, m_recorderSlot->data, m_nBufferSize);
}

// The caller holds m_lock. Having nothing to enqueue counts as success.
SLresult CSLRecPlayer::EnqueueToPlayer() {
    if (m_playerSlot || !m_toPlay || !m_playerQueue) return SL_RESULT_SUCCESS;
    m_playerSlot = TakeHead(m_toPlay);
    return (*m_playerQueue)->Enqueue(m_playerQueue, m_playerSlot->data, m_nBufferSize);
}

// OpenSL ES calls a plain function; context is the player passed to RegisterCallback.
void CSLRecPlayer::RecorderCallback(SLAndroidSimpleBufferQueueItf, void* context) {
    static_cast<CSLRecPlayer*>(context)->DoRecorderCallback();
}

void CSLRecPlayer::PlayerCallback(SLAndroidSimpleBufferQueueItf, void* context) {
    static_cast<CSLRecPlayer*>(context)->DoPlayerCallback();
}

// Runs on a device thread when the recorder has filled its buffer. If no free buffer is left the
// slot stays empty and the recorder gets nothing more until DoPlayerCallback returns one.
void CSLRecPlayer::DoRecorderCallback() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_recorderSlot) return;
    Append(m_recorded, m_recorderSlot);
    m_recorderSlot = nullptr;
    EnqueueToRecorder();
}

void CSLRecPlayer::DoPlayerCallback() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_playerSlot) {
        // The played buffer goes back first, so the recorder refill below finds at least one free
        // buffer.
        Append(m_free, m_playerSlot);
        m_playerSlot = nullptr;
    }
    EnqueueToPlayer();
    // Restarts recording after the free list had run dry.
    EnqueueToRecorder();
}

void CSLRecPlayer::FlowControl() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_record) {
        // Cleared so that the next recorder does not start out marked as paused.
        m_bRecorderHeld = false;
        return;
    }
    const int free = BufQueueSize(m_free);
    // The flag limits this to one state call per crossing. If the free count falls 3, 2, 1, 0, the
    // recorder is paused once, at 1.
    if (free < kHoldBelow && !m_bRecorderHeld) {
        (*m_record)->SetRecordState(m_record, SL_RECORDSTATE_PAUSED);
        m_bRecorderHeld = true;
    } else if (m_bRecorderHeld && free > kReleaseAbove) {
        (*m_record)->SetRecordState(m_record, SL_RECORDSTATE_RECORDING);
        m_bRecorderHeld = false;
    }
}

void CSLRecPlayer::CallbackRun() {
    JavaVM* vm = g_vm.load();
    bool attachedHere = false;
    if (vm) {
        JNIEnv* env = nullptr;
        // A thread created natively starts detached, and the user callback may need Java. Only an
        // attachment made here is undone at the end.
        if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_EDETACHED)
            attachedHere = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
    }
    while (m_bAlive) {
        AudioBuffer_tag* buffer;
        RecPlayerCallback callback;
        void* userData;
        bool recording;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            buffer = TakeHead(m_recorded);
            // The buffer is now in no list; this keeps it counted, so SetBufferSize sees the pool
            // as incomplete and leaves it alone.
            m_inCallback = buffer;
            callback = m_callback;
            userData = m_userData;
            recording = m_recorderSlot != nullptr;
        }
        if (buffer) {
            m_bIdle = false;
            // While the recorder has no buffer the callback is skipped, so the queue drains.
            if (callback && userData && recording) callback(buffer->data, int(m_nBufferSize), userData);
            // Locked again only now: during the user callback the device callbacks can go on
            // moving other buffers.
            std::lock_guard<std::mutex> lock(m_lock);
            m_inCallback = nullptr;
            // A stop may have been requested during the callback. The buffer then goes straight
            // back to the free list, as the devices are about to be destroyed.
            if (!m_bAlive) {
                Append(m_free, buffer);
                break;
            }
            Append(m_toPlay, buffer);
            // Starts playback again when the player has run dry: with an empty queue no player
            // callback would come to fetch this buffer.
            EnqueueToPlayer();
        } else {
            usleep(kPollMicros);
        }
        // Also runs after an idle wait. A paused recorder delivers nothing, so these rounds are
        // the ones that notice enough free buffers and let it record again.
        FlowControl();
    }
    m_bIdle = true;
    if (attachedHere) vm->DetachCurrentThread();
}

}  // namespace zqktv
