/*
 * Loads a whole song into one growing memory block on a loader thread and lets the caller read,
 * seek and shift it meanwhile. Open or OpenHttp picks a provider and starts the loader, which
 * appends decoded blocks at m_nFill; Read copies from m_nReadPos up to m_nReadableEnd. A far seek
 * in an MP3 makes the loader run a second decoder that writes ahead of the main pass until that
 * pass catches up. The mutex covers the block and its positions, m_bClosing tells the loader to
 * stop, and the loader deletes its decoders itself when it ends.
 */
#include "CAudioReader.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "CMp3Decoder.h"
#include "CWavReader.h"
#include "ChannelMode.h"
#include "JavaBridge.h"
#include "PthreadLock.h"

namespace zqktv {

namespace {

const int kBlockSamples = 4096;
const int64_t kGrowBytes = 204800;

}  // namespace

CAudioReader::CAudioReader()
    : m_pData(nullptr), m_nCapacity(0), m_nReadPos(0), m_nFill(0), m_nReadableEnd(0), m_nMode(2), m_nRate(0),
      m_nChannels(0), m_nDuration(0), m_nContentSize(0), m_nOffset(0), m_thread(), m_bThreadStarted(false),
      m_bClosing(false), m_bLoaded(false), m_pProvider(nullptr), m_bProviderIsMp3(false), m_pSecond(nullptr),
      m_nPendingSeek(-1) {
    pthread_mutex_init(&m_mutex, nullptr);
}

CAudioReader::~CAudioReader() {
    Close();
    DeleteDataProvider();
    pthread_mutex_destroy(&m_mutex);
}

int64_t CAudioReader::BytesPerMs() const {
    // Rounded down to whole frames, so every position derived from it stays on a frame.
    const int64_t frame = 2 * static_cast<int64_t>(m_nChannels > 0 ? m_nChannels.load() : 1);
    // 16-bit samples take channels × rate × 2 / 1000 bytes a ms. At 44100 Hz stereo that is 88200
    // / 500 = 176, or 44 whole frames of 4 bytes; with no channel count yet the result is 0.
    return static_cast<int64_t>(m_nChannels) * m_nRate / 500 / frame * frame;
}

int CAudioReader::Open(const char* path, long sampleRate, short channels, int channelMode) {
    Close();
    m_path = path ? path : "";
    m_nMode = channelMode;
    m_nRate = static_cast<int32_t>(sampleRate);
    m_nChannels = channels;
    const int error = DoOpen();
    if (error) return error;
    // Lowered only after DoOpen succeeded: Close has raised m_bClosing, and leaving it up after a
    // failed open makes Read answer -1. It must be down before the loader starts, whose loop runs
    // while it is false.
    m_bClosing = false;
    m_bLoaded = false;
    if (!StartLoader()) {
        DeleteDataProvider();
        Close();
        return kReaderNoThread;
    }
    return 0;
}

bool CAudioReader::StartLoader() {
    if (pthread_create(&m_thread, nullptr, ThreadFunc, this) != 0) return false;
    m_bThreadStarted = true;
    return true;
}

int CAudioReader::DoOpen() {
    CWavReader* wav = new CWavReader();
    if (wav->Open(m_path.c_str(), m_nRate, m_nChannels) != 0) {
        delete wav;
        return kReaderWavFailed;
    }
    IAudioDataProvider* provider = wav;
    m_bProviderIsMp3 = false;
    if (!wav->IsWavFile()) {
        delete wav;
        CMp3Decoder* mp3 = new CMp3Decoder();
        if (mp3->Open(m_path.c_str(), m_nRate, m_nChannels) != 0) {
            delete mp3;
            return kReaderMp3Failed;
        }
        provider = mp3;
        m_bProviderIsMp3 = true;
    }
    // The song's own format where none was asked; an asked channel count stays (the
    // providers convert to it, while an MP3 reports its own).
    if (m_nRate <= 0) m_nRate = provider->GetSamprate();
    if (m_nChannels <= 0) m_nChannels = static_cast<int16_t>(provider->GetChannels());
    m_nDuration = provider->GetDuration();
    m_pProvider = provider;
    return 0;
}

int CAudioReader::OpenHttp(jobject connection) {
    Close();
    m_bClosing = false;
    m_bLoaded = false;
    CMp3Decoder* mp3 = new CMp3Decoder();
    if (mp3->Open(connection, 0, 0) == 0) {
        // Waits in 10 ms steps until the first MP3 header has been decoded (1) or the download has
        // failed (2).
        while (!m_bClosing) {
            const int state = mp3->GetOpenState();
            if (state == 1) {
                m_pProvider = mp3;
                m_bProviderIsMp3 = true;
                m_nRate = mp3->GetSamprate();
                m_nChannels = static_cast<int16_t>(mp3->GetChannels());
                m_nDuration = mp3->GetDuration();
                m_nContentSize = mp3->GetTotalSize();
                if (!StartLoader()) {
                    DeleteDataProvider();
                    return kReaderNoThread;
                }
                return 0;
            }
            if (state == 2) break;
            usleep(10 * 1000);
        }
    }
    delete mp3;
    return kReaderHttpFailed;
}

void* CAudioReader::ThreadFunc(void* self) {
    JvmThreadAttachment attachment;
    static_cast<CAudioReader*>(self)->DoLoadData();
    return nullptr;
}

bool CAudioReader::Reserve(int64_t bytes) {
    if (bytes <= m_nCapacity) return true;
    // Grows by 204800 bytes at a time, or past a larger demand: from an empty block, 8192 bytes
    // give 204800 and 300000 give 504800. realloc may move the block, so the mutex has to be held.
    int64_t cap = m_nCapacity + kGrowBytes;
    if (cap < bytes) cap = bytes + kGrowBytes;
    uint8_t* grown = static_cast<uint8_t*>(realloc(m_pData, static_cast<size_t>(cap)));
    if (!grown) return false;
    // Zero-filled: a stretch no pass has written yet reads as silence.
    memset(grown + m_nCapacity, 0, static_cast<size_t>(cap - m_nCapacity));
    m_pData = grown;
    m_nCapacity = cap;
    return true;
}

void CAudioReader::DoLoadData() {
    short block[kBlockSamples] = {};
    while (!m_bClosing) {
        const int n = m_pProvider->Read(block, kBlockSamples);
        if (n < 0) break;
        if (n == 0) {
            usleep(10);
            continue;
        }
        const int64_t bytes = 2 * static_cast<int64_t>(n);
        int64_t secondAt = -1;
        {
            PthreadLock lock(m_mutex);
            if (!Reserve(m_nFill + bytes)) break;
            memcpy(m_pData + m_nFill, block, static_cast<size_t>(bytes));
            m_nFill += bytes;
            if (m_nPendingSeek >= 0) {
                const int64_t p = BytesPerMs();
                // A second decoder is opened when the target lies more than 5 ms beyond what is
                // loaded. At 176 bytes a ms, a seek to 60000 ms aims at byte 10560000; with
                // 1000000 loaded, 1000880 falls short of it. Either way the request is used up.
                if (m_bProviderIsMp3 && m_nFill + 5 * p < m_nPendingSeek * p + m_nOffset) secondAt = m_nPendingSeek;
                m_nPendingSeek = -1;
            }
        }
        if (secondAt >= 0) {
            // Opened outside the lock: the caller keeps reading what is loaded meanwhile.
            CMp3Decoder* second;
            {
                PthreadLock lock(m_mutex);
                second = m_pSecond;
                m_pSecond = nullptr;
            }
            if (second) second->Close();
            else second = new CMp3Decoder();
            if (second->OpenFrom(m_path.c_str(), static_cast<long>(secondAt), m_nRate, m_nChannels, nullptr) == 0) {
                PthreadLock lock(m_mutex);
                // The decoder may start at another time than the one asked, so its samples are
                // placed by its own start time.
                const int64_t end = BytesPerMs() * second->GetStartTime() + m_nOffset;
                if (end >= 0 && Reserve(end + kGrowBytes)) {
                    m_nReadableEnd = end;
                    m_pSecond = second;
                    second = nullptr;
                }
            }
            delete second;
        }
        CMp3Decoder* finished = nullptr;
        {
            PthreadLock lock(m_mutex);
            if (m_pSecond) {
                const int got = m_pSecond->Read(block, kBlockSamples);
                if (got < 0) {
                    finished = m_pSecond;
                    m_pSecond = nullptr;
                } else if (got > 0 && Reserve(m_nReadableEnd + 2 * static_cast<int64_t>(got))) {
                    memcpy(m_pData + m_nReadableEnd, block, static_cast<size_t>(got) * 2);
                    m_nReadableEnd += 2 * static_cast<int64_t>(got);
                }
            }
            // The readable end is never behind the main pass. Once that pass overtakes the second
            // decoder's stretch, it has overwritten it with its own samples.
            if (m_nReadableEnd < m_nFill) m_nReadableEnd = m_nFill;
        }
        delete finished;
        usleep(1);
    }
    delete m_pProvider;
    m_pProvider = nullptr;
    CMp3Decoder* second;
    {
        PthreadLock lock(m_mutex);
        second = m_pSecond;
        m_pSecond = nullptr;
    }
    delete second;
    // Raised last: from here on Read answers -1 instead of 0 when nothing is left.
    m_bLoaded = true;
}

int CAudioReader::Read(short* buffer, int samples) {
    if (!buffer || samples <= 0) return 0;
    PthreadLock lock(m_mutex);
    if (m_nReadPos < m_nReadableEnd) {
        int64_t c = 2 * static_cast<int64_t>(samples);
        // A negative position is silence still owed: after Offset(-100) at the start, at 176 bytes
        // a ms, it is -17600, so 8800 zero samples come before the song.
        if (m_nReadPos < 0) {
            if (-m_nReadPos < c) c = -m_nReadPos;
            memset(buffer, 0, static_cast<size_t>(c));
        } else {
            if (m_nReadableEnd - m_nReadPos < c) c = m_nReadableEnd - m_nReadPos;
            memcpy(buffer, m_pData + m_nReadPos, static_cast<size_t>(c));
            // Applied to the caller's copy, so the loaded song stays unchanged and can be read
            // again after a seek.
            ApplyChannelMode(m_nMode, buffer, static_cast<int>(c / 2));
        }
        m_nReadPos += c;
        return static_cast<int>(c / 2);
    }
    return (m_bLoaded || m_bClosing) ? -1 : 0;
}

long CAudioReader::SeekToTime(long ms) {
    if (m_nRate <= 0 || ms < 0 || ms > m_nDuration) return ms;
    PthreadLock lock(m_mutex);
    // The loader looks at this after its next block and decides on a second decoder; the read
    // position moves at once, and Read answers 0 while it lies beyond the loaded part.
    m_nPendingSeek = ms;
    m_nReadPos = static_cast<int64_t>(ms) * BytesPerMs() + m_nOffset;
    return ms;
}

void CAudioReader::Offset(long ms) {
    if (m_nRate <= 0) return;
    PthreadLock lock(m_mutex);
    const int64_t bytes = static_cast<int64_t>(ms) * BytesPerMs();
    m_nReadPos += bytes;
    m_nOffset += bytes;
}

void CAudioReader::Close() {
    if (m_bClosing) return;
    // Raised before the join, because the loader's loop ends on it; the join comes before the
    // lock, because the loader takes the same mutex.
    m_bClosing = true;
    // Only a loader that was started is joined: readers whose open failed are closed too.
    if (m_bThreadStarted) {
        pthread_join(m_thread, nullptr);
        m_bThreadStarted = false;
    }
    PthreadLock lock(m_mutex);
    free(m_pData);
    m_pData = nullptr;
    m_nOffset = 0;
    m_nDuration = 0;
    m_nContentSize = 0;
    m_nRate = 0;
    m_nChannels = 0;
    m_nCapacity = 0;
    m_nReadPos = 0;
    m_nFill = 0;
    m_nReadableEnd = 0;
    m_nPendingSeek = -1;
}

void CAudioReader::DeleteDataProvider() {
    delete m_pProvider;
    m_pProvider = nullptr;
}

}  // namespace zqktv
