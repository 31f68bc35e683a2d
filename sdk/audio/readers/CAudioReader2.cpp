/*
 * Reads a song block by block from one of two providers that live as long as the object, a WAV
 * reader and an MP3 decoder. Open tries WAV first, and the calls after it go to the provider that
 * Active picks by IsWavFile.
 */
#include "CAudioReader2.h"

#include "CMp3Decoder.h"
#include "CWavReader.h"
#include "ChannelMode.h"

namespace zqktv {

CAudioReader2::CAudioReader2() : m_nMode(2), m_pWav(new CWavReader()), m_pMp3(new CMp3Decoder()) {}

CAudioReader2::~CAudioReader2() {
    delete m_pWav;
    delete m_pMp3;
}

IAudioDataProvider* CAudioReader2::Active() {
    if (m_pWav->IsWavFile()) return m_pWav;
    return m_pMp3;
}

int CAudioReader2::Open(const char* path, long sampleRate, short channels, int channelMode) {
    Close();
    m_nMode = channelMode;
    const int result = m_pWav->Open(path, sampleRate, channels);
    if (result != 0) return result;
    // The WAV reader's Open also answers 0 for a file it does not recognise as WAV; that file goes
    // on to the MP3 decoder.
    if (m_pWav->IsWavFile()) return 0;
    return m_pMp3->Open(path, sampleRate, channels);
}

int CAudioReader2::Read(short* buffer, int samples) {
    const int n = Active()->Read(buffer, samples);
    if (n > 0) ApplyChannelMode(m_nMode, buffer, n);
    return n;
}

int CAudioReader2::GetDuration() { return Active()->GetDuration(); }
int CAudioReader2::GetSamprate() { return Active()->GetSamprate(); }
int CAudioReader2::GetChannels() { return Active()->GetChannels(); }
void CAudioReader2::SeekToTime(long& ms) { Active()->SeekToTime(ms); }
int CAudioReader2::GetContentSize() { return Active()->GetTotalSize(); }

void CAudioReader2::Close() {
    m_pWav->Close();
    m_pMp3->Close();
}

}  // namespace zqktv
