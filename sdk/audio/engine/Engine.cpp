/*
 * Wraps the Sv functions, which take no handle, and keeps the chosen key, reverb level and
 * equaliser level in atomics so they can be read back and tested. SetNote packs an integer table
 * into notes and sentence ranges and must come before Start, which hands the notes to the engine.
 * During the take GetScore feeds audio and reports at most one sentence score per call, while
 * VocalEffects and PitchShift pass samples on unless the reverb level or key is zero. Stop ends
 * the take and can give the total.
 */
#include "Engine.h"

#include <math.h>
#include <string.h>

#include "SvParams.h"
#include "SvPitchShift.h"
#include "SvSession.h"

namespace zqktv {

// One gain per band, in the order of kEngineEQBands; the number in the name is the equaliser level
// it belongs to, and db_50 is flat.
const int db_0[5] = {3, 6, 1, -3, -5};
const int db_20[5] = {0, 5, 0, 0, -3};
const int db_40[5] = {0, 4, 0, -2, 2};
const int db_50[5] = {0, 0, 0, 0, 0};
const int db_60[5] = {-2, 2, 0, 0, 2};
const int db_80[5] = {0, -3, 0, 0, 6};
const int db_100[5] = {-3, -6, -2, 3, 6};

const EQConfig kEngineEQBands[5] = {
    {0, kEQTypeBandPass, 100, 1.0f},  {1, kEQTypeBandPass, 300, 1.0f},  {2, kEQTypeBandPass, 600, 1.0f},
    {3, kEQTypeBandPass, 2000, 1.0f}, {4, kEQTypeBandPass, 4000, 1.0f},
};

namespace {

const int kDefaultReverbLevel = 35;
const int kFlatEQLevel = 50;
const int kMaxKey = 12;

struct EQAnchor {
    int level;
    const int* gains;
};
// Levels must ascend and run from 0 to 100, as EQGainsOfLevel searches neighbouring pairs and
// leaves the gains unset for a level outside them.
const EQAnchor kEQAnchors[] = {{0, db_0},   {20, db_20}, {40, db_40},  {50, db_50},
                               {60, db_60}, {80, db_80}, {100, db_100}};

// Band gains of an equaliser level 0..100: a preset at an anchor, else the integer line between
// the two neighbouring presets (division truncated toward zero).
void EQGainsOfLevel(int level, int gains[5]) {
    const int n = static_cast<int>(sizeof(kEQAnchors) / sizeof(kEQAnchors[0]));
    for (int a = 0; a < n; ++a) {
        if (kEQAnchors[a].level == level) {
            memcpy(gains, kEQAnchors[a].gains, 5 * sizeof(int));
            return;
        }
        if (a + 1 < n && level > kEQAnchors[a].level && level < kEQAnchors[a + 1].level) {
            const int lo = kEQAnchors[a].level;
            const int span = kEQAnchors[a + 1].level - lo;
            const int* pl = kEQAnchors[a].gains;
            const int* ph = kEQAnchors[a + 1].gains;
            // Level 30 lies halfway between 20 and 40: band 1 gives (5 * 20 - 1 * 10) / 20 = 4,
            // and band 4 gives (-3 * 20 + 5 * 10) / 20 = 0.
            for (int b = 0; b < 5; ++b) gains[b] = (pl[b] * span + (ph[b] - pl[b]) * (level - lo)) / span;
            return;
        }
    }
}

// x truncated toward zero after clamping to lo..hi in floating point, so a huge value gives the
// end of the range instead of wrapping in the conversion; NaN gives `nanValue`.
template <typename Real>
int TruncClamped(Real x, int lo, int hi, int nanValue) {
    // Tested first, because NaN fails both comparisons below and converting it to int is
    // undefined.
    if (isnan(x)) return nanValue;
    if (x <= lo) return lo;
    if (x >= hi) return hi;
    return static_cast<int>(x);
}

}  // namespace

Engine::Engine()
    : m_nKey(0),
      m_nReverbLevel(kDefaultReverbLevel),
      m_nEQLevel(kFlatEQLevel),
      m_pNotes(nullptr),
      m_nNoteCount(0),
      m_liveDetail(),
      m_nNextSentence(0),
      m_bStarted(false) {
    SvEnableScoreRemapping(1);
    SvSetScoreWeight(8800, 600, 0, 100, 100, 400);
    SvEnableVocalEffects(1);
    SvSetVocalEffectsLevel(kDefaultReverbLevel);
    EQConfig bands[5];
    memcpy(bands, kEngineEQBands, sizeof(bands));
    SvConfigureEQ(5, bands);
    // Zero gains match kFlatEQLevel, so GetEQ rightly reports 0 before the first SetEQ.
    for (int b = 0; b < 5; ++b) SvSetEQBandGain(b, 0.0f);
    SvEnableEQ(1);
}

Engine::~Engine() {
    // Has to precede FreeNotes, which deletes the table that was handed to SvStart.
    if (m_bStarted.load(std::memory_order_relaxed)) Stop(nullptr);
    FreeNotes();
}

void Engine::FreeNotes() {
    delete[] m_pNotes;
    m_pNotes = nullptr;
    m_nNoteCount = 0;
    m_sentences.clear();
    m_nNextSentence = 0;
}

void Engine::Start(int rate, int channels) {
    m_bStarted.store(true, std::memory_order_relaxed);
    SvEnableVibRescoring(m_pNotes && m_nNoteCount >= 2 ? 1 : 0);
    SvStart(m_pNotes, m_nNoteCount, rate, channels, nullptr, 0, 0, &m_liveDetail, nullptr);
    SvInitializePitchShifter(channels);
    SvEnablePitchShifter(1);
    SvSetPitchShifterLevel(GetKey());
}

void Engine::Stop(float* total) {
    if (total) {
        ScoreDetail detail;
        int delay = 0;
        SkillDetail skill;
        memset(&detail, 0, sizeof(detail));
        memset(&skill, 0, sizeof(skill));
        SvStop(&detail, &delay, &skill, nullptr);
        *total = detail.fRemappedTotal;
    } else {
        SvStop(nullptr, nullptr, nullptr, nullptr);
    }
    // Cleared only after SvStop, so SetNote refuses a new table until the engine is done with the
    // old one.
    m_bStarted.store(false, std::memory_order_relaxed);
}

void Engine::SetKey(int key) {
    if (key > kMaxKey) key = kMaxKey;
    if (key < -kMaxKey) key = -kMaxKey;
    m_nKey.store(key, std::memory_order_relaxed);
    SvSetPitchShifterLevel(key);
}

int Engine::GetKey() const { return m_nKey.load(std::memory_order_relaxed); }

void Engine::SetReverbGain(float gain) {
    // In float, as Java's float reaches us: 0.29 gives 29 (a double product would give 28).
    const int level = TruncClamped(gain * 100.0f, 0, 100, 0);
    m_nReverbLevel.store(level, std::memory_order_relaxed);
    SvSetVocalEffectsLevel(level);
}

float Engine::GetReverbGain() const { return static_cast<float>(ReverbLevel()) * 0.01f; }

int Engine::SetEQ(float value) {
    // Maps -1..1 to 0..100 with 50 as flat: 0.5 gives 25 + 50 = 75, which lies between the presets
    // for 60 and 80. NaN also ends at 50.
    const int level = value == 0.0f ? kFlatEQLevel
                                    : TruncClamped(static_cast<double>(value) * 50.0, -50, 50, 0) + kFlatEQLevel;
    int gains[5];
    EQGainsOfLevel(level, gains);
    for (int b = 0; b < 5; ++b) SvSetEQBandGain(b, static_cast<float>(gains[b]));
    m_nEQLevel.store(level, std::memory_order_relaxed);
    return level;
}

float Engine::GetEQ() const { return static_cast<float>(EQLevel() - kFlatEQLevel) / 50.0f; }

int Engine::VocalEffects(short* in, short* out, int frames) const {
    if (ReverbLevel() <= 0) return 0;
    return SvVocalEffects(in, out, frames, nullptr);
}

int Engine::PitchShift(short* pcm, int frames) const {
    if (GetKey() == 0) return 0;
    return SvPitchShift(pcm, frames);
}

void Engine::SetNote(int const* values, int length, int step) {
    // The engine reads the table until Stop: replacing it now would pull it from under the take.
    if (m_bStarted.load(std::memory_order_relaxed)) return;
    // The old table goes even when the new one is refused, so a null or badly sized table leaves
    // no notes at all.
    FreeNotes();
    if (!values || step < kNoteColumns || length < step || length % step != 0) return;
    const int count = length / step;
    m_pNotes = new NoteInfo[count];
    m_nNoteCount = count;
    int sentenceFirst = 0;
    for (int i = 0; i < count; ++i) {
        const int* row = values + static_cast<size_t>(i) * step;
        const uint32_t start = static_cast<uint32_t>(row[0]) & kNoteStartMask;
        const bool sentenceEnd = (row[7] & 1) != 0;
        NoteInfo& n = m_pNotes[i];
        n.dwStartPitch = start | ((static_cast<uint32_t>(row[1]) & 0xFFu) << kNotePitchShift);
        // The masks keep an oversized value from spilling into its neighbour: columns 2 and 3 take
        // bits 0 and 1, column 4 gets two bits and column 5 gets 25.
        n.dwFlags = (static_cast<uint32_t>(row[2]) & 1u) | ((static_cast<uint32_t>(row[3]) & 1u) << 1) |
                    ((static_cast<uint32_t>(row[4]) & 3u) << kNotePartShift) | (sentenceEnd ? kNoteSentenceEnd : 0u) |
                    ((static_cast<uint32_t>(row[5]) & 0x1FFFFFFu) << kNoteDurationShift);
        if (sentenceEnd) {
            // Sentence ends at notes 2 and 5 give the ranges 0..2 and 3..5; notes after the last
            // end mark belong to no sentence.
            m_sentences.push_back(SentenceEntry{static_cast<int32_t>(start), row[6], sentenceFirst, i});
            sentenceFirst = i + 1;
        }
    }
}

int Engine::GetScore(short* pcm, int frames, int nowMs, int* pitch, int* event, int* level, float* sentenceScore,
                     float* totalSoFar) {
    if (m_nNoteCount > 0 && static_cast<int64_t>(NoteStart(m_pNotes[m_nNoteCount - 1])) < nowMs) return -1;
    if (SvGetScore(pcm, frames, pitch, event, level, nullptr, nullptr, nullptr, 0) != 0) return -1;
    if (!sentenceScore || m_nNextSentence >= static_cast<int>(m_sentences.size())) return 0;
    const SentenceEntry& s = m_sentences[m_nNextSentence];
    if (nowMs < s.nLastStartMs) return 0;
    float score = 0.0f;
    const int rc = SvGetPitchScore(s.nFirstNote, s.nLastNote, &score, 0, 0, nullptr);
    // Any other result leaves m_nNextSentence in place, so a later call asks for the same sentence
    // again.
    if (rc != 0 && rc != 3) return 0;
    *sentenceScore = score;
    ++m_nNextSentence;
    // SvStart was given the address of m_liveDetail, so this reads the engine's running figure; it
    // is passed on only along with a sentence score.
    if (totalSoFar) *totalSoFar = m_liveDetail.fRemappedTotalScore;
    return 0;
}

}  // namespace zqktv
