#include "CRecordFileWriter.h"

#include "PcmWavHeader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "CZQKTVSDKManager.h"
#include "JavaBridge.h"
#include "android/log.h"

namespace zqktv {

namespace {

// The canonical header of a 16-bit PCM file holding dataBytes sample bytes.
void MakeHeader(uint8_t h[CRecordFileWriter::kHeaderBytes], int rate, int channels, uint32_t dataBytes) {
    MakePcmWavHeader(h, static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), dataBytes);
}

}  // namespace

CRecordFileWriter::CRecordFileWriter()
    : m_javaObject(nullptr),
      m_pFile(nullptr),
      m_nSampleRate(0),
      m_nChannels(0),
      m_bFinished(true),
      m_pBuffer(nullptr),
      m_nBuffered(0),
      m_nFlushBytes(kFlushBytes),
      m_nDataBytes(0),
      m_bFailed(false),
      m_path() {}

CRecordFileWriter::CRecordFileWriter(jobject obj) : CRecordFileWriter() {
    JNIEnv* env = GetEnv();
    if (env && obj) m_javaObject = env->NewGlobalRef(obj);
}

CRecordFileWriter::~CRecordFileWriter() {
    FinishWrite();
    delete[] m_pBuffer;
    if (m_javaObject) {
        JNIEnv* env = GetEnv();
        if (env) env->DeleteGlobalRef(m_javaObject);
    }
}

int CRecordFileWriter::Open(char const* path, int rate, int channels) {
    FinishWrite();
    if (!path) return 0;
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    // The writer collects whole chunks itself: without a stdio buffer each chunk is one
    // write, and what fwrite reports written is what the file holds.
    setvbuf(f, nullptr, _IONBF, 0);
    m_pFile = f;
    snprintf(m_path, sizeof(m_path), "%s", path);
    m_nSampleRate = rate;
    m_nChannels = channels;
    m_nBuffered = 0;
    m_nDataBytes = 0;
    m_bFailed = false;
    if (!m_pBuffer) m_pBuffer = new char[static_cast<size_t>(m_nFlushBytes)];
    static const char kZeroHeader[kHeaderBytes] = {};
    if (fwrite(kZeroHeader, 1, kHeaderBytes, f) != static_cast<size_t>(kHeaderBytes)) Fail("header");
    m_bFinished = false;
    return 0;
}

void CRecordFileWriter::Fail(const char* what) {
    if (m_bFailed) return;
    m_bFailed = true;
    const int err = errno;
    __android_log_print(ANDROID_LOG_ERROR, kSdkLogTag, "[%s:%d]recording stopped, %s write failed (%s): %lld bytes kept in %s",
                        __func__, __LINE__, what, strerror(err), static_cast<long long>(m_nDataBytes), m_path);
}

bool CRecordFileWriter::WriteToFile(const char* bytes, size_t n) {
    if (m_bFailed) return false;
    errno = 0;
    const size_t done = fwrite(bytes, 1, n, m_pFile);
    m_nDataBytes += static_cast<int64_t>(done);
    if (done == n) return true;
    if (errno == 0) errno = EIO;
    Fail("sample");
    return false;
}

void CRecordFileWriter::WriteData(short* samples, int count) {
    if (m_bFinished || m_bFailed || !m_pFile || !samples || count <= 0) return;
    const char* src = reinterpret_cast<const char*>(samples);
    size_t left = static_cast<size_t>(count) * sizeof(short);
    while (left > 0) {
        const size_t room = static_cast<size_t>(m_nFlushBytes - m_nBuffered);
        const size_t take = left < room ? left : room;
        memcpy(m_pBuffer + m_nBuffered, src, take);
        m_nBuffered += static_cast<int32_t>(take);
        src += take;
        left -= take;
        if (m_nBuffered >= m_nFlushBytes) {
            const bool ok = WriteToFile(m_pBuffer, static_cast<size_t>(m_nBuffered));
            m_nBuffered = 0;
            if (!ok) return;
        }
    }
}

void CRecordFileWriter::FinishWrite() {
    if (m_bFinished) return;
    m_bFinished = true;
    if (!m_pFile) return;
    if (m_nBuffered > 0) WriteToFile(m_pBuffer, static_cast<size_t>(m_nBuffered));
    m_nBuffered = 0;
    delete[] m_pBuffer;
    m_pBuffer = nullptr;

    // After a failed write the file may end inside a frame: it is cut back to whole frames, so
    // header and file agree. (So is a take past the 4 GB the header can describe.)
    const int64_t frameBytes = m_nChannels > 0 ? static_cast<int64_t>(m_nChannels) * 2 : 2;
    int64_t data = m_bFailed ? m_nDataBytes - m_nDataBytes % frameBytes : m_nDataBytes;
    const int64_t maxData = static_cast<int64_t>(UINT32_MAX) - kHeaderBytes;
    if (data > maxData) data = maxData - maxData % frameBytes;
    if (data != m_nDataBytes) {
        fflush(m_pFile);
        // A file that cannot be cut keeps a few bytes after its data chunk, which readers skip.
        const int cut = ftruncate(fileno(m_pFile), static_cast<off_t>(kHeaderBytes + data));
        (void)cut;
    }
    uint8_t header[kHeaderBytes];
    MakeHeader(header, m_nSampleRate, m_nChannels, static_cast<uint32_t>(data));
    if (fseek(m_pFile, 0, SEEK_SET) != 0 || fwrite(header, 1, kHeaderBytes, m_pFile) != static_cast<size_t>(kHeaderBytes))
        Fail("header");
    fclose(m_pFile);
    m_pFile = nullptr;
}

}  // namespace zqktv
