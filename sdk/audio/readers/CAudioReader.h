// A song reader that loads the whole song into memory on a loader thread while the caller
// reads the part already loaded; WAV when the WAV reader accepts the file, else MP3. Supports
// leading silence and skips (Offset), seeks by ms, and for an MP3 a second decoder that starts
// at a seek far beyond the loaded part, so reading resumes there before the main pass arrives.
// Threads: the loader writes the data block under the reader's mutex; Read, SeekToTime and
// Offset run on the caller's thread under the same mutex and never wait for the loader. The
// loader attaches to the Java VM when there is one (the decoders it makes call Java).
#pragma once

#include <jni.h>
#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <string>

namespace zqktv {

class CMp3Decoder;
class IAudioDataProvider;

const int kReaderWavFailed = 101;
const int kReaderMp3Failed = 102;
const int kReaderNoThread = 1;
const int kReaderHttpFailed = 1003;

class CAudioReader {
public:
    CAudioReader();
    ~CAudioReader();
    CAudioReader(const CAudioReader&) = delete;
    CAudioReader& operator=(const CAudioReader&) = delete;

    // 0, 101 (the WAV reader could not open the file), 102 (the MP3 decoder's open failed),
    // 1 (no loader thread). A file that is neither WAV nor MP3 opens and reads -1 at once.
    int Open(const char* path, long sampleRate, short channels, int channelMode);
    // A download through a Java HTTP connection object, at the song's own format: 0, 1 or 1003.
    int OpenHttp(jobject connection);
    int Read(short* buffer, int samples);
    long SeekToTime(long ms);  // ignored outside 0..duration or before the rate is known
    void Offset(long ms);      // < 0 silence first, > 0 skips; ignored before the rate is known
    int GetSamprate() const { return m_nRate; }
    int GetChannels() const { return m_nChannels; }
    int GetDuration() const { return m_nDuration; }
    int GetContentSize() const { return m_nContentSize; }
    void Close();
    void DeleteDataProvider();
    bool IsLoaded() const { return m_bLoaded; }

private:
    static void* ThreadFunc(void* self);
    int DoOpen();
    void DoLoadData();
    bool StartLoader();
    bool Reserve(int64_t bytes);  // grows the block zero-filled; under the mutex
    int64_t BytesPerMs() const;   // whole frames

    std::string m_path;
    uint8_t* m_pData;
    int64_t m_nCapacity;     // bytes
    int64_t m_nReadPos;      // bytes; negative while silence is owed
    int64_t m_nFill;         // what the main pass has written
    int64_t m_nReadableEnd;  // bytes
    int m_nMode;
    std::atomic<int32_t> m_nRate;
    std::atomic<int16_t> m_nChannels;
    std::atomic<int32_t> m_nDuration;     // ms
    std::atomic<int32_t> m_nContentSize;  // bytes
    int64_t m_nOffset;                    // bytes, the sum of all offsets
    pthread_mutex_t m_mutex;
    pthread_t m_thread;
    bool m_bThreadStarted;
    std::atomic<bool> m_bClosing, m_bLoaded;
    IAudioDataProvider* m_pProvider;
    bool m_bProviderIsMp3;
    CMp3Decoder* m_pSecond;  // the second decoder, loader's
    int64_t m_nPendingSeek;  // ms, -1 for none
};

}  // namespace zqktv
