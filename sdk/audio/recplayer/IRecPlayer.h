// Recorder-players: record the microphone, hand every buffer to the caller's callback (which
// may change it in place) and play it back at once, so the singer hears the processed voice.
// Two implementations: CSLRecPlayer on the embedded-audio buffer queues, CRecPlayer on the Java
// recorder and audio track. Nothing in the SDK starts either; they are kept for apps that do.
#pragma once

#include <jni.h>

namespace zqktv {

// Called once per buffer with the buffer, its length in bytes and the user data; works in
// place. Its result is ignored.
typedef int (*RecPlayerCallback)(char* buffer, int bytes, void* userData);

class IRecPlayer {
public:
    virtual ~IRecPlayer() {}

    virtual unsigned int GetSampleRate() = 0;  // Hz
    virtual short GetChannels() = 0;
    virtual int GetBufferSize() = 0;           // bytes per buffer
    virtual void SetSampleRate(unsigned int rate) = 0;
    virtual void SetChannels(short channels) = 0;
    virtual void SetBufferSize(int bytes) = 0;
    virtual bool SupportPhoneMonitor() = 0;
    virtual bool SupportSystemVolume() = 0;
    virtual int SetAudioCallback(RecPlayerCallback callback, void* userData) = 0;
    virtual int Open(bool start) = 0;  // builds the audio path; `start` also starts it
    virtual int Close() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual bool IsRunning() = 0;
};

// The process-wide recorder-player (the embedded-audio one).
class IRecPlayerHelper {
public:
    // The instance, made on first use with the SDK's Java VM handed to OnJniLoad first.
    static IRecPlayer* Inst();
    // Deletes the instance; the next Inst makes a fresh one.
    static void ReleaseInst();

    static IRecPlayer* mInst;
};

// Keeps the VM that CSLRecPlayer's callback thread attaches itself to (null: it does not).
void OnJniLoad(JavaVM* vm);

}  // namespace zqktv
