// Writes a take's 16-bit PCM to a WAV file with the canonical 44-byte header. The header is
// reserved at Open and written at FinishWrite; samples are collected in a chunk buffer and
// reach the file 480000 bytes (2.5 s of 48 kHz stereo) at a time, so the audio thread seldom
// touches the file.
// Threads: no lock. Open on the Java thread that opens the session, WriteData on the audio
// thread, FinishWrite on the work thread once the audio callback is gone.
// Real time: WriteData allocates nothing (the chunk buffer is reserved at Open).
// Failures: a path that cannot be created leaves the writer finished (writes are ignored). A
// failed file write (a full disk) stops the writer with one ERROR line; the header then
// describes the whole frames really in the file, so the recording stays a valid WAV.
#pragma once

#include <jni.h>
#include <stdint.h>
#include <stdio.h>

namespace zqktv {

class CRecordFileWriter {
public:
    enum : int { kHeaderBytes = 44, kFlushBytes = 480000 };

    CRecordFileWriter();
    // Also keeps a global reference to obj (deleted with the writer).
    explicit CRecordFileWriter(jobject obj);
    ~CRecordFileWriter();
    CRecordFileWriter(const CRecordFileWriter&) = delete;
    CRecordFileWriter& operator=(const CRecordFileWriter&) = delete;

    // Finishes a file still open, then creates (or truncates) path for `rate` Hz and
    // `channels` channels. Returns 0, also when the file cannot be created.
    int Open(char const* path, int rate, int channels);
    // Appends count samples; nothing when finished.
    void WriteData(short* samples, int count);
    // Writes what is buffered and the header, closes the file; nothing when finished.
    void FinishWrite();

    bool IsFinished() const { return m_bFinished; }
    int Buffered() const { return m_nBuffered; }
    // Sample bytes that reached the file so far.
    int64_t DataBytesWritten() const { return m_nDataBytes; }
    bool HasFailed() const { return m_bFailed; }
    jobject JavaObject() const { return m_javaObject; }

private:
    // Writes n bytes at the file's end; false (and the writer stopped) when the file takes
    // fewer. `m_nDataBytes` counts what the file really holds.
    bool WriteToFile(const char* bytes, size_t n);
    void Fail(const char* what);

    jobject m_javaObject;     // global reference, or null
    FILE* m_pFile;
    int32_t m_nSampleRate;
    int32_t m_nChannels;
    bool m_bFinished;         // true: not writing
    char* m_pBuffer;          // kFlushBytes bytes from Open to FinishWrite
    int32_t m_nBuffered;      // bytes waiting in m_pBuffer
    int32_t m_nFlushBytes;    // chunk size
    int64_t m_nDataBytes;     // sample bytes written to the file
    bool m_bFailed;           // a write failed: nothing more goes to the file
    char m_path[512];         // for the error line
};

}  // namespace zqktv
