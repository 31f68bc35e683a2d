// The song-reader interface: every accompaniment, guide track or recorded vocal that the SDK
// plays, mixes or sings along to is read through it.
// Units: a sample count counts 16-bit values over all channels (one stereo frame is two
// samples); buffers hold signed 16-bit little-endian samples, channels interleaved; times are
// milliseconds, sizes bytes. A rate or channel count <= 0 at open asks for the file's own.
// Read returns the samples written (at most those asked), 0 when not open or nothing is ready
// yet, -1 when the data have run out.
#pragma once

namespace zqktv {

class IAudioDataProvider {
public:
    virtual ~IAudioDataProvider() {}
    virtual int Open(const char* path, long sampleRate, short channels) = 0;
    virtual void Close() = 0;
    virtual bool IsWavFile() = 0;
    virtual int Read(short* buffer, int samples) = 0;
    virtual int GetDuration() = 0;    // ms
    virtual int GetTotalSize() = 0;   // bytes
    virtual int GetSamprate() = 0;    // Hz
    virtual int GetChannels() = 0;
    // Moves to `ms`; an implementation may replace it with the time actually reached.
    virtual void SeekToTime(long& ms) = 0;
    // Shifts the file in time: < 0 puts that much silence first, > 0 skips that much at the
    // first read.
    virtual void SetOffset(long ms) = 0;
};

}  // namespace zqktv
