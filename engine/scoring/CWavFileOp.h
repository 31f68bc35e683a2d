// One pass over one WAV file of integer PCM: construction opens it (and, for reading, checks
// the RIFF/WAVE/"fmt " header), the destructor closes it. The offline scoring reads a take
// through it block by block.
// Status: 0 usable; -1 not a WAV file of the accepted form or not integer PCM; -2 not opened.
// Every method returns the status unchanged and does nothing while it is not 0.
// Not thread-safe: one object per pass and thread; the file handle is owned.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "SvWavFile.h"

class CWavFileOp {
public:
    CWavFileOp(char* path, const char* mode);
    ~CWavFileOp();
    CWavFileOp(const CWavFileOp&) = delete;
    CWavFileOp& operator=(const CWavFileOp&) = delete;

    // Skips chunks up to "data" and copies the header (with the data size) to `out`; the file
    // is then at the first sample. A file that ends before "data" sets the status to -1.
    int ReadHeader(WAV_HEADER* out);
    // Reads up to byteCount bytes of sample data; returns the bytes read (0 at the end of the
    // data chunk) or the nonzero status.
    int ReadSample(short* buffer, int byteCount);
    // Stores the header and writes its 44 bytes at the current position.
    int WriteHeader(WAV_HEADER header);
    int WriteSample(short* data, int byteCount);
    // Rewrites the header for `channels` and `dataBytes` at the file's start, then returns to
    // where writing was, so that later samples still append.
    int UpdateHeader(int channels, int dataBytes);

    int Status() const { return m_nStatus; }

private:
    WAV_HEADER m_header;   // read from or written to the file
    FILE* m_pFile;         // owned; null when the open failed
    int32_t m_nStatus;
    uint32_t m_nDataLeft;  // sample bytes left in the data chunk (reading)
    long m_nFileSize;      // bytes in the file when opened for reading
};
