/*
 * Converts PCM between sample rates by splitting it into float channels, running one or two
 * resampling stages and joining the result into an output ring. The block Set checks the ring and
 * input format, picks a route and wires the stages; Process then pushes frames through, or copies
 * or changes bit depth when the rates match. On top of this, the rate-based Set builds a private
 * ring, and ReSample cuts a byte stream into fixed chunks, which InnerReSample converts and copies
 * out of that ring. A non-null m_pWork[0] marks a configured converter.
 */
#include "CSrc.h"

#include <math.h>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace zqktv {

namespace {

// The SDK's routes: the rest, and every route to 16 kHz, use the any-ratio stage.
const SrcRoute kRoutes[] = {
    {8000, 44100, SrcStageKind::k6x, true, SrcStageKind::k44_48, false},
    {8000, 48000, SrcStageKind::k6x, true, SrcStageKind::kNone, false},
    {22050, 44100, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {24000, 48000, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {32000, 48000, SrcStageKind::k32_48, true, SrcStageKind::kNone, false},
    {44100, 48000, SrcStageKind::k44_48, true, SrcStageKind::kNone, false},
    {44100, 96000, SrcStageKind::k44_48, true, SrcStageKind::k2x, true},
    {44100, 192000, SrcStageKind::k44_48, true, SrcStageKind::k4x, true},
    {48000, 32000, SrcStageKind::k32_48, false, SrcStageKind::kNone, false},
    {48000, 44100, SrcStageKind::k44_48, false, SrcStageKind::kNone, false},
    {48000, 96000, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {48000, 192000, SrcStageKind::k4x, true, SrcStageKind::kNone, false},
    {96000, 44100, SrcStageKind::k2x, false, SrcStageKind::k44_48, false},
    {96000, 48000, SrcStageKind::k2x, false, SrcStageKind::kNone, false},
    {96000, 192000, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {192000, 44100, SrcStageKind::k4x, false, SrcStageKind::k44_48, false},
    {192000, 48000, SrcStageKind::k4x, false, SrcStageKind::kNone, false},
    {192000, 96000, SrcStageKind::k2x, false, SrcStageKind::kNone, false},
};

const int kChunkFrames = 100;
const int kMinRingBytes = 4000;

}  // namespace

CSrc::CSrc()
    : m_pRing(nullptr),
      m_pStage1(nullptr),
      m_pStage2(nullptr),
      m_inFormat{},
      m_pStageIn{nullptr, nullptr},
      m_pWork{nullptr, nullptr, nullptr},
      m_nInCap(0),
      m_pWorkBuf(nullptr),
      m_nWorkFrames(0),
      m_fRatio(0.0f),
      m_nChunkBytes(0),
      m_pRemain(nullptr),
      m_nRemain(0),
      m_nStreamChannels(0),
      m_pOwnRing(nullptr) {}

CSrc::~CSrc() {
    Release();
    free(m_pRemain);
    if (m_pOwnRing) {
        delete[] m_pOwnRing->pData;
        delete m_pOwnRing;
    }
}

// Also undoes a half-finished Set: clearing m_pWork[0] makes IsConfigured false again, so a later
// Set can start over. m_pRemain and m_pOwnRing are left alone because they belong to the
// byte-stream side.
void CSrc::Release() {
    delete m_pStage1;
    delete m_pStage2;
    delete[] m_pWorkBuf;
    m_pStage1 = m_pStage2 = nullptr;
    m_pWorkBuf = nullptr;
    m_pWork[0] = m_pWork[1] = m_pWork[2] = nullptr;
    m_pStageIn[0] = m_pStageIn[1] = nullptr;
    m_nInCap = 0;
    m_nWorkFrames = 0;
}

int CSrc::Set(const void* setup, unsigned long length) {
    if (!setup || length < kSrcShortSetupBytes) return kSrcBadSetup;
    if (IsConfigured()) return kSrcOk;
    SrcOutputRing* ring = nullptr;
    memcpy(&ring, setup, sizeof(ring));
    WaveFormat in{};
    memcpy(&in, static_cast<const uint8_t*>(setup) + sizeof(ring), 16);
    // Split and combine know one or two channels only.
    if (!ring || !ring->pData || ring->nSize <= 0 || in.nChannels < 1 || in.nChannels > 2) return kSrcBadSetup;
    const int outBytes = ring->format.wBitsPerSample / 8;
    if (outBytes <= 0) return kSrcBadSetup;
    // The number of two-channel frames the ring holds, whatever the input's channel count: 4000
    // bytes at 16 bits give 4000 / 4 = 1000. Each work channel gets that many floats.
    const long w = ring->nSize / (2 * outBytes);
    if (w < 1) return kSrcBadSetup;
    m_pRing = ring;
    m_inFormat = in;

    // One zeroed allocation serves both channels, left in the first w floats and right in the next
    // w. m_pWork has to point into it before Init, which hands it to the stages.
    m_pWorkBuf = new (std::nothrow) float[2 * w]();
    if (!m_pWorkBuf) return kSrcBadSetup;
    m_nWorkFrames = w;
    m_pWork[0] = m_pWorkBuf;
    m_pWork[1] = m_pWorkBuf + w;
    m_pWork[2] = nullptr;

    const long inRate = in.nSamplesPerSec;
    const long outRate = ring->format.nSamplesPerSec;
    // A route names one or two stages with their directions: 96000 to 44100 goes down by k2x to
    // 48000, then down by k44_48.
    const SrcRoute route = FindSrcRoute(kRoutes, sizeof(kRoutes) / sizeof(kRoutes[0]), inRate, outRate);
    m_pStage1 = NewSrcStage(route.first);
    m_pStage2 = NewSrcStage(route.second);
    int ok = m_pStage1 && (route.second == SrcStageKind::kNone || m_pStage2);
    if (ok) {
        // The casts select the Init that takes rates; with plain long arguments the call would be
        // ambiguous with the two-flag one.
        if (route.first == SrcStageKind::kAny)
            ok = Init(static_cast<unsigned long>(inRate), static_cast<unsigned long>(outRate), w);
        else if (m_pStage2)
            ok = Init(route.firstUp, route.secondUp, w);
        else
            ok = Init(route.firstUp, w);
    }
    if (!ok) {
        Release();
        return kSrcBadSetup;
    }
    Reset();
    return kSrcOk;
}

// Runs after the first stage has accepted its set-up: SplitChannels writes through these copies
// and Process cuts blocks by m_nInCap, so they must match that stage.
void CSrc::CopyStageInputs() {
    m_pStageIn[0] = m_pStage1->m_pIn[0];
    m_pStageIn[1] = m_pStage1->m_pIn[1];
    m_nInCap = m_pStage1->m_nInCap;
}

int CSrc::Init(bool firstUp, bool secondUp, long capacity) {
    if (!m_pStage1 || !m_pStage2 || !m_pWorkBuf) return 0;
    // Each work channel holds m_nWorkFrames floats, so a larger capacity would promise the stages
    // room that is not there.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!SetSrcStageChain(*m_pStage1, *m_pStage2, firstUp, secondUp, capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}

int CSrc::Init(bool up, long capacity) {
    if (!m_pStage1 || !m_pWorkBuf) return 0;
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1->Set(up, capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}

int CSrc::Init(unsigned long inputRate, unsigned long outputRate, long capacity) {
    if (!m_pStage1 || !m_pWorkBuf) return 0;
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1->Set(static_cast<long>(inputRate), static_cast<long>(outputRate), capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}

// Only the stages are reset; the ring's write position and the tail kept by ReSample stay as they
// are.
int CSrc::Reset() {
    if (m_pStage1) m_pStage1->Reset();
    if (m_pStage2) m_pStage2->Reset();
    return 0;
}

int CSrc::Process(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    if (frames <= 0) return 0;
    if (m_inFormat.nSamplesPerSec == m_pRing->format.nSamplesPerSec) {
        if (m_inFormat.wBitsPerSample == m_pRing->format.wBitsPerSample)
            HardCopy(input, frames);
        else
            ConvertBitDepth(input, frames);
        return 0;
    }
    // Longer blocks go through in capacity-sized pieces, so no frame is lost.
    SrcConvertBlock(
        *m_pStage1, m_pStage2, m_nInCap, static_cast<const uint8_t*>(input), frames,
        static_cast<long>(m_inFormat.nChannels) * (m_inFormat.wBitsPerSample / 8),
        [this](const uint8_t* piece, long n) { SplitChannels(piece, n); }, [this](long n) { CombineChannels(n); });
    return 0;
}

int CSrc::HardCopy(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    if (input && frames > 0)
        SrcRingWrite(*m_pRing, static_cast<const uint8_t*>(input),
                     frames * m_inFormat.nChannels * (m_inFormat.wBitsPerSample / 8));
    return m_pRing->nWritePos;
}

int CSrc::ConvertBitDepth(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    const int inBits = m_inFormat.wBitsPerSample;
    const int outBits = m_pRing->format.wBitsPerSample;
    const bool supported = (inBits == 16 && (outBits == 32 || outBits == 24)) ||
                           (inBits == 32 && (outBits == 16 || outBits == 24));
    // Other pairs, such as 24-bit input or equal depths, leave the ring untouched and return its
    // current write position.
    if (!input || frames <= 0 || !supported) return m_pRing->nWritePos;
    // Every channel of every frame, no more.
    SrcChangeBitDepth(*m_pRing, static_cast<const uint8_t*>(input), frames * m_inFormat.nChannels, inBits, outBits);
    return m_pRing->nWritePos;
}

// Integer PCM only: a float tag is read by its bit depth.
void CSrc::SplitChannels(const void* input, long frames) {
    if (!IsConfigured() || !input || frames <= 0) return;
    SrcSplitFrames(static_cast<const uint8_t*>(input), frames, m_nInCap, m_inFormat.nChannels,
                   m_inFormat.wBitsPerSample, false, m_pStageIn);
}

void CSrc::CombineChannels(long frames) {
    if (!IsConfigured() || frames <= 0) return;
    // The last stage leaves its output in m_pWork, so this has to follow each piece directly; the
    // next piece reuses the same floats.
    SrcCombineFrames(*m_pRing, m_pWork, frames, m_inFormat.nChannels, false);
}

int CSrc::Set(long inputRate, long outputRate, short channels) {
    if (inputRate <= 0 || outputRate <= 0 || channels < 1 || channels > 2) return kSrcBadSetup;
    // The block Set keeps a configured converter as it is; a new ring would leave it writing
    // into a freed one.
    if (IsConfigured()) return kSrcOk;
    m_fRatio = static_cast<float>(outputRate) / static_cast<float>(inputRate);
    m_nStreamChannels = channels;
    m_nChunkBytes = channels * 2 * kChunkFrames;
    free(m_pRemain);
    m_pRemain = static_cast<unsigned char*>(malloc(static_cast<size_t>(m_nChunkBytes)));
    m_nRemain = 0;
    // A ring found here comes from an attempt that failed, since a configured converter has
    // returned above.
    if (m_pOwnRing) {
        delete[] m_pOwnRing->pData;
        delete m_pOwnRing;
        m_pOwnRing = nullptr;
    }
    // One chunk's output must fit the ring: at high ratios 4000 bytes would be overrun.
    const long needFrames = static_cast<long>(ceil(kChunkFrames * static_cast<double>(m_fRatio))) + 16;
    long ringBytes = needFrames * 4;  // W counts two 16-bit channels per frame
    // From 8000 to 192000 Hz the ratio is 24, so 2400 + 16 frames take 9664 bytes. From 16000 to
    // 48000 Hz it is 316 frames or 1264 bytes, raised to 4000.
    if (ringBytes < kMinRingBytes) ringBytes = kMinRingBytes;
    m_pOwnRing = new (std::nothrow) SrcOutputRing{};
    if (!m_pOwnRing || !m_pRemain) return kSrcBadSetup;
    m_pOwnRing->pData = new (std::nothrow) uint8_t[ringBytes];
    if (!m_pOwnRing->pData) return kSrcBadSetup;
    m_pOwnRing->nSize = static_cast<int32_t>(ringBytes);
    m_pOwnRing->nWritePos = 0;
    const WaveFormat in = Pcm16Format(channels, inputRate);
    m_pOwnRing->format = Pcm16Format(channels, outputRate);
    // Built only once the ring is complete, because the block Set reads the ring's data pointer,
    // size and format through the pointer placed here.
    uint8_t block[kSrcShortSetupBytes];
    SrcOutputRing* ring = m_pOwnRing;
    memcpy(block, &ring, sizeof(ring));
    memcpy(block + sizeof(ring), &in, 16);
    return Set(block, sizeof(block));
}

int CSrc::InnerReSample(unsigned char* chunk, long byteCount, unsigned char*& result) {
    result = nullptr;
    if (byteCount <= 0 || !chunk) return 0;
    if (m_fRatio == 1.0f) {
        result = static_cast<unsigned char*>(malloc(static_cast<size_t>(byteCount)));
        if (!result) return 0;
        memcpy(result, chunk, static_cast<size_t>(byteCount));
        return static_cast<int>(byteCount);
    }
    // A converter set up through the block interface writes into its caller's ring, so there is no
    // output of its own to read back.
    if (!IsConfigured() || m_pRing != m_pOwnRing || m_nStreamChannels <= 0) return 0;
    const int start = m_pRing->nWritePos;
    Process(chunk, byteCount / (m_nStreamChannels * 2));
    const int end = m_pRing->nWritePos;
    const int size = m_pRing->nSize;
    // The write position wraps at the ring's end: going from 3900 to 100 in 4000 bytes makes 100 +
    // 100 = 200 bytes. Equal positions count as no output, so one chunk must produce less than a
    // full ring.
    const int count = end >= start ? end - start : size - start + end;
    if (count <= 0) return 0;
    result = static_cast<unsigned char*>(malloc(static_cast<size_t>(count)));
    if (!result) return 0;
    if (end >= start) {
        memcpy(result, m_pRing->pData + start, static_cast<size_t>(count));
    } else {
        // Joined from the ring's tail and head.
        memcpy(result, m_pRing->pData + start, static_cast<size_t>(size - start));
        memcpy(result + (size - start), m_pRing->pData, static_cast<size_t>(end));
    }
    return count;
}

int CSrc::ReSample(unsigned char* data, long byteCount, unsigned char*& result) {
    result = nullptr;
    if (!data || byteCount <= 0) return 0;
    if (m_fRatio == 1.0f) {
        result = static_cast<unsigned char*>(malloc(static_cast<size_t>(byteCount)));
        if (!result) return 0;
        memcpy(result, data, static_cast<size_t>(byteCount));
        return static_cast<int>(byteCount);
    }
    if (!m_pRemain || m_nChunkBytes <= 0) return 0;
    int total = 0;
    auto append = [&](unsigned char* chunk) {
        unsigned char* out = nullptr;
        // Each chunk's output arrives in a buffer of its own, which is freed once joined to
        // result; realloc keeps result releasable with free.
        const int n = InnerReSample(chunk, m_nChunkBytes, out);
        if (n <= 0) return;
        unsigned char* grown = static_cast<unsigned char*>(realloc(result, static_cast<size_t>(total + n)));
        if (grown) {
            result = grown;
            memcpy(result + total, out, static_cast<size_t>(n));
            total += n;
        }
        free(out);
    };
    // The kept tail comes first: complete it to a chunk.
    if (m_nRemain > 0) {
        // With a stereo chunk of 400 bytes, a tail of 150 and 1000 new bytes, 250 complete the
        // first chunk; of the other 750, 400 make a second chunk and 350 become the new tail.
        const long take = byteCount < m_nChunkBytes - m_nRemain ? byteCount : m_nChunkBytes - m_nRemain;
        memcpy(m_pRemain + m_nRemain, data, static_cast<size_t>(take));
        m_nRemain += static_cast<int>(take);
        data += take;
        byteCount -= take;
        // Still short of a chunk: the new bytes are all in the tail, result stays null and 0 is
        // returned.
        if (m_nRemain < m_nChunkBytes) return total;
        append(m_pRemain);
        m_nRemain = 0;
    }
    while (byteCount >= m_nChunkBytes) {
        append(data);
        data += m_nChunkBytes;
        byteCount -= m_nChunkBytes;
    }
    // Less than a chunk is left, so it fits m_pRemain, which is empty at this point. The cut may
    // fall inside a sample, as the next call joins the bytes again.
    if (byteCount > 0) {
        memcpy(m_pRemain, data, static_cast<size_t>(byteCount));
        m_nRemain = static_cast<int>(byteCount);
    }
    return total;
}

}  // namespace zqktv
