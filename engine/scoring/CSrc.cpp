#include "CSrc.h"

#include <new>
#include <string.h>

#include "SrcStageFactory.h"
#include "SvSampleRate.h"

namespace {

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

int BytesPerSample(const WaveFormat& f) { return f.wFormatTag == kWaveFormatFloat ? 4 : f.wBitsPerSample / 8; }

void Put24(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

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
    memcpy(&s, setup, kSrcSetupBytes);
    if (!s.pRing) return kSrcBadSetup;
    if ((s.format.wFormatTag == kWaveFormatFloat) != (s.pRing->format.wFormatTag == kWaveFormatFloat))
        return kSrcFloatMismatch;
    if (IsConfigured()) return kSrcOk;

    m_pRing = s.pRing;
    m_inFormat = s.format;
    m_nChannels = m_inFormat.nChannels;
    if (m_nChannels < 1 || m_nChannels > 3) return kSrcBadSetup;

    // W: output frames one channel of the ring can hold.
    const int outBytes = BytesPerSample(m_pRing->format);
    if (outBytes <= 0 || m_pRing->nSize <= 0 || !m_pRing->pData) return kSrcBadSetup;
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
        if (route.first == SrcStageKind::kAny) {
            ok = m_pStage1->Set(inRate, outRate, w, m_pWork);
        } else if (!m_pStage2) {
            ok = m_pStage1->Set(route.firstUp, w, m_pWork);
        } else {
            // The first stage writes straight into the second stage's input.
            ok = m_pStage2->Set(route.secondUp, w, m_pWork) &&
                 m_pStage1->Set(route.firstUp, m_pStage2->m_nInCap, m_pStage2->m_pIn);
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

void CSrc::CopyStageInputs() {
    for (int c = 0; c < 3; ++c) m_pStageIn[c] = m_pStage1->m_pIn[c];
    m_nInCap = m_pStage1->m_nInCap;
}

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
    if (!input) {
        const long n = frames < m_nInCap ? frames : m_nInCap;
        long out = m_pStage1->Process(n);
        if (m_pStage2) out = m_pStage2->Process(out);
        CombineChannels(out);
        return 0;
    }
    // A block longer than the first stage's capacity goes through in capacity-sized pieces,
    // so no frame is lost.
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const long frameBytes = static_cast<long>(m_nChannels) * BytesPerSample(m_inFormat);
    while (frames > 0 && m_nInCap > 0) {
        const long n = frames < m_nInCap ? frames : m_nInCap;
        SplitChannels(in, n);
        long out = m_pStage1->Process(n);
        if (m_pStage2) out = m_pStage2->Process(out);
        CombineChannels(out);
        in += n * frameBytes;
        frames -= n;
    }
    return 0;
}

void CSrc::RingWrite(const uint8_t* bytes, long count) {
    const long size = m_pRing->nSize;
    long pos = m_pRing->nWritePos;
    if (pos < 0 || pos >= size) pos = ((pos % size) + size) % size;
    while (count > 0) {
        const long chunk = count < size - pos ? count : size - pos;
        memcpy(m_pRing->pData + pos, bytes, static_cast<size_t>(chunk));
        bytes += chunk;
        count -= chunk;
        pos += chunk;
        if (pos >= size) pos = 0;
    }
    m_pRing->nWritePos = static_cast<int32_t>(pos);
}

int CSrc::HardCopy(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    if (input && frames > 0)
        RingWrite(static_cast<const uint8_t*>(input), frames * m_nChannels * BytesPerSample(m_inFormat));
    return m_pRing->nWritePos;
}

int CSrc::ConvertBitDepth(const void* input, long frames) {
    if (!IsConfigured()) return -1;
    const int inBits = m_inFormat.wBitsPerSample;
    const int outBits = m_pRing->format.wBitsPerSample;
    const bool supported = m_inFormat.wFormatTag == kWaveFormatPcm &&
                           ((inBits == 16 && (outBits == 32 || outBits == 24)) ||
                            (inBits == 32 && (outBits == 16 || outBits == 24)));
    // An unsupported pair writes nothing and leaves the write position.
    if (!input || frames <= 0 || !supported) return m_pRing->nWritePos;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const long samples = frames * m_nChannels;
    for (long i = 0; i < samples; ++i) {
        uint8_t out[4];
        int outCount = outBits / 8;
        if (inBits == 16) {
            int16_t v;
            memcpy(&v, in + 2 * i, 2);
            if (outBits == 32) {
                const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << 16);
                memcpy(out, &w, 4);
            } else {
                Put24(out, static_cast<int32_t>(v) * 256);
            }
        } else {
            int32_t v;
            memcpy(&v, in + 4 * i, 4);
            if (outBits == 16) {
                const int16_t w = static_cast<int16_t>(v >> 16);
                memcpy(out, &w, 2);
            } else {
                Put24(out, v >> 8);
            }
        }
        RingWrite(out, outCount);
    }
    return m_pRing->nWritePos;
}

void CSrc::SplitChannels(const void* input, long frames) {
    if (!IsConfigured() || !input || frames <= 0) return;
    const int inBytes = BytesPerSample(m_inFormat);
    const long frameBytes = static_cast<long>(m_nChannels) * inBytes;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    if (frames > m_nInCap) {
        in += (frames - m_nInCap) * frameBytes;  // only the newest capacity frames fit
        frames = m_nInCap;
    }
    const bool isFloat = m_inFormat.wFormatTag == kWaveFormatFloat;
    const int bits = m_inFormat.wBitsPerSample;
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < m_nChannels; ++c) {
            const uint8_t* s = in + i * frameBytes + c * inBytes;
            float v = 0.0f;  // an unsupported depth converts to silence
            if (isFloat) {
                memcpy(&v, s, 4);
            } else if (bits == 32) {
                int32_t x;
                memcpy(&x, s, 4);
                v = static_cast<float>(x) * (1.0f / 65536.0f);
            } else if (bits == 16) {
                int16_t x;
                memcpy(&x, s, 2);
                v = static_cast<float>(x);
            }
            m_pStageIn[c][i] = v;
        }
    }
}

void CSrc::CombineChannels(long frames) {
    if (!IsConfigured() || frames <= 0) return;
    const WaveFormat& f = m_pRing->format;
    const bool isFloat = f.wFormatTag == kWaveFormatFloat;
    const int bits = f.wBitsPerSample;
    if (!isFloat && bits != 16 && bits != 24 && bits != 32) return;  // other depths write nothing
    const int outBytes = isFloat ? 4 : bits / 8;
    for (long i = 0; i < frames; ++i) {
        uint8_t frame[12];
        for (int c = 0; c < m_nChannels; ++c) {
            const float x = m_pWork[c][i];
            uint8_t* p = frame + c * outBytes;
            if (isFloat) {
                memcpy(p, &x, 4);
            } else if (bits == 32) {
                const int32_t v = ClipToInt32(x);
                memcpy(p, &v, 4);
            } else if (bits == 24) {
                Put24(p, ClipToInt24(x));
            } else {
                const int16_t v = ClipToInt16(x);
                memcpy(p, &v, 2);
            }
        }
        RingWrite(frame, m_nChannels * outBytes);
    }
}

int CSrc::Init(bool firstUp, bool secondUp, long capacity) {
    // The last stage writes into the work buffer, so its capacity cannot exceed W.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1 || !m_pStage2 || !IsConfigured()) return 0;
    if (!m_pStage2->Set(secondUp, capacity, m_pWork)) return 0;
    if (!m_pStage1->Set(firstUp, m_pStage2->m_nInCap, m_pStage2->m_pIn)) return 0;
    CopyStageInputs();
    return 1;
}

int CSrc::Init(bool up, long capacity) {
    // The last stage writes into the work buffer, so its capacity cannot exceed W.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1 || !IsConfigured()) return 0;
    if (!m_pStage1->Set(up, capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}

int CSrc::Init(unsigned long inputRate, unsigned long outputRate, long capacity) {
    // The last stage writes into the work buffer, so its capacity cannot exceed W.
    if (capacity > m_nWorkFrames) capacity = m_nWorkFrames;
    if (!m_pStage1 || !IsConfigured()) return 0;
    if (!m_pStage1->Set(static_cast<long>(inputRate), static_cast<long>(outputRate), capacity, m_pWork)) return 0;
    CopyStageInputs();
    return 1;
}
