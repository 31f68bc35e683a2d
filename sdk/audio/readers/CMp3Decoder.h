// Decodes an MP3 song with libmad on a decode thread of its own into a queue of one second of
// output, resampled and channel-converted to the format asked at open, and serves reads, seeks
// and times like the WAV reader. Play time and seek positions come from the frame scanner.
// Also receives a download (CKHttpListener): the MP3 then arrives through a Java HTTP
// connection into a temporary file while it is decoded.
// Threads: the caller's thread (open, read, seek, close), the decode thread and, for a
// download, the download thread. The file mutex serialises the input stream (reads, seeks,
// appends), the queue mutex the queue, the HTTP mutex the connection pointer. The decode and
// download threads attach to the Java VM when there is one.
#pragma once

#include <jni.h>
#include <mad.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <memory>

#include "CKHttp.h"
#include "IAudioDataProvider.h"
#include "LeadingSilence.h"

namespace zqktv {

class CSrc;

// Open results beyond 0 (a file) and download-open results.
const int kMp3AlreadyOpen = 1;
const int kMp3CannotOpen = 2;
const int kMp3NoDecodeThread = 5;
const int kMp3NoWavOutput = 6;
const int kMp3NoHeader = 7;  // no frame header within 3 s
const int kMp3NoDownloadThread = 3;
const int kMp3NoDownloadDecodeThread = 4;

class CMp3Decoder : public IAudioDataProvider, public CKHttpListener {
public:
    // With a listener ("onProgress" (II)V, "onComplete" ()V) the decoder deletes itself when
    // decoding ends without a close. Constructed on a thread attached to the Java VM when
    // there is one (it asks Java for the download folder).
    explicit CMp3Decoder(jobject listener = nullptr);
    ~CMp3Decoder() override;
    CMp3Decoder(const CMp3Decoder&) = delete;
    CMp3Decoder& operator=(const CMp3Decoder&) = delete;

    int Open(const char* path, long sampleRate, short channels) override;
    int Open(const char* path, long sampleRate, short channels, const char* wavPath);
    int OpenFrom(const char* path, long startMs, long sampleRate, short channels, const char* wavPath);
    // A download through a Java HTTP connection object; returns without waiting.
    int Open(jobject connection, long sampleRate, short channels);
    int GetOpenState();  // 1 decoding, 2 the download failed, 0 still waiting

    void Close() override;
    bool IsWavFile() override { return false; }
    int Read(short* buffer, int samples) override;
    int Decode(short* buffer, int samples);  // Read without the offset
    int GetDuration() override;
    int GetTotalSize() override;
    int GetSamprate() override { return m_nMp3Rate; }     // the MP3's own, 0 before its first frame
    int GetChannels() override { return m_nMp3Channels; }
    void SeekToTime(long& ms) override;
    void SetOffset(long ms) override;
    int GetStartTime() const { return m_nStartTime; }
    int GetProcessedSize() const { return m_nProcessed; }
    bool IsRunning() const { return m_bRunning; }
    bool IsClosing() const { return m_bClosing; }  // a close (or a given-up open) is under way
    int GetQueueCapacity();  // samples; one second of output once the first frame is decoded
    const char* TmpFileName() const { return m_tmpPath; }
    void DoComplete();

    void OnHttpFailed() override;
    void OnHttpComplete() override;
    void OnHttpContentLen(int bytes) override;
    void OnHttpReaded(char* data, int count) override;

private:
    static void* DecodeThreadFunc(void* self);
    static void* DownloadThreadFunc(void* self);
    static enum mad_flow Input_func(void* self, struct mad_stream* stream);
    static enum mad_flow Output_func(void* self, struct mad_header const* header, struct mad_pcm* pcm);
    static enum mad_flow Error_func(void* self, struct mad_stream* stream, struct mad_frame* frame);

    void BuildTmpFileName();
    int OpenFile(const char* path, long startMs, long sampleRate, short channels, const char* wavPath, int lost);
    bool DoDecode(JNIEnv* env);  // true when it ended without a close
    static void DoDownload(const std::shared_ptr<CKHttp>& http);  // touches the decoder only as listener
    void Cleanup();
    void JoinDecodeThread();
    void DetachHttp();
    void HeaderGeted(struct mad_header const* header);
    void SetWavHead();
    enum mad_flow Input(struct mad_stream* stream);
    enum mad_flow Output(struct mad_header const* header, struct mad_pcm* pcm);
    enum mad_flow Error(struct mad_stream* stream, struct mad_frame* frame);
    // Appends to the queue in pieces that fit, waiting for room every 10 ms; false once
    // closing, or when a seek made the samples stale.
    bool Queue(const int16_t* samples, int count, uint32_t generation);
    bool MakeResampler();
    void CallListener(const char* method);
    int OutRate() const;
    int OutChannels() const;

    jobject m_listener;  // global reference, or null
    FILE* m_pFile;       // the MP3, or the temporary download file

    std::atomic<bool> m_bHeader, m_bRunning, m_bClosing, m_bDownloading, m_bDownloadFailed, m_bDownloadMode,
        m_bInputEnd;
    std::atomic<int32_t> m_nMp3Channels, m_nMp3Rate, m_nBitrate;  // from the first frame; bit/s
    std::atomic<int32_t> m_nPlayTime;                             // ms
    std::atomic<int32_t> m_nStartTime;                            // ms; then the frame reached
    std::atomic<int32_t> m_nOffset;                               // ms
    std::atomic<int32_t> m_nPendingOffset;                        // ms, > 0: a skip not yet made
    int32_t m_nAskRate;                                           // 0: the MP3's own
    int16_t m_nAskChannels;

    int16_t* m_pQueue;  // one second of output
    int32_t m_nQueueCap, m_nQueueFill;  // samples

    CSrc* m_pSrc;
    double m_dRatio;    // asked rate / MP3 rate, 0 when no rate was asked
    int16_t* m_pFrame;  // one converted frame
    int32_t m_nFrameCap;
    FILE* m_pWav;

    std::atomic<int32_t> m_nTotalSize, m_nProcessed;  // bytes
    unsigned char m_input[4096 + MAD_BUFFER_GUARD];  // 4096 bytes read at a time
    bool m_bGuardAdded;  // zeros after the last bytes, so libmad decodes the last frame
    int32_t m_nLostFrames;  // 0 for Open, -1 for OpenFrom and after a seek
    LeadingSilence m_silence;

    // Seeks from the caller's thread count up; bytes and frames of an older count are dropped.
    std::atomic<uint32_t> m_nSeekGeneration;
    uint32_t m_nInputGeneration;   // of the bytes in m_input
    uint32_t m_nOutputGeneration;  // of the last frame queued

    char m_tmpPath[256];
    bool m_bMadeTmpFile;  // this decoder's download created the temporary file
    std::shared_ptr<CKHttp> m_pHttp;
    pthread_mutex_t m_fileMutex, m_httpMutex, m_queueMutex;
    pthread_t m_decodeThread;
    bool m_bDecodeThreadStarted;
    JNIEnv* m_pDecodeEnv;
    jmethodID m_onProgress;
};

}  // namespace zqktv
