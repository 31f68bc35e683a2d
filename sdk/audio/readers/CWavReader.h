// Reads a WAV song with the canonical 44-byte header ("RIFF", "WAVE", "fmt " at 12, "data" at
// 36) as 16-bit PCM at the rate and channel count asked at open, converting on the fly
// (two-channel CSrc for the rate, duplication or averaging for the channels).
// Threads: one thread reads while another may seek or close; the reader's mutex guards the
// file position, the converter and the conversion buffer.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include "IAudioDataProvider.h"
#include "LeadingSilence.h"

namespace zqktv {

class CSrc;

// Open results beyond 0.
const int kWavAlreadyOpen = 1;
const int kWavCannotOpen = 2;
const int kWavTooShort = 3;        // fewer than 45 bytes; the file stays open until Close
const int kWavUnsupported = 4;     // canonical header, but not 16-bit PCM, 1-2 channels, rate > 0

class CWavReader : public IAudioDataProvider {
public:
    CWavReader();
    ~CWavReader() override;
    CWavReader(const CWavReader&) = delete;
    CWavReader& operator=(const CWavReader&) = delete;

    // 0 also for a file that is not a WAV file (then closed, IsWavFile() false).
    int Open(const char* path, long sampleRate, short channels) override;
    int OpenFrom(const char* path, long startMs, long sampleRate, short channels);
    void Close() override;
    bool IsWavFile() override;
    static bool IsWavFile(const char* path);
    int Read(short* buffer, int samples) override;
    int GetDuration() override;
    int GetTotalSize() override;
    int GetSamprate() override;
    int GetChannels() override;
    void SeekToTime(long& ms) override;  // the time is left unchanged
    void SetOffset(long ms) override;
    int GetReadedSize() const { return m_nConsumed; }
    int GetStartTime() const { return m_nStartTime; }

private:
    int DoOpen(const char* path, long sampleRate, short channels, bool seekToStart);
    int BufData();  // 1 when the file has no more data after this chunk
    bool HasTags() const;
    int HeaderChannels() const;
    int HeaderRate() const;
    bool MakeResampler();
    void SeekLocked(long ms);

    FILE* m_pFile;
    uint8_t m_header[44];     // the file's first 44 bytes as read; survives Close
    int32_t m_nDataBytes;     // sample bytes after the header (the data chunk, cut to the file)
    int64_t m_nDataEnd;       // file position where the samples end
    int64_t m_nFilePos;       // file position of the next sample byte
    int32_t m_nConsumed;      // header + sample bytes read + silence bytes delivered
    double m_dRatio;          // output rate / file rate
    CSrc* m_pSrc;             // only while the ratio is not 1
    int32_t m_nOutRate;
    int16_t m_nOutChannels;
    uint8_t* m_pConv;         // converted PCM not yet delivered
    int32_t m_nConvCap;
    int32_t m_nConvFill;
    uint8_t* m_pChunk;        // one file chunk, kept between reads
    pthread_mutex_t m_mutex;
    int32_t m_nStartTime;     // ms
    int32_t m_nOffset;        // ms
    int32_t m_nPendingOffset; // ms, > 0: a skip not yet made
    LeadingSilence m_silence;
};

}  // namespace zqktv
