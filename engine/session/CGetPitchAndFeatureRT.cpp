#include "CGetPitchAndFeatureRT.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "CDC_Cancel.h"
#include "CInvalidBlockList.h"
#include "CKaraFeatureRT.h"
#include "CKaraScoreRT.h"
#include "CPitchCorrectionRT.h"
#include "CSrc.h"
#include "CVocalEffects.h"
#include "ResultReports.h"
#include "SessionGlobals.h"
#include "SessionUtil.h"
#include "SvAec.h"
#include "SvParams.h"
#include "SvPitchShift.h"
#include "SvScoreOutput.h"

CGetPitchAndFeatureRT g_pitchAndFeatureRT;

using session_util::DeleteArray;
using session_util::ZeroRecords;

namespace {

// A start replaces what an earlier (maybe failed) start left, so nothing leaks.
float* NewFloats(float*& p, int n) {
    delete[] p;
    p = new float[static_cast<size_t>(std::max(n, 1))]();
    return p;
}

// 32-bit float, `lanes` interleaved channels at `rate`.
WaveFormat FloatFormat(int rate, int lanes) {
    WaveFormat f{};
    f.wFormatTag = kWaveFormatFloat;
    f.nChannels = static_cast<uint16_t>(lanes);
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.nAvgBytesPerSec = 4u * static_cast<uint32_t>(lanes) * static_cast<uint32_t>(rate);
    f.nBlockAlign = static_cast<uint16_t>(4 * lanes);
    f.wBitsPerSample = 32;
    f.cbSize = 0;
    return f;
}

int HeldFloats(const SrcOutBuffer& b) { return b.nWritePos / 4; }

// A new converter from `lanes` float channels at `rate` to the engine rate, appending to
// `out`, which gets a new, empty buffer of one engine frame per lane and the converter's slack.
void NewConverter(CSrc*& src, SrcOutBuffer& out, WaveFormat& inFormat, int rate, int lanes) {
    inFormat = FloatFormat(rate, lanes);
    out.format = FloatFormat(g_nEngineSampleRate, lanes);
    delete src;
    src = new CSrc();
    delete[] reinterpret_cast<float*>(out.pData);
    out.pData = reinterpret_cast<uint8_t*>(new float[(static_cast<size_t>(g_nBufLen) + 10) * lanes]());
    out.nSize = (g_nBufLen * 4 + 40) * lanes;
    out.nWritePos = 0;
    SrcSetup setup;
    memset(&setup, 0, sizeof(setup));
    setup.pRing = &out;
    setup.format = inFormat;
    // The set-up record's real size: its pointer makes it larger than 24 bytes on 64-bit targets.
    src->Set(&setup, sizeof(setup));
}

// Input frames that bring the converter's output to one engine frame: `missing` engine
// samples at the input rate.
int FramesFor(int rate, int missing) {
    return static_cast<int>(static_cast<float>(rate) * static_cast<float>(missing) /
                            static_cast<float>(g_nEngineSampleRate));
}

// Staging size of one engine frame at `rate`, plus the converter's slack.
int StagingFloats(int rate) {
    return static_cast<int>(static_cast<float>(rate) * static_cast<float>(g_nBufLen) /
                            static_cast<float>(g_nEngineSampleRate)) + 10;
}

// Level 0..100 of the largest channel-0 magnitude of a piece.
template <typename Sample>
int PieceLevel(const Sample* pcm, int frames, int channels, float scale) {
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, fabsf(static_cast<float>(pcm[static_cast<size_t>(i) * channels])));
    // Float input above its full scale would read above 100.
    return std::min(100, LoudnessMeter(peak, scale));
}

// The first `lanes` channels of `frames` interleaved frames as floats, interleaved by lane
// (16-bit samples keep their scale).
template <typename Sample>
void CopyLanes(const Sample* src, int frames, int channels, int lanes, float* dst) {
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < lanes; ++c)
            dst[static_cast<size_t>(i) * lanes + c] = static_cast<float>(src[static_cast<size_t>(i) * channels + c]);
}

}  // namespace

CGetPitchAndFeatureRT::CGetPitchAndFeatureRT()
    : m_pKaraScore{nullptr, nullptr},
      m_pKaraFeature{nullptr, nullptr},
      m_pVocalEffects(nullptr),
      m_pDcEffects(nullptr),
      m_pDcScoring(nullptr),
      m_pNoteInfo{nullptr, nullptr},
      m_pCallerNotes{nullptr, nullptr},
      m_pLyric{nullptr, nullptr},
      m_pSentences{nullptr, nullptr},
      m_pDetail{nullptr, nullptr},
      m_pPitchData{nullptr, nullptr},
      m_nChannels(0),
      m_nRate(0),
      m_nEngineSamples(0),
      m_nKey(0),
      m_nNoteCount{0, 0},
      m_nLyricCount{0, 0},
      m_nSentenceCount{0, 0},
      m_nPitch{-127, -127},
      m_nLevel{0, 0},
      m_nBgRate(0),
      m_nBgChannels(0),
      m_nSkipTotal(0),
      m_nSkipped(0),
      m_nPitchDataCount{0, 0},
      m_nLastValidLevel{0, 0},
      m_nLastValidPitch{0, 0},
      m_fReliability{0.0f, 0.0f},
      m_pSrc(nullptr),
      m_pSrcBG(nullptr),
      m_outBuf{},
      m_outBufBG{},
      m_inFormat{},
      m_inFormatBG{},
      m_pDry{nullptr, nullptr},
      m_pWet{nullptr, nullptr},
      m_pBgFrame(nullptr),
      m_pNoteScores{nullptr, nullptr},
      m_pNoteScores2{nullptr, nullptr},
      m_bCallerNoteScores(0),
      m_bAecEngaged(0),
      m_bPitchCorrection(0),
      m_nScoringMode(1),
      m_pInFrame(nullptr),
      m_pPcIn(nullptr),
      m_pPcOut(nullptr),
      m_nPcBlock(0),
      m_nPcPos(0),
      m_nSimpleFrame(0) {
    m_pVocalEffects = new CVocalEffects();
}

CGetPitchAndFeatureRT::~CGetPitchAndFeatureRT() {
    Release();
    delete m_pVocalEffects;
    m_pVocalEffects = nullptr;
}

void CGetPitchAndFeatureRT::FreeSkillAndScorer(int part) {
    if (m_pKaraScore[part]) {
        m_pKaraScore[part]->ReleaseResources();
        delete m_pKaraScore[part];
        m_pKaraScore[part] = nullptr;
    }
    delete m_pKaraFeature[part];
    m_pKaraFeature[part] = nullptr;
}

void CGetPitchAndFeatureRT::FreePitchCorrectionBuffers() {
    DeleteArray(m_pPcIn);
    DeleteArray(m_pPcOut);
}

void CGetPitchAndFeatureRT::Release() {
    FreeSkillAndScorer(0);
    FreeSkillAndScorer(1);
    delete m_pSrc;
    m_pSrc = nullptr;
    uint8_t* data = m_outBuf.pData;
    delete[] reinterpret_cast<float*>(data);
    m_outBuf.pData = nullptr;
    m_outBuf.nWritePos = 0;
    delete m_pSrcBG;
    m_pSrcBG = nullptr;
    data = m_outBufBG.pData;
    delete[] reinterpret_cast<float*>(data);
    m_outBufBG.pData = nullptr;
    m_outBufBG.nWritePos = 0;
    DeleteArray(m_pDry[0]);
    DeleteArray(m_pDry[1]);
    DeleteArray(m_pWet[0]);
    DeleteArray(m_pWet[1]);
    delete m_pDcEffects;
    m_pDcEffects = nullptr;
    delete m_pDcScoring;
    m_pDcScoring = nullptr;
    DeleteArray(m_pInFrame);
    DeleteArray(m_pBgFrame);
    FreePitchCorrectionBuffers();
    DeleteArray(m_pNoteInfo[0]);
    DeleteArray(m_pNoteInfo[1]);
    m_pCallerNotes[0] = m_pCallerNotes[1] = nullptr;
    DeleteArray(m_pLyric[0]);
    DeleteArray(m_pLyric[1]);
    for (int part = 0; part < 2; ++part) {
        if (m_bCallerNoteScores) m_pNoteScores[part] = nullptr;
        else DeleteArray(m_pNoteScores[part]);
        DeleteArray(m_pNoteScores2[part]);
        m_pPitchData[part] = nullptr;
        m_pDetail[part] = nullptr;
        m_pSentences[part] = nullptr;
    }
    while (g_pInvBlkList) g_pInvBlkList = g_pInvBlkList->DeleteItem();
}

int CGetPitchAndFeatureRT::AllocateSRC(int rate) {
    NewConverter(m_pSrc, m_outBuf, m_inFormat, rate, 1);
    return 0;
}

int CGetPitchAndFeatureRT::AllocateSRCBG(int bgRate) {
    NewConverter(m_pSrcBG, m_outBufBG, m_inFormatBG, bgRate, 1);
    return 0;
}

void CGetPitchAndFeatureRT::SetUpConverter(int lanes) {
    if (lanes == 1) AllocateSRC(m_nRate);
    else NewConverter(m_pSrc, m_outBuf, m_inFormat, m_nRate, lanes);
}

// ---- shared steps of the starts -----------------------------------------------------------------

void CGetPitchAndFeatureRT::CopyNotes(int part, NoteInfo const* notes, int count) {
    delete[] m_pNoteInfo[part];
    m_pNoteInfo[part] = new NoteInfo[static_cast<size_t>(count)];
    memcpy(m_pNoteInfo[part], notes, sizeof(NoteInfo) * static_cast<size_t>(count));
    m_pCallerNotes[part] = notes;
    // Starts at least 32 ms apart, each measured from the already corrected one before it.
    NoteInfo* copy = m_pNoteInfo[part];
    for (int i = 1; i < count; ++i) {
        const int prev = static_cast<int>(NoteStart(copy[i - 1]));
        if (static_cast<int>(NoteStart(copy[i])) - prev < 32) NoteSetStart(copy[i], static_cast<uint32_t>(prev + 32));
    }
}

// A run of trailing rests counts as one.
int CGetPitchAndFeatureRT::EffectiveCount(int part, int count) const {
    const NoteInfo* copy = m_pNoteInfo[part];
    int effective = count;
    if (copy) {
        while (effective >= 2 && NoteIsRest(copy[effective - 1]) && NoteIsRest(copy[effective - 2])) --effective;
    }
    return effective;
}

void CGetPitchAndFeatureRT::CopyLyric(int part, RefLyricInfo const* units, int count) {
    delete[] m_pLyric[part];
    m_pLyric[part] = new RefLyricInfo[static_cast<size_t>(count)];
    memcpy(m_pLyric[part], units, sizeof(RefLyricInfo) * static_cast<size_t>(count));
}

// The take's scalars: a new take starts with no frames scored and no live values from the last.
void CGetPitchAndFeatureRT::ResetTake(int rate, int channels, int bgRate, int bgChannels) {
    m_nRate = rate;
    m_nChannels = channels;
    m_nBgRate = bgRate;
    m_nBgChannels = bgChannels;
    m_nSkipTotal = static_cast<int32_t>(static_cast<int64_t>(g_nSysDelayOffset) * rate / 1000);
    m_nSkipped = 0;
    m_nSimpleFrame = 0;
    m_nEngineSamples = 0;
    for (int part = 0; part < 2; ++part) {
        m_nPitch[part] = m_nLastValidPitch[part] = -127;
        m_nLevel[part] = m_nLastValidLevel[part] = 0;
        m_fReliability[part] = 0.0f;
    }
}

// Channel buffers, staging buffers, converters and DC blockers of a take with `lanes` scored
// channels (2 for two singers); the backing path only when both backing values are given.
void CGetPitchAndFeatureRT::AllocateBuffers(int rate, int lanes, int bgRate, int bgChannels, bool scoring) {
    NewFloats(m_pDry[0], g_nBufLen);
    if (m_nChannels == 2) NewFloats(m_pDry[1], g_nBufLen);
    else DeleteArray(m_pDry[1]);
    NewFloats(m_pWet[0], g_nBufLen);
    NewFloats(m_pWet[1], g_nBufLen);
    NewFloats(m_pInFrame, StagingFloats(rate) * lanes);
    if (bgRate != 0 && bgChannels != 0) {
        NewFloats(m_pBgFrame, StagingFloats(bgRate));
        AllocateSRCBG(bgRate);
    }
    SetUpConverter(lanes);

    delete m_pDcEffects;
    m_pDcEffects = new CDC_Cancel(m_nChannels);
    m_pDcEffects->Reset();
    delete m_pDcScoring;
    m_pDcScoring = nullptr;
    if (scoring) {
        m_pDcScoring = new CDC_Cancel(m_nChannels);
        m_pDcScoring->Reset();
    }
}

void CGetPitchAndFeatureRT::NewScorer(int part) {
    FreeSkillAndScorer(part);
    m_pKaraScore[part] = new CKaraScoreRT();
}

void CGetPitchAndFeatureRT::DropNoteScores(int part) {
    if (!m_bCallerNoteScores) DeleteArray(m_pNoteScores[part]);
    m_pNoteScores[part] = nullptr;
    DeleteArray(m_pNoteScores2[part]);
}

// The first note-score array of a part (the caller's, or owned when null and count > 0) and
// the owned second one beside it, both -1.0 until scored. The part's earlier arrays are gone.
void CGetPitchAndFeatureRT::SetNoteScores(int part, float* scores, int count) {
    if (scores) m_pNoteScores[part] = scores;
    else if (count > 0) m_pNoteScores[part] = new float[static_cast<size_t>(count)];
    if (!m_pNoteScores[part]) return;
    m_pNoteScores2[part] = new float[static_cast<size_t>(std::max(count, 1))];
    for (int i = 0; i < count; ++i) m_pNoteScores[part][i] = m_pNoteScores2[part][i] = -1.0f;
}

// Drops what a part of an earlier take of another kind left, so that a one-singer take never
// meets a second singer's scorer and no take meets another kind's reference.
void CGetPitchAndFeatureRT::ForgetPart(int part) {
    FreeSkillAndScorer(part);
    DeleteArray(m_pNoteInfo[part]);
    m_pCallerNotes[part] = nullptr;
    DeleteArray(m_pLyric[part]);
    DropNoteScores(part);
    m_pPitchData[part] = nullptr;
    m_nPitchDataCount[part] = 0;
    m_pDetail[part] = nullptr;
    m_pSentences[part] = nullptr;
    m_nNoteCount[part] = m_nLyricCount[part] = m_nSentenceCount[part] = 0;
}

// Starts a part's new scorer on its notes copy (pitch only without one) or on its lyric copy,
// with the part's score arrays and live record (zeroed here). `stride` is the channel count of
// the engine frames; `hop` receives the frame hop.
int CGetPitchAndFeatureRT::StartScorer(int part, int stride, int* hop) {
    CKaraScoreRT* scorer = m_pKaraScore[part];
    scorer->SetSystemDelayTolerance(g_nSystemDelayTolerance);
    if (m_pDetail[part]) memset(m_pDetail[part], 0, sizeof(*m_pDetail[part]));
    if (m_pLyric[part]) {
        return scorer->Start(m_pLyric[part], m_nLyricCount[part], m_pSentences[part], m_nSentenceCount[part],
                             g_nEngineSampleRate, stride, hop, m_pNoteScores[part], m_pNoteScores2[part], nullptr,
                             m_pDetail[part]);
    }
    return scorer->Start(m_pNoteInfo[part], m_nNoteCount[part], g_nEngineSampleRate, stride, hop, m_pNoteScores[part],
                         m_pNoteScores2[part], nullptr, m_pDetail[part]);
}

// Creates and starts a part's skill analyser beside its started scorer.
int CGetPitchAndFeatureRT::StartAnalyser(int part, int channels, int hop) {
    delete m_pKaraFeature[part];
    m_pKaraFeature[part] = new CKaraFeatureRT();
    if (m_pLyric[part]) {
        return m_pKaraFeature[part]->Start(g_nEngineSampleRate, channels, hop, m_pLyric[part], m_pNoteScores[part],
                                           m_pNoteScores2[part], m_nLyricCount[part], m_pDetail[part]);
    }
    return m_pKaraFeature[part]->Start(g_nEngineSampleRate, channels, hop, m_pNoteInfo[part], m_pNoteScores[part],
                                       m_pNoteScores2[part], m_nNoteCount[part], m_pDetail[part], m_pKaraScore[part],
                                       m_nScoringMode);
}

// Both singers' fresh takes at `rate` on stereo input: the two-channel converter, the buffers,
// the DC blockers, the effects format and two new scorers without score arrays yet.
void CGetPitchAndFeatureRT::PrepareTwoParts(int rate, bool scoring) {
    ResetTake(rate, 2, 0, 0);
    AllocateBuffers(rate, 2, 0, 0, scoring);
    m_pVocalEffects->SetFormat(2, rate, 1, 1);
    for (int part = 0; part < 2; ++part) {
        NewScorer(part);
        DropNoteScores(part);
    }
}

// Starts both parts' scorers (stride 2: part 1 reads the left samples, part 2 the right). A
// failure of either leaves neither scorer and is returned.
int CGetPitchAndFeatureRT::StartTwoScorers(int* hop) {
    for (int part = 0; part < 2; ++part) {
        const int rc = StartScorer(part, 2, &hop[part]);
        if (rc != 0) {
            FreeSkillAndScorer(0);
            FreeSkillAndScorer(1);
            return rc;
        }
    }
    for (int part = 0; part < 2; ++part) m_pKaraScore[part]->GetPitchData(&m_pPitchData[part], &m_nPitchDataCount[part]);
    m_bAecEngaged = 0;
    return 0;
}

// The echo canceller runs only with a backing track; microphone and backing reach it already
// converted to the engine rate, one channel each.
void CGetPitchAndFeatureRT::EngageEchoCanceller(char* dumpPath) {
    m_bAecEngaged = 0;
    if (m_nBgRate != 0 && m_nBgChannels != 0 &&
        SvAECStart(g_nEngineSampleRate, 1, g_nEngineSampleRate, 1, dumpPath) == 0)
        m_bAecEngaged = 1;
}

// A negative delay offset: the take starts with that much silence.
void CGetPitchAndFeatureRT::InsertPendingSilence() {
    if (m_nSkipTotal >= 0) return;
    const int silence = -m_nSkipTotal;
    m_nSkipTotal = 0;
    InsertSilentSamples(silence);
}

// ---- one-singer note start ------------------------------------------------------------------------

int CGetPitchAndFeatureRT::Start(NoteInfo const* notes, int count, int rate, int channels, float* noteScores,
                                 int bgRate, int bgChannels, InProgScoreDetail* detail, char* aecDumpPath) {
    if (notes && count < 2) return 1;
    if (static_cast<unsigned>(rate - 8000) > 40000u) return 2;
    // The channel buffers and the inserted silence hold two channels.
    if (channels != 1 && channels != 2) return 1;

    ForgetPart(1);
    DeleteArray(m_pLyric[0]);
    if (notes) {
        CopyNotes(0, notes, count);
        m_nScoringMode = 1;
        m_nKey = 0;
        GetVibratoWeight(m_pNoteInfo[0], count, &g_nVibratoWeight, &g_nLongGapCount);
        ReCalculateScoreWeight(&g_scoreWeight, g_nVibratoWeight);
    } else {
        DeleteArray(m_pNoteInfo[0]);
        m_pCallerNotes[0] = nullptr;
        m_nScoringMode = 0;
    }
    ResetTake(rate, channels, bgRate, bgChannels);
    const int effective = EffectiveCount(0, count);
    m_nNoteCount[0] = effective;

    AllocateBuffers(rate, 1, bgRate, bgChannels, notes != nullptr);
    const int stereo = (!notes && channels == 2) ? 1 : 0;
    m_pVocalEffects->SetFormat(channels, rate, stereo, 1);

    NewScorer(0);
    DropNoteScores(0);
    m_bCallerNoteScores = noteScores ? 1 : 0;
    SetNoteScores(0, noteScores, count);
    m_pKaraScore[0]->EnablePitchCorrection(m_bPitchCorrection);
    m_pDetail[0] = detail;

    int hop = 0;
    int rc = StartScorer(0, 1, &hop);
    if (rc != 0) {
        FreeSkillAndScorer(0);
        return rc;
    }
    if (!notes) return 0;

    m_pKaraScore[0]->GetPitchData(&m_pPitchData[0], &m_nPitchDataCount[0]);

    EngageEchoCanceller(aecDumpPath);

    FreePitchCorrectionBuffers();
    bool correctorStarted = false;
    if (m_bPitchCorrection) {
        m_nPcBlock = static_cast<int>(static_cast<float>(rate) * static_cast<float>(g_nBufLen) /
                                      static_cast<float>(g_nEngineSampleRate) + 0.5f);
        m_nPcPos = 0;
        m_pPcIn = new short[static_cast<size_t>(m_nPcBlock)]();
        m_pPcOut = new short[static_cast<size_t>(m_nPcBlock)]();
        if (PitchCorrectionRT_Start(m_pNoteInfo[0], effective, rate, m_nPcBlock, 0) != 0) FreePitchCorrectionBuffers();
        else correctorStarted = true;
    }

    rc = StartAnalyser(0, 1, hop);
    if (rc != 0) {
        FreeSkillAndScorer(0);
        FreePitchCorrectionBuffers();
        // Nothing stops a corrector whose buffers are gone, so stop it here.
        if (correctorStarted) PitchCorrectionRT_Stop();
        return rc;
    }
    InsertPendingSilence();
    return 0;
}

int CGetPitchAndFeatureRT::InsertSilentSamples(int frames) {
    if (frames <= 0) return 0;
    if (m_nSkipped < m_nSkipTotal) {
        const int pending = m_nSkipTotal - m_nSkipped;
        if (frames <= pending) {
            m_nSkipped += frames;
            return 0;
        }
        m_nSkipped = m_nSkipTotal;
        frames -= pending;
    }
    // The scoring DC blocker filters the block in place, so it is zeroed again for each piece.
    short silence[kSilenceFrames * 2];
    g_bSilentBuffer = 1;
    if (m_pKaraScore[0]) {
        while (frames > 0) {
            const int n = std::min(frames, static_cast<int>(kSilenceFrames));
            memset(silence, 0, sizeof(silence));
            if (m_pKaraScore[1]) {
                int* none = nullptr;
                GetScore(silence, n, none, none, none, none, none, none, none, none, 1, 32768.0f);
            } else {
                int pitch = 0, octave = 0;
                float reliability = 0.0f;
                GetScore(silence, n, &pitch, &octave, &reliability, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                         32768.0f);
            }
            frames -= n;
        }
    }
    g_bSilentBuffer = 0;
    return 0;
}

int CGetPitchAndFeatureRT::ShiftNoteInfo() {
    for (int part = 0; part < 2; ++part) {
        if (!m_pKaraScore[part] || !m_pCallerNotes[part] || !m_pNoteInfo[part]) continue;
        for (int i = std::max(0, m_pKaraScore[part]->DisplayIndex()); i < m_nNoteCount[part]; ++i) {
            const NoteInfo& caller = m_pCallerNotes[part][i];
            if (NoteIsRest(caller)) continue;
            const int pitch = std::min(124, std::max(-124, NotePitch(caller) + 4 * g_nKey));
            NoteSetPitch(m_pNoteInfo[part][i], pitch);
        }
    }
    m_nKey = g_nKey;
    return m_nKey;
}

// ---- shared steps of the block operations -------------------------------------------------------

// A positive delay offset drops the take's first input frames. True when this block went
// entirely into the skip; otherwise `offset` is where the block's input to score begins.
bool CGetPitchAndFeatureRT::TakePendingSkip(int& frames, int& offset) {
    offset = 0;
    if (m_nSkipped >= m_nSkipTotal) return false;
    const int pending = m_nSkipTotal - m_nSkipped;
    if (frames <= pending) {
        m_nSkipped += frames;
        return true;
    }
    m_nSkipped = m_nSkipTotal;
    offset = pending;
    frames -= pending;
    return false;
}

void CGetPitchAndFeatureRT::RunScoringDc(void* pcm, int offset, int frames, int isShort) {
    if (!m_pDcScoring || g_bDcCancellerEnable != 1) return;
    const size_t at = static_cast<size_t>(offset) * m_nChannels;
    if (isShort) m_pDcScoring->Process(static_cast<short*>(pcm) + at, frames);
    else m_pDcScoring->Process(static_cast<float*>(pcm) + at, frames);
}

void CGetPitchAndFeatureRT::DropEngineFrame(SrcOutBuffer& buffer, int lanes) {
    const int held = HeldFloats(buffer);
    const int drop = std::min(held, g_nBufLen * lanes);
    float* data = reinterpret_cast<float*>(buffer.pData);
    memmove(data, data + drop, sizeof(float) * static_cast<size_t>(held - drop));
    buffer.nWritePos -= drop * 4;
}

// The backing track's share of a piece of `frames` microphone frames, mixed to one channel and
// converted to the engine rate beside the microphone.
void CGetPitchAndFeatureRT::FeedBacking(BlockPass& pass, int frames) {
    int bgN = frames;
    if (m_nBgRate != m_nRate) {
        const int ahead = (m_outBuf.nWritePos - m_outBufBG.nWritePos) / 4;
        bgN = FramesFor(m_nBgRate, ahead) + 2;
    }
    bgN = std::max(0, std::min(bgN, StagingFloats(m_nBgRate)));
    const short* bg = pass.bgPcm;
    if (m_nBgChannels == 1) {
        for (int i = 0; i < bgN; ++i) m_pBgFrame[i] = static_cast<float>(bg[i]);
    } else {
        const int stride = m_nBgChannels;
        for (int i = 0; i < bgN; ++i)
            m_pBgFrame[i] = (static_cast<float>(bg[static_cast<size_t>(i) * stride]) +
                             static_cast<float>(bg[static_cast<size_t>(i) * stride + 1])) * 0.5f;
    }
    pass.bgPcm += static_cast<size_t>(bgN) * m_nBgChannels;
    pass.bgUsed += bgN;
    m_pSrcBG->Process(m_pBgFrame, bgN);
}

void CGetPitchAndFeatureRT::CancelEcho(float* frame) {
    // A backing buffer short of a frame is made up with silence; only what it holds is used.
    float* ref = reinterpret_cast<float*>(m_outBufBG.pData);
    if (!ref) return;
    const int held = HeldFloats(m_outBufBG);
    if (held < g_nBufLen) memset(ref + held, 0, sizeof(float) * static_cast<size_t>(g_nBufLen - held));
    SvAECProcess(frame, ref, frame, g_nBufLen);
}

// One engine frame through one singer's scorer and skill analyser; `frame` holds every lane,
// this part's samples at channel index `part`. The pitch-track feed counts the frame when
// `lastPart` is set, so it runs once per frame for one or two singers.
int CGetPitchAndFeatureRT::ScoreFrame(int part, float* frame, BlockPass& pass, bool lastPart) {
    CKaraScoreRT* scorer = m_pKaraScore[part];
    CKaraFeatureRT* analyser = m_pKaraFeature[part];
    int lyricEvent = 0;
    int rc;
    if (m_pNoteInfo[part]) {
        CPortDetection* detector =
            (g_bNewSkillEngine == 1 && g_pitchParam.hasPortamentoDetection != 0) ? analyser->GetPortamento() : nullptr;
        rc = scorer->Process(frame, g_nBufLen, &m_nPitch[part], &pass.octave[part], &m_fReliability[part], part,
                             detector);
    } else {
        rc = scorer->Process(frame, g_nBufLen, &m_nPitch[part], &m_fReliability[part], &lyricEvent, part);
    }
    if (rc != 0) return rc;
    int ev = 0, evValue = -1;
    if (g_bSimplifiedFeatureEngine == 1) {
        const int i = m_nSimpleFrame;
        if (lastPart) ++m_nSimpleFrame;
        if (i >= 4 && i - 4 < m_nPitchDataCount[part]) {
            const PitchData& pd = m_pPitchData[part][i - 4];
            rc = analyser->Process(pd.nRealPitch, pd.fReliability, static_cast<float>(static_cast<int8_t>(pd.nLevel)),
                                   &ev, &evValue);
        }
    } else {
        rc = analyser->Process(frame, g_nBufLen, &ev, &evValue, part);
    }
    int* event = pass.event[part];
    int* eventValue = pass.eventValue[part];
    if (ev != 0) {
        if (event) *event = ev;
        if (eventValue) *eventValue = evValue;
    }
    if (lyricEvent != 0) {
        // The take's time in ms: engine samples scored before this frame at the engine rate.
        if (event) *event = lyricEvent;
        if (eventValue)
            *eventValue = static_cast<int>(static_cast<int64_t>(m_nEngineSamples) * 1000 / g_nEngineSampleRate);
    }
    return rc;
}

// Levels of a piece: channel 0 for one singer; left and right for two.
void CGetPitchAndFeatureRT::KeepLevels(const void* pcm, int isShort, int offsetFrames, int frames, float fullScale) {
    const size_t at = static_cast<size_t>(offsetFrames) * m_nChannels;
    if (Lanes() == 1) {
        m_nLevel[0] = isShort ? PieceLevel(static_cast<const short*>(pcm) + at, frames, m_nChannels, 32768.0f)
                              : PieceLevel(static_cast<const float*>(pcm) + at, frames, m_nChannels, fullScale);
        return;
    }
    int left = 0, right = 0;
    if (isShort) SvGetLoudness(const_cast<short*>(static_cast<const short*>(pcm)) + at, m_nChannels, frames, &left, &right);
    else SvGetLoudness(const_cast<float*>(static_cast<const float*>(pcm)) + at, m_nChannels, frames, fullScale, &left, &right);
    // Float input above its full scale would read above 100.
    m_nLevel[0] = std::min(100, left);
    m_nLevel[1] = std::min(100, right);
}

// Runs `frames` input frames from `offset` on through the microphone converter and every
// engine frame completed on the way through the scorers (and analysers) of each lane.
// Returns the last frame's result (the last part's), 0 when no frame completed.
int CGetPitchAndFeatureRT::FeedBlock(void* pcm, int offset, int frames, int isShort, float fullScale,
                                     BlockPass& pass) {
    const int lanes = Lanes();
    const int frameBytes = g_nBufLen * 4 * lanes;
    int rc = 0;
    while (frames > 0) {
        const int missing = (frameBytes - m_outBuf.nWritePos) / (4 * lanes);
        const int n = std::max(1, std::min(frames, FramesFor(m_nRate, missing) + pass.extraFrames));
        const size_t at = static_cast<size_t>(offset) * m_nChannels;
        if (isShort) CopyLanes(static_cast<const short*>(pcm) + at, n, m_nChannels, lanes, m_pInFrame);
        else CopyLanes(static_cast<const float*>(pcm) + at, n, m_nChannels, lanes, m_pInFrame);
        m_pSrc->Process(m_pInFrame, n);
        if (pass.bgPcm && m_bAecEngaged && m_pSrcBG && m_pBgFrame) FeedBacking(pass, n);
        const bool full = m_outBuf.nWritePos >= frameBytes;
        if (full) {
            float* frame = reinterpret_cast<float*>(m_outBuf.pData);
            // The scorers work on the 16-bit scale.
            if (!isShort && fullScale == 1.0f) Scale(frame, 32768.0f, g_nBufLen * lanes);
            if (pass.scoring && m_bAecEngaged) CancelEcho(frame);
            for (int part = 0; part < lanes; ++part) {
                if (!m_pKaraScore[part]) continue;
                if (!pass.scoring) rc = m_pKaraScore[part]->Process(frame, g_nBufLen, &m_nPitch[part], &m_fReliability[part], part);
                else if (m_pKaraFeature[part]) rc = ScoreFrame(part, frame, pass, part == lanes - 1);
            }
            m_nEngineSamples += g_nBufLen;
        }
        if (pass.levels) KeepLevels(pcm, isShort, offset, n, fullScale);
        offset += n;
        frames -= n;
        if (full) {
            DropEngineFrame(m_outBuf, lanes);
            if (m_bAecEngaged && m_outBufBG.pData) DropEngineFrame(m_outBufBG, 1);
        }
    }
    return rc;
}

// ---- one-singer block operations ----------------------------------------------------------------

int CGetPitchAndFeatureRT::GetScore(void* pcm, int frames, int* pitch, int* octave, float* reliability, int* event,
                                    int* level, int* eventValue, short* bgPcm, int* bgUsed, int isShort,
                                    float fullScale) {
    if (frames < 0) frames = 0;  // the pending skip must never shrink
    if (m_nScoringMode == 0) {
        if (event) *event = 0;
        if (eventValue) *eventValue = 0;
        if (!m_pKaraScore[0] || !m_pSrc || !pcm) return -1;
        int sung = 0, lvl = 0;
        float rel = 0.0f;
        int rc = GetPitch(pcm, frames, &sung, &rel, &lvl, isShort, fullScale);
        if (pitch) *pitch = sung;
        if (octave) *octave = 0;
        if (reliability) *reliability = rel;
        if (level) *level = lvl;
        if (rc == 0 && m_pKaraFeature[0]) return m_pKaraFeature[0]->Process(sung, rel, static_cast<float>(lvl), event, eventValue);
        return rc;
    }

    if (event) *event = 0;
    if (eventValue) *eventValue = -1;
    if (!m_pKaraScore[0] || !m_pKaraFeature[0] || !m_pSrc || !pcm) return -1;

    int offset = 0;
    if (TakePendingSkip(frames, offset)) return 0;
    if (g_nKey != m_nKey) ShiftNoteInfo();
    RunScoringDc(pcm, offset, frames, isShort);

    BlockPass pass;
    pass.levels = level != nullptr;
    pass.extraFrames = 1;
    pass.bgPcm = bgPcm;
    pass.event[0] = event;
    pass.eventValue[0] = eventValue;
    const int rc = FeedBlock(pcm, offset, frames, isShort, fullScale, pass);
    if (pitch) *pitch = m_nPitch[0];
    if (octave) *octave = pass.octave[0];
    if (reliability) *reliability = m_fReliability[0];
    if (level) *level = m_nLevel[0];
    if (bgUsed) *bgUsed = pass.bgUsed;
    return rc;
}

int CGetPitchAndFeatureRT::GetPitch(void* pcm, int frames, int* pitch, float* reliability, int* level, int isShort,
                                    float fullScale) {
    if (!m_pKaraScore[0] || !m_pSrc || !pcm) return -1;
    if (frames < 0) frames = 0;
    RunScoringDc(pcm, 0, frames, isShort);
    BlockPass pass;
    pass.scoring = false;
    pass.levels = level != nullptr;
    const int rc = FeedBlock(pcm, 0, frames, isShort, fullScale, pass);
    if (pitch) *pitch = m_nPitch[0];
    if (level) *level = m_nLevel[0];
    if (reliability) *reliability = m_fReliability[0];
    return rc;
}

int CGetPitchAndFeatureRT::ProcessAudio(short* in, short* out, int frames, int* pitch, int* event, int* level,
                                        short* wetOut, int* eventValue, short* bgPcm, int* bgUsed) {
    if (frames < 0) frames = 0;
    int rc = 0;
    if (m_pNoteInfo[0] && (!m_pKaraScore[0] || !m_pKaraFeature[0] || !m_pSrc)) return -1;
    if (m_nScoringMode == 1) {
        int octave = 0;
        float reliability = 0.0f;
        rc = GetScore(in, frames, pitch, &octave, &reliability, event, level, eventValue, bgPcm, bgUsed, 1, 32768.0f);
        if (rc != 0) return rc;
        if (m_pPcIn && m_pPcOut && frames > 0) {
            int done = 0;
            while (done < frames) {
                const int n = std::min(frames - done, m_nPcBlock - m_nPcPos);
                for (int i = 0; i < n; ++i) {
                    short& s = in[static_cast<size_t>(done + i) * m_nChannels];
                    m_pPcIn[m_nPcPos + i] = s;
                    s = m_pPcOut[m_nPcPos + i];
                }
                m_nPcPos += n;
                done += n;
                if (m_nPcPos == m_nPcBlock) {
                    int target = m_nPitch[0];
                    if (target != -128) {
                        target = std::min(127, std::max(-127, target + 48 * octave));
                        if (pitch) *pitch = target;
                    }
                    PitchCorrectionRT_Process(m_pPcIn, target, reliability);
                    memcpy(m_pPcOut, m_pPcIn, sizeof(short) * static_cast<size_t>(m_nPcBlock));
                    m_nPcPos = 0;
                }
            }
        }
    } else {
        if (event) *event = 0;
        float reliability = 0.0f;
        rc = GetPitch(in, frames, pitch, &reliability, level, 1, 1.0f);
    }
    if (m_pVocalEffects) return VocalEffects(in, out, frames, wetOut);
    return rc;
}

// ---- stops and queries ----------------------------------------------------------------------------

// One singer's share of a stop: the scorer's and analyser's stops into the records (the
// scorer and analyser of `part` exist), the reports, and the freeing of what the analyser
// allocated for them.
int CGetPitchAndFeatureRT::StopPart(int part, int kind, char* const* paths, ScoreDetail* detail, SkillDetail* skill,
                                    TempoDetail* tempo, int* measured) {
    ScoreOutput output;
    memset(&output, 0, sizeof(output));
    const float longNotes = m_pKaraScore[part]->GetLongNotesScore();
    int rc = m_pKaraScore[part]->Stop(detail, measured, &output, tempo);
    if (rc != 0) return rc;
    detail->nPitchOffset = m_pKaraScore[part]->GetPitchOffset();
    detail->fLongNotes = longNotes;
    if (m_pPitchData[part] && m_nPitchDataCount[part] >= 1)
        rc = m_pKaraFeature[part]->Stop(m_pKaraScore[part], detail, skill, *measured, &output, g_nLongGapCount);
    WriteReports(kind, paths, &output);
    DeleteArray(output.pSkillList);
    DeleteArray(output.pLoudness);
    return rc;
}

int CGetPitchAndFeatureRT::StopOne(int kind, char* const* paths, ScoreDetail* detail, int* delay, SkillDetail* skill,
                                   TempoDetail* tempo) {
    ZeroRecords(detail, skill, tempo);
    if (delay) *delay = 0;
    ScoreDetail ownDetail;
    SkillDetail ownSkill;
    memset(&ownDetail, 0, sizeof(ownDetail));
    memset(&ownSkill, 0, sizeof(ownSkill));

    if (!m_pNoteInfo[0] && !m_pLyric[0]) {
        if (kind == 1) {
            for (int i = 0; i < 3; ++i) WriteEmptyLogFile(paths[i]);
        } else if (kind == 2) {
            WriteEmptyLogFile(paths[0]);
        }
        return 0;
    }
    if (m_bAecEngaged) {
        SvAECStop();
        m_bAecEngaged = 0;
    }
    if (m_pPcIn && m_pPcOut) PitchCorrectionRT_Stop();
    if (!m_pKaraScore[0] || !m_pKaraFeature[0]) return 0;

    int measured = 0;
    const int rc = StopPart(0, kind, paths, detail ? detail : &ownDetail, skill ? skill : &ownSkill, tempo, &measured);
    if (delay) *delay = g_nSysDelayOffset + measured;
    return rc;
}

int CGetPitchAndFeatureRT::Stop(char* path1, char* path2, char* path3, char* path4, ScoreDetail* detail, int* delay,
                                SkillDetail* skill, TempoDetail* tempo) {
    char* const paths[4] = {path1, path2, path3, path4};
    return StopOne(1, paths, detail, delay, skill, tempo);
}

int CGetPitchAndFeatureRT::Stop(char* path, ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo) {
    char* const paths[4] = {path, nullptr, nullptr, nullptr};
    return StopOne(2, paths, detail, delay, skill, tempo);
}

int CGetPitchAndFeatureRT::Stop(ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo) {
    char* const paths[4] = {nullptr, nullptr, nullptr, nullptr};
    return StopOne(0, paths, detail, delay, skill, tempo);
}

int CGetPitchAndFeatureRT::GetBlockInfo(BlockInfo** blocks1, int* count1, BlockInfo** blocks2, int* count2) {
    int rc = -1;
    BlockInfo** blocks[2] = {blocks1, blocks2};
    int* counts[2] = {count1, count2};
    for (int part = 0; part < 2; ++part) {
        if (!blocks[part] || !counts[part] || !m_pKaraScore[part]) continue;
        BlockInfo* list = nullptr;
        int n = 0;
        m_pKaraScore[part]->GetBlockInfo(&list, &n);
        if (!list || n <= 0) {
            *blocks[part] = nullptr;
            *counts[part] = 0;
            return -1;
        }
        *blocks[part] = list;
        *counts[part] = n;
        rc = 1;
    }
    return rc;
}

int CGetPitchAndFeatureRT::GetPitchScore(int first1, int last1, float* score1, int first2, int last2, float* score2) {
    int rc = -1;
    if (score1 && m_pKaraScore[0]) {
        rc = m_pKaraScore[0]->GetPitchScore(first1, last1, score1);
        if (rc == -1) return rc;
    }
    if (!score2) return rc;
    if (m_pKaraScore[1]) {
        rc = m_pKaraScore[1]->GetPitchScore(first2, last2, score2);
        if (rc == -1) return rc;
    }
    return rc;
}

void CGetPitchAndFeatureRT::WriteReports(int kind, char* const* paths, ScoreOutput* output) {
    if (kind == 1) OutputScoreResults(output, paths[0], paths[1], paths[2], paths[3]);
    else if (kind == 2) OutputJsonResults(output, paths[0]);
}
