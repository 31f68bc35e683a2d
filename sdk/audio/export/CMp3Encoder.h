// Exports a 16-bit PCM WAV recording (mono or stereo) as an MP3 file at 64 kbit/s with LAME,
// with a small ID3v2 tag holding the title and the artist in front of the audio, on a thread
// of its own that reports to a Java listener: "onProgress" (II)V with the bytes of audio read
// and the total, "onComplete" ()V, "onFailed" (I)V with a code below.
// Threads: Encode and Stop run on the caller's thread; the encoding, the file access and every
// listener call run on the encoding thread, which is attached to the Java VM. That thread
// deletes the encoder when its job ends: an encoder serves one job and must not be used after.
#pragma once

#include <jni.h>
#include <pthread.h>

#include <atomic>
#include <functional>

namespace zqktv {

// Results of Encode.
const int kMp3EncodeStarted = 0;
const int kMp3EncodeBusy = 1;
const int kMp3EncodeBadArgument = 2;  // a path missing or longer than 254 bytes

// Codes of "onFailed".
const int kMp3ErrWavOpen = 1;      // the WAV cannot be read, or is not 16-bit PCM of 1-2 channels
const int kMp3ErrMp3Create = 2;
const int kMp3ErrLameInit = 3;
const int kMp3ErrLameParams = 4;
const int kMp3ErrEncode = 5;
const int kMp3ErrShortWrite = 6;

class CMp3Encoder {
public:
    static const int kMaxPath = 254;    // bytes
    static const int kMaxTitle = 31;    // bytes, longer titles are cut at a UTF-8 boundary
    static const int kMaxArtist = 33;

    // Keeps a global reference to the listener; must run on a thread attached to the VM.
    explicit CMp3Encoder(jobject listener);
    ~CMp3Encoder();
    CMp3Encoder(const CMp3Encoder&) = delete;
    CMp3Encoder& operator=(const CMp3Encoder&) = delete;

    // Starts the job: 0; 1 while a job runs; 2 for a missing or over-long path (nothing
    // starts). A missing title or artist writes no tag.
    int Encode(const char* wavPath, const char* mp3Path, const char* title, const char* artist);
    // The running job ends after its current block and reports "onComplete".
    void Stop();

    void DoProgress(int position, int total);
    void DoComplete();
    void DoError(int code);

    // The export itself, on the calling thread: 0 or a code of "onFailed" (reported either way).
    int DoEncode(const char* wavPath, const char* mp3Path, const char* title, const char* artist);

private:
    struct Job;
    static void* ThreadMain(void* job);

    jobject m_listener;  // global reference
    jmethodID m_onProgress;
    jmethodID m_onComplete;
    jmethodID m_onFailed;
    pthread_t m_thread;  // never joined: the job ends by deleting the encoder
    std::atomic<bool> m_bBusy;
};

// The export's work without a thread or a listener: encodes while `running` holds, calling
// `progress` (may be empty) with the bytes of audio read and the total after each block.
// 0 when the audio ran out or `running` was cleared, else a code of "onFailed".
int ExportWavToMp3(const char* wavPath, const char* mp3Path, const char* title, const char* artist,
                   const std::atomic<bool>& running, const std::function<void(int, int)>& progress);

// Copies at most maxBytes of a UTF-8 text into dest (which holds maxBytes + 1), cut before a
// character that would not fit whole, and ends it with a zero. Null gives an empty text.
void CopyUtf8Cut(char* dest, const char* text, int maxBytes);

}  // namespace zqktv
