/*
 * Moves reference notes to the times at which the singer started them. Init builds the chain;
 * Process picks the whole phrases, shifts them to recording time, pushes 16-ms frames through
 * feature extraction, block split and block evaluation, and hands the resulting onsets to the
 * static AdjustNoteInfoTime before shifting back. Rates other than 8000 and 16000 first pass a
 * converter that fills the float ring. The caller's notes are rewritten in place, so they hold
 * recording-relative times while Process runs.
 */
#include "CNoteInfoTimeAdjust.h"

#include <new>
#include <string.h>

#include "CVocalBlkEvaluate.h"
#include "CVocalBlkSplit.h"
#include "CVocalFeatureExtract.h"

namespace {
// Takes 64-bit milliseconds so that a negative or too large time is caught before the cast; the
// result stays within 0..kNoteStartMask.
void SetStartClamped(NoteInfo& n, long long ms) {
    if (ms < 0) ms = 0;
    if (ms > static_cast<long long>(kNoteStartMask)) ms = kNoteStartMask;
    NoteSetStart(n, static_cast<uint32_t>(ms));
}
}  // namespace

// Interpolation runs first because it needs the old starts of the matched neighbours; the second
// pass overwrites those with the onsets, and the third repairs the order the moves may have
// broken.
int CNoteInfoTimeAdjust::AdjustNoteInfoTime(const int32_t* onsets, NoteInfo* notes, int count) {
    if (count <= 0) return 0;
    if (!onsets || !notes) return 1;

    // Unmatched runs a..b-1 between matched notes a-1 and b are spread linearly between the two
    // onsets; the starts read are those before this call (only run notes are rewritten here).
    int k = 0;
    while (k < count) {
        if (onsets[k] > 0) {
            ++k;
            continue;
        }
        int a = k;
        while (k < count && onsets[k] <= 0) ++k;
        int b = k;
        // A run at the head or tail has a matched note on one side at most, so its starts stay as
        // they are.
        if (a == 0 || b >= count) continue;
        const long long s0 = NoteStart(notes[a - 1]);
        const long long span = static_cast<long long>(NoteStart(notes[b])) - s0;
        if (span == 0) continue;
        // With neighbours at 1000 and 2000 ms and onsets 70 and 130, the slope is 60 x 16 / 1000 =
        // 0.96 and the base 1120, so a note at 1500 moves to 480 + 1120 = 1600.
        const double slope = (static_cast<double>(onsets[b]) - onsets[a - 1]) * 16.0 / span;
        const double base = static_cast<double>(onsets[a - 1]) * 16.0;
        for (int i = a; i < b; ++i) {
            double t = (static_cast<double>(NoteStart(notes[i])) - s0) * slope + base;
            SetStartClamped(notes[i], static_cast<long long>(t));
        }
    }

    for (int i = 0; i < count; ++i)
        if (onsets[i] > 0) SetStartClamped(notes[i], static_cast<long long>(onsets[i]) * 16);

    // A rest may share its start with the note after it; any other tie or inversion puts the
    // earlier of the two midway between its neighbours, so 1000, 1300, 1200 becomes 1000, 1100,
    // 1200. If no note before it starts earlier than the current one, there is no room and the
    // result is 2.
    for (int i = 1; i < count; ++i) {
        uint32_t prev = NoteStart(notes[i - 1]);
        uint32_t cur = NoteStart(notes[i]);
        if (prev < cur) continue;
        if (NoteIsRest(notes[i - 1]) && prev == cur) continue;
        if (i == 1 || !(NoteStart(notes[i - 2]) < cur)) return 2;
        NoteSetStart(notes[i - 1], (NoteStart(notes[i - 2]) + cur) / 2);
    }
    return 0;
}

CNoteInfoTimeAdjust::CNoteInfoTimeAdjust(int rate, int frameMs, int frameLen)
    : m_pFeatExtract(nullptr),
      m_pBlkSplit(nullptr),
      m_pSrc(nullptr),
      m_fRing(),
      m_ring(),
      m_setup(),
      m_pNotes(nullptr),
      m_pInfo(nullptr),
      m_nNotes(0),
      m_nRate(rate),
      m_nFrameMs(frameMs),
      m_nFrameLen(frameLen),
      m_pFrame(nullptr),
      m_nFrameCount(0) {
    m_ring.pData = reinterpret_cast<uint8_t*>(m_fRing);
    m_ring.nSize = static_cast<int32_t>(sizeof(m_fRing));
    m_ring.nWritePos = 0;
    m_ring.format.wFormatTag = kWaveFormatFloat;
    m_ring.format.nChannels = 1;
    m_ring.format.nSamplesPerSec = 16000;
    m_ring.format.nAvgBytesPerSec = 64000;
    m_ring.format.nBlockAlign = 4;
    m_ring.format.wBitsPerSample = 32;
    m_ring.format.cbSize = 0;
}

CNoteInfoTimeAdjust::~CNoteInfoTimeAdjust() { Release(); }

void CNoteInfoTimeAdjust::Release() {
    delete m_pFeatExtract;
    delete m_pBlkSplit;
    delete m_pSrc;
    delete[] m_pFrame;
    m_pFeatExtract = nullptr;
    m_pBlkSplit = nullptr;
    m_pSrc = nullptr;
    m_pFrame = nullptr;
}

int CNoteInfoTimeAdjust::Init(NoteInfo* notes, int count, short* info) {
    // The info array is the caller's: it is only forgotten here, never freed.
    m_pNotes = nullptr;
    m_pInfo = nullptr;
    m_nNotes = 0;
    if (count < 2 || !notes || !info) return 1;
    if (m_nFrameLen <= 0) return 2;

    Release();
    // Any input rate other than 8000 reaches the extractor as 16 kHz, converted if need be.
    const int featRate = m_nRate == 8000 ? 8000 : 16000;
    m_pFeatExtract = new (std::nothrow) CVocalFeatureExtract(featRate, 16.0f, 32768.0f, -27, 12, 30);
    m_pBlkSplit = new (std::nothrow) CVocalBlkSplit(16, 8000, 3000, 400, 32768.0f);
    if (!m_pFeatExtract || !m_pFeatExtract->IsValid() || !m_pBlkSplit) {
        Release();
        return 2;
    }
    m_pBlkSplit->SetMinAmp(0.02f);
    m_pBlkSplit->SetMinFluxRatio(0.8f);
    m_pFrame = new (std::nothrow) float[m_nFrameLen + 10]();
    if (!m_pFrame) {
        Release();
        return 2;
    }

    if (m_nRate != 8000 && m_nRate != 16000) {
        m_setup.pRing = &m_ring;
        m_setup.format.wFormatTag = kWaveFormatFloat;
        m_setup.format.nChannels = 1;
        m_setup.format.nSamplesPerSec = static_cast<uint32_t>(m_nRate);
        m_setup.format.nAvgBytesPerSec = static_cast<uint32_t>(m_nRate) * 4u;
        m_setup.format.nBlockAlign = 4;
        m_setup.format.wBitsPerSample = 32;
        m_setup.format.cbSize = 0;
        m_ring.nWritePos = 0;
        m_pSrc = new (std::nothrow) CSrc();
        if (!m_pSrc || m_pSrc->Set(&m_setup, sizeof(m_setup)) != kSrcOk) {
            Release();
            return 2;
        }
    }

    // Stored last, so a non-null m_pNotes tells Process that the whole chain was built.
    m_pNotes = notes;
    m_nNotes = count;
    m_pInfo = info;
    m_nFrameCount = 1;
    return 0;
}

void CNoteInfoTimeAdjust::LoadSamples(const void* pcm, int is16, int offset, int count) {
    if (is16) {
        const short* in = static_cast<const short*>(pcm) + offset;
        // Values keep their 16-bit scale because the extractor was built for a full scale of
        // 32768.
        for (int i = 0; i < count; ++i) m_pFrame[i] = static_cast<float>(in[i]);
    } else {
        memcpy(m_pFrame, static_cast<const float*>(pcm) + offset, sizeof(float) * static_cast<size_t>(count));
    }
}

void CNoteInfoTimeAdjust::FeedFrame(float* frame, CVocalBlkEvaluate& evaluator) {
    VocalFeature2 feat;
    if (m_pFeatExtract->GetVocFeat_RT(frame, feat, nullptr, nullptr) > 0) {
        for (int j = 0; j < m_pFeatExtract->m_nMacroFrmNum; ++j) {
            if (!m_pBlkSplit->VocalBlkProcess(m_pFeatExtract->m_pMacroFeat[j])) continue;
            Vocal_BlkInfo blk;
            m_pBlkSplit->GetBlkRgInfo(blk);
            short first, last;
            evaluator.EvaluateBlk(blk, first, last);
        }
    }
    ++m_nFrameCount;
}

int CNoteInfoTimeAdjust::Process(const void* pcm, int samples, int startMs, int is16) {
    if (!m_pNotes || !m_pFrame) return 3;
    if (!pcm || samples <= 0) return 1;
    const uint32_t start = startMs > 0 ? static_cast<uint32_t>(startMs) : 0u;

    // The first note that opens a phrase at or after the start time.
    int s = -1;
    for (int i = 0; i < m_nNotes; ++i) {
        if (NoteIsRest(m_pNotes[i]) || NoteStart(m_pNotes[i]) < start) continue;
        // A phrase opens at a sounding note that is first in the list or follows a rest, so a
        // recording that begins inside a phrase is matched from the next one on.
        if (i == 0 || NoteIsRest(m_pNotes[i - 1])) {
            s = i;
            break;
        }
    }
    if (s < 0) return 1;

    // Whole phrases only: up to the last rest that still starts inside the recording.
    int m = 0;
    const long long s0 = NoteStart(m_pNotes[s]);
    for (int r = s; r < m_nNotes; ++r) {
        if (!NoteIsRest(m_pNotes[r])) continue;
        const long long at = (static_cast<long long>(NoteStart(m_pNotes[r])) - s0) * m_nRate / 1000;
        if (at >= samples) break;
        m = r - s + 1;
    }
    if (m == 0) return 1;

    NoteInfo* notes = m_pNotes + s;
    // Onsets count frames from the start of the recording, so the notes must too. With start 5000,
    // a note at 6200 becomes 1200; onset 80 moves it to 1280, and the loop at the end returns it
    // as 6280.
    for (int k = 0; k < m; ++k) {
        const uint32_t t = NoteStart(notes[k]);
        NoteSetStart(notes[k], t > start ? t - start : 0u);
    }
    CVocalBlkEvaluate evaluator(notes, m, 400, 16, 8000);
    evaluator.SetMatchPenalty(4.0f);

    if (!m_pSrc) {
        for (int off = 0; off + m_nFrameLen < samples; off += m_nFrameLen) {
            LoadSamples(pcm, is16, off, m_nFrameLen);
            FeedFrame(m_pFrame, evaluator);
        }
    } else {
        // Each step takes as many input samples as complete the next 16-kHz frame.
        const int frameBytes = kEngineFrame * static_cast<int>(sizeof(float));
        m_ring.nWritePos = 0;
        m_pSrc->Reset();
        int pos = 0;
        while (samples - pos >= m_nFrameLen) {
            const int missing = (frameBytes - m_ring.nWritePos) / 4;
            // At 44100 Hz an empty ring lacks 256 samples, which asks for 705.6, rounded to 706
            // input samples. The limits keep the step inside the input and inside m_pFrame, and
            // the minimum of 1 keeps the loop advancing.
            int n = static_cast<int>(static_cast<double>(missing) * m_nRate / 16000.0 + 0.5);
            if (n > samples - pos) n = samples - pos;
            if (n > m_nFrameLen + 10) n = m_nFrameLen + 10;
            if (n < 1) n = 1;
            LoadSamples(pcm, is16, pos, n);
            m_pSrc->Process(m_pFrame, n);
            pos += n;
            while (m_ring.nWritePos >= frameBytes) {
                FeedFrame(m_fRing, evaluator);
                // Reduced before the move, so that it gives the number of leftover bytes to bring
                // to the front for the next frame.
                m_ring.nWritePos -= frameBytes;
                memmove(m_fRing, m_fRing + kEngineFrame, static_cast<size_t>(m_ring.nWritePos));
            }
        }
    }

    Vocal_BlkInfo blk;
    // The block still open when the input ends is fetched here; the onsets used are those returned
    // by this last evaluation.
    m_pBlkSplit->GetLastBlkRgInfo(blk);
    short first, last;
    const int32_t* onsets = evaluator.EvaluateBlk(blk, first, last);
    const int result = AdjustNoteInfoTime(onsets, notes, m);
    // Runs whatever the result, so the notes return to song time even when their order could not
    // be repaired.
    for (int k = 0; k < m; ++k) {
        const uint32_t t = NoteStart(notes[k]) + start;
        NoteSetStart(notes[k], t > kNoteStartMask ? kNoteStartMask : t);
    }
    return result;
}
