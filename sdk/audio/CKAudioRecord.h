// Records the microphone through android.media.AudioRecord (source microphone, mono, 16-bit
// PCM) and hands it out as interleaved stereo with both channels equal. The class and its six
// method ids are looked up once per process and kept.
// Threads: every call runs on a thread attached to the Java VM; the object takes no lock, its
// owner calls it from one thread at a time.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <vector>

namespace zqktv {

class CKAudioRecord {
public:
    CKAudioRecord();
    ~CKAudioRecord();
    CKAudioRecord(const CKAudioRecord&) = delete;
    CKAudioRecord& operator=(const CKAudioRecord&) = delete;

    // Finds the class and its methods once; a missing class is tried again at the next call.
    static void InitClass();
    // Twice the platform's minimum (mono) buffer: the bytes of the same time as stereo. The
    // channel count is not used; recording is always mono.
    static int GetMinBufSize(int sampleRate, int channels);

    // bufferBytes: of stereo data. 0 recording, 1 a recorder is already open, 2 the recorder
    // could not be made or started (e.g. without the microphone permission).
    int Open(int sampleRate, int channels, int bufferBytes);
    void Start();
    void Stop();
    // Fills `bytes` bytes of stereo from bytes / 2 bytes of mono read from Java; frames beyond
    // what was read are zero. Returns twice what Java read (its negative errors doubled too);
    // 0 without a recorder.
    int Read(void* dest, int bytes);
    void Close();
    bool Running() const { return m_recorder != nullptr; }

    static jclass cAudioRecord;
    static jmethodID mAudioRecord, mGetMinBufferSize, mStart, mStop, mRelease, mRead;

private:
    jobject m_recorder;  // global reference, or null
    int32_t m_nSampleRate;
    std::vector<uint8_t> m_mono;  // the mono bytes of one read
};

}  // namespace zqktv
