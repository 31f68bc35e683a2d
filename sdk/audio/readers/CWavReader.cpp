/*
 * Delivers the samples of a WAV file as 16-bit PCM in the output format that DoOpen fixes. Read
 * hands out owed silence first, then makes a pending skip, and then either reads straight into the
 * caller's buffer or, when rate or channels differ, has BufData convert file chunks into m_pConv
 * and delivers from there. The mutex is a default one that a thread must not lock twice, so the
 * private helpers take no lock of their own, and DoOpen, which calls IsWavFile and Close, locks in
 * stages.
 */
#include "CWavReader.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "CSrc.h"
#include "PthreadLock.h"

namespace zqktv {

namespace {

const int kHeaderBytes = 44;
// A multiple of both frame sizes, 2 and 4 bytes, so a full chunk ends on a frame boundary; BufData
// relies on this to tell a short chunk from a full one.
const int kChunkBytes = 10240;  // one file chunk of the converted path (2560 stereo frames)

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Needs all 44 header bytes. The tags are tested at fixed offsets, so a file with another chunk
// before "data" does not match.
bool TagsOf(const uint8_t* h) {
    return memcmp(h, "RIFF", 4) == 0 && memcmp(h + 8, "WAVE", 4) == 0 && memcmp(h + 12, "fmt ", 4) == 0 &&
           memcmp(h + 36, "data", 4) == 0;
}

}  // namespace

CWavReader::CWavReader()
    : m_pFile(nullptr), m_header{}, m_nDataBytes(0), m_nDataEnd(0), m_nFilePos(0), m_nConsumed(0),
      m_dRatio(1.0), m_pSrc(nullptr), m_nOutRate(0), m_nOutChannels(0), m_pConv(nullptr), m_nConvCap(0),
      m_nConvFill(0), m_pChunk(nullptr), m_nStartTime(0), m_nOffset(0), m_nPendingOffset(0) {
    pthread_mutex_init(&m_mutex, nullptr);
}

CWavReader::~CWavReader() {
    Close();
    pthread_mutex_destroy(&m_mutex);
}

// The file pointer is tested too because m_header keeps its bytes after Close and would still
// match.
bool CWavReader::HasTags() const { return m_pFile != nullptr && TagsOf(m_header); }
int CWavReader::HeaderChannels() const { return Le16(m_header + 22); }
int CWavReader::HeaderRate() const { return static_cast<int>(Le32(m_header + 24)); }

bool CWavReader::IsWavFile() {
    PthreadLock lock(m_mutex);
    return HasTags();
}

// Works on a file handle of its own and touches no reader, so it needs no lock.
bool CWavReader::IsWavFile(const char* path) {
    if (!path) return false;
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t h[kHeaderBytes] = {};
    const size_t got = fread(h, 1, sizeof(h), f);
    fclose(f);
    (void)got;  // a shorter file is tested zero-filled
    return TagsOf(h);
}

int CWavReader::Open(const char* path, long sampleRate, short channels) {
    {
        PthreadLock lock(m_mutex);
        // Checked here as well as in DoOpen, so that a refused call leaves the start time of the
        // open file alone.
        if (m_pFile) return kWavAlreadyOpen;
        m_nStartTime = 0;
    }
    return DoOpen(path, sampleRate, channels, false);
}

int CWavReader::OpenFrom(const char* path, long startMs, long sampleRate, short channels) {
    {
        PthreadLock lock(m_mutex);
        if (m_pFile) return kWavAlreadyOpen;
        m_nStartTime = static_cast<int32_t>(startMs);
    }
    return DoOpen(path, sampleRate, channels, true);
}

int CWavReader::DoOpen(const char* path, long sampleRate, short channels, bool seekToStart) {
    {
        PthreadLock lock(m_mutex);
        if (m_pFile) return kWavAlreadyOpen;
        if (!path) return kWavCannotOpen;
        FILE* f = fopen(path, "rb");
        if (!f) return kWavCannotOpen;
        m_pFile = f;
        if (fseek(f, 0, SEEK_END) != 0) return kWavTooShort;
        const long size = ftell(f);
        fseek(f, 0, SEEK_SET);
        // At least one byte must follow the header. m_pFile is already set, so the caller has to
        // Close before trying another file.
        if (size < kHeaderBytes + 1) return kWavTooShort;
        if (fread(m_header, 1, kHeaderBytes, f) != static_cast<size_t>(kHeaderBytes)) return kWavTooShort;
        m_nConsumed = kHeaderBytes;
        m_nFilePos = kHeaderBytes;
        // The data chunk's own size bounds the samples, so chunks after it ("LIST", "id3 ")
        // are not played; a size beyond the file (a cut file) or 0 (never finished) reads to
        // the end of the file.
        const int64_t inFile = static_cast<int64_t>(size) - kHeaderBytes;
        const int64_t declared = Le32(m_header + 40);
        // In a file of 1000044 bytes, a declared size of 999900 is taken as it is, while 0 or
        // 2000000 gives 1000000.
        int64_t data = (declared > 0 && declared <= inFile) ? declared : inFile;
        if (data > 0x7fffffff) data = 0x7fffffff;
        m_nDataBytes = static_cast<int32_t>(data);
        m_nDataEnd = kHeaderBytes + data;
        m_nConvFill = 0;
    }
    // Outside the locked block because IsWavFile and Close take the mutex themselves.
    if (!IsWavFile()) {
        Close();
        return 0;
    }
    const int fileChannels = HeaderChannels();
    const int fileRate = HeaderRate();
    // Only 16-bit PCM is read; other data would play as full-scale noise, and a zero rate or
    // channel count would divide by zero below.
    if (Le16(m_header + 20) != 1 || Le16(m_header + 34) != 16 || fileChannels < 1 || fileChannels > 2 ||
        fileRate <= 0) {
        Close();
        return kWavUnsupported;
    }
    bool converterMade = true;
    {
        PthreadLock lock(m_mutex);
        // Comes before the converter is made: m_pSrc is still null, so SeekLocked only moves the
        // file position and does not build a converter from an output rate not yet set.
        if (seekToStart && m_nStartTime > 0) SeekLocked(m_nStartTime);
        m_nOutRate = sampleRate >= 1 ? static_cast<int32_t>(sampleRate) : fileRate;
        m_nOutChannels = channels >= 1 ? channels : static_cast<int16_t>(fileChannels);
        m_dRatio = static_cast<double>(m_nOutRate) / fileRate;
        delete m_pSrc;
        m_pSrc = nullptr;
        // Equal integer rates divide to exactly 1.0, so the comparison is reliable. A change of
        // channels alone needs no converter.
        if (m_dRatio != 1.0) converterMade = MakeResampler();
    }
    if (!converterMade) {  // a rate pair the converter refuses
        Close();
        return kWavUnsupported;
    }
    return 0;
}

// Set up for the file's channel count, since BufData resamples first and changes the channels
// afterwards. On failure m_pSrc is null again.
bool CWavReader::MakeResampler() {
    m_pSrc = new (std::nothrow) CSrc();
    if (m_pSrc && m_pSrc->Set(static_cast<long>(HeaderRate()), static_cast<long>(m_nOutRate),
                              static_cast<short>(HeaderChannels())) == kSrcOk) {
        return true;
    }
    delete m_pSrc;
    m_pSrc = nullptr;
    return false;
}

void CWavReader::Close() {
    PthreadLock lock(m_mutex);
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
    free(m_pConv);
    m_pConv = nullptr;
    m_nConvCap = 0;
    m_nConvFill = 0;
    free(m_pChunk);
    m_pChunk = nullptr;
    delete m_pSrc;
    m_pSrc = nullptr;
}

// Each call replaces the previous offset: a positive one cancels owed silence, a negative one
// cancels a pending skip, and 0 clears both. DoOpen resets neither, so an offset may be set before
// opening.
void CWavReader::SetOffset(long ms) {
    PthreadLock lock(m_mutex);
    m_nOffset = static_cast<int32_t>(ms);
    m_nPendingOffset = ms > 0 ? static_cast<int32_t>(ms) : 0;
    m_silence.Set(static_cast<int32_t>(ms));
}

int CWavReader::Read(short* buffer, int samples) {
    if (!buffer || samples <= 0) return 0;
    PthreadLock lock(m_mutex);
    if (!HasTags()) return 0;
    const int64_t wanted = 2 * static_cast<int64_t>(samples);
    // A read that still gets silence returns without song samples, even if the silence ends inside
    // the buffer; the song starts with the next read. A negative result means the offset rounded
    // down to no whole frame, and reading goes on below.
    if (m_silence.Pending()) {
        const int n = m_silence.Take(buffer, samples, m_nOutRate, m_nOutChannels);
        if (n >= 0) {
            m_nConsumed += 2 * n;
            return n;
        }
    }
    if (m_nPendingOffset > 0) {
        // The skip is counted from the start of the samples, not from the current position.
        SeekLocked(m_nPendingOffset);
        m_nPendingOffset = 0;
    }
    // Nothing to convert, so the bytes skip m_pConv. A position beyond the data, as after a long
    // seek, makes `room` negative and ends in -1.
    if (m_dRatio == 1.0 && m_nOutChannels == HeaderChannels()) {
        int64_t room = m_nDataEnd - m_nFilePos;
        if (room > wanted) room = wanted;
        room &= ~static_cast<int64_t>(1);
        if (room <= 0) return -1;
        size_t got = fread(buffer, 1, static_cast<size_t>(room), m_pFile);
        if (got & 1) {  // half a sample at a cut end stays unread
            fseek(m_pFile, -1, SEEK_CUR);
            --got;
        }
        m_nFilePos += static_cast<int64_t>(got);
        m_nConsumed += static_cast<int32_t>(got);
        return got ? static_cast<int>(got / 2) : -1;
    }
    // Stereo to mono halves a 10240-byte chunk to 5120, so a read of 4096 samples (8192 bytes)
    // converts two chunks and keeps 2048 bytes for the next read. When BufData reports the end,
    // whatever is buffered is still delivered, and -1 comes only once nothing is left.
    while (m_nConvFill < wanted) {
        if (BufData() == 1) break;
    }
    const int32_t n = static_cast<int32_t>(m_nConvFill < wanted ? m_nConvFill : wanted);
    if (n < 2) return -1;
    memcpy(buffer, m_pConv, static_cast<size_t>(n));
    // Source and target can overlap, hence memmove.
    memmove(m_pConv, m_pConv + n, static_cast<size_t>(m_nConvFill - n));
    m_nConvFill -= n;
    return n / 2;
}

// Converts one chunk and appends it to m_pConv. A failed allocation returns 1 like the end of the
// data, so that Read's loop stops.
int CWavReader::BufData() {
    if (!m_pChunk) {
        m_pChunk = static_cast<uint8_t*>(malloc(kChunkBytes));
        if (!m_pChunk) return 1;
    }
    const int fileChannels = HeaderChannels();
    const int64_t frame = 2 * fileChannels;
    int64_t want = m_nDataEnd - m_nFilePos;
    if (want > kChunkBytes) want = kChunkBytes;
    want = want / frame * frame;  // the converters take whole frames
    if (want <= 0) return 1;
    const size_t got = fread(m_pChunk, 1, static_cast<size_t>(want), m_pFile);
    const int64_t used = static_cast<int64_t>(got) / frame * frame;
    // A frame cut by a short read is given back to the file: 10 bytes of 4-byte frames use 8 and
    // step back 2.
    if (static_cast<int64_t>(got) != used) fseek(m_pFile, static_cast<long>(used) - static_cast<long>(got), SEEK_CUR);
    m_nFilePos += used;
    m_nConsumed += static_cast<int32_t>(used);
    if (used == 0) return 1;
    const int atEnd = (used < kChunkBytes || m_nFilePos >= m_nDataEnd) ? 1 : 0;

    uint8_t* data = m_pChunk;
    unsigned char* resampled = nullptr;
    int len = static_cast<int>(used);
    if (m_pSrc) {
        len = m_pSrc->ReSample(m_pChunk, static_cast<long>(used), resampled);
        // No output from the converter is not an error by itself; Read goes on with the next chunk
        // unless this was the last.
        if (!resampled || len <= 0) {
            free(resampled);
            return atEnd;
        }
        data = resampled;
    }
    int outLen = len;
    // Mono to stereo doubles the bytes (1000 to 2000), stereo to mono halves them (1000 to 500),
    // counted in whole input frames.
    if (m_nOutChannels == 2 && fileChannels == 1) outLen = len / 2 * 4;
    else if (m_nOutChannels == 1 && fileChannels == 2) outLen = len / 4 * 2;
    if (m_nConvFill + outLen > m_nConvCap) {
        const int32_t cap = m_nConvFill + outLen;
        uint8_t* grown = static_cast<uint8_t*>(realloc(m_pConv, static_cast<size_t>(cap)));
        // After a failed realloc the old block is still valid, so the samples already in m_pConv
        // can be delivered.
        if (!grown) {
            free(resampled);
            return 1;
        }
        m_pConv = grown;
        m_nConvCap = cap;
    }
    int16_t* out = reinterpret_cast<int16_t*>(m_pConv + m_nConvFill);
    const int16_t* in = reinterpret_cast<const int16_t*>(data);
    if (m_nOutChannels == 2 && fileChannels == 1) {
        for (int i = 0; i < len / 2; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    } else if (m_nOutChannels == 1 && fileChannels == 2) {
        // The sum is formed as int, so two samples of 32767 make 65534 and average to 32767
        // without overflow.
        for (int i = 0; i < len / 4; ++i) out[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
    } else {
        memcpy(out, in, static_cast<size_t>(outLen));
    }
    m_nConvFill += outLen;
    free(resampled);
    return atEnd;
}

void CWavReader::SeekToTime(long& ms) {
    PthreadLock lock(m_mutex);
    SeekLocked(ms);
}

void CWavReader::SeekLocked(long ms) {
    if (!HasTags()) return;
    // Converted samples of the old position would otherwise play before the new one.
    m_nConvFill = 0;
    if (m_pSrc) {
        // A fresh converter: no state of the old position survives the seek.
        delete m_pSrc;
        m_pSrc = nullptr;
        MakeResampler();
    }
    const int64_t frame = 2 * static_cast<int64_t>(HeaderChannels());
    // Computed in 64 bits, then cut to whole frames so that the channels keep their places: 3 ms
    // of 44100 Hz stereo is 529 bytes, cut to 528, file position 572. Times below 0 go to the
    // start.
    int64_t bytes = ms > 0 ? static_cast<int64_t>(HeaderChannels()) * HeaderRate() * ms * 2 / 1000 : 0;
    if (frame > 0) bytes = bytes / frame * frame;
    m_nFilePos = kHeaderBytes + bytes;
    fseek(m_pFile, static_cast<long>(m_nFilePos), SEEK_SET);
}

// Uses the file's own byte rate, so the output format does not matter. The offset is subtracted:
// 1764000 bytes at 176400 per second last 10000 ms, and an offset of -500 makes that 10500.
int CWavReader::GetDuration() {
    PthreadLock lock(m_mutex);
    const uint32_t byteRate = Le32(m_header + 28);
    if (!HasTags() || byteRate == 0) return 0;
    return static_cast<int>(static_cast<float>(m_nDataBytes) / static_cast<float>(byteRate) * 1000.0f -
                            static_cast<float>(m_nOffset));
}

int CWavReader::GetTotalSize() {
    PthreadLock lock(m_mutex);
    // Two bytes per sample over 1000 ms shorten to a division by 500: an offset of -1000 ms at
    // 44100 Hz stereo adds 176400 bytes.
    return m_nDataBytes - static_cast<int32_t>(static_cast<int64_t>(m_nOutRate) * m_nOffset * m_nOutChannels / 500);
}

int CWavReader::GetSamprate() {
    PthreadLock lock(m_mutex);
    // The output rate, not the file's; 0 when no WAV file is open.
    return HasTags() ? m_nOutRate : 0;
}

int CWavReader::GetChannels() {
    PthreadLock lock(m_mutex);
    return HasTags() ? m_nOutChannels : 0;
}

}  // namespace zqktv
