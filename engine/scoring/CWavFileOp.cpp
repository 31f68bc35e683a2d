/*
 * Reads or writes one PCM WAV file as a forward stream around a single stored header. Opening for
 * reading parses the header at once, ReadHeader moves on to the sample data, and ReadSample counts
 * down the bytes left in that chunk. For writing, WriteHeader comes first, samples follow, and
 * UpdateHeader goes back to put in the final sizes. A status set on opening or by ReadHeader gates
 * the later calls.
 */
#include "CWavFileOp.h"

#include <string.h>

namespace {

// Leaves the position at the start, ready for the header read. A negative result switches off the
// limits based on the file size.
long SizeOf(FILE* f) {
    if (fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = ftell(f);
    rewind(f);
    return size;
}

}  // namespace

CWavFileOp::CWavFileOp(char* path, const char* mode)
    : m_header{}, m_pFile(nullptr), m_nStatus(0), m_nDataLeft(0), m_nFileSize(-1) {
    m_pFile = (path && mode) ? fopen(path, mode) : nullptr;
    if (!m_pFile) {
        m_nStatus = -2;
        return;
    }
    // Write modes stop here with status 0 and a zeroed header, which WriteHeader fills.
    if (!strchr(mode, 'r')) return;
    m_nFileSize = SizeOf(m_pFile);
    if (fread(&m_header, sizeof(m_header), 1, m_pFile) != 1) {
        m_nStatus = -1;
        return;
    }
    if (m_header.fmtSize > 16) {
        // The chunk after a long fmt chunk (padded to even length) goes where "data" would be.
        const long next = 20 + static_cast<long>(m_header.fmtSize) + (m_header.fmtSize & 1u);
        // Eight bytes fill both dataId and the dataSize behind it. With fmtSize 18 the next chunk
        // starts at 20 + 18 = 38.
        if (fseek(m_pFile, next, SEEK_SET) != 0 || fread(m_header.dataId, 1, 8, m_pFile) != 8) {
            m_nStatus = -1;
            return;
        }
    }
    const bool form = memcmp(m_header.chunkId, "RIFF", 4) == 0 && memcmp(m_header.formType, "WAVE", 4) == 0 &&
                      memcmp(m_header.fmtId, "fmt", 3) == 0;
    // A zero block align could not be divided out of the data size.
    m_nStatus = (form && m_header.formatTag == 1 && m_header.fmtSize >= 16 && m_header.blockAlign != 0) ? 0 : -1;
    // When the data chunk follows fmt directly, ReadSample works without a ReadHeader call.
    if (m_nStatus == 0 && memcmp(m_header.dataId, "data", 4) == 0) {
        const long here = ftell(m_pFile);
        m_nDataLeft = m_header.dataSize;
        // A 1000-byte file with a 44-byte header that claims 2000 data bytes leaves 956.
        if (m_nFileSize >= 0 && here >= 0 && m_nDataLeft > static_cast<unsigned long>(m_nFileSize - here))
            m_nDataLeft = static_cast<uint32_t>(m_nFileSize - here);
    }
}

CWavFileOp::~CWavFileOp() {
    if (m_pFile) fclose(m_pFile);
}

int CWavFileOp::ReadHeader(WAV_HEADER* out) {
    if (m_nStatus != 0) return m_nStatus;
    while (memcmp(m_header.dataId, "data", 4) != 0) {
        // A chunk of odd size is followed by a pad byte, so size 5 skips 6 bytes.
        const long step = static_cast<long>(m_header.dataSize) + (m_header.dataSize & 1u);
        // Seeking past the end can succeed, so it is the short read that detects the end.
        if (fseek(m_pFile, step, SEEK_CUR) != 0 || fread(m_header.dataId, 1, 8, m_pFile) != 8) {
            // The file ended before a data chunk.
            m_nStatus = -1;
            return m_nStatus;
        }
    }
    // Never more than the file holds.
    const long here = ftell(m_pFile);
    m_nDataLeft = m_header.dataSize;
    if (m_nFileSize >= 0 && here >= 0 && m_nDataLeft > static_cast<unsigned long>(m_nFileSize - here))
        m_nDataLeft = static_cast<uint32_t>(m_nFileSize - here);
    m_header.dataSize = m_nDataLeft;
    if (out) *out = m_header;
    return m_nStatus;
}

int CWavFileOp::ReadSample(short* buffer, int byteCount) {
    if (m_nStatus != 0) return m_nStatus;
    if (!buffer || byteCount <= 0) return 0;
    // Reading stops at the end of the data chunk: chunks after it are not samples.
    const size_t want = static_cast<uint32_t>(byteCount) < m_nDataLeft ? static_cast<size_t>(byteCount) : m_nDataLeft;
    const size_t got = fread(buffer, 1, want, m_pFile);
    m_nDataLeft -= static_cast<uint32_t>(got);
    return static_cast<int>(got);
}

int CWavFileOp::WriteHeader(WAV_HEADER header) {
    if (m_nStatus != 0) return m_nStatus;
    m_header = header;
    fwrite(&m_header, sizeof(m_header), 1, m_pFile);
    return m_nStatus;
}

int CWavFileOp::WriteSample(short* data, int byteCount) {
    if (m_nStatus != 0) return m_nStatus;
    if (data && byteCount > 0) fwrite(data, 1, static_cast<size_t>(byteCount), m_pFile);
    return m_nStatus;
}

// Relies on the sample rate and bits per sample stored by WriteHeader. Two channels of 16 bits at
// 44100 Hz give blockAlign 4 and byteRate 176400.
int CWavFileOp::UpdateHeader(int channels, int dataBytes) {
    if (m_nStatus != 0) return m_nStatus;
    m_header.fmtSize = 16;
    m_header.formatTag = 1;
    m_header.channels = static_cast<uint16_t>(channels);
    m_header.blockAlign = static_cast<uint16_t>(channels * m_header.bitsPerSample / 8);
    m_header.byteRate = static_cast<uint32_t>(m_header.blockAlign) * m_header.sampleRate;
    m_header.dataSize = static_cast<uint32_t>(dataBytes);
    // The RIFF size excludes the first 8 of the 44 header bytes, hence 36.
    m_header.riffSize = static_cast<uint32_t>(dataBytes) + 36;
    const long here = ftell(m_pFile);
    rewind(m_pFile);
    fwrite(&m_header, sizeof(m_header), 1, m_pFile);
    if (here > static_cast<long>(sizeof(m_header))) fseek(m_pFile, here, SEEK_SET);
    return m_nStatus;
}
