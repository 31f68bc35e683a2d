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
#include "SvAec.h"
#include "SvParams.h"
#include "SvPitchShift.h"
#include "SvScoreOutput.h"

CGetPitchAndFeatureRT g_pitchAndFeatureRT;

namespace {

template <typename T>
void DeleteArray(T*& p) {
    delete[] p;
    p = nullptr;
}

// A start replaces what an earlier (maybe failed) start left, so nothing leaks.
float* NewFloats(float*& p, int n) {
    delete[] p;
    p = new float[static_cast<size_t>(std::max(n, 1))]();
    return p;
}

WaveFormat FloatMono(int rate) {
    WaveFormat f{};
    f.wFormatTag = kWaveFormatFloat;
    f.nChannels = 1;
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.nAvgBytesPerSec = 4u * static_cast<uint32_t>(rate);
    f.nBlockAlign = 4;
    f.wBitsPerSample = 32;
    f.cbSize = 0;
    return f;
}

int HeldFloats(const SrcOutBuffer& b) { return b.nWritePos / 4; }

// A new converter from one float channel at `rate` to the engine rate, appending to `out`,
// which gets a new, empty frame buffer of one engine frame and the converter's slack.
void SetUpConverter(CSrc*& src, SrcOutBuffer& out, WaveFormat& inFormat, int rate) {
    inFormat = FloatMono(rate);
    out.format = FloatMono(g_nEngineSampleRate);
    delete src;
    src = new CSrc();
    delete[] reinterpret_cast<float*>(out.pData);
    out.pData = reinterpret_cast<uint8_t*>(new float[static_cast<size_t>(g_nBufLen) + 10]());
    out.nSize = g_nBufLen * 4 + 40;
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

// Channel 0 of `frames` interleaved frames as floats (16-bit samples keep their scale).
void CopyChannel0(const void* pcm, int isShort, int offsetFrames, int frames, int channels, float* dst) {
    if (isShort) {
        const short* s = static_cast<const short*>(pcm) + static_cast<size_t>(offsetFrames) * channels;
        for (int i = 0; i < frames; ++i) dst[i] = static_cast<float>(s[static_cast<size_t>(i) * channels]);
    } else {
        const float* s = static_cast<const float*>(pcm) + static_cast<size_t>(offsetFrames) * channels;
        for (int i = 0; i < frames; ++i) dst[i] = s[static_cast<size_t>(i) * channels];
    }
}

int BlockLevel(const void* pcm, int isShort, int offsetFrames, int frames, int channels, float fullScale) {
    if (isShort) {
        return PieceLevel(static_cast<const short*>(pcm) + static_cast<size_t>(offsetFrames) * channels, frames,
                          channels, 32768.0f);
    }
    return PieceLevel(static_cast<const float*>(pcm) + static_cast<size_t>(offsetFrames) * channels, frames,
                      channels, fullScale);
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
    SetUpConverter(m_pSrc, m_outBuf, m_inFormat, rate);
    return 0;
}

int CGetPitchAndFeatureRT::AllocateSRCBG(int bgRate) {
    SetUpConverter(m_pSrcBG, m_outBufBG, m_inFormatBG, bgRate);
    return 0;
}

int CGetPitchAndFeatureRT::Start(NoteInfo const* notes, int count, int rate, int channels, float* noteScores,
                                 int bgRate, int bgChannels, InProgScoreDetail* detail, char* aecDumpPath) {
    if (notes && count < 2) return 1;
    if (static_cast<unsigned>(rate - 8000) > 40000u) return 2;
    // The channel buffers and the inserted silence hold two channels.
    if (channels != 1 && channels != 2) return 1;

    if (notes) {
        delete[] m_pNoteInfo[0];
        m_pNoteInfo[0] = new NoteInfo[static_cast<size_t>(count)];
        memcpy(m_pNoteInfo[0], notes, sizeof(NoteInfo) * static_cast<size_t>(count));
        m_pCallerNotes[0] = notes;
        NoteInfo* copy = m_pNoteInfo[0];
        for (int i = 1; i < count; ++i) {
            const int prev = static_cast<int>(NoteStart(copy[i - 1]));
            if (static_cast<int>(NoteStart(copy[i])) - prev < 32) NoteSetStart(copy[i], static_cast<uint32_t>(prev + 32));
        }
        m_nScoringMode = 1;
        m_nKey = 0;
        GetVibratoWeight(copy, count, &g_nVibratoWeight, &g_nLongGapCount);
        ReCalculateScoreWeight(&g_scoreWeight, g_nVibratoWeight);
    } else {
        DeleteArray(m_pNoteInfo[0]);
        m_pCallerNotes[0] = nullptr;
        m_nScoringMode = 0;
    }

    m_nRate = rate;
    m_nChannels = channels;
    int effective = count;
    if (notes) {
        while (effective >= 2 && NoteIsRest(m_pNoteInfo[0][effective - 1]) && NoteIsRest(m_pNoteInfo[0][effective - 2]))
            --effective;
    }
    m_nNoteCount[0] = effective;

    m_nBgRate = bgRate;
    m_nBgChannels = bgChannels;
    m_nSkipTotal = static_cast<int32_t>(static_cast<int64_t>(g_nSysDelayOffset) * rate / 1000);
    m_nSkipped = 0;
    m_nSimpleFrame = 0;
    // A new take starts with no frames scored and no live values from the last one.
    m_nEngineSamples = 0;
    m_nPitch[0] = -127;
    m_nLevel[0] = 0;
    m_fReliability[0] = 0.0f;

    NewFloats(m_pDry[0], g_nBufLen);
    if (channels == 2) NewFloats(m_pDry[1], g_nBufLen);
    else DeleteArray(m_pDry[1]);
    NewFloats(m_pWet[0], g_nBufLen);
    NewFloats(m_pWet[1], g_nBufLen);
    NewFloats(m_pInFrame, StagingFloats(rate));
    if (bgRate != 0 && bgChannels != 0) {
        NewFloats(m_pBgFrame, StagingFloats(bgRate));
        AllocateSRCBG(bgRate);
    }
    AllocateSRC(rate);

    delete m_pDcEffects;
    m_pDcEffects = new CDC_Cancel(channels);
    m_pDcEffects->Reset();
    delete m_pDcScoring;
    m_pDcScoring = nullptr;
    if (notes) {
        m_pDcScoring = new CDC_Cancel(channels);
        m_pDcScoring->Reset();
    }

    const int stereo = (!notes && channels == 2) ? 1 : 0;
    m_pVocalEffects->SetFormat(channels, rate, stereo, 1);

    FreeSkillAndScorer(0);
    m_pKaraScore[0] = new CKaraScoreRT();

    if (!m_bCallerNoteScores) DeleteArray(m_pNoteScores[0]);
    m_pNoteScores[0] = nullptr;
    DeleteArray(m_pNoteScores2[0]);
    if (noteScores) {
        m_pNoteScores[0] = noteScores;
        m_bCallerNoteScores = 1;
    } else {
        m_bCallerNoteScores = 0;
        if (count > 0) m_pNoteScores[0] = new float[static_cast<size_t>(count)];
    }
    if (m_pNoteScores[0]) {
        m_pNoteScores2[0] = new float[static_cast<size_t>(std::max(count, 1))];
        for (int i = 0; i < count; ++i) m_pNoteScores[0][i] = m_pNoteScores2[0][i] = -1.0f;
    }

    m_pKaraScore[0]->EnablePitchCorrection(m_bPitchCorrection);
    m_pKaraScore[0]->SetSystemDelayTolerance(g_nSystemDelayTolerance);

    m_pDetail[0] = detail;
    if (detail) memset(detail, 0, sizeof(*detail));

    int hop = 0;
    int rc = m_pKaraScore[0]->Start(m_pNoteInfo[0], effective, g_nEngineSampleRate, 1, &hop, m_pNoteScores[0],
                                    m_pNoteScores2[0], nullptr, detail);
    if (rc != 0) {
        FreeSkillAndScorer(0);
        return rc;
    }
    if (!notes) return 0;

    m_pKaraScore[0]->GetPitchData(&m_pPitchData[0], &m_nPitchDataCount[0]);

    m_bAecEngaged = 0;
    if (bgRate != 0 && bgChannels != 0 &&
        SvAECStart(g_nEngineSampleRate, 1, g_nEngineSampleRate, 1, aecDumpPath) == 0)
        m_bAecEngaged = 1;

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

    m_pKaraFeature[0] = new CKaraFeatureRT();
    rc = m_pKaraFeature[0]->Start(g_nEngineSampleRate, 1, hop, m_pNoteInfo[0], m_pNoteScores[0], m_pNoteScores2[0],
                                  effective, detail, m_pKaraScore[0], m_nScoringMode);
    if (rc != 0) {
        FreeSkillAndScorer(0);
        FreePitchCorrectionBuffers();
        // Nothing stops a corrector whose buffers are gone, so stop it here.
        if (correctorStarted) PitchCorrectionRT_Stop();
        return rc;
    }

    if (m_nSkipTotal < 0) {
        const int silence = -m_nSkipTotal;
        m_nSkipTotal = 0;
        InsertSilentSamples(silence);
    }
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
            int pitch = 0, octave = 0;
            float reliability = 0.0f;
            memset(silence, 0, sizeof(silence));
            GetScore(silence, n, &pitch, &octave, &reliability, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                     32768.0f);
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

void CGetPitchAndFeatureRT::DropEngineFrame(SrcOutBuffer& buffer) {
    const int held = HeldFloats(buffer);
    const int drop = std::min(held, g_nBufLen);
    float* data = reinterpret_cast<float*>(buffer.pData);
    memmove(data, data + drop, sizeof(float) * static_cast<size_t>(held - drop));
    buffer.nWritePos -= drop * 4;
}

int CGetPitchAndFeatureRT::RunScoreFrame(float* frame, int* pitch, int* octave, float* reliability, int* event,
                                         int* eventValue) {
    if (m_bAecEngaged) {
        // A backing buffer short of a frame is made up with silence; only what it holds is used.
        float* ref = reinterpret_cast<float*>(m_outBufBG.pData);
        const int held = ref ? HeldFloats(m_outBufBG) : 0;
        if (ref && held < g_nBufLen) memset(ref + held, 0, sizeof(float) * static_cast<size_t>(g_nBufLen - held));
        if (ref) SvAECProcess(frame, ref, frame, g_nBufLen);
    }
    CPortDetection* detector = nullptr;
    if (g_bNewSkillEngine == 1 && g_pitchParam.hasPortamentoDetection != 0) detector = m_pKaraFeature[0]->GetPortamento();
    int rc = m_pKaraScore[0]->Process(frame, g_nBufLen, pitch, octave, reliability, 0, detector);
    if (rc == 0) {
        int ev = 0, evValue = -1;
        if (g_bSimplifiedFeatureEngine == 1) {
            const int i = m_nSimpleFrame++;
            if (i >= 4 && i - 4 < m_nPitchDataCount[0]) {
                const PitchData& pd = m_pPitchData[0][i - 4];
                rc = m_pKaraFeature[0]->Process(pd.nRealPitch, pd.fReliability,
                                                static_cast<float>(static_cast<int8_t>(pd.nLevel)), &ev, &evValue);
            }
        } else {
            rc = m_pKaraFeature[0]->Process(frame, g_nBufLen, &ev, &evValue, 0);
        }
        if (ev != 0) {
            if (event) *event = ev;
            if (eventValue) *eventValue = evValue;
        }
    }
    m_nEngineSamples += g_nBufLen;
    return rc;
}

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

    int offset = 0;  // frames of pcm already used
    if (m_nSkipped < m_nSkipTotal) {
        const int pending = m_nSkipTotal - m_nSkipped;
        if (frames <= pending) {
            m_nSkipped += frames;
            return 0;
        }
        m_nSkipped = m_nSkipTotal;
        offset = pending;
        frames -= pending;
    }
    if (g_nKey != m_nKey) ShiftNoteInfo();
    if (m_pDcScoring && g_bDcCancellerEnable == 1) {
        if (isShort) m_pDcScoring->Process(static_cast<short*>(pcm) + static_cast<size_t>(offset) * m_nChannels, frames);
        else m_pDcScoring->Process(static_cast<float*>(pcm) + static_cast<size_t>(offset) * m_nChannels, frames);
    }

    int oct = 0;
    int used = 0;
    int rc = 0;
    if (frames > 0) {
        int left = frames;
        while (left > 0) {
            const int missing = (g_nBufLen * 4 - m_outBuf.nWritePos) / 4;
            const int n = std::max(1, std::min(left, FramesFor(m_nRate, missing) + 1));
            CopyChannel0(pcm, isShort, offset, n, m_nChannels, m_pInFrame);
            m_pSrc->Process(m_pInFrame, n);
            if (bgPcm && m_bAecEngaged && m_pSrcBG && m_pBgFrame) {
                int bgN = n;
                if (m_nBgRate != m_nRate) {
                    const int ahead = (m_outBuf.nWritePos - m_outBufBG.nWritePos) / 4;
                    bgN = FramesFor(m_nBgRate, ahead) + 2;
                }
                bgN = std::max(0, std::min(bgN, StagingFloats(m_nBgRate)));
                if (m_nBgChannels == 1) {
                    for (int i = 0; i < bgN; ++i) m_pBgFrame[i] = static_cast<float>(bgPcm[i]);
                } else {
                    const int stride = m_nBgChannels;
                    for (int i = 0; i < bgN; ++i)
                        m_pBgFrame[i] = (static_cast<float>(bgPcm[static_cast<size_t>(i) * stride]) +
                                         static_cast<float>(bgPcm[static_cast<size_t>(i) * stride + 1])) * 0.5f;
                }
                bgPcm += static_cast<size_t>(bgN) * m_nBgChannels;
                used += bgN;
                m_pSrcBG->Process(m_pBgFrame, bgN);
            }
            const bool full = m_outBuf.nWritePos >= g_nBufLen * 4;
            if (full) {
                float* frame = reinterpret_cast<float*>(m_outBuf.pData);
                if (!isShort && fullScale == 1.0f) Scale(frame, 32768.0f, g_nBufLen);
                rc = RunScoreFrame(frame, &m_nPitch[0], &oct, &m_fReliability[0], event, eventValue);
            }
            if (level) m_nLevel[0] = BlockLevel(pcm, isShort, offset, n, m_nChannels, fullScale);
            offset += n;
            left -= n;
            if (full) {
                DropEngineFrame(m_outBuf);
                if (m_bAecEngaged && m_outBufBG.pData) DropEngineFrame(m_outBufBG);
            }
        }
    }
    if (pitch) *pitch = m_nPitch[0];
    if (octave) *octave = oct;
    if (reliability) *reliability = m_fReliability[0];
    if (level) *level = m_nLevel[0];
    if (bgUsed) *bgUsed = used;
    return rc;
}

int CGetPitchAndFeatureRT::GetPitch(void* pcm, int frames, int* pitch, float* reliability, int* level, int isShort,
                                    float fullScale) {
    if (!m_pKaraScore[0] || !m_pSrc || !pcm) return -1;
    if (frames < 0) frames = 0;
    if (m_pDcScoring && g_bDcCancellerEnable == 1) {
        if (isShort) m_pDcScoring->Process(static_cast<short*>(pcm), frames);
        else m_pDcScoring->Process(static_cast<float*>(pcm), frames);
    }
    int rc = 0;
    int offset = 0;
    while (offset < frames) {
        const int missing = (g_nBufLen * 4 - m_outBuf.nWritePos) / 4;
        const int n = std::max(1, std::min(frames - offset, FramesFor(m_nRate, missing)));
        CopyChannel0(pcm, isShort, offset, n, m_nChannels, m_pInFrame);
        m_pSrc->Process(m_pInFrame, n);
        const bool full = m_outBuf.nWritePos >= g_nBufLen * 4;
        if (full) {
            float* frame = reinterpret_cast<float*>(m_outBuf.pData);
            // The scorer works on the 16-bit scale, so float input at full scale 1.0 is lifted
            // to it as in the scoring road.
            if (!isShort && fullScale == 1.0f) Scale(frame, 32768.0f, g_nBufLen);
            rc = m_pKaraScore[0]->Process(frame, g_nBufLen, &m_nPitch[0], &m_fReliability[0], 0);
            m_nEngineSamples += g_nBufLen;
        }
        if (level) m_nLevel[0] = BlockLevel(pcm, isShort, offset, n, m_nChannels, fullScale);
        offset += n;
        if (full) DropEngineFrame(m_outBuf);
    }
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

int CGetPitchAndFeatureRT::StopOne(int kind, char* const* paths, ScoreDetail* detail, int* delay, SkillDetail* skill,
                                   TempoDetail* tempo) {
    ScoreDetail ownDetail;
    SkillDetail ownSkill;
    if (detail) memset(detail, 0, sizeof(*detail));
    if (delay) *delay = 0;
    if (skill) memset(skill, 0, sizeof(*skill));
    if (tempo) memset(tempo, 0, sizeof(*tempo));
    memset(&ownDetail, 0, sizeof(ownDetail));
    memset(&ownSkill, 0, sizeof(ownSkill));
    ScoreDetail* d = detail ? detail : &ownDetail;
    SkillDetail* s = skill ? skill : &ownSkill;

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

    ScoreOutput output;
    memset(&output, 0, sizeof(output));
    if (!m_pKaraScore[0] || !m_pKaraFeature[0]) return 0;

    const float longNotes = m_pKaraScore[0]->GetLongNotesScore();
    int measured = 0;
    int rc = m_pKaraScore[0]->Stop(d, &measured, &output, tempo);
    if (rc == 0) {
        d->nPitchOffset = m_pKaraScore[0]->GetPitchOffset();
        d->fLongNotes = longNotes;
        if (m_pPitchData[0] && m_nPitchDataCount[0] >= 1)
            rc = m_pKaraFeature[0]->Stop(m_pKaraScore[0], d, s, measured, &output, g_nLongGapCount);
        WriteReports(kind, paths, &output);
        DeleteArray(output.pSkillList);
        DeleteArray(output.pLoudness);
    }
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
