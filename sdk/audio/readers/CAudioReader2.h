// A song reader on the caller's thread: the file is read as WAV when the WAV reader accepts
// it and as MP3 otherwise, at the format asked, with a channel mode (ChannelMode.h).
// Threads: the caller serialises Read, SeekToTime and Close; constructed on a thread attached
// to the Java VM when there is one (the MP3 decoder asks Java for its download folder).
#pragma once

namespace zqktv {

class CMp3Decoder;
class CWavReader;
class IAudioDataProvider;

class CAudioReader2 {
public:
    CAudioReader2();
    ~CAudioReader2();
    CAudioReader2(const CAudioReader2&) = delete;
    CAudioReader2& operator=(const CAudioReader2&) = delete;

    // The WAV reader's result when it fails (1, 2, 3, 4), 0 for a WAV file, else the MP3
    // decoder's result.
    int Open(const char* path, long sampleRate, short channels, int channelMode);
    int Read(short* buffer, int samples);
    int GetDuration();
    int GetSamprate();   // an MP3's own rate, a WAV file's output rate
    int GetChannels();
    void SeekToTime(long& ms);
    int GetContentSize();
    void Offset(long) {}  // no offsets on this reader
    void Close();

private:
    IAudioDataProvider* Active();

    int m_nMode;
    CWavReader* m_pWav;
    CMp3Decoder* m_pMp3;
};

}  // namespace zqktv
