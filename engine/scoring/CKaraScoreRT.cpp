/*
 * Scores one singer's take in 16 ms frames and produces the pitch shown while singing. Start picks
 * one of three modes (notes, lyric, pitch only) and allocates the take. Each Process form copies
 * one channel into the frame buffer, lets the tracker estimate pitch and envelope, and stores them
 * in rings of kBatch frames. A full ring is written to the pitch track, which the note scorer
 * grades in a note take. Stop collects the totals and hands out pointers into the track and
 * sentence data, so these stay allocated until ReleaseResources or the destructor.
 */
#include "CKaraScoreRT.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "CDalvKaraOKScore.h"
#include "CNoteInfoTimeAdjust.h"
#include "CPortDetection.h"
#include "CSHSPitchTracker.h"
#include "CTempoScore.h"
#include "CVocalBlkEvaluate.h"
#include "CVocalBlkSplit.h"
#include "CVocalFeatureExtract.h"
#include "CVocalSentAna.h"
#include "SessionGlobals.h"
#include "SvParams.h"
#include "SvScoreOutput.h"

namespace {
const int kFrameMs = 16;
const int kPitchOnlyFrames = 18750;   // 5 minutes of frames when there is no note list
// 200 frames of 16 ms leave 3.2 s for the last note to be sung.
const int kExtraFrames = 200;         // room after the last note's start
const float kPercentStep = 327.68f;   // 1 % of 16-bit full scale
const float kAttackLevel = 1310.72f;  // 4 % of full scale: a word attack must rise above it
const int kAttackWindowMs = 250;      // an attack is graded until this long after its time
const int kAttackGapMs = 200;         // a word this long after a pause is an attack

// Pauses and separators carry the top bit, so an entry is a word exactly when it is non-negative
// as a signed value.
bool IsLyricWord(RefLyricInfo e) { return static_cast<int32_t>(e) >= 0; }

int RoundHalfAway(float y) { return y >= 0.0f ? static_cast<int>(y + 0.5f) : -static_cast<int>(-y + 0.5f); }

// Converts the last start time to samples, then to whole frames. A last start at 60000 ms and 16
// kHz is 960000 samples, or 3750 hops of 256, and 3950 frames with the extra room.
int TotalFramesFor(uint32_t lastStartMs, int rate, int hop) {
    return static_cast<int>(static_cast<float>(lastStartMs) * static_cast<float>(rate) / 1000.0f) / hop +
           kExtraFrames;
}
}  // namespace

CKaraScoreRT::CKaraScoreRT() {
    // Every pointer null and every count, flag and index 0, except the two settings below.
    m_pPitchData = nullptr;
    m_pCorrData = nullptr;
    m_pNoteMarks = nullptr;
    m_nSampleRate = 0;
    m_fFrameMs = 0.0f;
    memset(m_fFrame, 0, sizeof(m_fFrame));
    m_bStarted = 0;
    m_bTempoMatching = 0;
    m_bPitchCorrection = 0;
    m_nChannels = 0;
    m_nHop = 0;
    m_fPitch = 0.0f;
    m_fReliability = 0.0f;
    m_nCurFrame = 0;
    m_nBatchLen = 0;
    memset(m_fPitchRing, 0, sizeof(m_fPitchRing));
    memset(m_fRelRing, 0, sizeof(m_fRelRing));
    memset(m_fEnvRing, 0, sizeof(m_fEnvRing));
    memset(m_nLevelRing, 0, sizeof(m_nLevelRing));
    m_fNoiseFloor = m_fVoicedLevel = m_fEnvPeak = 0.0f;
    memset(m_fGate, 0, sizeof(m_fGate));
    m_fPitchScore = m_fLastBlockScore = 0.0f;
    m_pTracker = nullptr;
    m_nTime = 0;
    m_nDisplayIdx = 0;
    m_pNoteScorer = nullptr;
    m_pFeatExtract = nullptr;
    m_pBlkSplit = nullptr;
    m_pBlkEvaluate = nullptr;
    m_pSentAna = nullptr;
    m_pTempoScore = nullptr;
    m_nBatchPos = 0;
    m_nNoteCount = m_nLyricCount = 0;
    memset(m_feat, 0, sizeof(m_feat));
    m_pBlkInfo = nullptr;
    m_pNotes = nullptr;
    m_pLyric = nullptr;
    m_pSentences = nullptr;
    m_nBlockCount = 0;
    m_pSentData = nullptr;
    m_nNextBlock = 0;
    m_pEntryScores = nullptr;
    m_fSmooth[0] = m_fSmooth[1] = 0.0f;
    m_nSmoothIdx = 0;
    m_nGateIdx = 0;
    m_nPitchOffset = 0;
    m_nTotalFrames = 0;
    m_nDelayTolerance = 300;
    m_nSentenceCount = 0;
    m_pOnsets = nullptr;
    m_pAttack = nullptr;
    m_nAttackIdx = m_nAttackCount = m_nAttackState = 0;
    m_bAttackEnabled = 1;
    memset(m_fFFTBuf, 0, sizeof(m_fFFTBuf));
    memset(m_fFrmBuf, 0, sizeof(m_fFrmBuf));
    memset(&m_vocFeat, 0, sizeof(m_vocFeat));
}

CKaraScoreRT::~CKaraScoreRT() { ReleaseResources(); }

// These three settings are read when Start builds the note scorer, so they have to be set before
// the take begins.
int CKaraScoreRT::EnableTempoMatching(int on) { return m_bTempoMatching = on; }
int CKaraScoreRT::EnablePitchCorrection(int on) { return m_bPitchCorrection = on; }
int CKaraScoreRT::SetSystemDelayTolerance(int ms) { return m_nDelayTolerance = ms; }

void CKaraScoreRT::Log(const char* fmt, ...) {
    if (!g_pLogFile) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(g_pLogFile, fmt, ap);
    va_end(ap);
}

// ---- Start ------------------------------------------------------------------------------------

int CKaraScoreRT::Start(NoteInfo* notes, int count, int sampleRate, int channels, int* samples,
                        float* noteScores, float* accumScores, unsigned char* /*unused*/,
                        InProgScoreDetail* progress) {
    Log("CKaraScoreRT::Start()\n");
    // A second Start during a take changes nothing and still reports success; the running take
    // keeps its own notes and buffers.
    if (m_bStarted) {
        Log("Already started.\n");
        return 0;
    }
    m_pNotes = notes;
    m_nNoteCount = count;
    // The argument checks come before the first allocation, so a refused Start leaves nothing to
    // free and the started flag at 0. The codes are 2 for the rate, 3 for the channel count and 1
    // for an empty list. A null note list is accepted and selects the pitch-only take.
    if (sampleRate != 16000 && sampleRate != 8000) return 2;
    if (channels != 1 && channels != 2) return 3;
    if (notes && count <= 0) return 1;

    m_nSampleRate = sampleRate;
    m_nChannels = channels;
    m_fFrameMs = 16.0f;
    m_nCurFrame = 0;
    // Samples per channel in one frame: 256 at 16 kHz and 128 at 8 kHz, the two block sizes that
    // Process accepts.
    m_nHop = static_cast<int>(sampleRate * 16 / 1000.0 + 0.5);
    m_nBatchLen = kBatch;
    // The batch length goes into the shared work mode before the tracker is constructed from it,
    // so that the tracker's delayed pitch and the rings here cover the same number of frames.
    g_workMode.nBatchFrames = kBatch;
    m_pTracker = new CSHSPitchTracker(g_workMode, sampleRate, 16.0f, 32768.0f);

    if (notes) {
        m_nTotalFrames = TotalFramesFor(NoteStart(notes[count - 1]), sampleRate, m_nHop);
        Log("Total frame no.=%d, Current frame=%d\n", m_nTotalFrames, 0);
    } else {
        m_nTotalFrames = kPitchOnlyFrames;
    }
    // The caller learns how many samples per channel the track covers, for example to size the
    // buffers of other analysers of the same take.
    if (samples) *samples = m_nTotalFrames * m_nHop;

    m_pPitchData = new PitchData[m_nTotalFrames];
    // Frames that are never sung keep this initial value up to Stop, which hands out the whole
    // track and not just its sung part.
    for (int f = 0; f < m_nTotalFrames; ++f) m_pPitchData[f] = MakeInitialPitchData();

    if (notes) {
        m_pNoteMarks = new uint8_t[count]();
        // The correction records exist only when one of the two options is on; otherwise the note
        // scorer receives a null pointer.
        if (m_bTempoMatching || m_bPitchCorrection) {
            m_pCorrData = new PitchCorrData[count]();
            for (int k = 0; k < count; ++k) m_pCorrData[k].nRefPitch = 128;
        }
        // The note scorer is given the pitch track, note marks and correction records themselves,
        // so these arrays must stay in place for as long as it is used.
        m_pNoteScorer = new CDalvKaraOKScore(notes, m_pPitchData, count, 0, m_nTotalFrames, 10000, 16.0f,
                                             static_cast<float>(m_nDelayTolerance), noteScores, accumScores,
                                             reinterpret_cast<char*>(m_pNoteMarks), m_pCorrData, progress);
        m_pNoteScorer->EnableTempoMatching(m_bTempoMatching);
        m_pNoteScorer->EnablePitchCorrection(m_bPitchCorrection);
        // The block count must be known before the sentence array is sized. Process and Stop fetch
        // the table again later and index this array with the new count, so the count must not
        // grow during the take.
        m_pBlkInfo = m_pNoteScorer->GetBlkInfo(m_nBlockCount);

        m_pSentData = new SentenceData[m_nBlockCount > 0 ? m_nBlockCount : 1]();
        m_nNextBlock = 0;
        m_fSmooth[0] = m_fSmooth[1] = 0.0f;
        m_nSmoothIdx = 0;

        m_pFeatExtract = new CVocalFeatureExtract(sampleRate, 16.0f, 32768.0f, -27, 12, g_nMacroFrmNum);
        m_pBlkSplit = new CVocalBlkSplit(16, 8000, 3000, 400, 32768.0f);
        m_pBlkSplit->SetMinAmp(0.02f);
        m_pBlkSplit->SetMinFluxRatio(0.8f);
        m_pBlkEvaluate = new CVocalBlkEvaluate(notes, count, 400, 16, 8000);
        m_pBlkEvaluate->SetMatchPenalty(4.0f);
    }

    memset(m_fGate, 0, sizeof(m_fGate));
    m_nGateIdx = 0;
    m_nTime = 0;
    m_nDisplayIdx = 0;
    m_bStarted = 1;
    return 0;
}

// The lyric form follows the same steps as the note form, but requires a non-empty list. It has no
// note scorer: the tempo scorer and the sentence analyser take its place, and sentences serve as
// blocks. The last three parameters are ignored, and the caller's entry scores are written by
// Process.
int CKaraScoreRT::Start(RefLyricInfo* entries, int count, SentenceInfo* sentences, int sentenceCount,
                        int sampleRate, int channels, int* samples, float* entryScores, float* /*unused1*/,
                        unsigned char* /*unused2*/, InProgScoreDetail* /*unused3*/) {
    Log("CKaraScoreRT::Start()\n");
    if (m_bStarted) {
        Log("Already started.\n");
        return 0;
    }
    m_pLyric = entries;
    m_nLyricCount = count;
    m_pSentences = sentences;
    m_nSentenceCount = sentenceCount;
    if (sampleRate != 16000 && sampleRate != 8000) return 2;
    if (channels != 1 && channels != 2) return 3;
    if (!entries || count <= 0) return 1;

    m_nSampleRate = sampleRate;
    m_nChannels = channels;
    // One slot per entry is enough, because the first entry gives one attack point and every later
    // entry at most one.
    m_pAttack = new AttackPoint[count];
    GetAttackPoints();

    m_fFrameMs = 16.0f;
    m_nCurFrame = 0;
    m_nHop = static_cast<int>(sampleRate * 16 / 1000.0 + 0.5);
    m_nBatchLen = kBatch;
    g_workMode.nBatchFrames = kBatch;
    m_pTracker = new CSHSPitchTracker(g_workMode, sampleRate, 16.0f, 32768.0f);

    m_nTotalFrames = TotalFramesFor(LyricTime(entries[count - 1]), sampleRate, m_nHop);
    Log("Total frame no.=%d, Current frame=%d\n", m_nTotalFrames, 0);
    if (samples) *samples = m_nTotalFrames * m_nHop;
    m_pPitchData = new PitchData[m_nTotalFrames];
    for (int f = 0; f < m_nTotalFrames; ++f) m_pPitchData[f] = MakeInitialPitchData();

    m_pNoteMarks = new uint8_t[count]();
    m_pOnsets = new int[count]();
    m_pEntryScores = entryScores;
    m_pTempoScore = new CTempoScore(kFrameMs);
    m_pTempoScore->Init(entries, count, sentences, sentenceCount);
    m_nBlockCount = sentenceCount;
    m_pFeatExtract = new CVocalFeatureExtract(sampleRate, 16.0f, 32768.0f, -27, 12, g_nMacroFrmNum);
    m_pSentAna = new CVocalSentAna(entries, count, kFrameMs, 400, 32768.0f, 0);

    memset(m_fGate, 0, sizeof(m_fGate));
    m_nGateIdx = 0;
    m_nTime = 0;
    m_nDisplayIdx = 0;
    m_nAttackState = 0;
    m_bStarted = 1;
    return 0;
}

// The first entry always gives an attack point, whatever its kind. A later word needs a pause or
// separator directly before it: with a pause at 5000 ms, a word at 5200 ms becomes an attack point
// and one at 5150 ms does not. Times are stored in list order, which AttackDetection relies on
// when it steps through them.
void CKaraScoreRT::GetAttackPoints() {
    m_nAttackCount = 0;
    m_nAttackIdx = 0;
    if (!m_pAttack || !m_pLyric || m_nLyricCount <= 0) return;
    m_pAttack[m_nAttackCount++] = AttackPoint{static_cast<int32_t>(LyricTime(m_pLyric[0])), 0};
    // Every word that follows a pause or separator by at least 200 ms is sung from silence.
    for (int k = 1; k <= m_nLyricCount - 2; ++k) {
        if (IsLyricWord(m_pLyric[k]) || !IsLyricWord(m_pLyric[k + 1])) continue;
        const int32_t t = static_cast<int32_t>(LyricTime(m_pLyric[k + 1]));
        if (t >= static_cast<int32_t>(LyricTime(m_pLyric[k])) + kAttackGapMs) m_pAttack[m_nAttackCount++] = AttackPoint{t, 0};
    }
}

// ---- shared frame steps -------------------------------------------------------------------------

bool CKaraScoreRT::CopyFrame(const float* pcm, int frames, int channel, float* peak) {
    // Only the take's own hop fits the frame buffer and the tracker, and only an existing
    // channel lies inside the interleaved input.
    if (!pcm || frames != m_nHop || channel < 0 || channel >= m_nChannels) return false;
    float p = 0.0f;
    // The input is interleaved, so channel 1 of a stereo block is read at 1, 3, 5 and so on. The
    // peak is taken from the chosen channel alone.
    for (int i = 0; i < m_nHop; ++i) {
        const float v = pcm[i * m_nChannels + channel];
        m_fFrame[i] = v;
        p = fmaxf(p, fabsf(v));
    }
    if (peak) *peak = p;
    return true;
}

// Sets the pitch, reliability and envelope values that the rest of the frame works with, so it has
// to run before the rings are filled. Pass true only after GetVocFeat_RT has filled the spectrum
// and frame buffers for this same frame.
void CKaraScoreRT::TrackFrame(bool shared) {
    // The extractor's spectrum serves the tracker only when both analyse the same frame size.
    if (shared && m_pFeatExtract && m_pFeatExtract->FftSize() == m_pTracker->FftSize())
        m_pTracker->GetPitch(m_fFrame, m_fFFTBuf, m_fFrmBuf, m_fPitch, m_fReliability);
    else
        m_pTracker->GetPitch(m_fFrame, m_fPitch, m_fReliability);
    m_pTracker->GetRMSEnv(m_fEnvPeak, m_fNoiseFloor, m_fVoicedLevel);
}

// Runs on the last frame of a batch, before the frame counter moves on, so ring position i belongs
// to frame current - (kBatch - 1) + i. The tracker's delayed pitch and reliability replace the
// frame-by-frame values in the rings before they go to the features and the track. Frames beyond
// the end of the track still get features, but no track entry.
void CKaraScoreRT::WriteBatch(bool clamp, bool levels) {
    m_pTracker->GetLongDelayPitch(m_fPitchRing, m_fRelRing);
    for (int i = 0; i < kBatch; ++i) {
        m_feat[i].fPitch = m_fPitchRing[i];
        m_feat[i].fReliability = m_fRelRing[i];
        m_feat[i].fLevel = m_fEnvRing[i];
        m_feat[i].nUnused = 0;
        m_feat[i].nPeakLevel = levels ? m_nLevelRing[i] : 0;
        const int f = m_nCurFrame - (kBatch - 1) + i;
        if (f < 0 || f >= m_nTotalFrames) continue;
        int p = FreqToEighthTone(m_fPitchRing[i]);
        // The scored takes keep a floor under the stored pitch; the pitch-only take stores the
        // converted value as it is.
        if (clamp && p <= kPitchLowest) p = kPitchLowest;
        m_pPitchData[f].nRealPitch = static_cast<int16_t>(p);
        m_pPitchData[f].fReliability = m_fRelRing[i];
    }
}

// Turns a block of the note scorer into a sentence record in ms. The delay counts frames, so 10
// becomes 160 ms, and the end index is inclusive: first note 5 with 4 notes gives 5 to 8. The
// sentence ends where the next one starts or, if a rest lies between them, where that rest starts.
// The last sentence ends at the start of the last note.
void CKaraScoreRT::FillSentenceData(int b) {
    const BlkData& blk = m_pBlkInfo[b];
    SentenceData& s = m_pSentData[b];
    s.nSysDelay = blk.nDelay * 16;
    s.iStartIndex = blk.nFirstNote;
    s.iEndIndex = blk.nFirstNote + blk.nNoteCount - 1;
    s.iStartTime = static_cast<int32_t>(NoteStart(m_pNotes[blk.nFirstNote]));
    int end;
    if (b + 1 < m_nBlockCount) {
        // The next block's first note, or the rest just before it.
        end = m_pBlkInfo[b + 1].nFirstNote;
        if (end > 0 && NoteIsRest(m_pNotes[end - 1])) --end;
    } else {
        end = m_nNoteCount - 1;
    }
    if (end < 0) end = 0;
    if (end >= m_nNoteCount) end = m_nNoteCount - 1;
    s.iEndTime = static_cast<int32_t>(NoteStart(m_pNotes[end]));
}

// The index points one past the entry being sung, which is why callers read index - 1 and treat 0
// as the time before the first entry. It moves by at most one entry per frame and stops at the
// last one, so it remains a valid index.
void CKaraScoreRT::AdvanceDisplayIndex(uint32_t startMs, int count) {
    if (m_nTime >= static_cast<int>(startMs) && m_nDisplayIdx + 1 < count) ++m_nDisplayIdx;
}

// Every display value of the three Process forms passes through here, once per frame, since both
// the smoothing and the gate carry state from one frame to the next.
int CKaraScoreRT::DisplayClampSmoothGate(int pitch) {
    if (pitch <= kPitchRest) pitch = kPitchLowest;
    // y(n) = (x(n) + y(n - 1)) / 2, from 0 at Start.
    m_fSmooth[m_nSmoothIdx] = static_cast<float>(pitch);
    const float y = (m_fSmooth[0] + m_fSmooth[1]) * 0.5f;
    int out = RoundHalfAway(y);
    // The output overwrites its own input and the index flips, so the other slot holds the
    // previous output in the next call. With a previous output of 40, two inputs of 60 give 50 and
    // then 55.
    m_fSmooth[m_nSmoothIdx] = y;
    m_nSmoothIdx ^= 1;
    if (out == kPitchRest) Log("Smoothed pitch = -128\n");
    // Silent when the loudest of the last six frames stays under the gate, or under the voice
    // threshold while the pitch is unreliable.
    m_fGate[m_nGateIdx] = m_fEnvPeak;
    m_nGateIdx = (m_nGateIdx + 1) % kGate;
    float m = m_fGate[0];
    for (int i = 1; i < kGate; ++i) m = fmaxf(m, m_fGate[i]);
    if (g_fRmsThrd > m || (g_fVocalThrd > m && m_fReliability < 0.6f)) out = kPitchUnvoiced;
    return out;
}

// ---- Process --------------------------------------------------------------------------------------

int CKaraScoreRT::Process(float* pcm, int frames, int* pitch, int* octaveShift, float* reliability, int channel,
                          CPortDetection* portamento) {
    // Both sizes pass this check, but CopyFrame then insists on the take's own hop: 128 samples in
    // a 16 kHz take also return 1.
    if (frames != 256 && frames != 128) return 1;
    // After ReleaseResources the started flag may still be set while the tracker is gone.
    if (!m_bStarted || !m_pTracker) return -1;
    if (!m_pNotes || !m_pNoteScorer) return 1;
    float peak = 0.0f;
    if (!CopyFrame(pcm, frames, channel, &peak)) return 1;
    // Peak level in percent of full scale, rounded: a peak of 16384 gives 50. Input above full
    // scale can exceed 100, and the cap keeps it within the byte that stores it.
    int level = static_cast<int>(peak / kPercentStep + 0.5f);
    if (level > 255) level = 255;
    if (m_nCurFrame < m_nTotalFrames) m_pPitchData[m_nCurFrame].nLevel = static_cast<uint8_t>(level);

    // Compared with the time at the start of this frame; the clock advances further down.
    AdvanceDisplayIndex(NoteStart(m_pNotes[m_nDisplayIdx]), m_nNoteCount);

    if (g_bNoteSplitting) {
        // The vocal-block chain re-times the notes at Stop; the tracker reuses its spectrum.
        if (m_pFeatExtract->GetVocFeat_RT(m_fFrame, m_vocFeat, m_fFFTBuf, m_fFrmBuf) == 1) {
            int n = g_nMacroFrmNum;
            if (n > m_pFeatExtract->m_nMacroFrmNum) n = m_pFeatExtract->m_nMacroFrmNum;
            for (int i = 0; i < n; ++i) {
                // Only a macro frame that completes a vocal block reaches the evaluation, which
                // gathers the onsets used by Stop. Stop tests the same global flag, so it must not
                // change during a take.
                if (m_pBlkSplit->VocalBlkProcess(m_pFeatExtract->m_pMacroFeat[i]) != 1) continue;
                Vocal_BlkInfo blk;
                m_pBlkSplit->GetBlkRgInfo(blk);
                short first, last;
                m_pBlkEvaluate->EvaluateBlk(blk, first, last);
            }
        }
        TrackFrame(true);
    } else {
        TrackFrame(false);
    }
    m_nTime += kFrameMs;

    m_nBatchPos = m_nCurFrame % kBatch;
    m_fPitchRing[m_nBatchPos] = m_fPitch;
    m_fRelRing[m_nBatchPos] = m_fReliability;
    m_fEnvRing[m_nBatchPos] = m_fEnvPeak;
    m_nLevelRing[m_nBatchPos] = static_cast<uint8_t>(level);
    if (m_nBatchPos == kBatch - 1) {
        WriteBatch(true, true);
        // Needs the features that WriteBatch has just filled, so the two calls cannot be swapped.
        // Notes are therefore graded a batch at a time, not frame by frame.
        m_pNoteScorer->EvaluateVocal(m_feat, kBatch, portamento);
    }

    // Sentence data of each block as soon as the note scorer has aligned it.
    m_pBlkInfo = m_pNoteScorer->GetBlkInfo(m_nBlockCount);
    // A delay of -1 marks a block that is not aligned yet. Blocks are taken in order and at most
    // one per frame, so a late block holds back those behind it.
    if (m_nNextBlock < m_nBlockCount && m_pBlkInfo[m_nNextBlock].nDelay != -1) {
        FillSentenceData(m_nNextBlock);
        ++m_nNextBlock;
    }
    ++m_nCurFrame;

    int p = FreqToEighthTone(m_fPitch);
    if (reliability) *reliability = m_fReliability;
    if (m_nDisplayIdx > 0 && !NoteIsRest(m_pNotes[m_nDisplayIdx - 1])) {
        // Fold the sung pitch into the octave of the note being sung.
        const int ref = NotePitch(m_pNotes[m_nDisplayIdx - 1]);
        int shift = 0;
        // An octave is 48 eighth tones, so the result lies within 24 of the note. With the note at
        // 60, a sung 110 is shown as 62 with shift 1, and a sung 20 as 68 with shift -1. Only the
        // display is folded; the track keeps the sung octave.
        while (p > ref + 24) {
            p -= 48;
            ++shift;
        }
        while (p < ref - 24) {
            p += 48;
            --shift;
        }
        if (octaveShift) *octaveShift = shift;
    } else {
        // In a rest the display shows the next note to sing.
        p = kPitchRest;
        for (int k = m_nDisplayIdx; k < m_nNoteCount; ++k)
            if (!NoteIsRest(m_pNotes[k])) {
                p = NotePitch(m_pNotes[k]);
                break;
            }
    }
    const int out = DisplayClampSmoothGate(p);
    if (pitch) *pitch = out;
    return 0;
}

// Lyric form: grades timing by sentence and word attacks by frame, without reference pitches. Once
// the track is full, further frames are accepted but give an unvoiced pitch, zero reliability and
// no event.
int CKaraScoreRT::Process(float* pcm, int frames, int* pitch, float* reliability, int* event, int channel) {
    if (frames != 256 && frames != 128) return 1;
    // After ReleaseResources the started flag may still be set while the tracker is gone.
    if (!m_bStarted || !m_pTracker) return -1;
    if (!m_pLyric || !m_pSentAna || !m_pTempoScore) return 1;
    if (m_nCurFrame >= m_nTotalFrames) {
        if (pitch) *pitch = kPitchUnvoiced;
        if (reliability) *reliability = 0.0f;
        if (event) *event = 0;
        return 0;
    }
    if (!CopyFrame(pcm, frames, channel, nullptr)) return 1;

    AdvanceDisplayIndex(LyricTime(m_pLyric[m_nDisplayIdx]), m_nLyricCount);

    m_pFeatExtract->GetVocFeat_RT(m_fFrame, m_vocFeat, m_fFFTBuf, m_fFrmBuf);
    // A non-negative result means that a sentence has just been completed, so the block below runs
    // once per sentence and not on each frame.
    if (m_pSentAna->VocalSentProcess(m_vocFeat) >= 0) {
        Stru_SentenceInfo info;
        m_pSentAna->GetSentencInfo(info);
        const int first = static_cast<int16_t>(info.nFirstEntry);
        const int last = static_cast<int16_t>(info.nSepEntry);
        // Only a sentence inside the lyric list has onsets and entry scores to write.
        if (first >= 0 && first <= last && last < m_nLyricCount) {
            // Onsets are the even elements of the analyser's array and count from the start of its
            // window; adding that start puts them on the time line of the take.
            for (int j = first; j <= last; ++j) m_pOnsets[j] = info.pOnset[2 * (j - first)] + info.nWinStart;
            m_pTempoScore->CalculateTempoScore(m_pOnsets, first, last);
            if (m_pEntryScores) {
                // Entries that the analyser skipped are still at -1 and get 0, walking back to the
                // nearest scored entry. If entry 4 is scored and the sentence starts at 7, entries
                // 6 and 5 become 0. Within the sentence words get 100 and pauses or separators 0.
                for (int k = first - 1; k >= 0 && m_pEntryScores[k] == -1.0f; --k) m_pEntryScores[k] = 0.0f;
                for (int j = first; j <= last; ++j) m_pEntryScores[j] = IsLyricWord(m_pLyric[j]) ? 100.0f : 0.0f;
            }
        }
    }

    TrackFrame(true);
    // Has to follow TrackFrame, which measures the envelope peak of this frame.
    m_pTempoScore->SetVocalRMS(m_fEnvPeak);
    m_nTime += kFrameMs;

    m_nBatchPos = m_nCurFrame % kBatch;
    m_fPitchRing[m_nBatchPos] = m_fPitch;
    m_fRelRing[m_nBatchPos] = m_fReliability;
    m_fEnvRing[m_nBatchPos] = m_fEnvPeak;
    m_nLevelRing[m_nBatchPos] = 0;
    // Runs after the clock has advanced, so attack times refer to the end of the frame, and before
    // the display step adds this peak to the gate ring.
    AttackDetection(m_fEnvPeak, event);
    if (m_nBatchPos == kBatch - 1) WriteBatch(true, false);
    ++m_nCurFrame;

    int p = FreqToEighthTone(m_fPitch);
    if (reliability) *reliability = m_fReliability;
    // Before the first word and during a pause the display rests at the bottom.
    if (m_nDisplayIdx == 0 || LyricKind(m_pLyric[m_nDisplayIdx - 1]) == kLyricKindPause || p < kPitchLowest)
        p = kPitchLowest;
    const int out = DisplayClampSmoothGate(p);
    if (pitch) *pitch = out;
    return 0;
}

// Pitch-only form: no notes, clock, events or scores, just the track and the smoothed display. It
// needs no list from Start.
int CKaraScoreRT::Process(float* pcm, int frames, int* pitch, float* reliability, int channel) {
    if (frames != 256 && frames != 128) return 1;
    // After ReleaseResources the started flag may still be set while the tracker is gone.
    if (!m_bStarted || !m_pTracker) return -1;
    if (!CopyFrame(pcm, frames, channel, nullptr)) return 1;
    TrackFrame(false);
    m_nBatchPos = m_nCurFrame % kBatch;
    m_fPitchRing[m_nBatchPos] = m_fPitch;
    m_fRelRing[m_nBatchPos] = m_fReliability;
    m_fEnvRing[m_nBatchPos] = m_fEnvPeak;
    if (m_nBatchPos == kBatch - 1) WriteBatch(false, false);
    ++m_nCurFrame;
    if (reliability) *reliability = m_fReliability;
    const int out = DisplayClampSmoothGate(FreqToEighthTone(m_fPitch));
    if (pitch) *pitch = out;
    return 0;
}

// Looks for a sudden rise out of silence and compares its time with the expected attack. The event
// is nonzero only in the one frame where a graded attack's window closes.
void CKaraScoreRT::AttackDetection(float r, int* event) {
    if (event) *event = 0;
    if (!m_bAttackEnabled || m_nAttackCount <= 0) return;
    float mean = 0.0f;
    for (int i = 0; i < kGate; ++i) mean += m_fGate[i];
    mean /= kGate;
    const float prev = m_fGate[(m_nGateIdx + kGate - 1) % kGate];
    // State 1 is a rise awaiting confirmation, 4 a confirmed attack that lasts one frame, and 5
    // the sound after it. After silence a peak of 6000 gives state 1; in the next frame the mean
    // is 1000 and another 6000 exceeds three times that, giving 4. The mean is then 2000, so 5
    // holds until it falls below the attack level.
    switch (m_nAttackState) {
        case 0:
            if (r > kAttackLevel && mean < kAttackLevel) m_nAttackState = 1;
            break;
        case 1:
            m_nAttackState = (r > 3.0f * mean || r > 1.2f * prev) ? 4 : 0;
            break;
        case 4:
        case 5:
            m_nAttackState = mean >= kAttackLevel ? 5 : 0;
            break;
        default:
            m_nAttackState = 0;
            break;
    }
    AttackPoint& cur = m_pAttack[m_nAttackIdx];
    // The window closes 250 ms after the expected time, so a word at 10000 ms is reported in the
    // frame ending at 10256 ms. A grade still at 0 means that no attack was heard. After the last
    // point detection switches itself off, which keeps that point from being reported again.
    if (m_nTime >= cur.nTimeMs + kAttackWindowMs) {
        if (event) *event = cur.nGrade;
        if (m_nAttackIdx < m_nAttackCount - 1)
            ++m_nAttackIdx;
        else
            m_bAttackEnabled = 0;
    }
    // Early and late attacks count alike. For a word at 10000 ms, an attack at 10080 ms is graded
    // 5 and one at 10144 ms is graded 6. A point can be graded more than once before its window
    // closes, and a second attack between 101 and 180 ms away lowers 6 to 7.
    if (m_nAttackState == 4) {
        AttackPoint& a = m_pAttack[m_nAttackIdx];
        const int d = abs(m_nTime - a.nTimeMs);
        if (d <= 100)
            a.nGrade = 5;
        else if (d <= 180)
            a.nGrade = a.nGrade <= 5 ? 6 : (a.nGrade == 6 ? 7 : a.nGrade);
        else if (d <= kAttackWindowMs && a.nGrade <= 6)
            a.nGrade = 7;
    }
}

// ---- Stop and results ---------------------------------------------------------------------------

int CKaraScoreRT::Stop(ScoreDetail* detail, int* delayMs, ScoreOutput* output, TempoDetail* tempo) {
    Log("CKaraScoreRT::Stop()\n");
    // Without a running take the pitch scores and the delay are zeroed, while the output and tempo
    // records are left untouched.
    if (!m_bStarted) {
        Log("CKaraScoreRT is not started. There is nothing to do in CKaraScoreRT::Stop().\n");
        if (detail) {
            detail->fAccumPitch = 0.0f;
            detail->fPitch = 0.0f;
        }
        if (delayMs) *delayMs = 0;
        return 0;
    }
    // The scratch record lets the steps below store scores without null checks. The output still
    // receives the caller's own pointer, since the scratch record ends with this call.
    ScoreDetail scratch{};
    ScoreDetail* d = detail ? detail : &scratch;
    int delay = 0;
    if (m_pNoteScorer) {
        int hist[7] = {0, 0, 0, 0, 0, 0, 0};
        m_pNoteScorer->GetSysDelayAndTempoScore(&delay, &d->fTempo, hist);
        if (tempo)
            for (int i = 0; i < 7; ++i) tempo->nBin[i] = hist[i];
    } else if (m_pTempoScore) {
        m_pTempoScore->GetSysDelayAndTempoScore(m_pOnsets, &delay, &d->fTempo);
    } else {
        // -1 marks a score that this kind of take does not have, as with the pitch scores further
        // down.
        d->fTempo = -1.0f;
        delay = 0;
    }
    if (delayMs) *delayMs = delay;
    Log("System delay is %d ms\n", delay);

    int result = 0;
    float accum = -1.0f;
    if (m_pNoteScorer) {
        // The totals come first because rescoring replaces only the pitch and accumulated scores;
        // the last block's score keeps the value read here.
        m_pNoteScorer->GetTotalScore(m_fPitchScore, m_fLastBlockScore, accum);
        if (g_bNoteSplitting) {
            // The last vocal block, then the notes re-timed to the sung onsets and rescored.
            Vocal_BlkInfo blk;
            m_pBlkSplit->GetLastBlkRgInfo(blk);
            short first, last;
            m_pBlkEvaluate->EvaluateBlk(blk, first, last);
            // The status of the re-timing becomes the return value of Stop; without note splitting
            // it stays 0.
            result = CNoteInfoTimeAdjust::AdjustNoteInfoTime(m_pBlkEvaluate->Onsets(), m_pNotes, m_nNoteCount);
            m_pNoteScorer->RecalculatePitchScore(m_pNotes, m_fPitchScore, accum);
        }
    } else {
        m_fPitchScore = -1.0f;
        m_fLastBlockScore = -1.0f;
    }
    d->fPitch = m_fPitchScore;
    d->fAccumPitch = accum;

    if (m_pNoteScorer) {
        m_nPitchOffset = m_pNoteScorer->GetPitchOffset();
        // Fetched again after any rescoring, so the sentence records below are built from the
        // final blocks.
        m_pBlkInfo = m_pNoteScorer->GetBlkInfo(m_nBlockCount);
    } else {
        m_nPitchOffset = 0;
    }

    if (output) {
        output->pScoreDetail = detail;
        // The output borrows these arrays. They still belong to this object and become invalid
        // with ReleaseResources.
        output->pPitchData = m_pPitchData;
        output->nFrameCount = m_nTotalFrames;
        output->pNoteInfo = m_pNotes;
        output->nNoteCount = m_nNoteCount;
        output->pNoteMarks = m_pNoteMarks;
    }
    if (m_pNotes && m_pNoteScorer && m_nBlockCount > 0) {
        for (int b = 0; b < m_nBlockCount; ++b) {
            // Filled again even if Process already did so, because re-timing may have moved the
            // note starts that give the sentence times.
            FillSentenceData(b);
            const BlkData& blk = m_pBlkInfo[b];
            // Weighted mean of the block's note scores: a sum of 240 over a weight of 3 gives 80.
            // A block without weight scores 0 and avoids the division by zero.
            m_pSentData[b].fPitchScore = blk.fWeightSum > 0.0f ? blk.fWeightedScoreSum / blk.fWeightSum : 0.0f;
        }
        if (output) {
            output->pSentenceData = m_pSentData;
            output->nSentenceCount = m_nBlockCount;
        }
    } else if (m_pSentences && output) {
        output->pSentenceData = nullptr;
        output->nSentenceCount = 0;
    }
    Log("CKaraScoreRT::Stop()\n");
    // Only the flag is cleared. The track and the scorers remain for the getters below.
    m_bStarted = 0;
    return result;
}

void CKaraScoreRT::GetPitchData(PitchData** track, int* frames) {
    if (track) *track = m_pPitchData;
    if (frames) *frames = m_pPitchData ? m_nTotalFrames : 0;
}

void CKaraScoreRT::GetSentData(SentenceData** list, int* count) {
    if (!list || !count) return;
    *list = m_pSentData;
    *count = m_nBlockCount;
}

// The offset is copied from the note scorer by Stop and reads 0 until then.
int CKaraScoreRT::GetPitchOffset() { return m_pNoteScorer ? m_nPitchOffset : 0; }

int CKaraScoreRT::GetPitchScore(int first, int last, float* score) {
    if (m_pNoteScorer) return m_pNoteScorer->GetPitchScore(first, last, score);
    if (score) *score = -1.0f;
    return -1;
}

float CKaraScoreRT::GetLongNotesScore() { return m_pNoteScorer ? m_pNoteScorer->GetLongNotesScore() : -1.0f; }

// Without a note scorer this returns 0 and leaves both output arguments as they were.
int CKaraScoreRT::GetBlockInfo(BlockInfo** blocks, int* count) {
    return m_pNoteScorer ? m_pNoteScorer->GetBlockInfo(blocks, count) : 0;
}

BlkData* CKaraScoreRT::GetBlkInfo(int& count) {
    if (!m_pNoteScorer) {
        count = 0;
        return nullptr;
    }
    return m_pNoteScorer->GetBlkInfo(count);
}

// Frees what the take allocated; the notes, lyric entries and score arrays belong to the caller.
// Clearing the pointers lets the destructor call this again after an explicit release, and the
// null tracker is what makes a later Process return -1.
void CKaraScoreRT::ReleaseResources() {
    delete[] m_pPitchData;
    delete[] m_pCorrData;
    delete[] m_pNoteMarks;
    delete m_pTracker;
    delete m_pNoteScorer;
    delete m_pFeatExtract;
    delete m_pBlkSplit;
    delete m_pBlkEvaluate;
    delete m_pSentAna;
    delete m_pTempoScore;
    delete[] m_pSentData;
    delete[] m_pOnsets;
    delete[] m_pAttack;
    m_pPitchData = nullptr;
    m_pCorrData = nullptr;
    m_pNoteMarks = nullptr;
    m_pTracker = nullptr;
    m_pNoteScorer = nullptr;
    m_pFeatExtract = nullptr;
    m_pBlkSplit = nullptr;
    m_pBlkEvaluate = nullptr;
    m_pSentAna = nullptr;
    m_pTempoScore = nullptr;
    m_pSentData = nullptr;
    m_pOnsets = nullptr;
    m_pAttack = nullptr;
    // The table belongs to the note scorer deleted above, so the pointer is only cleared here.
    m_pBlkInfo = nullptr;
}
