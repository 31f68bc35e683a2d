// Turns the recording mix (16-bit interleaved PCM) into raw AAC-LC access units with fdk-aac:
// no ADTS or LATM header, 1024 frames per channel each; the receiver derives the
// AudioSpecificConfig from rate and channels. The mix is queued as it arrives and encoded one
// block of 1024 samples (2048 bytes) per Encode call: stereo gives a frame every second call.
// Threads: no lock; one thread at a time (the session's work thread, or the Java thread that
// creates it). Each encoder owns its buffers, so several may encode at once.
#pragma once

#include <stdint.h>

#include <fdk-aac/aacenc_lib.h>

namespace zqktv {

// CreateEecoder results.
const int kAacOpenFailed = 1;
const int kAacBadObjectType = 2;
const int kAacBadBitRateMode = 3;
const int kAacBadBitRate = 4;
const int kAacBadSampleRate = 5;
const int kAacBadChannelMode = 6;
const int kAacBadStreamSetting = 8;   // channel order, transport type or afterburner
const int kAacInitFailed = 9;

class ZQAudioAACEncoder {
public:
    enum : int { kBlockBytes = 2048, kBlockSamples = 1024 };

    ZQAudioAACEncoder();
    ~ZQAudioAACEncoder();
    ZQAudioAACEncoder(const ZQAudioAACEncoder&) = delete;
    ZQAudioAACEncoder& operator=(const ZQAudioAACEncoder&) = delete;

    // Frees the queue and closes the encoder; it may be created again.
    void CloseEecoder();
    // Replaces any encoder (dropping queued PCM) with one for AAC-LC at a constant bitRate
    // (bit/s). 0 when ready, else a kAac* code; the encoder then stays closed. A rate of 0 or
    // less gives kAacBadSampleRate without asking the library.
    int CreateEecoder(int sampleRate, int channels, int bitRate);
    // Queues len bytes of 16-bit interleaved PCM while the encoder is open.
    void PutData(char* bytes, int len);
    // Encodes one queued block: *length = the frame's byte count written to out, or 0 (closed,
    // fewer than 2048 bytes queued, the encoder's start-up delay, or an encoding error, which
    // drops the block). out must hold MaxFrameBytes() bytes.
    void Encode(short* length, char* out);

    bool IsOpen() const { return m_hEncoder != nullptr; }
    // The largest frame the open encoder can write (6144 bits per channel: 1536 bytes for
    // stereo); 0 when closed.
    int MaxFrameBytes() const { return m_hEncoder ? static_cast<int>(m_info.maxOutBufBytes) : 0; }
    const AACENC_InfoStruct& Info() const { return m_info; }
    int Queued() const { return m_nFill; }

private:
    void FreeQueue();

    HANDLE_AACENCODER m_hEncoder;   // null when closed
    AACENC_InfoStruct m_info;       // filled after a successful creation
    char* m_pQueue;                 // PCM waiting to be encoded
    int32_t m_nCapacity;            // bytes
    int32_t m_nFill;                // bytes
    uint8_t* m_pOut;                // one frame, MaxFrameBytes() bytes
    int32_t m_nOutBytes;
};

}  // namespace zqktv
