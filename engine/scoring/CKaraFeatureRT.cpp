/*
 * Turns a live take, fed as pitch frames or as PCM, into 64 ms slots of pitch and level, and finds
 * vibrato and glides while the take is still running. A take goes from Start through repeated
 * Process calls to Stop. Skills come either from two segment detectors or from slot trackers,
 * whose finds stay provisional until the notes around them have scored well enough. A Process call
 * that passes its guards ends in CheckEffectiveness, which confirms skills and refreshes the
 * running score. Stop then rates loudness, builds the skill list and forms the final total.
 */
#include "CKaraFeatureRT.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "CKaraScoreRT.h"
#include "CPortDetection.h"
#include "CVibDetection.h"
#include "SkillTrackers.h"
#include "SvParams.h"
#include "VibEvaluation.h"

namespace {

const int kSlotMs = 64;             // one slot
const int kGroupSlots = 8;          // vibrato and portamento groups
const int kGroupMs = kGroupSlots * kSlotMs;  // 512
const int kBlockSlots = 32;         // loudness blocks (2048 ms)
// 20 log10(17782.795) is 85, so a frame level of 10 lands at 1778.3, which is 65 dB and still
// above kVoicedDb.
const float kLevelFullScale = 17782.795f;    // frame level 100 -> 85 dB on the skill scale
const float kHarmonicGainDb = 91.0f;
const float kVoicedDb = 60.0f;      // slots quieter than this are not voice
const float kTargetDb = 75.0f;      // voice means below this are raised to it
const float kChartCapDb = 82.0f;
const uint32_t kShortSongMs = 150000;

// A level of 1 gives 0 dB and 1000 gives 60 dB. A level of 0 gives minus infinity, which fails
// every "louder than" test and so counts as quiet.
float Db(float level) { return 20.0f * log10f(level); }

// Semitone interval between two slot pitches (the trackers' 0.0833 step, not 1/12).
float Semitones(float from, float to) { return fabsf(log10f(from / to) / 0.30103f / 0.0833f); }

int EventOfPortSegment(int32_t type) {
    switch (type) {
        case kPortUp: return CKaraFeatureRT::kEventUpPortamento;
        case kPortDown: return CKaraFeatureRT::kEventDownPortamento;
        case kPortRiffsAndRuns: return CKaraFeatureRT::kEventRiffsAndRuns;
        default: return CKaraFeatureRT::kEventNone;
    }
}

// A maximum of 0 earns the full score with the first skill instead of dividing by zero.
float ShareOfMax(float count, int max) { return std::min(100.0f, count / static_cast<float>(max > 0 ? max : 1) * 100.0f); }

}  // namespace

CKaraFeatureRT::CKaraFeatureRT()
    : m_nRate(0), m_nStride(0), m_nWindow(0), m_nHop(0), m_nCapacity(0), m_nSlots(0), m_nGroups(0), m_nBlocks(0),
      m_pWork(nullptr), m_pPcm(nullptr), m_pFundamental(nullptr), m_pSecondHarmonic(nullptr), m_pLevel(nullptr),
      m_pVibFlag(nullptr), m_pPortType(nullptr), m_pPortValue(nullptr), m_pPortPos(nullptr), m_pFpFlag(nullptr),
      m_pBlockMean(nullptr), m_nPcmCursor(0), m_nVibCursor(0), m_nPortCursor(0), m_nConsumed(0), m_nSlot(0),
      m_fRunFundamental(0.0f), m_fRunLevel(0.0f), m_nLastVib(0), m_nPortTypeLast(0), m_nPortPosLast(0),
      m_fPortValueLast(0.0f), m_nPrevPortType(0), m_nUp(0), m_nDown(0), m_nRiffs(0), m_nUpX(0), m_nDownX(0),
      m_nRiffsX(0), m_nVib(0), m_nVibX(0), m_nTotalPort(0), m_nFrontier(0), m_nNextPortGroup(0), m_nNextVibGroup(0),
      m_fAccumFeature(0.0f), m_nNextSentence(0), m_nVibTaken(0), m_nPortTaken(0), m_fBlockSum(0.0f),
      m_nBlockCount(0), m_fVoicedSum(0.0f), m_nVoicedCount(0), m_fFlaggedSum(0.0f), m_nFlaggedCount(0),
      m_nForte(0), m_nPiano(0), m_fFortePianoScore(0.0f), m_fVocalPercent(0.0f), m_fGain(1.0f),
      m_fFlaggedLevel(0.0f), m_pNotes(nullptr), m_nNotes(0), m_pScores(nullptr), m_pAccumNoteValues(nullptr),
      m_pProgress(nullptr), m_pScorer(nullptr), m_pSentences(nullptr), m_nSentences(0),
      m_pPlaceholderNotes(nullptr), m_pVibDetector(nullptr), m_pPortDetector(nullptr), m_nMode(1) {}

CKaraFeatureRT::~CKaraFeatureRT() {
    delete[] m_pWork;
    ReleaseDetectors();
    // A take that never reached its stop still owns its placeholder notes.
    ReleasePlaceholderNotes();
}

// The detectors were built with pointers to the two segment vectors, so they go first. Swapping
// with an empty vector gives the memory back, which clear() would not do, and leaves the member
// addresses unchanged for the next pair of detectors.
void CKaraFeatureRT::ReleaseDetectors() {
    delete m_pVibDetector;
    delete m_pPortDetector;
    m_pVibDetector = nullptr;
    m_pPortDetector = nullptr;
    std::vector<vib_seg_output>().swap(m_vibSegments);
    std::vector<port_seg_output>().swap(m_portSegments);
}

void CKaraFeatureRT::ReleasePlaceholderNotes() {
    if (m_pPlaceholderNotes == nullptr) return;
    // m_pNotes may point at the placeholders or at an array the caller passed to a later start.
    // Only in the first case is it cleared, together with the count, so that CheckEffectiveness
    // then returns early instead of reading freed notes.
    if (m_pNotes == m_pPlaceholderNotes) {
        m_pNotes = nullptr;
        m_nNotes = 0;
    }
    delete[] m_pPlaceholderNotes;
    m_pPlaceholderNotes = nullptr;
}

int CKaraFeatureRT::Start(int sampleRate, int channelStride, int capacity, NoteInfo* notes, float* scores,
                          float* accumNoteValues, int noteCount, InProgScoreDetail* progress, CKaraScoreRT* scorer,
                          int mode) {
    // A rate below 16 Hz has no hop: nothing could be sliced, and N would divide by zero.
    const int window = static_cast<int>(static_cast<int64_t>(sampleRate) * 128 / 1000);
    // 16000 Hz gives a hop of 1024 samples and a window of 2048. The check comes before any member
    // is written, so a rejected rate leaves the previous take as it was.
    const int hop = static_cast<int>(static_cast<int64_t>(sampleRate) * 64 / 1000);
    if (hop <= 0 || window <= 0) return -1;

    m_nRate = sampleRate;
    m_nStride = channelStride > 0 ? channelStride : 1;
    m_nWindow = window;
    m_nHop = hop;
    m_nCapacity = capacity > 0 ? capacity : 0;
    // A window spans two hops, so the first slot needs two hops and every further slot one more.
    // At 16000 Hz a capacity of 160000 samples holds 156 whole hops and so 155 slots, which make
    // 19 groups and 4 loudness blocks; the remainder forms no group or block.
    m_nSlots = std::max(0, m_nCapacity / m_nHop - 1);
    m_nGroups = m_nSlots / kGroupSlots;
    m_nBlocks = m_nSlots / kBlockSlots;
    m_pNotes = notes;
    m_nNotes = notes != nullptr && noteCount > 0 ? noteCount : 0;
    m_pScores = scores;
    m_pAccumNoteValues = accumNoteValues;
    m_pProgress = progress;
    m_pScorer = scorer;
    m_nMode = mode;

    // One zeroed allocation for every per-take array.
    const size_t pcm = g_bSimplifiedFeatureEngine == 0 ? static_cast<size_t>(m_nCapacity) : 0;
    const size_t n = static_cast<size_t>(m_nSlots), g = static_cast<size_t>(m_nGroups);
    // This sum must match the pointer steps below: the PCM, three arrays per slot, four per group
    // and two per block. An array added to one place but not the other would run past the
    // allocation.
    const size_t total = pcm + 3 * n + g + 3 * g + 2 * static_cast<size_t>(m_nBlocks);
    delete[] m_pWork;
    // The zeroes are relied upon: a group with type 0 or flag 0 holds no skill, and the first
    // loudness block that is tested looks back at a flag that was never written.
    m_pWork = new float[total > 0 ? total : 1]();
    float* p = m_pWork;
    // A null buffer marks a take that accepts pitch frames only; the PCM version of Process then
    // returns without consuming anything.
    m_pPcm = pcm > 0 ? p : nullptr;
    p += pcm;
    m_pFundamental = p;
    p += n;
    m_pSecondHarmonic = p;
    p += n;
    m_pLevel = p;
    p += n;
    m_pVibFlag = p;
    p += g;
    m_pPortType = p;
    p += g;
    m_pPortValue = p;
    p += g;
    m_pPortPos = p;
    p += g;
    m_pFpFlag = p;
    p += m_nBlocks;
    m_pBlockMean = p;
    m_nPcmCursor = m_nVibCursor = m_nPortCursor = 0;

    // Every start begins a clean take (a second start must not keep the last take's counts).
    m_nSlot = m_nConsumed = 0;
    m_fRunFundamental = m_fRunLevel = 0.0f;
    m_nLastVib = m_nPortTypeLast = m_nPortPosLast = m_nPrevPortType = 0;
    m_fPortValueLast = 0.0f;
    m_nUp = m_nDown = m_nRiffs = m_nUpX = m_nDownX = m_nRiffsX = m_nVib = m_nVibX = m_nTotalPort = 0;
    m_nFrontier = m_nNextPortGroup = m_nNextVibGroup = m_nNextSentence = m_nVibTaken = m_nPortTaken = 0;
    m_fAccumFeature = 0.0f;
    m_fBlockSum = m_fVoicedSum = m_fFlaggedSum = 0.0f;
    m_nBlockCount = m_nVoicedCount = m_nFlaggedCount = m_nForte = m_nPiano = 0;
    m_fFortePianoScore = m_fVocalPercent = m_fFlaggedLevel = 0.0f;
    m_fGain = 1.0f;

    // Emptying the segment vectors belongs with the zeroing of m_nVibTaken and m_nPortTaken above,
    // since those two are indices into them. With g_bNewSkillEngine off both detectors stay null,
    // and that is what the later code tests to choose the slot trackers.
    ReleaseDetectors();
    if (g_bNewSkillEngine) {
        m_pVibDetector = new CVibDetection(&m_vibSegments);
        m_pPortDetector = new CPortDetection(&m_portSegments);
    }

    m_pSentences = nullptr;
    m_nSentences = 0;
    if (scorer != nullptr) scorer->GetSentData(&m_pSentences, &m_nSentences);

    return AllocateVFTResource(m_nWindow) ? 0 : -1;
}

int CKaraFeatureRT::Start(int sampleRate, int channelStride, int capacity, RefLyricInfo* entries, float* scores,
                          float* accumNoteValues, int entryCount, InProgScoreDetail* progress) {
    // Must run before the new array is stored, or the previous take's placeholders would leak.
    // With no entries the pointer stays null and the take runs without notes.
    ReleasePlaceholderNotes();
    int count = 0;
    if (entries != nullptr && entryCount > 0) {
        count = entryCount;
        m_pPlaceholderNotes = new NoteInfo[count]();
        for (int i = 0; i < count; ++i) {
            // Word onsets are sung notes; pauses and separators are rests.
            const int pitch = LyricKind(entries[i]) == kLyricKindWord ? 0 : kPitchRest;
            m_pPlaceholderNotes[i] = MakeNote(LyricTime(entries[i]), pitch);
        }
    }
    // Mode 0 makes Stop add up points instead of weighting percentages. Without a scorer there are
    // no sentences, so CheckEffectiveness does not recalculate vibratos per sentence.
    return Start(sampleRate, channelStride, capacity, m_pPlaceholderNotes, scores, accumNoteValues, count, progress,
                 nullptr, 0);
}

CPortDetection* CKaraFeatureRT::GetPortamento() { return m_pPortDetector; }

int CKaraFeatureRT::Process(int pitch, float reliability, float level, int* event, int* position) {
    // Such a frame is dropped before anything else happens: it adds no samples to the count and
    // leaves the caller's event and position unchanged.
    if (pitch == kPitchNotAnalysed) return 0;
    if (event) *event = kEventNone;
    if (position) *position = -1;
    if (m_nConsumed >= m_nCapacity) return 0;
    // Pitch frames carry no samples, so time is kept by counting the samples a frame stands for.
    // At 16000 Hz four frames of 256 make one hop of 1024; at 8000 Hz four frames of 128 make one
    // of 512.
    m_nConsumed += m_nRate == 16000 ? 256 : 128;

    if (m_pPortDetector != nullptr && m_pVibDetector != nullptr) {
        m_pPortDetector->Process(pitch, reliability);
        const int segments = static_cast<int>(m_portSegments.size());
        // The detector appends to m_portSegments, and m_nPortTaken remembers how far this loop has
        // read. Several new segments may arrive at once; the event then shows the last good one of
        // a known kind. Segments that are not good still advance m_nPortTaken, which therefore can
        // exceed the three counters together.
        for (; m_nPortTaken < segments; ++m_nPortTaken) {
            const port_seg_output& seg = m_portSegments[m_nPortTaken];
            if (seg.bGood == 1) {
                const int e = EventOfPortSegment(seg.nType);
                if (event && e != kEventNone) *event = e;
                if (seg.nType == kPortUp) ++m_nUp;
                else if (seg.nType == kPortDown) ++m_nDown;
                else if (seg.nType == kPortRiffsAndRuns) ++m_nRiffs;
            }
            // The live position follows the last segment taken, good or not.
            if (position) *position = static_cast<int>((seg.fStart + seg.fEnd) / 2.0f);
        }
        m_pVibDetector->Process(pitch, reliability);
        // At most one new vibrato is taken per call, and any other waits for the next frame. It
        // overwrites an event or position that a glide set just above.
        if (static_cast<int>(m_vibSegments.size()) > m_nVibTaken) {
            const vib_seg_output& seg = m_vibSegments[m_nVibTaken++];
            if (event) *event = kEventVibrato;
            if (position) *position = static_cast<int>((seg.fStart + seg.fEnd) / 2.0f);
        }
    }

    // Only ratios of this frequency matter to the slot trackers.
    const float f = g_fA4 * powf(2.0f, static_cast<float>(pitch) / 48.0f);
    if (f > 0.0f) {
        if (m_fRunFundamental > 0.0f) {
            // This is a running average that favours recent frames, not a plain mean: frames a, b,
            // c, d end as a/8 + b/8 + c/4 + d/2. A zero m_fRunFundamental marks the start of a
            // slot, which is why both values are cleared once a slot is due.
            m_fRunFundamental = (m_fRunFundamental + f) / 2.0f;
            m_fRunLevel = (m_fRunLevel + level) / 2.0f;
        } else {
            m_fRunFundamental = f;
            m_fRunLevel = level;
        }
    }

    // The first slot is due after a full window and the others after each hop, so the first one
    // averages twice as many frames as the rest.
    if (m_nConsumed >= m_nWindow && m_nConsumed % m_nHop == 0) {
        // A capacity that is not a whole number of frames can run one frame past the last slot.
        if (m_nSlot < m_nSlots) {
            const int s = m_nSlot;
            m_pFundamental[s] = m_fRunFundamental;
            // No spectrum is available here, so the second harmonic is derived from the pitch; the
            // vibrato tracker reads that array, whichever feed filled it.
            m_pSecondHarmonic[s] = 2.0f * m_fRunFundamental;
            m_pLevel[s] = m_fRunLevel / 100.0f * kLevelFullScale;
            if (m_pPortDetector == nullptr || m_pVibDetector == nullptr) TrackOldSkills(s, event, position);
            ++m_nSlot;
        }
        m_fRunFundamental = 0.0f;
        m_fRunLevel = 0.0f;
    }

    CheckEffectiveness();
    return 0;
}

int CKaraFeatureRT::Process(float* pcm, int sampleCount, int* event, int* position, int channelOffset) {
    if (event) *event = kEventNone;
    if (position) *position = -1;
    // The capacity test also keeps the write below inside m_pPcm, because m_nConsumed is the write
    // index.
    if (m_nConsumed >= m_nCapacity) return 0;
    // Started for the pitch feed, the take has no PCM buffer to fill.
    if (m_pPcm == nullptr || pcm == nullptr || sampleCount <= 0 || channelOffset < 0) return 0;

    // A block that runs past the capacity is cut at it.
    const int n = std::min(sampleCount, m_nCapacity - m_nConsumed);
    float* dst = m_pPcm + m_nConsumed;
    const float* src = pcm + channelOffset;
    // Picks one channel out of interleaved samples and brings the 16-bit range to -1..1. With a
    // stride of 2 and an offset of 1 it reads samples 1, 3, 5 and so on; sampleCount therefore
    // counts samples of one channel.
    for (int k = 0; k < n; ++k) dst[k] = src[static_cast<size_t>(k) * m_nStride] / 32768.0f;
    m_nConsumed += n;

    // A slot forms only when a block ends exactly on a hop boundary, and one call forms at most
    // one slot, so block sizes should divide the hop.
    if (m_nConsumed >= m_nWindow && m_nConsumed % m_nHop == 0 && m_nSlot < m_nSlots) {
        const int s = m_nSlot;
        float fundamental = 0.0f, secondHarmonic = 0.0f, level = 0.0f;
        // Analyses the window that starts at m_nPcmCursor and ends at the newest sample. Moving
        // the cursor by one hop, half a window, makes neighbouring slots overlap by half.
        Track2ndHmn(m_pPcm + m_nPcmCursor, fundamental, secondHarmonic, level, kHarmonicGainDb, m_nRate, m_nWindow);
        m_pFundamental[s] = fundamental;
        m_pSecondHarmonic[s] = secondHarmonic;
        m_pLevel[s] = level;
        TrackOldSkills(s, event, position);
        m_nPcmCursor += m_nHop;
        ++m_nSlot;
    }

    CheckEffectiveness();
    return 0;
}

// Expects every slot once and in order, since its two cursors advance by a fixed step per group
// instead of being computed from s. Work happens only on the last slot of a group: slot 23
// completes group 2. Whatever is found is counted as unconfirmed, in the counters ending in X.
void CKaraFeatureRT::TrackOldSkills(int s, int* event, int* position) {
    if ((s + 1) % kGroupSlots != 0) return;
    const int g = (s + 1) / kGroupSlots - 1;

    int flag = 0;
    VibratoTrack(m_pSecondHarmonic + m_nVibCursor, kGroupSlots, flag, g_VibParam.nRateUpper, g_VibParam.nRateLower,
                 g_VibParam.nExtentUpper / 100.0f, g_VibParam.nExtentLower / 100.0f);
    m_nLastVib = flag;
    if (flag) {
        m_pVibFlag[g] = 1.0f;
        if (event) *event = kEventVibrato;
        if (position) *position = g * kGroupMs;
        ++m_nVibX;
    }
    m_nVibCursor += kGroupSlots;

    // Groups 0 and 1, completed at slots 7 and 15, leave before m_nPortCursor moves. When group 2
    // completes at slot 23 the cursor is still 0, and from then on the glide window trails two
    // groups behind.
    if (s < 16) return;
    // Window of two groups: slots 8 (g - 2) .. 8 (g - 2) + 15.
    float* x = m_pFundamental + m_nPortCursor;
    // Smooth the first group: a lone jump of more than 4 semitones is an octave or tracking
    // error, not a glide.
    for (int i = 2; i < kGroupSlots; ++i) {
        // b is the middle of three voiced slots. A far jump on one side only blames the outer slot
        // on that side; otherwise b becomes the mean of its neighbours. For 200, 400, 200 Hz both
        // intervals are about 12 semitones, so the 400 turns into 200. The changes are made in
        // place, and the second group gets its turn when it leads the next window.
        const float a = x[i - 2], b = x[i - 1], c = x[i];
        if (a > 0.0f && b > 0.0f && c > 0.0f) {
            const float left = Semitones(a, b), right = Semitones(c, b);
            if (left < 4.0f && right > 4.0f) x[i] = b;
            else if (left > 4.0f && right < 4.0f) x[i - 2] = b;
            else x[i - 1] = (a + c) / 2.0f;
        }
        // A single voiced slot between two silent ones is too short to be part of a glide and is
        // erased.
        if (x[i - 1] > 0.0f && x[i - 2] == 0.0f && x[i] == 0.0f) x[i - 1] = 0.0f;
    }
    int type = 0, pos = 0;
    const float value = PortamentoTrack(x, 2 * kGroupSlots, type, pos, g_PrtParam.nPitchUpper / 10.0f,
                                        g_PrtParam.nPitchLower / 10.0f, 8.0f, 2.0f);
    m_nPortTypeLast = type;
    m_nPortPosLast = pos;
    m_fPortValueLast = value;
    if (type != 0 && type == m_nPrevPortType) {
        // The same glide seen again by the overlapping window.
        m_pPortType[g] = 0.0f;
        m_pPortValue[g] = 0.0f;
    } else if (type != 0) {
        m_pPortType[g] = static_cast<float>(type);
        m_pPortValue[g] = value;
        m_pPortPos[g] = static_cast<float>(pos);
        if (event) *event = type == 1 ? kEventUpPortamento : type == -1 ? kEventDownPortamento : kEventRiffsAndRuns;
        // pos counts slots from the start of the window, which lies two groups back. For group 5
        // and pos 4 this gives 4 * 64 + 3 * 512 = 1792 ms. The confirming and listing methods
        // repeat this formula, so all three must change together.
        if (position) *position = pos * kSlotMs + (g - 2) * kGroupMs;
        if (type == 1) ++m_nUpX;
        else if (type == -1) ++m_nDownX;
        else ++m_nRiffsX;
    }
    // Stores the type as detected, even when it was just dropped as a repeat. Types 1, 1, 1, 0, 1
    // over five windows thus count two glides, the first and the last.
    m_nPrevPortType = type;
    m_nPortCursor += kGroupSlots;
}

// Rewinds only the note frontier. m_nNextPortGroup and m_nNextVibGroup keep their places, so
// skills that were already confirmed are not counted again.
int CKaraFeatureRT::CheckAllEffectiveness() {
    m_nFrontier = 0;
    return CheckEffectiveness();
}

// Moves the frontier over the notes scored so far and confirms what lies before it; a score of -1
// marks a note not yet scored. The early return makes the call cheap while the frontier note is
// still open. The result is the number of skills this call confirmed or recalculated.
int CKaraFeatureRT::CheckEffectiveness() {
    if (m_pScores == nullptr || m_nNotes <= 0) return 0;
    if (m_nFrontier < 0 || m_nFrontier >= m_nNotes) m_nFrontier = m_nNotes - 1;
    if (m_pScores[m_nFrontier] == -1.0f) return 0;
    // Move on to the first note still unscored; with every note scored, rest on the last one.
    while (m_nFrontier < m_nNotes - 1 && m_pScores[m_nFrontier] != -1.0f) ++m_nFrontier;

    int result = 0;
    if (m_pPortDetector != nullptr && m_pVibDetector != nullptr) {
        // A delay of -1 marks a sentence that is not ready. Ready sentences are handled in order
        // and one per call, so several that become ready together are spread over the following
        // calls.
        if (m_pSentences != nullptr && m_nNextSentence < m_nSentences && m_pSentences[m_nNextSentence].nSysDelay != -1) {
            PitchData* track = nullptr;
            int frames = 0;
            if (m_pScorer != nullptr) m_pScorer->GetPitchData(&track, &frames);
            result = RecalculateVibratos(track, &m_pSentences[m_nNextSentence], frames);
            m_nVib += result;
            ++m_nNextSentence;
        } else {
            m_nVib = m_nVibTaken;
        }
        // Computed afresh from the totals, so repeated calls do not add up: 3 glides and 2
        // vibratos give 30 + 60 = 90 each time. The slot trackers' path uses the same 10 and 30
        // but adds them once per confirmation.
        m_fAccumFeature = 10.0f * m_nPortTaken + 30.0f * m_nVibTaken;
    } else {
        result += ConfirmOldPortamentos();
        result += ConfirmOldVibratos();
    }

    UpdateProgress();
    return result;
}

// Walks the tracked groups from where the last call stopped and moves each glide that was sung on
// well scored notes from the unconfirmed to the confirmed counters. The sum of both counters stays
// the same, which OutputOldSkillResults relies on for its array size.
int CKaraFeatureRT::ConfirmOldPortamentos() {
    if (m_pNotes == nullptr) return 0;
    const int frontierMs = static_cast<int>(NoteStart(m_pNotes[m_nFrontier]));
    // Only groups whose window has been tracked: later groups are not empty, just not seen yet.
    const int tracked = std::min(m_nGroups, m_nSlot / kGroupSlots);
    int confirmed = 0;
    int i = m_nNextPortGroup;
    for (; i < tracked; ++i) {
        const int type = static_cast<int>(m_pPortType[i]);
        if (type != 1 && type != -1 && type != 2) continue;
        const int t = static_cast<int>(m_pPortPos[i]) * kSlotMs + (i - 2) * kGroupMs;
        // The glide is judged on the notes within 256 ms either side of it. Leaving the loop keeps
        // i on this group, so the same glide is tried again on the next call.
        if (frontierMs < t + 256) break;  // its notes are not all scored yet
        int first = -1;
        const float m = GetAvgScoreAndNoteIdx(t - 256, t + 256, m_pNotes, m_pScores, m_nNotes, &first);
        // A glide below the threshold is passed for good and stays in the unconfirmed counters.
        if (m < g_EffThr.nPortamento) continue;
        if (type == 1) {
            ++m_nUp;
            --m_nUpX;
        } else if (type == -1) {
            ++m_nDown;
            --m_nDownX;
        } else {
            ++m_nRiffs;
            --m_nRiffsX;
        }
        m_fAccumFeature += 10.0f;
        // The points go to the first note the lookup reported; an index still at -1 means no note
        // can be credited.
        if (m_pAccumNoteValues != nullptr && first >= 0) m_pAccumNoteValues[first] += 10.0f;
        ++confirmed;
    }
    m_nNextPortGroup = i;
    return confirmed;
}

int CKaraFeatureRT::ConfirmOldVibratos() {
    if (m_pNotes == nullptr) return 0;
    const int frontierMs = static_cast<int>(NoteStart(m_pNotes[m_nFrontier]));
    const int tracked = std::min(m_nGroups, m_nSlot / kGroupSlots);
    int confirmed = 0;
    int j = m_nNextVibGroup;
    for (; j < tracked; ++j) {
        if (m_pVibFlag[j] != 1.0f) continue;
        // The group's whole 512 ms must lie before the frontier. Group 3 covers 1536 to 2048 ms
        // and waits until the frontier note starts at 2048 ms or later.
        if (frontierMs < (j + 1) * kGroupMs) break;
        int first = -1;
        const float m = GetAvgScoreAndNoteIdx(j * kGroupMs, j * kGroupMs + kGroupMs, m_pNotes, m_pScores, m_nNotes,
                                              &first);
        if (m < g_EffThr.nVibrato) continue;
        ++m_nVib;
        --m_nVibX;
        m_fAccumFeature += 30.0f;
        if (m_pAccumNoteValues != nullptr && first >= 0) m_pAccumNoteValues[first] += 30.0f;
        ++confirmed;
    }
    m_nNextVibGroup = j;
    return confirmed;
}

// Divides by m_nNotes, so it must only be reached through CheckEffectiveness, which returns early
// without notes.
void CKaraFeatureRT::UpdateProgress() {
    InProgScoreDetail* p = m_pProgress;
    if (p == nullptr) return;
    p->nPortamentoUp = m_nUp;
    p->nPortamentoDown = m_nDown;
    p->nRiffsAndRuns = m_nRiffs;
    p->nVibrato = m_nVib;
    p->fAccumFeature = m_fAccumFeature;
    // The targets grow with the share of the song already scored.
    int v = (m_nFrontier + 1) * g_iMaxVibrato / m_nNotes;
    int w = (m_nFrontier + 1) * g_iMaxPortamento / m_nNotes;
    if (v == 0) v = 1;
    if (w == 0) w = 1;
    const float vibrato = std::min(100.0f, static_cast<float>(m_nVib) / v * 100.0f);
    const float portamento = std::min(100.0f, static_cast<float>(m_nUp + m_nDown) / w * 100.0f);
    const float tempo = p->fTempoScore <= 0.0f ? 80.0f : p->fTempoScore;
    // The fixed 80 stands for loudness, which is not rated before Stop; the tempo gets the same
    // neutral value until it has a positive score.
    CalcTotalScore(g_fPitchWeight, g_fVibratoWeight, g_fPortamentoWeight, g_fVolumeVarWeight, g_fTempoWeight,
                   g_fLongNotesWeight, p->fPitchScore, vibrato, portamento, 80.0f, tempo, p->fLongNotesScore,
                   p->fTotalScore, p->fRemappedTotalScore);
}

int CKaraFeatureRT::Stop(CKaraScoreRT* scorer, ScoreDetail* detail, SkillDetail* skill, int delayMs,
                         ScoreOutput* output, int longGapCount) {
    PitchData* track = nullptr;
    int frames = 0;
    SentenceData* sentences = nullptr;
    int sentenceCount = 0;
    if (scorer != nullptr) {
        scorer->GetPitchData(&track, &frames);
        scorer->GetSentData(&sentences, &sentenceCount);
    }
    // Without a pitch track nothing is scored and the caller's structures stay untouched, but the
    // take's resources are still released.
    if (track == nullptr || frames <= 0) {
        ReleaseVFTResource();
        ReleasePlaceholderNotes();
        return -1;
    }
    return Stop(track, frames, sentences, sentenceCount, detail, skill, delayMs, output, longGapCount);
}

// Must run once per take: it adds to sums that only Start clears and scales m_pLevel in place.
// Three passes follow one another, block means on raw levels, then the gain, then voice share and
// chart.
void CKaraFeatureRT::ScoreLoudness(int delayMs, ScoreOutput* output) {
    const int n = m_nSlots;
    const uint32_t lastStart = m_nNotes > 0 ? NoteStart(m_pNotes[m_nNotes - 1]) : 0;

    // Voice activity of every slot from the notes, shifted by the measured delay.
    int* labels = n > 0 ? new int[n]() : nullptr;
    if (labels != nullptr) {
        CalculateVad(m_pNotes, m_nNotes, labels, std::min(n, static_cast<int>(lastStart / kSlotMs)), delayMs);
    }

    // Block means and forte-piano events over blocks of 32 slots.
    for (int i = 0; i < n; ++i) {
        const float level = m_pLevel[i];
        // A slot counts as voice when the notes expect singing there and it is louder than 60 dB.
        // Labels of 2 and up also enter a second mean, kept separately as m_fFlaggedLevel.
        if (labels[i] > 0 && Db(level) > kVoicedDb) {
            m_fBlockSum += level;
            ++m_nBlockCount;
            m_fVoicedSum += level;
            ++m_nVoicedCount;
            if (labels[i] >= 2) {
                m_fFlaggedSum += level;
                ++m_nFlaggedCount;
            }
        }
        if ((i + 1) % kBlockSlots != 0) continue;
        const int b = (i + 1) / kBlockSlots - 1;
        // A block without voice gets a mean of 1, which is 0 dB, so its logarithm stays finite.
        m_pBlockMean[b] = m_nBlockCount > 0 ? m_fBlockSum / m_nBlockCount : 1.0f;
        m_fBlockSum = 0.0f;
        m_nBlockCount = 0;
        // From the third block on there are two earlier means behind the pointer handed to the
        // tracker.
        if (b < 2) continue;
        const int flag = FortePianoTrack(&m_pBlockMean[b], 4.0f, 0.414f, 82.0f, 60.0f, 0.075f);
        // A change right after a change is the same swell, counted once.
        if (flag != 0 && m_pFpFlag[b - 1] == 0.0f) {
            m_pFpFlag[b] = static_cast<float>(flag);
            if (flag > 0) ++m_nForte;
            else ++m_nPiano;
        } else {
            m_pFpFlag[b] = 0.0f;
        }
    }

    // Raise the voice to a 75-dB mean, never lower it. A take without a voiced slot has no
    // mean: its levels count as silence from here on.
    m_fFlaggedLevel = m_nFlaggedCount > 0 ? m_fFlaggedSum / m_nFlaggedCount : 0.0f;
    m_fGain = 1.0f;
    if (m_nVoicedCount > 0) {
        const float mean = Db(m_fVoicedSum / m_nVoicedCount);
        // A mean of 69 dB is 6 dB short, which gives a factor of 10^0.3, about 2. The exponent is
        // never negative here, so the gain is at least 1 and can be divided by later.
        if (mean <= kTargetDb) m_fGain = powf(10.0f, (kTargetDb - mean) / 20.0f);
        Scale(m_pLevel, m_fGain, n);
    } else if (n > 0) {
        memset(m_pLevel, 0, sizeof(float) * static_cast<size_t>(n));
    }

    if (lastStart <= kShortSongMs) {
        // The block means were taken before scaling and remain raw; the gain travels along as its
        // own argument. The start of the last note serves as the song's length and selects the set
        // of limits.
        m_fFortePianoScore = GetFortePianoScore(m_pBlockMean, m_nBlocks, m_nForte + m_nPiano, 2.0f, 0.05f, 0.2f,
                                                0.3f, m_fGain, m_fFlaggedLevel, 10.0f);
    } else {
        m_fFortePianoScore = GetFortePianoScore(m_pBlockMean, m_nBlocks, m_nForte + m_nPiano, 6.0f, 0.2f, 0.5f,
                                                0.3f, m_fGain, m_fFlaggedLevel, 10.0f);
    }

    float outside = 0.0f;
    m_fVocalPercent = n > 0 ? 100.0f * OnBeatTrack(m_pLevel, labels, n, kVoicedDb, 0.0f, outside) : 0.0f;
    delete[] labels;

    // Loudness chart, one raw level per 512 ms.
    delete[] output->pLoudness;
    output->pLoudness = nullptr;
    output->nLoudnessCount = 0;
    const int k = n / kGroupSlots - 2;
    if (k > 0) {
        output->pLoudness = new float[k];
        output->nLoudnessCount = k;
        for (int i = 0; i < k; ++i) {
            float sum = 0.0f;
            for (int s = 0; s < kGroupSlots; ++s) sum += m_pLevel[kGroupSlots * i + s];
            // Dividing by the gain undoes the scaling above, so the chart shows what was sung.
            // Silence is entered as 0, since its logarithm would be minus infinity.
            const float m = sum / kGroupSlots / m_fGain;
            output->pLoudness[i] = m > 0.0f ? std::min(kChartCapDb, Db(m)) : 0.0f;
        }
    }
}

int CKaraFeatureRT::Stop(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount,
                         ScoreDetail* detail, SkillDetail* skill, int delayMs, ScoreOutput* output,
                         int longGapCount) {
    // Without the caller's collection the results still need a home while they are formed.
    ScoreOutput scratch;
    const bool ownOutput = output == nullptr;
    if (ownOutput) {
        // The zeroes matter because the methods below call delete[] on the array pointers before
        // filling them.
        memset(&scratch, 0, sizeof(scratch));
        output = &scratch;
    }
    // Goes by the detectors this take was started with, not by the global switch, which may have
    // changed since.
    const bool newEngine = m_pPortDetector != nullptr && m_pVibDetector != nullptr;

    ScoreLoudness(delayMs, output);

    output->nUpPortamentoCount = m_nUp;
    output->nDownPortamentoCount = m_nDown;
    output->nVibratoCount = m_nVib;
    output->nRiffnRunsCount = m_nRiffs;

    if (newEngine) OutputNewSkillResults(output);
    else OutputOldSkillResults(output);

    bool rescored = false;
    if (detail != nullptr && skill != nullptr && g_bNewSkillEngine && g_bVibRescoring && track != nullptr &&
        frameCount > 0 && sentences != nullptr) {
        // Rounds to two decimals, 0.876 to 0.88, directly in the caller's track.
        for (int f = 0; f < frameCount; ++f) track[f].fReliability = roundf(track[f].fReliability * 100.0f) / 100.0f;
        main_vib_eva_forcplus(track, frameCount, sentences, sentenceCount, longGapCount,
                              static_cast<float>(g_scoreWeight.nVibrato) / 100.0f, detail->fTotal, skill, nullptr,
                              nullptr, output);
        rescored = true;
    }

    if (skill != nullptr) {
        skill->UpPort = output->nUpPortamentoCount;
        skill->DownPort = output->nDownPortamentoCount;
        skill->RiffAdnRun = output->nRiffnRunsCount;
        skill->TotalPortCount = skill->UpPort + skill->DownPort + skill->RiffAdnRun;
    }
    // The count was copied into output before rescoring; reading it back keeps m_nVib in step with
    // whatever the output holds now.
    m_nVib = output->nVibratoCount;
    m_nTotalPort = m_nUp + m_nDown + m_nRiffs;

    const float pitch = detail != nullptr ? detail->fPitch : 0.0f;
    const float tempo = detail != nullptr ? detail->fTempo : 0.0f;
    const float longNotes = detail != nullptr ? detail->fLongNotes : 0.0f;
    float vibrato = 0.0f, portamento = 0.0f;
    if (m_nMode != 0) {
        const float up = static_cast<float>(output->nUpPortamentoCount);
        const float down = static_cast<float>(output->nDownPortamentoCount);
        const float riffs = static_cast<float>(output->nRiffnRunsCount);
        if (newEngine) {
            // Up glides weigh most, down glides least; the curve flattens past half the target.
            const float f = 0.8f * up + 0.4f * down + riffs;
            const float m = static_cast<float>(g_iMaxPortamento > 0 ? g_iMaxPortamento : 1);
            float p;
            if (f < m / 2.0f) p = 1.5f * f;
            else if (f < m) p = (f - m / 2.0f) * 0.5f + 0.75f * m;
            else p = m;
            portamento = std::min(100.0f, p / m * 100.0f);
            vibrato = rescored ? output->fVibratoScore : 0.0f;
        } else {
            portamento = ShareOfMax(up + down + riffs, g_iMaxPortamento);
            // The old engine's own confirmed vibratos: nothing fills the SkillDetail counts here.
            vibrato = ShareOfMax(static_cast<float>(m_nVib), g_iMaxVibrato);
        }
        // With four weights, vibrato and portamento share one weight and long notes do not enter
        // the total.
        if (g_iNumOfWeights == 4) {
            CalcTotalScore(g_fPitchWeight, g_fVibratoPortamentoWeight, g_fVolumeVarWeight, g_fTempoWeight, pitch,
                           vibrato, portamento, m_fFortePianoScore, tempo, g_fTotalScore, g_fRemappedScore);
        } else {
            CalcTotalScore(g_fPitchWeight, g_fVibratoWeight, g_fPortamentoWeight, g_fVolumeVarWeight, g_fTempoWeight,
                           g_fLongNotesWeight, pitch, vibrato, portamento, m_fFortePianoScore, tempo, longNotes,
                           g_fTotalScore, g_fRemappedScore);
        }
    } else {
        vibrato = ShareOfMax(static_cast<float>(m_nVibTaken), g_iMaxVibrato);
        portamento = ShareOfMax(static_cast<float>(m_nPortTaken), g_iMaxPortamento);
        // A sum of points without an upper limit, not a percentage: tempo 80, loudness 50 and 90
        // collected points make 1600 + 250 + 90 = 1940.
        g_fTotalScore = 20.0f * tempo + 5.0f * m_fFortePianoScore + m_fAccumFeature;
    }

    if (detail != nullptr) {
        detail->fVibrato = vibrato;
        detail->fPortamento = portamento;
        detail->fVolume = m_fFortePianoScore;
        detail->fTotal = g_fTotalScore;
        detail->fRemappedTotal = g_fRemappedScore;
        detail->fVocalPercent = m_fVocalPercent;
        detail->nPortamentoUp = m_nUp;
        detail->nPortamentoDown = m_nDown;
        detail->nRiffsAndRuns = m_nRiffs;
        detail->nVibrato = m_nVib;
        detail->fAccumFeature = g_iScoringMethod == 1 ? m_fAccumFeature : 0.0f;
        if (skill != nullptr) {
            skill->TotalScore = g_fTotalScore;
            skill->RemappedSkillScore = g_fRemappedScore;
        }
    }

    if (ownOutput) {
        // Only the local collection is freed here; arrays in a caller's ScoreOutput pass to the
        // caller.
        delete[] scratch.pSkillList;
        delete[] scratch.pLoudness;
    }
    // Comes last because the loudness pass and the old skill list still read the notes.
    ReleasePlaceholderNotes();
    ReleaseVFTResource();
    return 0;
}

void CKaraFeatureRT::OutputNewSkillResults(ScoreOutput* output) {
    if (output == nullptr) return;
    const int vib = static_cast<int>(m_vibSegments.size());
    const int port = static_cast<int>(m_portSegments.size());
    const int count = vib + port;
    // Vibratos are listed first and glides after them, each in order of detection, so the list as
    // a whole is not sorted by time. With no segments the pointer is null and neither loop runs.
    output->pSkillList = count > 0 ? new SkillItem[count]() : nullptr;
    output->nSkillCount = count;
    SkillItem* item = output->pSkillList;
    for (const vib_seg_output& v : m_vibSegments) {
        item->type = v.bGood == 1 ? kSkillVibrato : kSkillVibratoNotGood;
        item->start = static_cast<int32_t>(v.fStart);
        item->end = static_cast<int32_t>(v.fEnd);
        item->isGood = v.bGood == 1;
        item->isLong = v.bLong == 1;
        ++item;
    }
    for (const port_seg_output& p : m_portSegments) {
        // Counted kinds take the odd code, the code after it when not good.
        int32_t code = kSkillNone;
        if (p.nType == kPortUp) code = kSkillUpPort;
        else if (p.nType == kPortDown) code = kSkillDownPort;
        else if (p.nType == kPortRiffsAndRuns) code = kSkillRiffRun;
        if (code != kSkillNone && p.bGood != 1) ++code;
        item->type = code;
        item->start = static_cast<int32_t>(p.fStart);
        item->end = static_cast<int32_t>(p.fEnd);
        ++item;
    }
}

void CKaraFeatureRT::OutputOldSkillResults(ScoreOutput* output) {
    if (output == nullptr) return;
    delete[] output->pSkillList;
    // Confirmed and unconfirmed skills together, since both are listed. The tests of filled
    // against count keep the writes inside the array.
    const int count = m_nUp + m_nDown + m_nRiffs + m_nUpX + m_nDownX + m_nRiffsX + m_nVib + m_nVibX;
    output->pSkillList = count > 0 ? new SkillItem[count]() : nullptr;
    output->nSkillCount = count > 0 ? count : 0;
    if (m_nGroups < 2) return;
    int filled = 0;
    for (int i = 0; i <= m_nGroups - 2 && filled < count; ++i) {
        const int type = static_cast<int>(m_pPortType[i]);
        if (type == 1 || type == -1 || type == 2) {
            const int t = static_cast<int>(m_pPortPos[i]) * kSlotMs + (i - 2) * kGroupMs;
            // Rates the skill again with the scores as they stand at the end, so an entry can be
            // good here although it was passed over during the take.
            const float m = GetAvgScore(t - 256, t + 256, m_pNotes, m_pScores, m_nNotes);
            int32_t code = type == 1 ? kSkillUpPortNotCounted : type == -1 ? kSkillDownPortNotCounted
                                                                           : kSkillRiffRunNotCounted;
            // Each not-counted code is one above its counted code, so stepping down marks the
            // glide as counted.
            if (m >= g_EffThr.nPortamento) --code;
            SkillItem& item = output->pSkillList[filled++];
            item.type = code;
            // The slot trackers know a moment, not an extent, so start and end are equal.
            item.start = item.end = t;
            item.value = m_pPortValue[i];
        }
        if (m_pVibFlag[i] == 1.0f && filled < count) {
            const float m = GetAvgScore(i * kGroupMs, i * kGroupMs + kGroupMs, m_pNotes, m_pScores, m_nNotes);
            SkillItem& item = output->pSkillList[filled++];
            item.type = m >= g_EffThr.nVibrato ? kSkillVibrato : kSkillVibratoNotGood;
            item.start = item.end = i * kGroupMs;
        }
    }
}
