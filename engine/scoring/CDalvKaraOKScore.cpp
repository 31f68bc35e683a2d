/*
 * Scores sung pitch against a song's notes, block by block. The constructor splits the notes into
 * blocks at rests. EvaluateVocal collects live frames for the current block; when its window ends,
 * BlkTFAlign measures the singer's delay and key offset, ScoreBlock rates the notes with them, and
 * the next window opens. ScoreBlock keeps weighted sums per block, from which the query methods
 * build totals. RecalculatePitchScore runs the same scoring over the stored pitch track with
 * re-timed notes. Both passes share the frame buffer, the window and the current block, so they
 * must not be interleaved.
 */
#include "CDalvKaraOKScore.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "CInvalidBlockList.h"
#include "CPortDetection.h"
#include "NoteScoreCurves.h"
#include "SessionGlobals.h"
#include "SvParams.h"

int32_t g_iTotalNoteFrames = 0;
int32_t g_iStableFrames = 0;
// -1 means that no delay was set from outside; any other value is returned by GetSysDelay in place
// of the measured one.
int32_t g_nSysDelay = -1;

namespace {

// Marks a note that scoring has not reached. It is assigned and compared as an exact value, and
// LongNotesMean and the walk back in ScoreBlock rely on it to tell where scored notes begin and
// end.
const float kNotScored = -1.0f;
// Marks a note that was passed but is not judged by pitch. Such notes carry no weight in the
// averages, unlike a score of 0.
const float kNotPitchScored = -100.0f;
const int kRestLongMs = 160;        // a rest this long may close a block ...
const int kBlockLongMs = 2000;      // ... once the block has run this long
const int kLongNoteMs = 1500;
const int kLockDurationMs = 10000;  // aligned singing needed before the octave is locked

// Nearest multiple of 48 (one octave), halves away from zero.
int Round48(int x) { return x >= 0 ? ((x + 24) / 48) * 48 : -(((-x + 24) / 48) * 48); }

// Sung and target pitches kept in a byte: clamped to the sung range (-128 marks unvoiced).
int8_t ClampToChar(int x) { return static_cast<int8_t>(x > 127 ? 127 : (x < -127 ? -127 : x)); }

// Rounds half away from zero.
int RoundHalfAway(float x) { return static_cast<int>(x >= 0.0f ? x + 0.5f : x - 0.5f); }

// Take frame of a note start: ceil(ms / 16).
int TakeFrame(uint32_t ms) { return static_cast<int>((ms + 15u) / 16u); }

// First whole frame that does not begin before the given time: 100 ms at 16 ms per frame is 6.25,
// so frame 7.
int CeilDiv(int num, float den) { return static_cast<int>(ceilf(static_cast<float>(num) / den)); }

}  // namespace

// Keeps the caller's pointers without copying or freeing the arrays, so they must outlive the
// scorer. A null note list or pitch track sets its count to 0, which makes the loops over it
// empty; a frame length or block limit that is not positive falls back to 16 ms and 10000 ms.
CDalvKaraOKScore::CDalvKaraOKScore(NoteInfo* notes, PitchData* pitchTrack, int noteCount,
                                   int startMs, int frameCount, int maxBlockMs, float frameMs,
                                   float toleranceMs, float* noteScores, float* accumValues,
                                   char* marks, PitchCorrData* corr, InProgScoreDetail* progress)
    : m_pNotes(notes), m_pReNotes(notes), m_pTrack(pitchTrack),
      m_nNotes(notes && noteCount > 0 ? noteCount : 0), m_nFrames(pitchTrack ? frameCount : 0),
      m_pCorr(corr), m_pNoteScores(noteScores), m_pAccum(accumValues), m_pMarks(marks),
      m_pProgress(progress), m_pPortList(nullptr), m_fFrameMs(frameMs > 0.0f ? frameMs : 16.0f),
      m_nMaxBlockMs(maxBlockMs > 0 ? maxBlockMs : 10000), m_nTolFrames(0), m_nFirstNote(0),
      m_nCapacity(0), m_nCurBlock(0), m_nWinStart(0), m_nWinEnd(0), m_nBuffered(0),
      m_fCurTime(static_cast<float>(startMs)), m_bAlignedReliably(false), m_nLockDurMs(0),
      m_nLockOffsetSum(0), m_nLockCount(0), m_nLockedOctave(0), m_bOctaveLocked(false),
      m_bOctaveLockEnabled(g_pitchParam.hasOctaveLock), m_fNoteScore(0.0f),
      m_nLastMarkedFrame(-1), m_bTempoMatching(0), m_bPitchCorrection(0), m_nLastRangeLen(0) {
    // Block scoring reads the scores back (neighbour rule, long notes, queries), so without a
    // caller array the scorer keeps its own.
    if (!m_pNoteScores) {
        // At least one element, so that data() gives a usable pointer even for a song without
        // notes.
        m_ownScores.assign(m_nNotes > 0 ? m_nNotes : 1, kNotScored);
        m_pNoteScores = m_ownScores.data();
    }
    for (int k = 0; k < m_nNotes; ++k) {
        m_pNoteScores[k] = kNotScored;
        if (m_pAccum) m_pAccum[k] = kNotScored;
    }

    // Rounded to the nearest frame: 300 ms at 16 ms per frame is 18.75, so 19 candidate delays.
    // Zero switches the delay search off.
    int tol = static_cast<int>(toleranceMs / m_fFrameMs + 0.5f);
    m_nTolFrames = tol > 0 ? tol : 0;
    for (int i = 0; i < 3; ++i) {
        // 1000 stands for an empty place in the ranking; GetPitchOffset tests for it.
        m_fBestDev[i] = 1000.0f;
        m_fBestOffset[i] = 0.0f;
    }

    m_nFirstNote = 0;
    // Skips notes that begin before the start time. Starts are unsigned, so a negative start time
    // is taken as 0; compared directly it would become a huge value and skip the whole song. The
    // next loop drops leading rests, so that the first block opens on a note to sing.
    while (m_nFirstNote < m_nNotes && Start(m_nFirstNote) < static_cast<uint32_t>(startMs < 0 ? 0 : startMs))
        ++m_nFirstNote;
    while (m_nFirstNote < m_nNotes && NoteIsRest(m_pNotes[m_nFirstNote])) ++m_nFirstNote;

    InitialBlockInfo();
    m_blockInfo.resize(m_blocks.size());
    for (size_t b = 0; b < m_blocks.size(); ++b)
        m_blockInfo[b] = BlockInfo{m_blocks[b].nFirstNote,
                                   m_blocks[b].nFirstNote + m_blocks[b].nNoteCount - 1, -1, 0, -1.0f};

    // Room for the longest block plus the late singing that the delay search looks into: 10000 ms
    // at 16 ms with 19 tolerance frames gives 625 + 19 + 1 = 645 frames.
    m_nCapacity = static_cast<int>(m_nMaxBlockMs / m_fFrameMs) + m_nTolFrames + 1;
    m_frames.assign(m_nCapacity, Frame{0.0f, 0.0f, 0, 0});
    // Two arrays in one: the first half holds the reference pitch of each frame, the second the
    // pitch differences of one candidate delay.
    m_refTrack.assign(2 * m_nCapacity, 0);
    m_longNote.assign(m_nNotes, 0);
    m_durFrames.assign(m_nNotes, 0);
    m_weights.assign(m_nNotes, 0.0f);

    if (!m_blocks.empty()) {
        m_nWinStart = static_cast<int>(Start(m_blocks[0].nFirstNote));
        // The window runs to the next block's first note, or to the start of the last note for the
        // final block. It is then cut to the time the frame buffer can hold.
        m_nWinEnd = m_blocks.size() > 1 ? static_cast<int>(Start(m_blocks[1].nFirstNote))
                                        : static_cast<int>(Start(m_nNotes - 1));
        int longest = m_nWinStart + static_cast<int>(m_nCapacity * m_fFrameMs);
        if (m_nWinEnd > longest) m_nWinEnd = longest;
    }

    // These counters are shared by the whole process and start again with each scorer. They are
    // cleared before any block is scored, since ScoreBlock only adds to them.
    g_iTotalNoteFrames = 0;
    g_iStableFrames = 0;
    GetLongNotes();

    g_nDeduction = g_pitchParam.nScoreDeduction;
    g_nTolerance = g_pitchParam.nPitchTolerance;
    max_pitch_difference = g_pitchParam.nZeroScorePitchDiff;
    max_pitch_diff_long_note = g_pitchParam.nZeroScorePitchDiffLongNote;
    score_function = g_pitchParam.nsScoreFunc;

    // Work space of the note evaluation, sized so that the real-time pass never allocates.
    m_segs.reserve(32);
    int longest = 0;
    for (int k = 0; k < m_nNotes; ++k) longest = std::max(longest, m_durFrames[k]);
    // NoteEvaluate uses a fifth of a note's frames as slots. m_durFrames must be filled by then,
    // so GetLongNotes has to run earlier.
    m_slots.assign(static_cast<size_t>(longest * 0.2) + 1, 128);
}

CDalvKaraOKScore::~CDalvKaraOKScore() {}

// Reads the re-timed list, which is the original one until RecalculatePitchScore replaces it. Code
// that needs the original times reads m_pNotes directly.
uint32_t CDalvKaraOKScore::Start(int k) const { return NoteStart(m_pReNotes[k]); }

// ---- construction -----------------------------------------------------------------------------

void CDalvKaraOKScore::InitialBlockInfo() {
    // Walks the rests and ends a block at each one that closes: a sentence end, the last entry, or
    // a long enough rest after enough singing. A block holds the notes before its closing rest,
    // not the rest itself. Notes behind the last closing rest join no block, so a list needs a
    // rest at its end for its last phrase to be scored.
    m_blocks.clear();
    if (m_nFirstNote >= m_nNotes) return;
    const NoteInfo* n = m_pNotes;
    int first = m_nFirstNote;
    for (int r = m_nFirstNote; r < m_nNotes; ++r) {
        if (!NoteIsRest(n[r])) continue;
        bool closes = NoteIsSentenceEnd(n[r]) || r == m_nNotes - 1;
        if (!closes) {
            int rest = static_cast<int>(NoteStart(n[r + 1])) - static_cast<int>(NoteStart(n[r]));
            int sofar = static_cast<int>(NoteStart(n[r])) - static_cast<int>(NoteStart(n[first]));
            // A rest of 200 ms closes a block that has run 2500 ms but stays inside one that has
            // run 1500 ms. The last entry never gets here, so reading r + 1 is in range.
            closes = rest >= kRestLongMs && sofar > kBlockLongMs;
        }
        if (!closes) continue;
        // A closing rest right at the block's start leaves nothing to score; it only moves the
        // next block on.
        if (r > first) {
            int len = static_cast<int>(NoteStart(n[r])) - static_cast<int>(NoteStart(n[first]));
            if (len <= m_nMaxBlockMs) {
                m_blocks.push_back(BlkData{first, r - first, -1, 0, 0.0f, 0.0f, 0.0f, 0.0f});
            } else {
                // Cut at note starts into pieces of about len / P, none past the maximum
                // unless one note alone is longer.
                int pieces = (len + m_nMaxBlockMs - 1) / m_nMaxBlockMs;
                int target = len / pieces;
                int pieceFirst = first;
                int pieceStart = static_cast<int>(NoteStart(n[first]));
                for (int k = first + 1; k < r; ++k) {
                    int sk = static_cast<int>(NoteStart(n[k])) - pieceStart;
                    int sk1 = static_cast<int>(NoteStart(n[k + 1])) - pieceStart;
                    // Note k opens a new piece when it starts past the target, or when it would
                    // end beyond the limit. Since k stays below r, note k + 1 exists and gives
                    // that end.
                    if (sk > target || sk1 > m_nMaxBlockMs) {
                        m_blocks.push_back(BlkData{pieceFirst, k - pieceFirst, -1, 0, 0.0f, 0.0f, 0.0f, 0.0f});
                        pieceFirst = k;
                        pieceStart = static_cast<int>(NoteStart(n[k]));
                    }
                }
                m_blocks.push_back(BlkData{pieceFirst, r - pieceFirst, -1, 0, 0.0f, 0.0f, 0.0f, 0.0f});
            }
        }
        // The next block begins behind the closing rest, which therefore belongs to no block;
        // ScoreBlock later gives it a score of 0.
        first = r + 1;
    }
}

void CDalvKaraOKScore::GetLongNotes() {
    const NoteInfo* n = m_pNotes;
    int longCount = 0;
    for (int k = 0; k + 1 < m_nNotes; ++k) {
        int ms = static_cast<int>(NoteStart(n[k + 1])) - static_cast<int>(NoteStart(n[k]));
        // A note lasts until the next one starts, so the last entry has no length and keeps 0.
        m_durFrames[k] = static_cast<int>(ms / m_fFrameMs);
        if (ms >= kLongNoteMs && !NoteIsRest(n[k]) && NoteIsScored(n[k])) {
            m_longNote[k] = 1;
            ++longCount;
        }
    }
    if (m_nNotes == 0 || longCount >= 2) return;
    // With fewer than two notes of 1500 ms or more, the longest judged notes stand in for them:
    // one in a song of under 20 notes, otherwise one for every 20, so 5 for 100 notes.
    int extra = m_nNotes < 20 ? 1 : m_nNotes / 20;
    std::vector<char> taken(m_nNotes, 0);
    for (int t = 0; t < extra; ++t) {
        int best = 0;
        int bestDur = -1;
        for (int k = 1; k < m_nNotes; ++k) {
            if (taken[k] || NoteIsRest(n[k]) || !NoteIsScored(n[k])) continue;
            if (m_durFrames[k] > bestDur) {
                bestDur = m_durFrames[k];
                best = k;
            }
        }
        m_longNote[best] = 1;
        taken[best] = 1;
    }
}

BlkData* CDalvKaraOKScore::GetBlkInfo(int& count) {
    count = static_cast<int>(m_blocks.size());
    // The pointer leads into the scorer's own vector. A later IsBlkInfoSizeEnough with a larger
    // count can move the storage and leave the pointer dangling.
    return m_blocks.empty() ? nullptr : m_blocks.data();
}

int CDalvKaraOKScore::IsBlkInfoSizeEnough(int count) {
    if (count > 0) m_blocks.reserve(static_cast<size_t>(count));
    return 1;
}

int CDalvKaraOKScore::BlockDelay(int block) const {
    // A block that was never aligned holds -1 and is read as no delay, so that frame sums are not
    // shifted backwards.
    int d = m_blocks[block].nDelay;
    return d > 0 ? d : 0;
}

// ---- block alignment ----------------------------------------------------------------------------

void CDalvKaraOKScore::BlkTFAlign() {
    // Builds a reference pitch for each buffered frame, slides the singing against it, and takes
    // the delay at which the difference is most constant. The mean difference at that delay is the
    // key offset. ScoreBlock depends on both, so this must run before it.
    if (m_nCurBlock >= static_cast<int>(m_blocks.size())) return;
    BlkData& blk = m_blocks[m_nCurBlock];
    const int n = m_nBuffered;
    const int last = blk.nFirstNote + blk.nNoteCount - 1;

    // Reference pitch per buffered frame; note edges are left out, where a singer glides.
    int16_t* ref = m_refTrack.data();
    int prevEnd = 0;
    for (int k = blk.nFirstNote; k <= last; ++k) {
        // Each note's end is the rounded frame of the next start. It is held between the previous
        // end and the frames buffered, so a window cut short leaves its last notes with fewer
        // frames or none.
        int e = k + 1 < m_nNotes
                    ? static_cast<int>((static_cast<int>(Start(k + 1)) - m_nWinStart) / m_fFrameMs + 0.5f)
                    : n;
        if (e > n) e = n;
        if (e < prevEnd) e = prevEnd;
        int frames = e - prevEnd;
        bool pitched = !NoteIsRest(m_pNotes[k]);
        // A quarter of the note, 3 frames at most, is dropped at each end: 8 frames keep 4, 20
        // frames keep 14, and a note of 3 frames keeps all.
        int m = std::min(frames / 4, 3);
        for (int f = prevEnd; f < e; ++f) {
            bool edge = f < prevEnd + m || f >= e - m;
            ref[f] = static_cast<int16_t>(pitched && !edge ? NotePitch(m_pNotes[k]) : kPitchRest);
        }
        prevEnd = e;
    }
    const int eLast = prevEnd;
    // Candidates run up to m_nTolFrames - 1, so with this limit l + i stays inside the buffered
    // frames.
    const int N = std::min(eLast, n - m_nTolFrames);

    // Late singing only: reference frame l against buffered frame l + i. Delay, deviation and
    // offset all come from the one best candidate that covers more than a fifth of the block.
    float best = 100000.0f;
    int delay = 0;
    float offset = 0.0f;
    int16_t* diff = m_refTrack.data() + m_nCapacity;
    if (m_nTolFrames > 0 && N > 0) {
        for (int i = 0; i < m_nTolFrames; ++i) {
            int k = 0;
            int sum = 0;
            for (int l = 0; l < N; ++l) {
                if (ref[l] == kPitchRest) continue;
                const Frame& f = m_frames[l + i];
                // Written as a negation so that a reliability that is not a number is rejected
                // too.
                if (!(f.fReliability > 0.8f) || f.nPitch < -120) continue;
                diff[k] = static_cast<int16_t>(f.nPitch - ref[l]);
                sum += diff[k];
                ++k;
            }
            if (k == 0) continue;
            float mean = static_cast<float>(sum) / k;
            float dev = 0.0f;
            // The deviation is taken around the mean, so singing in another key costs nothing and
            // only a wrong melody shape does. Differences of 10, 12 and 14 give an offset of 12
            // and a deviation of 4/3.
            for (int j = 0; j < k; ++j) dev += fabsf(diff[j] - mean);
            dev /= k;
            // Without the share of a fifth, a delay at which only a few frames overlap could win
            // by chance. Among equal deviations the smaller delay stays.
            if (dev < best && static_cast<float>(k) / N > 0.2f) {
                best = dev;
                delay = i;
                offset = mean;
            }
        }
    }

    float level = 0.0f;
    if (N > 0) {
        for (int f = delay; f < delay + N; ++f) level += m_frames[f].fLevel;
        level /= N;
    }
    blk.fMeanLevel = level;

    // The level is stored before this exit because the noise gate in ScoreBlock needs it; delay
    // and key offset stay as they were for a block whose first note is not judged.
    if (!NoteIsScored(m_pNotes[blk.nFirstNote])) return;

    // Keeps the smallest deviations in ascending order together with their offsets, across all
    // blocks. Entries move down before the new one goes in, or the old best would be lost.
    if (best < m_fBestDev[0]) {
        m_fBestDev[2] = m_fBestDev[1];
        m_fBestOffset[2] = m_fBestOffset[1];
        m_fBestDev[1] = m_fBestDev[0];
        m_fBestOffset[1] = m_fBestOffset[0];
        m_fBestDev[0] = best;
        m_fBestOffset[0] = offset;
    } else if (best < m_fBestDev[1]) {
        m_fBestDev[2] = m_fBestDev[1];
        m_fBestOffset[2] = m_fBestOffset[1];
        m_fBestDev[1] = best;
        m_fBestOffset[1] = offset;
    }

    // 48 steps make an octave, so 8 steps are two semitones. A block that fits less well takes
    // over the previous block's values, once some block has been aligned reliably.
    if (best < 8.0f) {
        blk.nDelay = delay;
        blk.nKeyOffset = static_cast<int>(offset);
        m_bAlignedReliably = true;
    } else if (m_bAlignedReliably && m_nCurBlock > 0 && m_blocks[m_nCurBlock - 1].nDelay >= 0) {
        blk.nDelay = m_blocks[m_nCurBlock - 1].nDelay;
        blk.nKeyOffset = m_blocks[m_nCurBlock - 1].nKeyOffset;
    } else {
        // Nothing aligned before (or the previous block was never aligned): keep this block's
        // own result rather than copy an unset delay.
        blk.nDelay = delay;
        blk.nKeyOffset = static_cast<int>(offset);
    }

    // With a specified key only whole octaves are accepted as an offset: 20 becomes 0 and 30
    // becomes 48.
    if (g_bPitchSpecified) blk.nKeyOffset = Round48(blk.nKeyOffset);

    // Only loud and fairly well aligned blocks count toward the octave lock. Once their total
    // length reaches 10 seconds, their mean offset is rounded to an octave: 44, 50 and 47 average
    // 47 and lock 48. Nothing releases the lock afterwards.
    if (best < 10.0f && !m_bOctaveLocked && level > g_fRmsThrd) {
        int after = std::min(blk.nFirstNote + blk.nNoteCount, m_nNotes - 1);
        m_nLockDurMs += static_cast<int>(Start(after)) - static_cast<int>(Start(blk.nFirstNote));
        m_nLockOffsetSum += blk.nKeyOffset;
        ++m_nLockCount;
        if (m_nLockDurMs >= kLockDurationMs) {
            m_nLockedOctave = Round48(m_nLockOffsetSum / m_nLockCount);
            m_bOctaveLocked = true;
        }
    }
}

// ---- note evaluation ----------------------------------------------------------------------------

bool CDalvKaraOKScore::SearchSustainRange(int& sustainStart, int& sustainLen, int& rangeStart,
                                          int& rangeLen, int& deviation, int firstFrame,
                                          int endFrame, int note, int block, int tolerance,
                                          float relThreshold) {
    // Finds the anchor, the reliable frame whose surroundings lie closest to the expected pitch,
    // and grows two stretches from it: the sustain, which also stays near the anchor's pitch, and
    // the range, which needs only reliable frames.
    if (firstFrame < 0) firstFrame = 0;
    if (endFrame > m_nBuffered) endFrame = m_nBuffered;
    if (firstFrame >= endFrame || note < 0 || note >= m_nNotes || block < 0 ||
        block >= static_cast<int>(m_blocks.size())) {
        // No frame of the note was buffered: an empty sustain that evaluates as unsung.
        sustainStart = rangeStart = firstFrame;
        sustainLen = rangeLen = 0;
        // The same value as 32767 / 3, which a search without a reliable frame also reports.
        deviation = 10922;
        m_nLastRangeLen = 0;
        return false;
    }
    const Frame* fr = m_frames.data();
    // The note's pitch moved into the singer's key, since the buffered frames hold the pitch as
    // sung.
    const int t = ClampToChar(m_blocks[block].nKeyOffset + NotePitch(m_pReNotes[note]));

    int bestSum = 32767;
    int anchor = firstFrame;
    // The frame and both neighbours are compared, so a single stray hit does not win; the bounds
    // keep f - 1 and f + 1 inside the note. With a target of 40, pitches 41, 40 and 38 sum to 3.
    // If no frame is reliable enough, the anchor stays at the first frame.
    for (int f = firstFrame + 1; f <= endFrame - 2; ++f) {
        if (!(fr[f].fReliability > relThreshold)) continue;
        int s = abs(fr[f - 1].nPitch - t) + abs(fr[f].nPitch - t) + abs(fr[f + 1].nPitch - t);
        if (s < bestSum) {
            bestSum = s;
            anchor = f;
            if (s == 0) break;
        }
    }
    deviation = bestSum / 3;

    const int a = fr[anchor].nPitch;
    int sEnd = anchor, sStart = anchor, rEnd = anchor, rStart = anchor;
    // Once a frame leaves the tolerance the sustain is finished for this direction, even if the
    // pitch returns, while the range goes on. The tolerance is measured from the anchor's pitch,
    // not from the note's.
    bool growing = true;
    for (int f = anchor + 1; f < endFrame && fr[f].fReliability > 0.5f; ++f) {
        rEnd = f;
        if (growing && abs(fr[f].nPitch - a) <= tolerance)
            sEnd = f;
        else
            growing = false;
    }
    growing = true;
    for (int f = anchor - 1; f >= firstFrame && fr[f].fReliability > 0.5f; --f) {
        rStart = f;
        if (growing && abs(fr[f].nPitch - a) <= tolerance)
            sStart = f;
        else
            growing = false;
    }
    // Glides shorten only the sustain; the range keeps its length, and ScoreBlock uses that to
    // judge whether a long note was held.
    AdjustRangeByPortamento(sStart, sEnd, anchor);
    sustainStart = sStart;
    sustainLen = sEnd - sStart + 1;
    rangeStart = rStart;
    rangeLen = rEnd - rStart + 1;
    m_nLastRangeLen = rangeLen;
    // A sustain of one frame counts as not found, although its position and length are still
    // reported.
    return sEnd != sStart;
}

void CDalvKaraOKScore::AdjustRangeByPortamento(int& sustainStart, int& sustainEnd, int anchor) {
    if (!m_pPortList) return;
    // Frames become song time here, because the glides are stored in milliseconds. This is why
    // ScoreBlock sets m_nWinStart anew when it re-scores.
    const float t0 = m_nWinStart + sustainStart * m_fFrameMs;
    const float t1 = m_nWinStart + sustainEnd * m_fFrameMs;
    m_segs.clear();
    bool found = false;
    // Collects the glides that overlap the sustain and stops at the first one beyond it, which
    // requires a list sorted by time.
    for (const port_seg_output& p : *m_pPortList) {
        if (p.nType == kPortRiffsAndRuns) continue;
        int ps = static_cast<int>(p.fStart), pe = static_cast<int>(p.fEnd);
        if (!found) {
            if (ps < t1 && pe > t0) found = true;
            else continue;
        } else if (!(ps < t1)) {
            break;
        }
        // The detector reports a glide slightly late; move it two frames earlier.
        m_segs.push_back(Segment{p.fStart - 32.0f, p.fEnd - 32.0f, false});
    }
    if (m_segs.empty()) return;

    // Walks from the anchor to the end and cuts at the first frame inside a glide. The anchor
    // itself may lie in one: in a glide from 1000 to 1100 ms, an anchor at 1080 is past the
    // middle, so the glide counts as left behind and the walk goes on.
    for (int j = anchor; j < sustainEnd; ++j) {
        float t = m_nWinStart + j * m_fFrameMs;
        bool stop = false;
        for (Segment& s : m_segs) {
            if (s.bPassed || t < s.fStart || t > s.fEnd) continue;
            float mid = 0.5f * (s.fStart + s.fEnd);
            if (j != anchor || t <= mid) {
                sustainEnd = j;
                stop = true;
                break;
            }
            s.bPassed = true;
        }
        if (stop) break;
    }
    // The way back judges the same glides from the other side, so the flags must be cleared. The
    // anchor at 1080 ms from above now cuts at once and becomes the sustain's start.
    for (Segment& s : m_segs) s.bPassed = false;
    for (int j = anchor; j >= sustainStart; --j) {
        float t = m_nWinStart + j * m_fFrameMs;
        bool stop = false;
        for (int i = static_cast<int>(m_segs.size()) - 1; i >= 0; --i) {
            Segment& s = m_segs[i];
            if (s.bPassed || t < s.fStart || t > s.fEnd) continue;
            float mid = 0.5f * (s.fStart + s.fEnd);
            if (j != anchor || t >= mid) {
                sustainStart = j;
                stop = true;
                break;
            }
            s.bPassed = true;
        }
        if (stop) break;
    }
}

// Tells whether a note is reached or left by a leap. The first note and a note after a rest count
// as leaps; the last two entries do not. Pitch steps are divided by 4 to give semitones, so 48 and
// 68 lie 5 apart.
int CDalvKaraOKScore::IsIntervalLarge(int note) {
    if (note == 0) return 1;
    if (note < 0 || note >= m_nNotes - 2) return 0;
    const NoteInfo* n = m_pReNotes;
    if (NoteIsRest(n[note - 1])) return 1;
    int p = NotePitch(n[note]);
    int prev = abs(p - NotePitch(n[note - 1])) / 4;
    int next = abs(p - NotePitch(n[note + 1])) / 4;
    return prev >= g_ShortNoteException.nInterval || next >= g_ShortNoteException.nInterval ? 1 : 0;
}

void CDalvKaraOKScore::SetTrack(int frame, int16_t stdPitch, int16_t steadyPitch) {
    // Frames outside the track, or a missing track, are ignored, so callers can pass shifted frame
    // numbers unchecked.
    if (!m_pTrack || frame < 0 || frame >= m_nFrames) return;
    m_pTrack[frame].nStdPitch = stdPitch;
    m_pTrack[frame].nSteadyPitch = steadyPitch;
}

void CDalvKaraOKScore::MarkTrack(int frame, uint8_t flags) {
    if (!m_pTrack || frame < 0 || frame >= m_nFrames) return;
    // Flags are added, so one frame can carry a note start and a sustain start together.
    m_pTrack[frame].nsNoteState |= flags;
}

// Rates one note: averages the sustain's pitch, moves it into the song's key, and scores the
// distance to the note. The result is left in m_fNoteScore and m_weights, and the return value
// tells whether a reliable frame was found. Both end frames are exclusive.
int CDalvKaraOKScore::NoteEvaluate(int sustainStart, int sustainEnd, int rangeStart, int rangeEnd,
                                   int note, int durFrames, int block, float relThreshold,
                                   bool rescoring) {
    const Frame* fr = m_frames.data();
    const int r = NotePitch(m_pReNotes[note]);
    sustainStart = std::max(sustainStart, 0);
    sustainEnd = std::min(sustainEnd, m_nBuffered);
    rangeStart = std::max(rangeStart, 0);
    rangeEnd = std::min(rangeEnd, m_nBuffered);

    float wsum = 0.0f, wpitch = 0.0f;
    for (int f = sustainStart; f < sustainEnd; ++f) {
        if (!(fr[f].fReliability > relThreshold)) continue;
        // Louder frames weigh more: pitch 40 at level 3 and pitch 44 at level 1 average 41. A
        // level of 0 or less counts as 1, so one reliable frame is enough to make the note sung.
        float w = fr[f].nPeakLevel > 0 ? static_cast<float>(fr[f].nPeakLevel) : 1.0f;
        wsum += w;
        wpitch += w * fr[f].nPitch;
    }
    const bool sung = wsum >= 1.0f;
    int o = 0;
    int s = kPitchUnvoiced;
    if (sung) {
        o = m_blocks[block].nKeyOffset;
        bool lockAdjusted = false;
        if (m_bOctaveLockEnabled && m_bOctaveLocked) {
            // Keeps the offset within the octave and replaces its octave part with the locked one:
            // an offset of 50 with locked octave 0 becomes 2.
            int locked = o - Round48(o) + m_nLockedOctave;
            lockAdjusted = locked != o;
            o = locked;
        }
        s = ClampToChar(RoundHalfAway(wpitch / wsum) - o);
        int m = std::min(abs(s - r), 127);
        // 25 is just over half an octave of 48. For a note at 60, a pitch of 14 misses by 46 but
        // an octave higher by only 2, so it is taken as 62. An offset changed by the lock has
        // settled the octave already, and no shift is made.
        if (!lockAdjusted && m >= 25 && abs(s + 48 - r) < m) {
            // Sung an octave low: score it against the octave above.
            s = ClampToChar(s + 48);
            m = std::min(abs(s - r), 127);
            if (m_pMarks) m_pMarks[note] = 3;
        }
        const ShortNoteException& ex = g_ShortNoteException;
        if (ex.isEnable && durFrames <= static_cast<int>(ex.fDuration / 0.016f) && IsIntervalLarge(note)) {
            // A short note after a leap: judge it by its best frames, not by its mean.
            int n = static_cast<int>(durFrames * 0.2);
            if (n > 0) {
                if (static_cast<int>(m_slots.size()) < n) m_slots.resize(n);
                // A slot left unfilled keeps 128 and so counts as a wide miss in the mean.
                for (int i = 0; i < n; ++i) m_slots[i] = 128;
                for (int f = rangeStart; f < rangeEnd; ++f) {
                    if (!(fr[f].fReliability > 0.8f)) continue;
                    int w = fr[f].nPitch - o - r;
                    int pos = 0;
                    while (pos < n && abs(m_slots[pos]) <= abs(w)) ++pos;
                    if (pos >= n) continue;
                    // The slots stay sorted by size of the difference; a nearer frame pushes the
                    // farthest one out.
                    for (int i = n - 1; i > pos; --i) m_slots[i] = m_slots[i - 1];
                    m_slots[pos] = w;
                }
                float sum = 0.0f;
                for (int i = 0; i < n; ++i) sum += m_slots[i];
                // The differences keep their signs, so wavering around the note cancels out: 3 and
                // -1 give a mean of 1. The result is used only when it improves on the mean of the
                // whole sustain.
                float v = fabsf(sum / n) + 0.5f;
                if (m > v) {
                    m = static_cast<int>(v);
                    if (m_pMarks) m_pMarks[note] = 1;
                }
            }
        }
        m_fNoteScore = GetNoteScore(m, durFrames > 31);
    } else {
        m_fNoteScore = 0.0f;
    }

    const int16_t unsung = rescoring ? kPitchNotAnalysed : kPitchUnvoiced;
    if (note + 1 < m_nNotes && m_pTrack) {
        int d = (!rescoring && g_bAdjustLrcTimeDelay) ? BlockDelay(block) : 0;
        int f0 = d + TakeFrame(Start(note));
        int f1 = d + TakeFrame(Start(note + 1));
        for (int f = std::max(f0, 0); f < f1 && f < m_nFrames; ++f)
            SetTrack(f, static_cast<int16_t>(r), sung ? static_cast<int16_t>(s) : unsung);
    }
    if (m_pCorr) {
        // The offset is added back to both pitches, so this record is in the singer's key while
        // the track above is in the song's key.
        m_pCorr[note].nRefPitch = static_cast<int16_t>(r + o);
        m_pCorr[note].nSungPitch = sung ? static_cast<int16_t>(s + o) : unsung;
    }
    // Set for unsung notes as well, so that a missed note pulls the average down by its full
    // length.
    m_weights[note] = static_cast<float>(durFrames);
    return sung ? 1 : 0;
}

int CDalvKaraOKScore::NoteEvaluateRough_V2(int sustainStart, int sustainEnd, int rangeStart,
                                           int rangeEnd, int note, int durFrames, float relThreshold) {
    if (note < 0 || note >= m_nNotes || m_nCurBlock >= static_cast<int>(m_blocks.size())) return 0;
    return NoteEvaluate(sustainStart, sustainEnd, rangeStart, rangeEnd, note, durFrames, m_nCurBlock,
                        relThreshold, false);
}

int CDalvKaraOKScore::NoteEvaluateRough_V3(int sustainStart, int sustainEnd, int rangeStart,
                                           int rangeEnd, int note, int durFrames, int block,
                                           float relThreshold) {
    if (note < 0 || note >= m_nNotes || block < 0 || block >= static_cast<int>(m_blocks.size())) return 0;
    return NoteEvaluate(sustainStart, sustainEnd, rangeStart, rangeEnd, note, durFrames, block,
                        relThreshold, true);
}

// ---- frame batching ---------------------------------------------------------------------------

void CDalvKaraOKScore::AppendFrame(const VocalFeature& f) {
    // A full buffer drops further frames.
    if (m_nBuffered >= m_nCapacity) return;
    Frame& b = m_frames[m_nBuffered++];
    b.fReliability = f.fReliability;
    b.fLevel = f.fLevel;
    b.nPitch = f.fPitch > 0.0f ? ClipToChar(FreqToEighthTone_f(f.fPitch)) : static_cast<int8_t>(kPitchLowest);
    // The field is a signed byte; a louder peak would wrap to a negative level without the cap.
    b.nPeakLevel = static_cast<int8_t>(f.nPeakLevel > 127 ? 127 : f.nPeakLevel);
}

// Takes live frames in order and keeps the song time by adding one frame length for each. Frames
// before the window are skipped but still counted. The portamento list is kept by pointer, so it
// must stay alive until the blocks that use it are scored.
void CDalvKaraOKScore::EvaluateVocal(VocalFeature* frames, int count, CPortDetection* port) {
    if (port) {
        std::vector<port_seg_output>* list = nullptr;
        port->GetAllPortamentoList(&list);
        if (list) m_pPortList = list;
    }
    const int blocks = static_cast<int>(m_blocks.size());
    if (m_nCurBlock >= blocks || !frames || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const float t = m_fCurTime;
        if (t >= m_nWinStart) {
            // A glide still in progress must be in the list before the block is scored.
            if (port && t >= m_nWinEnd - 80) port->ForceDetection();
            if (t < m_nWinEnd) {
                AppendFrame(frames[i]);
            } else {
                BlkTFAlign();
                BlkScoring_V2();
                if (m_nCurBlock + 1 < blocks) {
                    // This frame lies past the old window, so it is handed on and can become the
                    // first of the next block.
                    MoveToNextBlock(&frames[i]);
                } else {
                    // Puts the index past the last block, which makes later calls return at once
                    // and the rest of this batch go unused.
                    m_nCurBlock = blocks;
                    m_fCurTime += m_fFrameMs;
                    return;
                }
            }
        }
        m_fCurTime += m_fFrameMs;
    }
}

void CDalvKaraOKScore::MoveToNextBlock(VocalFeature* frame) {
    const int blocks = static_cast<int>(m_blocks.size());
    if (m_nCurBlock + 1 >= blocks) {
        m_nCurBlock = blocks;
        return;
    }
    const int b = ++m_nCurBlock;
    m_nWinStart = static_cast<int>(Start(m_blocks[b].nFirstNote));
    m_nWinEnd = b + 1 < blocks ? static_cast<int>(Start(m_blocks[b + 1].nFirstNote))
                               : static_cast<int>(Start(m_nNotes - 1));
    int longest = m_nWinStart + static_cast<int>(m_nCapacity * m_fFrameMs);
    if (m_nWinEnd > longest) m_nWinEnd = longest;
    if (b + 1 < blocks) {
        // Singing late into the rest before the next block still belongs to this one, up to
        // the delay tolerance.
        int before = m_blocks[b + 1].nFirstNote - 1;
        if (before >= 0 && NoteIsRest(m_pNotes[before])) {
            int reach = static_cast<int>(Start(before) + m_nTolFrames * m_fFrameMs);
            // With the rest at 20000 ms and 19 tolerance frames of 16 ms the window ends at 20304
            // ms, unless the next block starts earlier.
            if (m_nWinEnd > reach) m_nWinEnd = reach;
        }
    }
    m_nBuffered = 0;
    if (frame && m_fCurTime >= m_nWinStart && m_fCurTime < m_nWinEnd) AppendFrame(*frame);
}

// ---- block scoring ------------------------------------------------------------------------------

int CDalvKaraOKScore::CheckInvalidBlock(int startMs, int endMs) {
    // The list runs from newest to oldest, so the first stretch that ends before the note ends the
    // search. The first one that is not wholly after the note decides, and stretches that merely
    // touch it do not count.
    for (CInvalidBlockList* node = g_pInvBlkList; node; node = node->m_pOlder) {
        if (node->m_nEndMs < startMs) return 0;
        if (node->m_nStartMs > endMs) continue;
        int s = node->m_nStartMs, e = node->m_nEndMs;
        bool overlap = (startMs > s && startMs < e) || (endMs > s && endMs < e) ||
                       (startMs < s && endMs > e) || (s < startMs && e > endMs);
        return overlap ? 1 : 0;
    }
    return 0;
}

void CDalvKaraOKScore::WeightedSums(int lastBlock, float& weighted, float& weights, float& accum) const {
    weighted = weights = accum = 0.0f;
    // A current block past the end is allowed and means all blocks. Blocks not scored yet add 0.
    int end = std::min(lastBlock, static_cast<int>(m_blocks.size()) - 1);
    for (int b = 0; b <= end; ++b) {
        weighted += m_blocks[b].fWeightedScoreSum;
        weights += m_blocks[b].fWeightSum;
        accum += m_blocks[b].fAccumTotal;
    }
}

float CDalvKaraOKScore::LongNotesMean(bool& found) const {
    float sum = 0.0f;
    int n = 0;
    // Stops at the first note not yet scored, so the mean covers the song up to the present point.
    for (int k = 0; k < m_nNotes && m_pNoteScores[k] != kNotScored; ++k) {
        if (!m_longNote[k]) continue;
        sum += m_pNoteScores[k];
        ++n;
    }
    found = n > 0;
    return n > 0 ? sum / n : 0.0f;
}

void CDalvKaraOKScore::UpdateLiveResults(int block) {
    if (!m_pProgress) return;
    float weighted, weights, accum;
    WeightedSums(block, weighted, weights, accum);
    m_pProgress->fAccumPitch = accum;
    m_pProgress->fPitchScore = weights > 0.0f ? weighted / weights : 0.0f;
    bool found = false;
    float longMean = LongNotesMean(found);
    // Until a long note has been scored, the overall pitch score takes its place.
    m_pProgress->fLongNotesScore = found ? longMean : m_pProgress->fPitchScore;
    int delay = 0;
    float tempo = 0.0f;
    GetSysDelayAndTempoScore(&delay, &tempo, nullptr);
    m_pProgress->fTempoScore = tempo;
}

void CDalvKaraOKScore::BlkScoring_V2() { ScoreBlock(m_nCurBlock, false, m_nBuffered); }

void CDalvKaraOKScore::BlkScoring_V3(int block, int frameCount) {
    if (block < 0 || block >= static_cast<int>(m_blocks.size())) return;
    // The totals sum up to the current block, so re-scoring has to move it along.
    m_nCurBlock = block;
    ScoreBlock(block, true, frameCount);
}

// Scores one block. The real-time pass works against the window of the live frames and the
// block's measured delay; re-scoring works against the re-timed notes with the buffer starting
// at the block's first note and no delay.
void CDalvKaraOKScore::ScoreBlock(int b, bool rescoring, int frameCount) {
    if (b < 0 || b >= static_cast<int>(m_blocks.size())) return;
    BlkData& blk = m_blocks[b];
    const int first = blk.nFirstNote;
    const int end = first + blk.nNoteCount;
    const int delay = rescoring ? 0 : BlockDelay(b);
    // The delay shifts the marks in the track only when that setting is on, while the search in
    // the frame buffer below applies the measured delay regardless.
    const int d = (!rescoring && g_bAdjustLrcTimeDelay) ? delay : 0;
    const int base = rescoring ? static_cast<int>(Start(first)) : m_nWinStart;
    if (frameCount > m_nBuffered) frameCount = m_nBuffered;
    // Re-scoring fills the buffer from the block's first note on; portamento times are read
    // against that frame.
    if (rescoring) m_nWinStart = static_cast<int>(Start(first) / 16) * 16;

    // Notes before the block that were never scored (closing rests, skipped notes) count as 0;
    // the walk stops at the first scored note, so earlier accumulative values stay as written.
    for (int k = first - 1; k >= 0 && m_pNoteScores[k] == kNotScored; --k) {
        m_pNoteScores[k] = 0.0f;
        if (m_pAccum && m_pAccum[k] == kNotScored) m_pAccum[k] = 0.0f;
    }

    // Starting from zero lets a second scoring of the block replace the first one's sums instead
    // of adding to them.
    blk.fWeightSum = 0.0f;
    blk.fWeightedScoreSum = 0.0f;
    for (int k = first; k < end; ++k) {
        const NoteInfo& note = m_pReNotes[k];
        const bool hasNext = k + 1 < m_nNotes;
        const uint32_t sk = Start(k);
        const uint32_t sk1 = hasNext ? Start(k + 1) : sk;
        if (m_pCorr) {
            m_pCorr[k].nFirstFrame = d + TakeFrame(sk);
            m_pCorr[k].nLastFrame = d + TakeFrame(sk1) - 1;
        }
        if (NoteIsRest(note)) {
            m_pNoteScores[k] = 0.0f;
            continue;
        }
        if (!NoteIsScored(note)) {
            m_pNoteScores[k] = kNotPitchScored;
            continue;
        }
        // With a base of 1000 ms, a note from 1100 to 1400 ms, 16 ms frames and a delay of 3, the
        // search covers frame 7 + 3 = 10 up to 3 + 25 = 28, and the note's length D is 18.
        int sf = CeilDiv(static_cast<int>(sk) - base, m_fFrameMs) + delay;
        int ef = hasNext ? delay + static_cast<int>((static_cast<int>(sk1) - base) / m_fFrameMs) : frameCount;
        if (ef > frameCount) ef = frameCount;
        const int D = static_cast<int>((static_cast<int>(sk1) - static_cast<int>(sk)) / m_fFrameMs);

        int ss = 0, sl = 0, rs = 0, rl = 0, dev = 0;
        int sung = 0;
        for (float thr : {0.8f, 0.6f}) {
            // The lower threshold is tried only when no frame passes the stricter one. Search and
            // evaluation get the same value, so that both judge the same frames.
            SearchSustainRange(ss, sl, rs, rl, dev, sf, ef, k, b, 16, thr);
            sung = rescoring ? NoteEvaluateRough_V3(ss, ss + sl, rs, rs + rl, k, D, b, thr)
                             : NoteEvaluateRough_V2(ss, ss + sl, rs, rs + rl, k, D, thr);
            if (sung) break;
        }
        float score = m_fNoteScore;

        if (!rescoring && CheckInvalidBlock(static_cast<int>(sk), static_cast<int>(sk1))) {
            // Notes over a stretch that must not count take the mean of what was sung so far.
            float weighted, weights, accum;
            // The sums already include the earlier notes of this block. With nothing sung before,
            // 95 is given.
            WeightedSums(b, weighted, weights, accum);
            float mean = weights > 0.0f ? weighted / weights : 0.0f;
            score = (weights > 0.0f && mean != 0.0f) ? mean : 95.0f;
        }

        g_iTotalNoteFrames += D;
        if (blk.fMeanLevel > g_fRmsThrd) g_iStableFrames += sl;

        // A long note whose sung range covers less than half of it was not held.
        if (k != first && D >= 63 && D * 0.5 > m_nLastRangeLen)
            score *= (100 - g_pitchParam.nStabilityDeduction) / 100.0f;

        int fm = d + TakeFrame(sk);
        int mf = d + TakeFrame(sk1) - 1;
        // A smaller delay than in the previous block could place this note's marks before the last
        // one's. With the last mark at 500, marks at 497 and 502 become 501 and 505.
        if (!rescoring && fm <= m_nLastMarkedFrame) {
            fm = m_nLastMarkedFrame + 1;
            mf = std::max(mf, m_nLastMarkedFrame + 5);
        }
        if (m_pTrack && fm >= 0 && fm < m_nFrames) m_pTrack[fm].fNoteScore = score;
        MarkTrack(fm, kNoteStateNoteStart);
        MarkTrack(mf, kNoteStateNoteEnd);
        if (!rescoring) m_nLastMarkedFrame = mf;
        if (m_pCorr && sl > 0) {
            // Takes the delay out again to get the position in song frames: a block starting at
            // 16000 ms is frame 1000, so a sustain at buffer frame 25 with a delay of 3 begins at
            // 1022.
            int s0 = TakeFrame(Start(first)) + ss - delay;
            int s1 = s0 + sl - 1;
            m_pCorr[k].nSustainStart = s0;
            m_pCorr[k].nSustainEnd = s1;
            MarkTrack(s0 + d, kNoteStateSustainStart);
            MarkTrack(s1 + d, kNoteStateSustainEnd);
        }

        m_pNoteScores[k] = score;
        blk.fWeightedScoreSum += score * m_weights[k];
        blk.fWeightSum += m_weights[k];
    }

    // Very short notes are hard to pitch: they take a better neighbour's score.
    for (int q = first; q < end; ++q) {
        const NoteInfo& note = m_pReNotes[q];
        if (NoteIsRest(note) || !NoteIsScored(note) || q + 1 >= m_nNotes) continue;
        int dur = static_cast<int>((static_cast<int>(Start(q + 1)) - static_cast<int>(Start(q))) / m_fFrameMs);
        // Notes longer than 10 frames keep their own score.
        if (dur > 10) continue;
        float old = m_pNoteScores[q];
        float now = old;
        // The previous note may have been raised already, so a good score travels forward along a
        // run of short notes: 90, 40, 70 with the last two short becomes 90, 90, 90. Unjudged
        // neighbours are negative and never win.
        if (q != first && m_pNoteScores[q - 1] > now) now = m_pNoteScores[q - 1];
        if (q + 1 < end && m_pNoteScores[q + 1] > now) now = m_pNoteScores[q + 1];
        if (now == old) continue;
        // Only the difference is added, because the old score is in the sum already and the weight
        // does not change.
        blk.fWeightedScoreSum += (now - old) * m_weights[q];
        m_pNoteScores[q] = now;
        int f = d + TakeFrame(Start(q));
        if (m_pTrack && f >= 0 && f < m_nFrames) m_pTrack[f].fNoteScore = now;
        if (m_pMarks) m_pMarks[q] = 2;
    }

    blk.fAccumTotal = 0.0f;
    // Maps scores of 0 to 100 onto 2 to 10 points; a note not judged by pitch gets a fixed 8.
    if (g_iScoringMethod == 1 && m_pAccum) {
        for (int k = first; k < end; ++k) {
            float v;
            if (NoteIsRest(m_pReNotes[k])) v = 0.0f;
            else if (m_pNoteScores[k] == kNotPitchScored) v = 8.0f;
            else v = (m_pNoteScores[k] * 0.8f + 20.0f) * 0.1f;
            m_pAccum[k] = v;
            blk.fAccumTotal += v;
        }
    }

    // The level was measured by BlkTFAlign in the live pass, and re-scoring uses that same value.
    if (g_bNoiseGate && blk.fMeanLevel < g_fRmsThrd) {
        // Too quiet to be singing: nothing of the block counts, but its weight still does.
        for (int k = first; k < end; ++k) {
            if (m_pNoteScores[k] != kNotPitchScored) m_pNoteScores[k] = 0.0f;
            if (m_pAccum) m_pAccum[k] = 0.0f;
            int f = d + TakeFrame(Start(k));
            if (m_pTrack && f >= 0 && f < m_nFrames) m_pTrack[f].fNoteScore = 0.0f;
            if (m_pMarks) m_pMarks[k] = 0;
        }
        blk.fWeightedScoreSum = 0.0f;
        blk.fAccumTotal = 0.0f;
    }

    // Runs after the noise gate, so that a silenced block is reported with its zeroed sums.
    UpdateLiveResults(b);

    BlockInfo& info = m_blockInfo[b];
    info.fScore = blk.fWeightSum > 0.0f ? blk.fWeightedScoreSum / blk.fWeightSum : 0.0f;
    if (rescoring) {
        info.nDelayMs = 0;
    } else {
        info.nDelayMs = blk.nDelay >= 0 ? blk.nDelay * 16 : -1;
        int ko = blk.nKeyOffset;
        // Four steps make a semitone; halves are rounded away from zero, so 10 gives 3 and -10
        // gives -3.
        info.nKeyOffset = ko >= 0 ? (ko + 2) / 4 : (ko - 2) / 4;
    }
}

// ---- system delay and tempo ---------------------------------------------------------------------

int CDalvKaraOKScore::GetSysDelayAndTempoScore(int* sysDelayMs, float* tempoScore, int* histogram7) {
    const int blocks = static_cast<int>(m_blocks.size());
    // Counts the current block too, limited to the number of blocks once the song is over.
    const int passed = std::min(m_nCurBlock + 1, blocks);
    if (passed <= 0) {
        if (sysDelayMs) *sysDelayMs = 0;
        if (tempoScore) *tempoScore = 0.0f;
        if (histogram7)
            for (int i = 0; i < 7; ++i) histogram7[i] = 0;
        return 0;
    }
    int j = 0;
    double sum = 0.0;
    for (int b = 0; b < passed; ++b) {
        // Blocks without any score say nothing about timing and are left out of all the statistics
        // here.
        if (!(m_blocks[b].fWeightedScoreSum > 0.0f)) continue;
        sum += BlockDelay(b) * 16.0;
        ++j;
    }
    const int delay = j > 0 ? static_cast<int>(sum / j + 0.5) : 0;
    double spread = 0.0;
    if (j > 0) {
        double sq = 0.0;
        for (int b = 0; b < passed; ++b) {
            if (!(m_blocks[b].fWeightedScoreSum > 0.0f)) continue;
            double x = BlockDelay(b) * 16.0 - delay;
            sq += x * x;
        }
        spread = sqrt(sq / j);
    }

    if (histogram7) {
        const int kBins = 32;
        const int w = g_nSystemDelayTolerance > 300 ? 3 : 2;
        int bins[kBins] = {0};
        for (int b = 0; b < passed; ++b) {
            if (!(m_blocks[b].fWeightedScoreSum > 0.0f)) continue;
            // Delays beyond the table land in its last bin.
            int bin = BlockDelay(b) / w;
            bins[bin >= kBins ? kBins - 1 : bin] += 1;
        }
        int median = 0, running = 0;
        for (int i = 0; i < kBins; ++i) {
            running += bins[i];
            // The bin where the running count reaches half: with 1, 3 and 1 blocks in bins 0, 4
            // and 5, half of 5 is 2 and bin 4 is chosen.
            if (running >= j / 2) {
                median = i;
                break;
            }
        }
        for (int i = 0; i < 7; ++i) {
            int bin = median - 3 + i;
            histogram7[i] = bin >= 0 && bin < kBins ? bins[bin] : 0;
        }
        // Blocks farther than three bins from the middle are added to the outer entries, so that
        // none is lost.
        for (int i = 0; i < median - 3 && i < kBins; ++i) histogram7[0] += bins[i];
        for (int i = std::max(median + 4, 0); i < kBins; ++i) histogram7[6] += bins[i];
    }

    float tempo = 0.0f;
    // At least a third of the passed blocks must have a score. The tempo score then falls with the
    // spread of the delays: full up to 50 ms, 50 at 95 ms and 0 from 140 ms. One block has no
    // spread and gets 80.
    if (passed <= 3 * j) {
        if (j == 1) tempo = 80.0f;
        else if (spread < 50.0) tempo = 100.0f;
        else if (spread <= 140.0) tempo = static_cast<float>(100.0 - (spread - 50.0) * 100.0 / 90.0);
        else tempo = 0.0f;
    }
    if (sysDelayMs) *sysDelayMs = delay;
    if (tempoScore) *tempoScore = tempo;
    return 1;
}

// ---- results ------------------------------------------------------------------------------------

void CDalvKaraOKScore::GetTotalScore(float& pitchScore, float& lastBlockScore, float& accumulative) {
    float weighted, weights;
    WeightedSums(m_nCurBlock, weighted, weights, accumulative);
    pitchScore = weights > 0.0f ? weighted / weights : 0.0f;
    lastBlockScore = 0.0f;
    // The block before the current one is the last that was finished; without any the result stays
    // 0.
    int last = m_nCurBlock - 1;
    if (m_nCurBlock > 0 && last < static_cast<int>(m_blocks.size()) && m_blocks[last].fWeightSum > 0.0f)
        lastBlockScore = m_blocks[last].fWeightedScoreSum / m_blocks[last].fWeightSum;
}

void CDalvKaraOKScore::GetTotalScore(float& pitchScore, float& accumulative) {
    float last;
    GetTotalScore(pitchScore, last, accumulative);
}

float CDalvKaraOKScore::GetLongNotesScore() {
    bool found = false;
    float mean = LongNotesMean(found);
    if (found) return mean;
    return m_pProgress ? m_pProgress->fPitchScore : 0.0f;
}

// Returns 0 with the weighted mean, 1 for a bad range or null output, which is left untouched, 2
// when a note in the range is not scored yet, and 3 when nothing in it carries weight. In the last
// two cases the output is -1.
int CDalvKaraOKScore::GetPitchScore(int firstNote, int lastNote, float* out) {
    if (!out || firstNote < 0 || lastNote < firstNote || lastNote >= m_nNotes || firstNote >= m_nNotes)
        return 1;
    float sum = 0.0f, total = 0.0f;
    for (int k = firstNote; k <= lastNote; ++k) {
        if (NoteIsRest(m_pReNotes[k])) continue;
        float s = m_pNoteScores[k];
        if (s >= 0.0f) {
            sum += s * m_weights[k];
            total += m_weights[k];
        } else if (s != kNotPitchScored) {
            *out = -1.0f;
            return 2;
        }
    }
    if (total > 0.0f) {
        *out = sum / total;
        return 0;
    }
    *out = -1.0f;
    return 3;
}

int CDalvKaraOKScore::GetPitchOffset() {
    float x = 0.0f;
    if (m_fBestDev[0] < 1000.0f) {
        x = m_fBestOffset[0];
        if (m_fBestDev[1] < 1000.0f) x = 0.5f * (x + m_fBestOffset[1]);
    }
    // Averages the two best aligned blocks and converts to semitones, so an offset of 10 gives 3.
    int c = x >= 0.0f ? static_cast<int>((x + 2.0f) * 0.25f) : static_cast<int>((x - 2.0f) * 0.25f);
    if (m_bOctaveLocked) {
        int d = c >= 0 ? (c + 6) / 12 : (c - 6) / 12;
        int L = m_nLockedOctave / 48;
        // Swaps the octave for the locked one but keeps the place within it: 11 semitones round to
        // octave 1, and with octave 0 locked the result is -1.
        if (d != L) c -= 12 * (d - L);
    }
    return c;
}

int CDalvKaraOKScore::GetBlockInfo(BlockInfo** table, int* count) {
    if (!table || !count) return 0;
    if (!m_blockInfo.empty()) {
        *table = m_blockInfo.data();
        *count = static_cast<int>(m_blockInfo.size());
        // The table belongs to the scorer and is sized once in the constructor, so the pointer
        // holds for its lifetime while the contents change with scoring.
        return 1;
    }
    *table = nullptr;
    *count = 0;
    return 0;
}

int CDalvKaraOKScore::GetSysDelay() {
    if (g_nSysDelay != -1) return g_nSysDelay;
    if (m_nCurBlock <= 1) return 0;
    int s = 0;
    for (int b = 0; b < m_nCurBlock && b < static_cast<int>(m_blocks.size()); ++b) s += m_blocks[b].nDelay;
    // Delays of 3 and 5 frames over two blocks give 64 ms.
    return s >= 0 ? static_cast<int>(s * 16.0 / m_nCurBlock + 0.5) : 0;
}

// ---- re-scoring ---------------------------------------------------------------------------------

void CDalvKaraOKScore::RecalculatePitchScore(NoteInfo* retimed, float& pitchScore, float& accumulative) {
    if (retimed) m_pReNotes = retimed;
    for (int f = 0; f < m_nFrames; ++f) {
        // Clears only the results; the sung pitch, reliability and level in the track are the
        // input of this pass and must survive.
        m_pTrack[f].fNoteScore = 0.0f;
        m_pTrack[f].nsNoteState = 0;
        m_pTrack[f].nStdPitch = kPitchNoReference;
        m_pTrack[f].nSteadyPitch = kPitchNotAnalysed;
    }
    const int blocks = static_cast<int>(m_blocks.size());
    for (int b = 0; b < blocks; ++b) {
        BlkData& blk = m_blocks[b];
        // The delay is dropped, but the key offset found in the live pass stays and is used again.
        blk.nDelay = 0;
        const int first = blk.nFirstNote;
        const int lastNote = first + blk.nNoteCount - 1;
        uint32_t endMs = NoteIsRest(m_pReNotes[lastNote]) ? Start(lastNote)
                                                          : Start(std::min(lastNote + 1, m_nNotes - 1));
        int f0 = static_cast<int>(Start(first) / 16);
        int f1 = static_cast<int>(endMs / 16);
        // Never negative and never more than the buffer holds; frames of a longer block are cut
        // off.
        int n = std::min(std::max(f1 - f0, 0), m_nCapacity);
        // The buffer takes the track's pitch (clipped, so high pitches stay voiced), reliability
        // and peak level, the weights of the evaluation.
        int copied = 0;
        for (int i = 0; i < n; ++i) {
            int f = f0 + i;
            Frame& fr = m_frames[i];
            if (m_pTrack && f >= 0 && f < m_nFrames) {
                fr.nPitch = ClipToChar(static_cast<float>(m_pTrack[f].nRealPitch));
                fr.fReliability = m_pTrack[f].fReliability;
                fr.nPeakLevel = static_cast<int8_t>(m_pTrack[f].nLevel > 127 ? 127 : m_pTrack[f].nLevel);
            } else {
                fr.nPitch = kPitchLowest;
                // Below every threshold, so frames outside the track count as unsung.
                fr.fReliability = -2.0f;
                fr.nPeakLevel = 0;
            }
            ++copied;
        }
        m_nBuffered = copied;
        BlkScoring_V3(b, copied);
    }
    float last;
    GetTotalScore(pitchScore, last, accumulative);
}

void CDalvKaraOKScore::SearchForSteadyRegion(int startFrame, int endFrame, int* runStart, int* runEnd) {
    int bestS = -1, bestE = -1;
    if (m_pTrack && m_nFrames > 0) {
        const int lo = std::max(startFrame - 6, 0);
        const int hi = std::min(endFrame + 6, m_nFrames - 1);
        int s = -1;
        // Runs one frame past the range so that a run reaching its end is closed as well; that
        // frame counts as unreliable without being read.
        for (int f = lo; f <= hi + 1; ++f) {
            bool reliable = f <= hi && m_pTrack[f].fReliability >= 0.8f;
            if (reliable) {
                if (s < 0) s = f;
                continue;
            }
            // A single unreliable frame inside a run is bridged when the next one is reliable.
            if (s >= 0 && f < hi && m_pTrack[f + 1].fReliability >= 0.8f) continue;
            if (s >= 0) {
                int e = f - 1;
                bool meets = s <= endFrame && e >= startFrame;
                // Runs under 3 frames are dropped unless the search range cut them off. The
                // longest run wins, the earlier one on a tie, and without any both results are -1.
                bool longEnough = e - s + 1 >= 3 || e == hi;
                if (meets && longEnough && (bestS < 0 || e - s > bestE - bestS)) {
                    bestS = s;
                    bestE = e;
                }
                s = -1;
            }
        }
    }
    if (runStart) *runStart = bestS;
    if (runEnd) *runEnd = bestE;
}

void CDalvKaraOKScore::AdjustNoteStartTime(int firstNote, int count) {
    if (!m_pCorr || !m_pTrack || m_blocks.empty()) return;
    const int cur = std::min(m_nCurBlock, static_cast<int>(m_blocks.size()) - 1);
    const int d = BlockDelay(cur);
    // The last note is left out because the loops read the start of the note after.
    const int last = std::min(firstNote + count, m_nNotes - 1);
    for (int i = std::max(firstNote, 0); i < last; ++i) {
        if (NoteIsRest(m_pNotes[i])) continue;
        int a = d + TakeFrame(NoteStart(m_pNotes[i]));
        int b = d + TakeFrame(NoteStart(m_pNotes[i + 1])) - 1;
        int rs = -1, re = -1;
        if (b >= a) SearchForSteadyRegion(a, b, &rs, &re);
        m_pCorr[i].nSustainStart = rs;
        m_pCorr[i].nSustainEnd = re;
        if (rs < 0) continue;
        if (i > 0 && m_pCorr[i - 1].nSustainEnd >= 0 && rs < m_pCorr[i - 1].nSustainEnd) {
            // Overlapping the previous note's sustain: the two meet at this note's start.
            int prevEnd = m_pCorr[i - 1].nSustainEnd;
            // The old end mark is cleared here because the sustain now ends at the frame before
            // this note.
            if (prevEnd < m_nFrames) m_pTrack[prevEnd].nsNoteState = 0;
            rs = a;
            m_pCorr[i].nSustainStart = rs;
            m_pCorr[i - 1].nSustainEnd = rs - 1;
            MarkTrack(rs - 1, kNoteStateSustainEnd);
        }
        // Starts only move earlier in this pass: with a delay of 3, a sustain from frame 102
        // against a note at 105 gives 99 x 16 = 1584 ms.
        if (rs < a) NoteSetStart(m_pNotes[i], static_cast<uint32_t>((rs - d) * 16));
        MarkTrack(rs, kNoteStateSustainStart);
        MarkTrack(re, kNoteStateSustainEnd);
    }
    // A second pass, since the first may still shorten a sustain when it reaches the following
    // note. Where a sustain runs past the next start, that start moves behind it: an end at frame
    // 120 with a delay of 3 is 1872 ms, so a next note at 1800 ms moves to 1888 ms.
    for (int i = std::max(firstNote, 0); i < last; ++i) {
        if (NoteIsRest(m_pNotes[i]) || m_pCorr[i].nSustainEnd < 0) continue;
        int endMs = (m_pCorr[i].nSustainEnd - d + 1) * 16;
        if ((m_pCorr[i].nSustainEnd - d) * 16 > static_cast<int>(NoteStart(m_pNotes[i + 1])) && endMs >= 0)
            NoteSetStart(m_pNotes[i + 1], static_cast<uint32_t>(endMs));
    }
}
