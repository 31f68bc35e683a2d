/*
 * Mixes the dry signal with early reflections and a late reverb, one 128-sample frame at a time.
 * SetFormat builds the sub-units and work buffers; until it has succeeded, frames pass through dry
 * and changes stay pending. Most setters raise a bit in m_dwUpdateFlags, which Update turns into
 * coefficients, gains and delays at the start of the next frame. Within a frame the filtered mono
 * mix feeds two send lines and the reflection unit; what is read back from the delay lines is
 * summed in four accumulators and folded to the output.
 */
#include "CReverbConfig.h"

#include <math.h>
#include <string.h>

// Samples added to the four send delays, so one sound enters the late network at four different
// times.
const int CReverbConfig::m_RandomSourceDelay[4] = {0, 110, 320, 400};

namespace {
const double kPi = 3.141592653589793;
// Hundredths of a decibel to linear gain: -2000 mB gives 10^-1 = 0.1, and 0 mB gives 1.
float MbToGain(double mB) { return (float)pow(10.0, mB / 2000.0); }
} // namespace

CReverbConfig::CReverbConfig(int)
    : m_fReflGain(1.0f), m_fLateGain(1.0f), m_fGain(0.5f), m_nReflDelay(0), m_nLateDelay(0), m_bMixSource(1),
      m_bEnable(1), m_bEnableSource(1), m_bMixReflections(1), m_bMixLate(1), m_nPreset(0), m_lDirectSource(0),
      m_lDirectHFSource(0), m_lRoomSource(0), m_lRoomHFSource(0), m_flRoomROFSource(0.0f), m_lObstruction(0),
      m_flObstructionLFRatio(0.0f), m_lOcclusion(0), m_flOcclusionLFRatio(0.25f), m_bFormatted(false) {
    // Goes to the base class directly, because this class's own SetFrameLen changes nothing.
    CDynamicFrame::SetFrameLen(kFrame);
    for (int i = 0; i < 4; ++i) {
        m_pAcc[i] = m_pSend[i] = m_pEffect[i] = nullptr;
        m_nSrcDelay[i] = 0;
    }
    m_pMono[0] = m_pMono[1] = nullptr;
    m_dwUpdateFlags = kUpdAll;
}

CReverbConfig::~CReverbConfig() {}

int CReverbConfig::SetFrameLen(int) { return kFrame; }

int CReverbConfig::SetFormat(WAVEFORMATEXTENSIBLE* f) {
    // The send, reflection and effect paths hold two channels.
    if (!f || f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec == 0) return -1;
    m_bFormatted = false;
    if (CDynamicFrame::SetFormat(f) != 0) return -1;
    // The sub-units always run both sends: a mono input is held twice as the mono mix.
    WAVEFORMATEXTENSIBLE two = *f;
    two.nChannels = 2;
    two.nBlockAlign = (uint16_t)(f->nBlockAlign / f->nChannels * 2);
    two.nAvgBytesPerSec = two.nBlockAlign * f->nSamplesPerSec;

    if (!m_pDirect) m_pDirect.reset(new CFirstOrderIIR());
    if (!m_pRoom) m_pRoom.reset(new CFirstOrderIIR());
    if (m_pDirect->SetFormat(&two) != 0 || m_pRoom->SetFormat(&two) != 0) return -1;

    // Allocated once, because the pointers set here keep pointing into it; a later format only
    // zeroes it.
    if (m_Work.empty()) {
        m_Work.assign(14 * kFrame, 0.0f);
        float* p = m_Work.data();
        for (int i = 0; i < 4; ++i) m_pAcc[i] = p + i * kFrame;
        for (int i = 0; i < 4; ++i) m_pSend[i] = p + (4 + i) * kFrame;
        for (int i = 0; i < 4; ++i) m_pEffect[i] = p + (8 + i) * kFrame;
        m_pMono[0] = p + 12 * kFrame;
        m_pMono[1] = p + 13 * kFrame;
    } else {
        memset(m_Work.data(), 0, sizeof(float) * m_Work.size());
    }

    if (!m_pNet) m_pNet.reset(new CReverbNet());
    if (m_pNet->SetFormat(&two, kFrame) != 0) return -1;
    if (!m_pER) m_pER.reset(new CERFilter());
    if (m_pER->SetFormat(&two, kFrame) != 0) return -1;
    if (m_pRoom->SetFormat(&two) != 0) return -1;
    if (!m_pMain) m_pMain.reset(new CDelayBuffer());
    if (!m_pSendLeft) m_pSendLeft.reset(new CDelayBuffer());
    if (!m_pSendRight) m_pSendRight.reset(new CDelayBuffer());
    WAVEFORMATEXTENSIBLE one = two;
    one.nChannels = 1;
    // Half a second is enough for delays of 0.3 s and 0.1 s: at 44,100 Hz they need about 17,640 +
    // 400 + 128 = 18,168 samples of 22,050.
    if (m_pMain->SetFormat(&two, 0.5f, kFrame) != 0 || m_pSendLeft->SetFormat(&one, 0.5f, kFrame) != 0 ||
        m_pSendRight->SetFormat(&one, 0.5f, kFrame) != 0)
        return -1;

    for (int& d : m_nSrcDelay) d = 0;
    m_dwUpdateFlags = kUpdAll;
    m_bFormatted = true;
    return 0;
}

int CReverbConfig::SetConfig(int index) {
    if (index < 0 || index >= kReverbPresetCount) return 1;
    m_nPreset = index;
    m_dwUpdateFlags = kUpdAll;
    return 0;
}

// Works through the pending bits in a fixed order: u refers to the member itself, so an earlier
// step can raise a bit that a later step handles. Before a successful SetFormat the bits are kept.
int CReverbConfig::Update() {
    uint32_t& u = m_dwUpdateFlags;
    if (!u || !m_bFormatted) return 0;
    const ReverbDetail& p = Row();
    const float rate = (float)GetFormat()->nSamplesPerSec;
    // Angular reference frequency, held at pi: 5,000 Hz at a rate of 8,000 would give 3.93 and
    // becomes 3.14.
    double wd = 2.0 * kPi * p.flHFReference / rate;
    const float w = (float)(wd < kPi ? wd : kPi);
    bool ran = false;

    if (u & (kUpdRoom | kUpdRoomHF | kUpdHFReference)) {
        float gain, pole;
        CFirstOrderIIR::ComputeCoef(MbToGain(p.lRoom), MbToGain((double)p.lRoom + p.lRoomHF), w, gain, pole);
        m_pRoom->SetFilter((1.0f - pole) * gain, pole);
        // kUpdHFReference stays set, since the network step below tests it too.
        u &= ~(kUpdRoom | kUpdRoomHF);
        ran = true;
    }
    if (u & kUpdReflectionsDelay) {
        m_nReflDelay = (int)(rate * p.flReflectionsDelay);
        u &= ~kUpdReflectionsDelay;
        // The late part is timed from the reflections delay, so its delays must follow.
        u |= kUpdReverbDelay;
        ran = true;
    }
    const uint32_t netBits = kUpdHFReference | kUpdDecayTime | kUpdDiffusion | kUpdDecayHFRatio | kUpdDensity;
    if (u & netBits) {
        // Size grows with decay time, and above 1 s it shrinks with density: 3 s gives 1 * 2 * 5 =
        // 10 at 100 % and 20 at 0 %.
        float size = (2.0f - p.flDensity / 100.0f) * (p.flDecayTime - 1.0f) * 5.0f;
        if (!(size >= 1.0f)) size = 1.0f;
        if (size > 60.0f) size = 60.0f;
        m_pNet->SetParams(size, p.flDiffusion / 100.0f, p.flDecayTime, p.flHFReference, p.flDecayHFRatio);
        u &= ~netBits;
        // SetParams picks new line lengths, so the step below has to read GetMinLen again.
        u |= kUpdReverbDelay;
        ran = true;
    }
    if (u & kUpdReverbDelay) {
        const int d = (int)(rate * (p.flReflectionsDelay + p.flReverbDelay));
        // kFrame is added because Process writes a frame to the send lines before reading them.
        // With d = 793 the four delays are 921, 1031, 1241 and 1321.
        for (int i = 0; i < 4; ++i) m_nSrcDelay[i] = d + m_RandomSourceDelay[i] + kFrame;
        // The network's shortest line already delays by GetMinLen, so only the rest is taken here:
        // d = 2000 and a line of 1336 leave 664, and a shorter d gives 0.
        const int late = d - m_pNet->GetMinLen();
        m_nLateDelay = late > 0 ? late : 0;
        u &= ~kUpdReverbDelay;
        ran = true;
    }
    if (u & kUpdReflections) {
        m_fReflGain = MbToGain(p.lReflections);
        u &= ~kUpdReflections;
        ran = true;
    }
    if (u & kUpdReverb) {
        m_fLateGain = MbToGain(p.lReverb);
        u &= ~kUpdReverb;
        ran = true;
    }
    if (u & (kUpdHFReference | kUpdDirectSource | kUpdDirectHFSource | kUpdObstruction | kUpdOcclusion)) {
        // Splits each attenuation between low and high frequencies: an occlusion of -1000 mB at
        // ratio 0.25 puts -250 in lf and -750 in hf.
        const int lf = (int)(m_flOcclusionLFRatio * m_lOcclusion + m_flObstructionLFRatio * m_lObstruction);
        const int hf = (int)((1.0f - m_flOcclusionLFRatio) * m_lOcclusion + (1.0f - m_flObstructionLFRatio) * m_lObstruction);
        float gain, pole;
        CFirstOrderIIR::ComputeCoef(MbToGain((double)lf + m_lDirectSource), MbToGain((double)hf + m_lDirectHFSource), w, gain,
                                    pole);
        m_pDirect->SetFilter((1.0f - pole) * gain, pole);
        ran = true;
    }
    if (u & (kUpdRoomSource | kUpdRoomHFSource | kUpdRoomROFSource)) ran = true;
    u = 0;
    return ran ? 1 : 0;
}

int CReverbConfig::GetFade() { return Update(); }

void CReverbConfig::ReadMulti(CDelayBuffer& line, float** out, int delay) {
    if (line.GetData(out, kFrame, delay) == 0) {
        memset(out[0], 0, sizeof(float) * kFrame);
        memset(out[1], 0, sizeof(float) * kFrame);
    }
}

void CReverbConfig::ReadOne(CDelayBuffer& line, float* out, int delay) {
    if (line.GetData(out, kFrame, delay) == 0) memset(out, 0, sizeof(float) * kFrame);
}

int CReverbConfig::Process(float** io) { return Process(io, io); }

// Works in place, since the input is copied into the accumulators and the mono mix before out is
// written.
int CReverbConfig::Process(float** in, float** out) {
    if (!m_bFormatted) { // not formatted yet: the signal passes dry
        CopyData(in, out, kFrame);
        return 0;
    }
    Update();
    const int N = kFrame;
    const int inCh = GetInFormat()->nChannels;
    const int outCh = GetFormat()->nChannels;
    float** A = m_pAcc;
    float** M = m_pMono;

    if (inCh == 1) {
        memcpy(A[0], in[0], sizeof(float) * N);
        memcpy(A[1], in[0], sizeof(float) * N);
        memcpy(M[0], in[0], sizeof(float) * N);
    } else {
        memcpy(A[0], in[0], sizeof(float) * N);
        memcpy(A[1], in[1], sizeof(float) * N);
        for (int k = 0; k < N; ++k) M[0][k] = (in[0][k] + in[1][k]) * 0.5f;
    }
    memcpy(M[1], M[0], sizeof(float) * N);
    memset(A[2], 0, sizeof(float) * N);
    memset(A[3], 0, sizeof(float) * N);

    // The mono mix is already taken, so dropping the dry signal here leaves the reverb fed.
    if (!m_bMixSource) {
        for (int i = 0; i < 4; ++i) memset(A[i], 0, sizeof(float) * N);
    }
    // While this is off no delay line is written or read, so the lines hold their old contents
    // until it is on again.
    if (m_bEnable) {
        // The send: the mono mix through the direct (source) filter and the room filter.
        if (m_bEnableSource) m_pDirect->Process(M, N);
        m_pRoom->Process(M, N);
        m_pSendLeft->Process(M[0], N);
        m_pSendRight->Process(M[1], N);
        float** E = m_pEffect;
        m_pER->Process(M, E, N);
        // Filled whichever mixes are on: both the reflections and the late part read this line.
        m_pMain->Process(E, N);
        if (m_bMixReflections) {
            float* Er[2] = {E[2], E[3]};
            ReadMulti(*m_pMain, Er, m_nReflDelay + N);
            const float g = m_fReflGain * m_fGain;
            for (int k = 0; k < N; ++k) {
                // Each side goes to a front and a rear accumulator, which the stereo fold adds up
                // again: at m_fGain 0.5 the reflections come out at m_fReflGain * 0.5 * 2.
                A[0][k] += Er[0][k] * g;
                A[1][k] += Er[1][k] * g;
                A[2][k] += Er[0][k] * g;
                A[3][k] += Er[1][k] * g;
            }
        }
        if (m_bMixLate) {
            ReadMulti(*m_pMain, E, m_nLateDelay + N);
            ReadOne(*m_pSendLeft, m_pSend[0], m_nSrcDelay[0]);
            ReadOne(*m_pSendRight, m_pSend[1], m_nSrcDelay[1]);
            ReadOne(*m_pSendLeft, m_pSend[2], m_nSrcDelay[2]);
            ReadOne(*m_pSendRight, m_pSend[3], m_nSrcDelay[3]);
            m_pNet->ProcessNew(E, m_pSend, N); // E[0..1] in, E[0..3] out
            const float g = m_fLateGain * m_fGain;
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < N; ++k) A[i][k] += E[i][k] * g;
        }
    }

    if (outCh == 1) {
        // Half the sum of four: a mono input sits in A[0] and A[1], so a dry 1000 gives (1000 +
        // 1000) * 0.5 = 1000.
        for (int k = 0; k < N; ++k) out[0][k] = (A[0][k] + A[1][k] + A[2][k] + A[3][k]) * 0.5f;
    } else {
        for (int k = 0; k < N; ++k) {
            out[0][k] = A[0][k] + A[2][k];
            out[1][k] = A[1][k] + A[3][k];
        }
    }
    return 0;
}

// Listener properties write the shared row and mark this unit only.
void CReverbConfig::SetRoom(int32_t mB) { Row().lRoom = mB, m_dwUpdateFlags |= kUpdRoom; }
void CReverbConfig::SetRoomHF(int32_t mB) { Row().lRoomHF = mB, m_dwUpdateFlags |= kUpdRoomHF; }
// Raises no bit, because Update computes nothing from this factor.
void CReverbConfig::SetRoomROF(float f) { Row().flRoomRolloffFactor = f; }
// Stored unclamped; CReverbNet::SetParams divides by it, so callers must keep it above zero.
void CReverbConfig::SetDecayTime(float s) { Row().flDecayTime = s, m_dwUpdateFlags |= kUpdDecayTime; }
void CReverbConfig::SetDecayHFRatio(float r) { Row().flDecayHFRatio = r, m_dwUpdateFlags |= kUpdDecayHFRatio; }
void CReverbConfig::SetReflections(int32_t mB) { Row().lReflections = mB, m_dwUpdateFlags |= kUpdReflections; }
void CReverbConfig::SetReflectionsDelay(float s) { Row().flReflectionsDelay = s, m_dwUpdateFlags |= kUpdReflectionsDelay; }
void CReverbConfig::SetReverb(int32_t mB) { Row().lReverb = mB, m_dwUpdateFlags |= kUpdReverb; }
void CReverbConfig::SetReverbDelay(float s) { Row().flReverbDelay = s, m_dwUpdateFlags |= kUpdReverbDelay; }
void CReverbConfig::SetDiffusion(float pct) { Row().flDiffusion = pct, m_dwUpdateFlags |= kUpdDiffusion; }
void CReverbConfig::SetDensity(float pct) { Row().flDensity = pct, m_dwUpdateFlags |= kUpdDensity; }
void CReverbConfig::SetHFReference(float hz) { Row().flHFReference = hz, m_dwUpdateFlags |= kUpdHFReference; }

void CReverbConfig::SetDirectSource(int32_t mB) { m_lDirectSource = mB, m_dwUpdateFlags |= kUpdDirectSource; }
void CReverbConfig::SetDirectHFSource(int32_t mB) { m_lDirectHFSource = mB, m_dwUpdateFlags |= kUpdDirectHFSource; }
void CReverbConfig::SetRoomSource(int32_t mB) { m_lRoomSource = mB, m_dwUpdateFlags |= kUpdRoomSource; }
void CReverbConfig::SetRoomHFSource(int32_t mB) { m_lRoomHFSource = mB, m_dwUpdateFlags |= kUpdRoomHFSource; }
void CReverbConfig::SetRoomROFSource(float f) { m_flRoomROFSource = f, m_dwUpdateFlags |= kUpdRoomROFSource; }
void CReverbConfig::SetObstruction(int32_t mB, float lfRatio) {
    m_lObstruction = mB;
    m_flObstructionLFRatio = lfRatio;
    m_dwUpdateFlags |= kUpdObstruction;
}
void CReverbConfig::SetOcclusion(int32_t mB, float lfRatio) {
    m_lOcclusion = mB;
    m_flOcclusionLFRatio = lfRatio;
    m_dwUpdateFlags |= kUpdOcclusion;
}

// Fixed at kFrame samples per channel; every 16-bit value fits a float exactly.
void CReverbConfig::ConvertToFloat(short** in, float** out, int channels) {
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < kFrame; ++k) out[c][k] = (float)in[c][k];
}
