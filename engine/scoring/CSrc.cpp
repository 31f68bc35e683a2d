/*
 * Converts interleaved PCM between sample rates or bit depths and writes the result into a ring
 * that the caller owns. Set checks the setup, allocates a float work buffer, looks up the rate
 * pair and prepares one or two stages for it. At equal rates Process copies or changes the bit
 * depth; otherwise it splits the input into per-channel buffers, runs the stages and interleaves
 * the work buffer into the ring. Set must succeed first, and the ring must outlive the processing.
 */
#include "CSrc.h"

#include <new>
#include <string.h>

#include "SrcFrameIo.h"
#include "SrcStageFactory.h"

namespace {

// Each row holds the two rates, then a stage and its direction (true is up) twice. Two-stage rows
// meet at 48000 Hz: 44100 to 16000 goes up to 48000 and then down by three. With kNone the last
// flag is not used.
const SrcRoute kRoutes[] = {
    {8000, 16000, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {8000, 44100, SrcStageKind::k6x, true, SrcStageKind::k44_48, false},
    {8000, 48000, SrcStageKind::k6x, true, SrcStageKind::kNone, false},
    {16000, 8000, SrcStageKind::k2x, false, SrcStageKind::kNone, false},
    {16000, 48000, SrcStageKind::k3x, true, SrcStageKind::kNone, false},
    {22050, 44100, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {24000, 16000, SrcStageKind::k2x, true, SrcStageKind::k3x, false},
    {24000, 48000, SrcStageKind::k2x, true, SrcStageKind::kNone, false},
    {32000, 48000, SrcStageKind::k32_48, true, SrcStageKind::kNone, false},
    {44100, 16000, SrcStageKind::k44_48, true, SrcStageKind::k3x, false},
    {44100, 48000, SrcStageKind::k44_48, true, SrcStageKind::kNone, false},
    {44100, 96000, SrcStageKind::k44_48, true, SrcStageKind::k2x, true},
    {44100, 192000, SrcStageKind::k44_48, true, SrcStageKind::k4x, true},
    {48000, 8000, SrcStageKind::k6x, false, SrcStageKind::kNone, false},
    {48000, 16000, SrcStageKind::k3x, false, SrcStageKind::kNone, false},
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

// Float samples count as 4 bytes whatever wBitsPerSample says; 24-bit PCM gives 3.
int BytesPerSample(const WaveFormat& f) { return f.wFormatTag == kWaveFormatFloat ? 4 : f.wBitsPerSample / 8; }

}  // namespace

CSrc::CSrc()
    : m_pRing(nullptr),
      m_pStage1(nullptr),
      m_pStage2(nullptr),
      m_inFormat{},
      m_pStageIn{nullptr, nullptr, nullptr},
      m_pWork{nullptr, nullptr, nullptr},
      m_nInCap(0),
      m_nChannels(0),
      m_pWorkBuf(nullptr),
      m_nWorkFrames(0) {}

CSrc::~CSrc() { Release(); }

// The ring belongs to the caller and is left alone. Clearing the pointers lets a refused Set and
// later the destructor both call this without a double delete.
void CSrc::Release() {
    delete m_pStage1;
    delete m_pStage2;
    delete[] m_pWorkBuf;
    m_pStage1 = m_pStage2 = nullptr;
    m_pWorkBuf = nullptr;
    for (int c = 0; c < 3; ++c) m_pWork[c] = m_pStageIn[c] = nullptr;
    m_nInCap = 0;
    m_nWorkFrames = 0;
}

int CSrc::Set(const void* setup, unsigned long length) {
    if (!setup || length < kSrcSetupBytes) return kSrcBadSetup;
    SrcSetup s;
    // Because of this copy the setup block need not outlive the call, but the ring it points to
    // must, since its pointer is kept.
    memcpy(&s, setup, kSrcSetupBytes);
    if (!s.pRing) return kSrcBadSetup;
    if ((s.format.wFormatTag == kWaveFormatFloat) != (s.pRing->format.wFormatTag == kWaveFormatFloat))
        return kSrcFloatMismatch;
    // A configured converter keeps its first setup: a further valid Set reports success and
    // changes nothing.
    if (IsConfigured()) return kSrcOk;

    m_pRing = s.pRing;
    m_inFormat = s.format;
    m_nChannels = m_inFormat.nChannels;
    if (m_nChannels < 1 || m_nChannels > 3) return kSrcBadSetup;

    // W: output frames one channel of the ring can hold.
    const int outBytes = BytesPerSample(m_pRing->format);
    if (outBytes <= 0 || m_pRing->nSize <= 0 || !m_pRing->pData) return kSrcBadSetup;
    // A 788-byte ring of 16-bit samples gives 394 frames in mono; in stereo w is 197 and channel 1
    // starts at float 197 of the work buffer.
    const long w = m_pRing->nSize / (m_nChannels * outBytes);
    if (w < 1) return kSrcBadSetup;
    m_pWorkBuf = new (std::nothrow) float[static_cast<size_t>(m_nChannels) * w]();
    if (!m_pWorkBuf) return kSrcBadSetup;
    m_nWorkFrames = w;
    for (int c = 0; c < 3; ++c) m_pWork[c] = c < m_nChannels ? m_pWorkBuf + c * w : nullptr;

    const long inRate = m_inFormat.nSamplesPerSec;
    const long outRate = m_pRing->format.nSamplesPerSec;
    const SrcRoute route = FindSrcRoute(kRoutes, sizeof(kRoutes) / sizeof(kRoutes[0]), inRate, outRate);
    m_pStage1 = NewSrcStage(route.first);
    m_pStage2 = NewSrcStage(route.second);
    bool ok = m_pStage1 && (route.second == SrcStageKind::kNone || m_pStage2);
    if (ok) {
        // No table row holds kAny, so it can only come from FindSrcRoute itself; such a stage is
        // given the two rates instead of a direction.
        if (route.first == SrcStageKind::kAny) {
            ok = m_pStage1->Set(inRate, outRate, w, m_pWork);
        } else if (!m_pStage2) {
            ok = m_pStage1->Set(route.firstUp, w, m_pWork);
        } else {
            ok = SetSrcStageChain(*m_pStage1, *m_pStage2, route.firstUp, route.secondUp, w, m_pWork);
        }
    }
    if (!ok) {
        // A refused stage leaves the converter unconfigured, so a later Set may succeed.
        Release();
        return kSrcBadSetup;
    }
    CopyStageInputs();
    Reset();
    return kSrcOk;
}

// These are copies of the first stage's pointers and capacity, so they have to be taken again
// after each successful setup of that stage; otherwise SplitChannels could write through old ones.
void CSrc::CopyStageInputs() {
    for (int c = 0; c < 3; ++c) m_pStageIn[c] = m_pStage1->m_pIn[c];
    m_nInCap = m_pStage1->m_nInCap;
}

int CSrc::Reset() {
    if (m_pStage1) m_pStage1->Reset();
    if (m_pStage2) m_pStage2->Reset();
    return 0;
}

// Returns 0 rather than a frame count; the caller learns the amount produced from the ring's
// nWritePos.
int CSrc::Process(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    if (frames <= 0) return 0;
    if (m_inFormat.nSamplesPerSec == m_pRing->format.nSamplesPerSec) {
        // Comparing widths is enough here, because Set has refused any pair where just one side is
        // float.
        if (m_inFormat.wBitsPerSample == m_pRing->format.wBitsPerSample)
            HardCopy(input, frames);
        else
            ConvertBitDepth(input, frames);
        return 0;
    }
    // A block longer than the first stage's capacity goes through in capacity-sized pieces,
    // so no frame is lost.
    SrcConvertBlock(
        *m_pStage1, m_pStage2, m_nInCap, static_cast<const uint8_t*>(input), frames,
        static_cast<long>(m_nChannels) * BytesPerSample(m_inFormat),
        [this](const uint8_t* piece, long n) { SplitChannels(piece, n); }, [this](long n) { CombineChannels(n); });
    return 0;
}

int CSrc::HardCopy(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    if (input && frames > 0)
        SrcRingWrite(*m_pRing, static_cast<const uint8_t*>(input), frames * m_nChannels * BytesPerSample(m_inFormat));
    return m_pRing->nWritePos;
}

int CSrc::ConvertBitDepth(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    const int inBits = m_inFormat.wBitsPerSample;
    const int outBits = m_pRing->format.wBitsPerSample;
    // Integer PCM only: 16 bits to 24 or 32, and 32 bits to 16 or 24. Process sends equal widths
    // to HardCopy instead.
    const bool supported = m_inFormat.wFormatTag == kWaveFormatPcm &&
                           ((inBits == 16 && (outBits == 32 || outBits == 24)) ||
                            (inBits == 32 && (outBits == 16 || outBits == 24)));
    // An unsupported pair writes nothing and leaves the write position.
    if (!input || frames <= 0 || !supported) return m_pRing->nWritePos;
    SrcChangeBitDepth(*m_pRing, static_cast<const uint8_t*>(input), frames * m_nChannels, inBits, outBits);
    return m_pRing->nWritePos;
}

void CSrc::SplitChannels(const void* input, long frames) {
    if (!IsConfigured() || !input || frames <= 0) return;
    SrcSplitFrames(static_cast<const uint8_t*>(input), frames, m_nInCap, m_nChannels, m_inFormat.wBitsPerSample,
                   m_inFormat.wFormatTag == kWaveFormatFloat, m_pStageIn);
}

void CSrc::CombineChannels(long frames) {
    if (!IsConfigured() || frames <= 0) return;
    SrcCombineFrames(*m_pRing, m_pWork, frames, m_nChannels, m_pRing->format.wFormatTag == kWaveFormatFloat);
}

// Chains both stages again with new directions, so it needs a two-stage route chosen by Set. With
// 394 work frames, a capacity of 1000 becomes 394. Returns 1 when done, 0 when refused.
int CSrc::Init(bool firstUp, bool secondUp, long capacity) {
    // The last stage writes into the work buffer, so its capacity cannot exceed W.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1 || !m_pStage2 || !IsConfigured()) return 0;
    if (!SetSrcStageChain(*m_pStage1, *m_pStage2, firstUp, secondUp, capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}

// Points the first stage alone at the work buffer, as Set does for a one-stage route.
int CSrc::Init(bool up, long capacity) {
    // The last stage writes into the work buffer, so its capacity cannot exceed W.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1 || !IsConfigured()) return 0;
    if (!m_pStage1->Set(up, capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}

// Takes rates instead of a direction, the form Set uses for a kAny stage; the input pointers are
// taken over only when the stage accepts.
int CSrc::Init(unsigned long inputRate, unsigned long outputRate, long capacity) {
    // The last stage writes into the work buffer, so its capacity cannot exceed W.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1 || !IsConfigured()) return 0;
    if (!m_pStage1->Set(static_cast<long>(inputRate), static_cast<long>(outputRate), capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}
