/*
 * Decodes an MP3 file or a download to 16-bit samples on a decode thread of its own. That thread
 * runs libmad, whose callbacks fetch file bytes, convert each frame to the asked rate and
 * channels, and queue it or write it to a WAV file; Read takes samples from the queue. For a
 * download, a detached thread appends the received bytes to a temporary file that the decode
 * thread reads behind it. A seek moves the file position and raises a generation number, by which
 * the decode thread drops what belongs to the old place. A new open is refused while the previous
 * one still runs.
 */
#include "CMp3Decoder.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

#include "CMp3File.h"
#include "PcmWavHeader.h"
#include "CSrc.h"
#include "JNITools.h"
#include "JavaBridge.h"
#include "PeerRegistry.h"
#include "PthreadLock.h"
#include "android/log.h"

namespace zqktv {

namespace {

const int kPollSteps = 1500;         // the open waits at most 3 s for the first header
const int kPollStepUs = 2 * 1000;
const int kRoomWaitUs = 10 * 1000;   // the decode thread looks for queue room every 10 ms
const int kDrainWaitUs = 30 * 1000;  // and, at the end, for the reader to drain the queue
const char kTmpName[] = "90220DA1-1ADE-47F3-BCFB-AC1519064B37";

// libmad's fixed-point sample (28 fraction bits) to 16 bits, rounded as its minimal player does.
inline int16_t Scale(mad_fixed_t v) {
    // MAD_F_ONE is 1 << 28 and full scale is 1 << 15, so 13 bits go; adding 1 << 12 first rounds
    // to nearest. A value of 0.5 is 134217728 and gives 16384. Clipping is tested before the
    // shift, since 1.0 itself would give 32768.
    if (v >= MAD_F_ONE - (1L << 12)) return 32767;
    if (v <= -MAD_F_ONE - (1L << 12)) return -32768;
    return static_cast<int16_t>((v + (1L << 12)) >> 13);
}

long FileSizeOf(FILE* f) {
    const long here = ftell(f);
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, here, SEEK_SET);
    return size;
}

std::atomic<uint32_t> g_tmpCounter{0};

}  // namespace

CMp3Decoder::CMp3Decoder(jobject listener)
    : m_listener(nullptr), m_pFile(nullptr), m_bHeader(false), m_bRunning(false), m_bClosing(false),
      m_bDownloading(false), m_bDownloadFailed(false), m_bDownloadMode(false), m_bInputEnd(false), m_nMp3Channels(0),
      m_nMp3Rate(0), m_nBitrate(0), m_nPlayTime(0), m_nStartTime(0), m_nOffset(0), m_nPendingOffset(0),
      m_nAskRate(0), m_nAskChannels(0), m_pQueue(nullptr), m_nQueueCap(0), m_nQueueFill(0), m_pSrc(nullptr),
      m_dRatio(0), m_pFrame(nullptr), m_nFrameCap(0), m_pWav(nullptr), m_nTotalSize(0), m_nProcessed(0), m_input{}, m_bGuardAdded(false),
      m_nLostFrames(0), m_nSeekGeneration(0), m_nInputGeneration(0), m_nOutputGeneration(0), m_tmpPath{},
      m_bMadeTmpFile(false), m_decodeThread(), m_bDecodeThreadStarted(false), m_pDecodeEnv(nullptr),
      m_onProgress(nullptr) {
    pthread_mutex_init(&m_fileMutex, nullptr);
    pthread_mutex_init(&m_httpMutex, nullptr);
    pthread_mutex_init(&m_queueMutex, nullptr);
    JNIEnv* env = GetEnv();
    if (env && listener) m_listener = env->NewGlobalRef(listener);
    // Needs a Java environment on the constructing thread. Without one m_tmpPath stays empty:
    // files still open, but a download is refused with kMp3CannotOpen.
    BuildTmpFileName();
}

CMp3Decoder::~CMp3Decoder() {
    if (m_bRunning) {
        m_bClosing = true;
        DetachHttp();
        m_bDownloading = false;
    }
    // In listener mode the decode thread itself runs this destructor; DecodeThreadFunc has cleared
    // m_bDecodeThreadStarted by then, so the thread does not join itself.
    JoinDecodeThread();
    Cleanup();
    free(m_pFrame);
    pthread_mutex_destroy(&m_queueMutex);
    pthread_mutex_destroy(&m_httpMutex);
    pthread_mutex_destroy(&m_fileMutex);
    if (m_listener) {
        objRemove(this);
        JNIEnv* env = GetEnv();
        if (env) env->DeleteGlobalRef(m_listener);
    }
}

void CMp3Decoder::BuildTmpFileName() {
    m_tmpPath[0] = 0;
    JNIEnv* env = GetEnv();
    if (!env) return;
    jclass cls = env->FindClass("android/os/Environment");
    if (!cls) {
        ClearJavaException(env);
        return;
    }
    std::string dir;
    jmethodID storage = env->GetStaticMethodID(cls, "getExternalStorageDirectory", "()Ljava/io/File;");
    ClearJavaException(env);
    jobject file = storage ? env->CallStaticObjectMethod(cls, storage) : nullptr;
    if (!ClearJavaException(env) && file) {
        jclass fileCls = env->GetObjectClass(file);
        jmethodID getPath = env->GetMethodID(fileCls, "getPath", "()Ljava/lang/String;");
        ClearJavaException(env);
        jstring path = getPath ? static_cast<jstring>(env->CallObjectMethod(file, getPath)) : nullptr;
        if (!ClearJavaException(env) && path) {
            const char* chars = env->GetStringUTFChars(path, nullptr);
            if (chars) {
                dir = chars;
                env->ReleaseStringUTFChars(path, chars);
            }
            env->DeleteLocalRef(path);
        }
        env->DeleteLocalRef(fileCls);
    }
    if (file) env->DeleteLocalRef(file);
    env->DeleteLocalRef(cls);
    ClearJavaException(env);
    if (dir.empty()) return;
    if (dir.back() != '/') dir += '/';
    dir += "Download";
    if (access(dir.c_str(), F_OK) != 0) mkdir(dir.c_str(), 0775);
    // One name per decoder: two downloads never share a file.
    char buf[256];
    const int n = snprintf(buf, sizeof(buf), "%s/%s-%d-%u", dir.c_str(), kTmpName, static_cast<int>(getpid()),
                           g_tmpCounter.fetch_add(1) + 1);
    if (n > 0 && n < static_cast<int>(sizeof(buf))) memcpy(m_tmpPath, buf, static_cast<size_t>(n) + 1);
}

// An asked value of 0 stands for the song's own, which is known once the first header has been
// decoded.
int CMp3Decoder::OutRate() const { return m_nAskRate > 0 ? m_nAskRate : m_nMp3Rate.load(); }
int CMp3Decoder::OutChannels() const { return m_nAskChannels > 0 ? m_nAskChannels : m_nMp3Channels.load(); }

void CMp3Decoder::JoinDecodeThread() {
    if (m_bDecodeThreadStarted) {
        pthread_join(m_decodeThread, nullptr);
        m_bDecodeThreadStarted = false;
    }
}

int CMp3Decoder::Open(const char* path, long sampleRate, short channels) {
    return Open(path, sampleRate, channels, nullptr);
}

int CMp3Decoder::Open(const char* path, long sampleRate, short channels, const char* wavPath) {
    return OpenFile(path, 0, sampleRate, channels, wavPath, 0);
}

int CMp3Decoder::OpenFrom(const char* path, long startMs, long sampleRate, short channels, const char* wavPath) {
    // The -1 arms the count of lost frames: a start in the middle of a song can lack the earlier
    // bytes its first frames refer to. Open passes 0, which leaves the count off.
    return OpenFile(path, startMs, sampleRate, channels, wavPath, -1);
}

int CMp3Decoder::OpenFile(const char* path, long startMs, long sampleRate, short channels, const char* wavPath,
                          int lost) {
    if (m_bRunning) return kMp3AlreadyOpen;
    JoinDecodeThread();  // one that ended by itself
    {
        PthreadLock lock(m_fileMutex);
        if (m_pFile) return kMp3AlreadyOpen;
        if (!path) return kMp3CannotOpen;
        m_pFile = fopen(path, "rb");
        if (!m_pFile) return kMp3CannotOpen;
        m_nTotalSize = static_cast<int32_t>(FileSizeOf(m_pFile));
    }
    m_bDownloadMode = false;
    m_nAskRate = static_cast<int32_t>(sampleRate > 0 ? sampleRate : 0);
    m_nAskChannels = channels > 0 ? channels : 0;
    m_bHeader = false;
    m_nPlayTime = 0;
    m_bInputEnd = false;
    m_nProcessed = 0;
    if (wavPath && wavPath[0]) {
        m_pWav = fopen(wavPath, "wb");
        unsigned char zeros[44] = {};
        if (!m_pWav || fwrite(zeros, 1, sizeof(zeros), m_pWav) != sizeof(zeros)) {
            Cleanup();
            return kMp3NoWavOutput;
        }
    }
    // DoDecode reads these fields on the new thread, so they are set before pthread_create.
    m_nStartTime = static_cast<int32_t>(startMs);
    m_nLostFrames = lost;
    m_bRunning = true;
    m_bClosing = false;
    if (pthread_create(&m_decodeThread, nullptr, DecodeThreadFunc, this) != 0) {
        Cleanup();
        return kMp3NoDecodeThread;
    }
    m_bDecodeThreadStarted = true;
    for (int i = 0; i < kPollSteps; ++i) {
        // A thread that ended before any header also counts as opened: the input end it set makes
        // Read answer -1.
        if (m_bHeader || !m_bRunning) return 0;
        usleep(kPollStepUs);
    }
    if (m_bHeader || !m_bRunning) return 0;
    Close();
    return kMp3NoHeader;
}

int CMp3Decoder::Open(jobject connection, long sampleRate, short channels) {
    if (m_bRunning) return kMp3AlreadyOpen;
    JoinDecodeThread();
    {
        PthreadLock lock(m_fileMutex);
        if (m_pFile) return kMp3AlreadyOpen;
        if (!m_tmpPath[0]) return kMp3CannotOpen;
        m_pFile = fopen(m_tmpPath, "w+b");
        if (!m_pFile) return kMp3CannotOpen;
        m_bMadeTmpFile = true;
    }
    // Shared by the decoder and the download thread, which gets its own reference through arg
    // below. The thread is detached and may still sit in a network call when the decoder is gone;
    // the connection then lives on in that reference.
    auto http = std::make_shared<CKHttp>(connection);
    http->SetListener(this);
    {
        PthreadLock lock(m_httpMutex);
        m_pHttp = http;
    }
    m_nAskRate = static_cast<int32_t>(sampleRate > 0 ? sampleRate : 0);
    m_nAskChannels = channels > 0 ? channels : 0;
    m_bDownloadMode = true;
    m_bDownloadFailed = false;
    m_bInputEnd = false;
    m_bHeader = false;
    m_nPlayTime = 0;
    m_nTotalSize = 0;
    m_nProcessed = 0;
    m_nStartTime = 0;
    m_nLostFrames = 0;
    m_bDownloading = true;
    m_bRunning = true;
    m_bClosing = false;
    auto* arg = new std::shared_ptr<CKHttp>(http);
    pthread_t download;
    if (pthread_create(&download, nullptr, DownloadThreadFunc, arg) != 0) {
        delete arg;
        DetachHttp();
        Cleanup();
        return kMp3NoDownloadThread;
    }
    pthread_detach(download);  // nobody joins the download thread
    if (pthread_create(&m_decodeThread, nullptr, DecodeThreadFunc, this) != 0) {
        m_bClosing = true;
        DetachHttp();
        Cleanup();
        return kMp3NoDownloadDecodeThread;
    }
    m_bDecodeThreadStarted = true;
    return 0;
}

int CMp3Decoder::GetOpenState() {
    // Asked first, so a download that fails after its first header still reports 1 while the
    // decoder runs.
    if (m_bHeader && m_bRunning) return 1;
    if (m_bDownloadFailed) return 2;
    return 0;
}

void CMp3Decoder::DetachHttp() {
    std::shared_ptr<CKHttp> http;
    {
        // The pointer is taken out under the lock but the listener is removed outside it:
        // OnHttpFailed and OnHttpComplete take m_httpMutex themselves, and waiting for one of them
        // with the mutex held would never end.
        PthreadLock lock(m_httpMutex);
        http.swap(m_pHttp);
    }
    // Waits for a listener call in flight: none reaches this decoder afterwards.
    if (http) http->SetListener(nullptr);
}

void CMp3Decoder::Close() {
    if (m_bRunning) {
        // The flag stops the callbacks and the waits of the decode thread; without it the join
        // below could last until the reader had drained the queue.
        m_bClosing = true;
        DetachHttp();
        m_bDownloading = false;
    }
    JoinDecodeThread();
    // A download whose decode thread ended early (a failed download) still holds its state.
    if (m_bRunning) Cleanup();
}

// Gives back what an open took and lowers m_bRunning near the end, after which a new open is
// accepted. m_bInputEnd is left as it is, so Read keeps answering -1 after a song that ended by
// itself.
void CMp3Decoder::Cleanup() {
    DetachHttp();
    {
        PthreadLock lock(m_fileMutex);
        if (m_pFile) fclose(m_pFile);
        m_pFile = nullptr;
        // Only the download that made the temporary file deletes it.
        if (m_bMadeTmpFile && m_tmpPath[0]) unlink(m_tmpPath);
        m_bMadeTmpFile = false;
    }
    m_nPlayTime = 0;
    {
        PthreadLock lock(m_queueMutex);  // a reader may be in Read on another thread
        delete[] m_pQueue;
        m_pQueue = nullptr;
        m_nQueueCap = 0;
        m_nQueueFill = 0;
    }
    if (m_pWav) fclose(m_pWav);
    m_pWav = nullptr;
    delete m_pSrc;
    m_pSrc = nullptr;
    m_bRunning = false;
    m_bDownloading = false;
}

void* CMp3Decoder::DecodeThreadFunc(void* self) {
    CMp3Decoder* d = static_cast<CMp3Decoder*>(self);
    JvmThreadAttachment attachment;
    const bool ended = d->DoDecode(attachment.Env());
    // DoDecode answers true when the song ended without a close. With a listener the thread then
    // owns the decoder: it detaches itself, since nobody will join it, and clears the flag so that
    // the destructor does not try.
    if (ended && d->m_listener) {
        // Listener mode: nobody else will delete the decoder.
        pthread_detach(pthread_self());
        d->m_bDecodeThreadStarted = false;
        delete d;
    }
    return nullptr;
}

bool CMp3Decoder::DoDecode(JNIEnv* env) {
    if (m_bDownloadMode) {
        // A download can start decoding once its length is known and enough of the file has
        // arrived for GetMp3PlayTime to give a time above 0; until then it is tried every 100 ms.
        while (true) {
            if (m_bClosing) {
                Cleanup();
                return false;
            }
            if (m_nTotalSize > 0 || m_bDownloadFailed) {
                if (m_bDownloadFailed) return false;
                PthreadLock lock(m_fileMutex);
                const int playTime = CMp3File::GetMp3PlayTime(m_pFile, m_nTotalSize);
                m_nPlayTime = playTime;
                if (playTime > 0) {
                    CMp3File::SeekToFirstFrame(m_pFile);
                    break;
                }
            }
            usleep(100 * 1000);
        }
    } else {
        PthreadLock lock(m_fileMutex);
        m_nPlayTime = CMp3File::GetMp3PlayTime(m_pFile);
        if (m_nStartTime <= 0) {
            CMp3File::SeekToFirstFrame(m_pFile);
        } else {
            long t = m_nStartTime;
            CMp3File::SkipWithTime(m_pFile, t);
            // SkipWithTime takes t by reference; the time it leaves there becomes the start time,
            // by which CAudioReader places the samples.
            m_nStartTime = static_cast<int32_t>(t);
        }
    }
    // With the three generations equal, the first Input does not take the start for a seek, which
    // would overwrite the lost-frame setting of the open.
    m_nInputGeneration = m_nSeekGeneration;
    m_nOutputGeneration = m_nInputGeneration;
    m_pDecodeEnv = env;
    m_onProgress = nullptr;
    if (env && m_listener) {
        jclass cls = env->GetObjectClass(m_listener);
        m_onProgress = env->GetMethodID(cls, "onProgress", "(II)V");
        ClearJavaException(env);
        env->DeleteLocalRef(cls);
    }
    struct mad_decoder decoder;
    mad_decoder_init(&decoder, this, Input_func, nullptr, nullptr, Output_func, Error_func, nullptr);
    // Runs on this thread until a callback answers MAD_FLOW_STOP; the header, filter and message
    // callbacks are not used.
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    if (m_pWav) SetWavHead();
    const bool ended = !m_bClosing;
    if (ended) CallListener("onComplete");
    // Cleanup deletes the queue, so the thread waits until the reader has taken the last samples,
    // up to one second of them. With a WAV output nothing was queued and the wait ends at once.
    while (!m_bClosing) {
        int fill;
        {
            PthreadLock lock(m_queueMutex);
            fill = m_nQueueFill;
        }
        if (fill <= 0) break;
        usleep(kDrainWaitUs);
    }
    Cleanup();
    m_pDecodeEnv = nullptr;
    return ended && !m_bClosing;
}

void CMp3Decoder::CallListener(const char* method) {
    // A JNIEnv belongs to one thread: this one is the decode thread's, so the method has to be
    // called there.
    JNIEnv* env = m_pDecodeEnv;
    if (!env || !m_listener) return;
    jclass cls = env->GetObjectClass(m_listener);
    jmethodID id = env->GetMethodID(cls, method, "()V");
    ClearJavaException(env);
    if (id) env->CallVoidMethod(m_listener, id);
    ClearJavaException(env);
    env->DeleteLocalRef(cls);
}

void CMp3Decoder::DoComplete() { CallListener("onComplete"); }

enum mad_flow CMp3Decoder::Input_func(void* self, struct mad_stream* stream) {
    return static_cast<CMp3Decoder*>(self)->Input(stream);
}
enum mad_flow CMp3Decoder::Output_func(void* self, struct mad_header const* header, struct mad_pcm* pcm) {
    return static_cast<CMp3Decoder*>(self)->Output(header, pcm);
}
enum mad_flow CMp3Decoder::Error_func(void* self, struct mad_stream* stream, struct mad_frame* frame) {
    return static_cast<CMp3Decoder*>(self)->Error(stream, frame);
}

enum mad_flow CMp3Decoder::Input(struct mad_stream* stream) {
    if (m_bClosing) return MAD_FLOW_STOP;
    const size_t capacity = 4096;
    size_t keep = 0;
    const uint32_t generation = m_nSeekGeneration;
    // Bytes of the place before a seek are not carried over.
    if (generation == m_nInputGeneration && stream->next_frame && stream->next_frame >= m_input &&
        stream->next_frame < stream->bufend) {
        // The unfinished frame at the buffer's end moves to the front. With 4096 bytes and
        // next_frame at 3900, 196 are kept and up to 3900 are read behind them.
        keep = static_cast<size_t>(stream->bufend - stream->next_frame);
        if (keep > capacity) keep = capacity;
        memmove(m_input, stream->next_frame, keep);
    }
    size_t got = 0;
    bool atEnd = false;
    while (true) {
        {
            PthreadLock lock(m_fileMutex);
            // Tested again under the file lock, under which SeekToTime moves both position and
            // generation: bytes read here thus belong to the generation recorded, even if a seek
            // came after the test above.
            if (m_nSeekGeneration != m_nInputGeneration) {
                // The first bytes of a new place: frames lost to the bit reservoir there are
                // made up with silence, as at a start time.
                keep = 0;
                m_nInputGeneration = m_nSeekGeneration;
                m_nLostFrames = -1;
                m_bGuardAdded = false;
            }
            if (m_pFile) {
                got = fread(m_input + keep, 1, capacity - keep, m_pFile);
                atEnd = got < capacity - keep && feof(m_pFile);
                clearerr(m_pFile);  // a download may still append
                m_nProcessed = static_cast<int32_t>(ftell(m_pFile));
            }
        }
        // An empty read means waiting only while a download is running; for a plain file it means
        // the end.
        if (got > 0 || !m_bDownloadMode || !m_bDownloading || m_bClosing) break;
        usleep(1000);  // the download has not brought more yet
    }
    if (m_onProgress && m_pDecodeEnv) {
        m_pDecodeEnv->CallVoidMethod(m_listener, m_onProgress, static_cast<jint>(m_nProcessed),
                                     static_cast<jint>(m_nTotalSize));
        ClearJavaException(m_pDecodeEnv);
    }
    const bool finished = atEnd && !(m_bDownloadMode && m_bDownloading);
    // At the end of the song one more round is needed when bytes were kept: nothing was read, but
    // the last frame still has to get its guard. The next empty read finds m_bGuardAdded set and
    // stops.
    if (m_bClosing || (got == 0 && (m_bGuardAdded || keep == 0 || !finished))) {
        m_bInputEnd = !m_bClosing;
        return MAD_FLOW_STOP;
    }
    size_t length = keep + got;
    // libmad decodes a frame only when MAD_BUFFER_GUARD bytes follow it, so zeros stand in behind
    // the last one.
    if (finished && !m_bGuardAdded) {
        memset(m_input + length, 0, MAD_BUFFER_GUARD);
        length += MAD_BUFFER_GUARD;
        m_bGuardAdded = true;
    }
    mad_stream_buffer(stream, m_input, length);
    return MAD_FLOW_CONTINUE;
}

bool CMp3Decoder::MakeResampler() {
    delete m_pSrc;
    m_pSrc = nullptr;
    // A ratio of 0 means that no rate was asked and the frames pass unconverted. Otherwise a fresh
    // converter is made, as Output needs after a seek.
    if (m_dRatio <= 0) return true;
    m_pSrc = new (std::nothrow) CSrc();
    if (m_pSrc && m_pSrc->Set(static_cast<long>(m_nMp3Rate), static_cast<long>(m_nAskRate),
                              static_cast<short>(m_nMp3Channels)) == kSrcOk)
        return true;
    delete m_pSrc;
    m_pSrc = nullptr;
    return false;
}

void CMp3Decoder::HeaderGeted(struct mad_header const* header) {
    m_nMp3Channels = header->mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
    m_nMp3Rate = static_cast<int32_t>(header->samplerate);
    m_nBitrate = static_cast<int32_t>(header->bitrate);
    // One second of output, at the channel count delivered.
    const int32_t cap = OutRate() * OutChannels();
    {
        PthreadLock lock(m_queueMutex);
        delete[] m_pQueue;
        m_pQueue = new (std::nothrow) int16_t[static_cast<size_t>(cap > 0 ? cap : 1)];
        // At 44100 Hz stereo this is 88200 samples; it is 0 when the allocation failed, and Queue
        // then refuses what it is given.
        m_nQueueCap = m_pQueue ? cap : 0;
        m_nQueueFill = 0;
    }
    m_dRatio = m_nAskRate > 0 && m_nMp3Rate > 0 ? static_cast<double>(m_nAskRate) / m_nMp3Rate : 0.0;
    if (m_dRatio > 0) MakeResampler();
    // One converted frame: 1152 samples per channel at the ratio, plus the converter's carry of
    // up to one 100-frame chunk, at the larger of the two channel counts.
    const double ratio = m_dRatio > 1.0 ? m_dRatio : 1.0;  // the decoded frame itself fits too
    const int channels = OutChannels() > 2 ? OutChannels() : 2;
    // From 44100 to 48000 Hz the ratio is about 1.0884: 1352 × 1.0884 rounds up to 1472, with 64
    // added 1536, times 2 channels 3072 samples.
    const int32_t need = static_cast<int32_t>(ceil((1152 + 200) * ratio) + 64) * channels;
    if (need > m_nFrameCap) {
        free(m_pFrame);
        m_pFrame = static_cast<int16_t*>(malloc(static_cast<size_t>(need) * sizeof(int16_t)));
        m_nFrameCap = m_pFrame ? need : 0;
    }
    // Set last: the waiting open and the callers of GetOpenState read the format as soon as they
    // see it.
    m_bHeader = true;
}

// Appends samples, or silence when samples is null, and waits for room: with 88200 places a stereo
// frame of 2304 samples goes in once at most 85896 are filled. A count above the capacity goes in
// capacity-sized pieces. It answers false on a close, a missing queue or a seek. The generation is
// tested under the lock with which SeekToTime empties the queue, so no sample of the old place can
// slip in after the new place has begun.
bool CMp3Decoder::Queue(const int16_t* samples, int count, uint32_t generation) {
    while (count > 0) {
        if (m_bClosing) return false;
        {
            PthreadLock lock(m_queueMutex);
            if (m_nSeekGeneration != generation) return false;
            if (!m_pQueue) return false;
            const int room = m_nQueueCap - m_nQueueFill;
            const int piece = count < m_nQueueCap ? count : m_nQueueCap;
            if (room >= piece) {
                if (samples) memcpy(m_pQueue + m_nQueueFill, samples, static_cast<size_t>(piece) * 2);
                else memset(m_pQueue + m_nQueueFill, 0, static_cast<size_t>(piece) * 2);
                m_nQueueFill += piece;
                count -= piece;
                if (samples) samples += piece;
                continue;
            }
        }
        usleep(kRoomWaitUs);
    }
    return true;
}

enum mad_flow CMp3Decoder::Output(struct mad_header const* header, struct mad_pcm* pcm) {
    if (m_bClosing) return MAD_FLOW_STOP;
    if (!m_bHeader) HeaderGeted(header);
    const uint32_t generation = m_nInputGeneration;
    if (generation != m_nSeekGeneration) return MAD_FLOW_IGNORE;  // decoded from before a seek
    if (generation != m_nOutputGeneration) {
        // The first frame at a new place: no converter state of the old one survives.
        m_nOutputGeneration = generation;
        if (m_dRatio > 0) MakeResampler();
    }
    const int outChannels = OutChannels();
    if (m_nLostFrames > 0 && outChannels > 0) {
        // Silence as long as the frames lost at the start, in whole output frames.
        const double frames = static_cast<double>(m_nLostFrames) * pcm->length * (m_dRatio > 0 ? m_dRatio : 1.0);
        // Two lost frames of 1152 samples at ratio 1.0884 make 2507.8, rounded up to 2508 output
        // frames, or 5016 samples in stereo; what follows thus keeps its place in time.
        const int silence = static_cast<int>(ceil(frames)) * outChannels;
        if (m_pWav) {
            static const int16_t zeros[1024] = {};
            for (int left = silence; left > 0; left -= 1024) fwrite(zeros, 2, static_cast<size_t>(left < 1024 ? left : 1024), m_pWav);
        } else if (!Queue(nullptr, silence, generation)) {
            m_nLostFrames = 0;
            return m_bClosing ? MAD_FLOW_STOP : MAD_FLOW_IGNORE;
        }
    }
    m_nLostFrames = 0;
    const int mp3Channels = pcm->channels >= 2 ? 2 : 1;
    const int length = pcm->length;
    int16_t* work = m_pFrame;
    if (!work || length * mp3Channels > m_nFrameCap) return MAD_FLOW_CONTINUE;
    for (int i = 0; i < length; ++i) {
        work[i * mp3Channels] = Scale(pcm->samples[0][i]);
        if (mp3Channels == 2) work[i * 2 + 1] = Scale(pcm->samples[1][i]);
    }
    int count = length * mp3Channels;
    unsigned char* resampled = nullptr;
    const int16_t* src = work;
    if (m_pSrc) {
        // The buffer ReSample hands back belongs to this method, which frees it on each path out.
        const int bytes = m_pSrc->ReSample(reinterpret_cast<unsigned char*>(work), count * 2, resampled);
        if (!resampled || bytes <= 0) {
            free(resampled);
            return MAD_FLOW_CONTINUE;
        }
        count = bytes / 2;
        src = reinterpret_cast<const int16_t*>(resampled);
    }
    int outCount = count;
    if (outChannels == 2 && mp3Channels == 1) outCount = count * 2;
    else if (outChannels == 1 && mp3Channels == 2) outCount = count / 2;
    if (outCount > m_nFrameCap) {
        int16_t* grown = static_cast<int16_t*>(malloc(static_cast<size_t>(outCount) * 2));
        if (!grown) {
            free(resampled);
            return MAD_FLOW_CONTINUE;
        }
        // The frame may still lie in the buffer about to be freed, so it is copied first;
        // converted samples sit in their own buffer and are copied below.
        if (src == m_pFrame) {
            memcpy(grown, m_pFrame, static_cast<size_t>(count) * 2);
            src = grown;
        }
        free(m_pFrame);
        m_pFrame = grown;
        m_nFrameCap = outCount;
    }
    int16_t* out = m_pFrame;
    if (outChannels == 2 && mp3Channels == 1) {
        for (int i = count - 1; i >= 0; --i) {  // backwards: src may be out itself
            const int16_t v = src[i];
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    } else if (outChannels == 1 && mp3Channels == 2) {
        // Forwards works in place here, since element i is written after 2i and 2i + 1 were read;
        // the sum is an int and cannot overflow.
        for (int i = 0; i < outCount; ++i) out[i] = static_cast<int16_t>((src[2 * i] + src[2 * i + 1]) / 2);
    } else if (src != out) {
        memcpy(out, src, static_cast<size_t>(count) * 2);
    }
    free(resampled);
    if (m_pWav) {
        fwrite(out, 2, static_cast<size_t>(outCount), m_pWav);
    } else if (!Queue(out, outCount, generation) && m_bClosing) {
        // A refusal because of a seek does not stop decoding: the next Input reads from the new
        // place.
        return MAD_FLOW_STOP;
    }
    return MAD_FLOW_CONTINUE;
}

enum mad_flow CMp3Decoder::Error(struct mad_stream* stream, struct mad_frame*) {
    // A frame whose data begins in bytes before the start fails with BADDATAPTR. Once armed with
    // -1 the count goes 1, 2 and so on until Output has made it up with silence and set it to 0.
    if (stream->error == MAD_ERROR_BADDATAPTR && m_nLostFrames != 0)
        m_nLostFrames = m_nLostFrames == -1 ? 1 : m_nLostFrames + 1;
    return MAD_FLOW_CONTINUE;
}

void CMp3Decoder::SetWavHead() {
    if (!m_pWav) return;
    fflush(m_pWav);
    fseek(m_pWav, 0, SEEK_END);
    const uint32_t length = static_cast<uint32_t>(ftell(m_pWav));
    const bool asked = m_nAskRate > 0 && m_nAskChannels > 0;
    const uint32_t rate = static_cast<uint32_t>(asked ? m_nAskRate : m_nMp3Rate.load());
    const uint32_t channels = static_cast<uint32_t>(asked ? m_nAskChannels : m_nMp3Channels.load());
    uint8_t h[kPcmWavHeaderBytes];
    MakePcmWavHeader(h, rate, channels, length - kPcmWavHeaderBytes);  // the 44 bytes Open wrote
    fseek(m_pWav, 0, SEEK_SET);
    fwrite(h, 1, sizeof(h), m_pWav);
    fflush(m_pWav);
}

int CMp3Decoder::Read(short* buffer, int samples) {
    if (!buffer || samples <= 0) return 0;
    if (m_silence.Pending()) {
        const int n = m_silence.Take(buffer, samples, OutRate(), OutChannels());
        if (n >= 0) return n;
    }
    // Taken with exchange, so an offset is applied by one Read alone; silence owed comes before
    // it.
    const int32_t skip = m_nPendingOffset.exchange(0);
    if (skip > 0) {
        long ms = skip;
        SeekToTime(ms);
    }
    return Decode(buffer, samples);
}

int CMp3Decoder::GetQueueCapacity() {
    PthreadLock lock(m_queueMutex);
    return m_nQueueCap;
}

int CMp3Decoder::Decode(short* buffer, int samples) {
    if (!buffer || samples <= 0) return 0;
    PthreadLock lock(m_queueMutex);
    // 0 means nothing decoded yet, -1 the end. Samples still queued after the input ended are
    // handed out first.
    if (m_nQueueFill <= 0) return m_bInputEnd ? -1 : 0;
    const int n = samples < m_nQueueFill ? samples : m_nQueueFill;
    memcpy(buffer, m_pQueue, static_cast<size_t>(n) * 2);
    memmove(m_pQueue, m_pQueue + n, static_cast<size_t>(m_nQueueFill - n) * 2);
    m_nQueueFill -= n;
    return n;
}

void CMp3Decoder::SeekToTime(long& ms) {
    if (ms < 0 || ms >= m_nPlayTime || m_bInputEnd || !m_bRunning) return;
    // The file mutex is taken before the queue mutex, and this is the one place here that holds
    // both; the order must stay if another is added.
    PthreadLock fileLock(m_fileMutex);
    if (!m_pFile) return;
    if (ms == 0) {
        CMp3File::SeekToFirstFrame(m_pFile);
    } else {
        CMp3File::SkipWithTime(m_pFile, ms);
    }
    // Frames decoded from bytes read before now belong to the old place. The new place and the
    // emptied queue appear together: were the queue emptied later, the decode thread could
    // already have queued the new place's first frames, and they would be lost.
    PthreadLock queueLock(m_queueMutex);
    m_nSeekGeneration.fetch_add(1);
    m_nQueueFill = 0;
}

void CMp3Decoder::SetOffset(long ms) {
    m_nOffset = static_cast<int32_t>(ms);
    m_silence.Set(static_cast<int32_t>(ms));
    // A positive offset waits for the next Read, which carries it out as a seek; a negative one
    // plans none.
    m_nPendingOffset = ms > 0 ? static_cast<int32_t>(ms) : 0;
}

// A skip shortens the song and leading silence lengthens it: 200000 ms with offset 5000 gives
// 195000, with -2000 gives 202000.
int CMp3Decoder::GetDuration() { return m_nPlayTime - m_nOffset; }

int CMp3Decoder::GetTotalSize() {
    __android_log_print(ANDROID_LOG_INFO, "KLog", "offsetSize: %ld",
                        static_cast<long>(m_nBitrate / 8) * static_cast<long>(m_nOffset));
    return m_nTotalSize;
}

void CMp3Decoder::OnHttpFailed() {
    m_bDownloadFailed = true;
    m_bDownloading = false;
    PthreadLock lock(m_httpMutex);
    m_pHttp.reset();
}

void CMp3Decoder::OnHttpComplete() {
    m_bDownloading = false;
    PthreadLock lock(m_httpMutex);
    m_pHttp.reset();
}

// This size is what DoDecode waits for before it looks at the file.
void CMp3Decoder::OnHttpContentLen(int bytes) { m_nTotalSize = bytes; }

void CMp3Decoder::OnHttpReaded(char* data, int count) {
    PthreadLock lock(m_fileMutex);
    if (!m_pFile || !data || count <= 0) return;
    // One FILE serves the download's appends and the decoder's reads, so the reading position is
    // put back after each append.
    const long at = ftell(m_pFile);
    fseek(m_pFile, 0, SEEK_END);
    fwrite(data, 1, static_cast<size_t>(count), m_pFile);
    fflush(m_pFile);
    fseek(m_pFile, at, SEEK_SET);
}

void* CMp3Decoder::DownloadThreadFunc(void* arg) {
    std::shared_ptr<CKHttp>* http = static_cast<std::shared_ptr<CKHttp>*>(arg);
    {
        JvmThreadAttachment attachment;
        DoDownload(*http);
        (*http)->Disconnect();
        delete http;  // the connection goes with the last holder
    }
    return nullptr;
}

// Reaches the decoder through WithListener alone, because the decoder may be gone: a false answer
// means it has detached, and the download stops. A response code other than 200 counts as failed,
// and a negative Read as the end.
void CMp3Decoder::DoDownload(const std::shared_ptr<CKHttp>& http) {
    if (!http->Connect() || http->GetResponseCode() != 200) {
        http->WithListener([](CKHttpListener* l) { l->OnHttpFailed(); });
        return;
    }
    const int length = http->GetContentLength();
    if (!http->WithListener([length](CKHttpListener* l) { l->OnHttpContentLen(length); })) return;
    char buf[4096];
    while (true) {
        memset(buf, 0, sizeof(buf));
        const int n = http->Read(buf, sizeof(buf));
        bool attached;
        if (n < 0) {
            http->WithListener([](CKHttpListener* l) { l->OnHttpComplete(); });
            return;
        }
        attached = http->WithListener([&](CKHttpListener* l) { l->OnHttpReaded(buf, n); });
        if (!attached) return;
    }
}

}  // namespace zqktv
