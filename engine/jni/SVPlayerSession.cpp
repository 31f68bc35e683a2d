// The facade's sessions on the engine's one scoring session, its block calls, stops and the
// settings it passes through.
#include <android/log.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "SVPlayer.h"
#include "SvPitchShift.h"
#include "SvSampleRate.h"
#include "SvSession.h"

namespace {

const char kTag[] = "SVPlayer";
// Shared by the stop form without tempo records and by StopWithoutResults, so one stop can log it
// twice.
const char kNoTempoLine[] = "1111:KaraokeStop no tempo info";

void LogDebug(const char* text) { __android_log_write(ANDROID_LOG_DEBUG, kTag, text); }

// Equaliser presets, gains in dB of the five bands (100, 300, 600, 2000, 4000 Hz).
struct EqPreset {
    // Rows are found by their level, and SetEQLevel searches them in ascending order.
    int level;
    int gain[5];
};
// Levels must rise from 0 to 100. SetEQLevel clamps its level to that range and walks this table
// without a bounds check, so the last row is what ends its search.
const EqPreset kEqPresets[] = {
    {0, {3, 6, 1, -3, -5}},   // db_0
    {20, {0, 5, 0, 0, -3}},   // db_20
    {40, {0, 4, 0, -2, 2}},   // db_40
    {50, {0, 0, 0, 0, 0}},    // db_50
    {60, {-2, 2, 0, 0, 2}},   // db_60
    {80, {0, -3, 0, 0, 6}},   // db_80
    {100, {-3, -6, -2, 3, 6}},  // db_100
};

// Accepts null, so callers can hand over records they were never given. It clears raw bytes, so T
// has to be a plain struct without owning members.
template <typename T>
void Zero(T* record) {
    if (record) memset(record, 0, sizeof(T));
}

}  // namespace

// ---- sessions ---------------------------------------------------------------------------------

void SVPlayer::HoldSongData(bool held) {
    // These locals take over the retired arrays under the lock, so the deletes below run after the
    // lock is released.
    std::vector<NoteInfo*> notes;
    std::vector<float*> scores;
    std::vector<SentenceInfo*> sentences;
    {
        std::lock_guard<std::mutex> lock(m_retiredLock);
        m_bTakeHoldsSongData = held;
        // Taking the hold only sets the flag. Arrays are freed on release, once no take can read
        // them.
        if (held) return;
        // Swapping leaves the member lists empty, so a second release finds nothing and no array
        // is deleted twice.
        notes.swap(m_retiredNotes);
        scores.swap(m_retiredScores);
        sentences.swap(m_retiredSentences);
    }
    for (NoteInfo* p : notes) delete[] p;
    for (float* p : scores) delete[] p;
    for (SentenceInfo* p : sentences) delete[] p;
}

int SVPlayer::KaraokeStart(int rate, int singers, bool noPitch) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "KaraokeStart  with channel ==> %d", singers);
    // 1 for takes against notes, 0 for takes against lyric timing. It is set ahead of the checks,
    // so it also changes when the call returns early.
    SvEnableVibRescoring(noPitch ? 0 : 1);
    if (singers != 1 && singers != 2) return kSVPlayerBadSingerCount;
    // The engine keeps a take that runs and ignores the new start.
    if (m_bScoring) return kSVPlayerOk;

    const Singer& s1 = m_singer[0];
    const Singer& s2 = m_singer[1];
    // A count of 0 fails just like a null array. One singer against notes has no check here: the
    // notes go to SvStart as they are and its result decides.
    if (singers == 1 && noPitch && !(s1.pRef && s1.nRefCount && s1.pSentences && s1.nSentenceCount))
        return kSVPlayerNoSongData;
    if (singers == 2 && !noPitch && !(s2.pNotes && s2.nNoteCount && s2.pNoteScores)) return kSVPlayerNoSongData;
    if (singers == 2 && noPitch && !(s2.pRef && s2.nRefCount && s2.pSentences && s2.nSentenceCount))
        return kSVPlayerNoSongData;

    // A second start would be ignored by the engine and the take left unscored.
    if (m_bEffects) EndEffectsSession();
    // The flags are raised in StartTake only after the engine accepts, so a refusal here leaves
    // both false, even when an effects session was just ended.
    return StartTake(rate, singers, noPitch);
}

int SVPlayer::StartTake(int rate, int singers, bool noPitch) {
    Singer& s1 = m_singer[0];
    Singer& s2 = m_singer[1];
    // The engine receives raw pointers into the song data, so the hold must be in place before
    // SvStart. Taken later, a song replaced in between could free arrays the take already uses.
    HoldSongData(true);
    int rc;
    if (singers == 1 && !noPitch)
        rc = SvStart(s1.pNotes, s1.nNoteCount, rate, 1, s1.pNoteScores, 0, 0, &s1.live, nullptr);
    else if (singers == 1)
        rc = SvStart(s1.pRef, s1.nRefCount, s1.pSentences, s1.nSentenceCount, rate, 1, 0, 0, &s1.live);
    else if (!noPitch)
        rc = SvStart(s1.pNotes, s1.nNoteCount, s2.pNotes, s2.nNoteCount, rate, 2, s1.pNoteScores, s2.pNoteScores,
                     &s1.live, &s2.live);
    else
        rc = SvStart(s1.pRef, s1.nRefCount, s1.pSentences, s1.nSentenceCount, s2.pRef, s2.nRefCount, s2.pSentences,
                     s2.nSentenceCount, rate, 2, &s1.live, &s2.live);
    if (rc != 0) {
        // The engine refused and uses none of the arrays, so the hold ends and anything retired
        // meanwhile is freed.
        HoldSongData(false);
        return rc;
    }
    // The singer count and the cleared stop flag are stored before m_bScoring. GetScore tests
    // m_bScoring first, so a feeding thread that sees it true also sees the values of this take.
    m_nSingers = singers;
    m_bStoppedWithoutResults = false;
    m_bScoring = true;
    // Effects count as running during a take too, which is what lets VocalEffects process blocks
    // while scoring.
    m_bEffects = true;
    return kSVPlayerOk;
}

// Neither m_bScoring nor m_bEffects is raised, so GetScore and VocalEffects do not start working
// because of this call. The KaraokeStop forms do not test the flags and still reach SvStop.
int SVPlayer::KaraokeStartNoLRC(int rate, int channels) {
    return SvStart(nullptr, 0, rate, channels, nullptr, 0, 0, nullptr, nullptr);
}

void SVPlayer::EndEffectsSession() {
    // Cleared before SvStop, so VocalEffects calls that begin from here on return without entering
    // the engine.
    m_bEffects = false;
    SvStop(nullptr, nullptr, nullptr, nullptr);
}

// First step of each KaraokeStop form: with the flags down, new block calls are turned away before
// SvStop runs. It does not test whether a take was running.
void SVPlayer::BeginStop() {
    m_bScoring = false;
    m_bEffects = false;
}

// Must follow SvStop: it frees the retired arrays, which the engine may use until the take has
// ended.
void SVPlayer::FinishStop() { HoldSongData(false); }

int SVPlayer::StopWithoutResults() {
    // Stays set until StartTake succeeds; a refused start does not clear it.
    m_bStoppedWithoutResults = true;
    LogDebug(kNoTempoLine);
    StopDiscarding();
    return kSVPlayerMissingArgument;
}

// Does not touch the session flags, which the caller lowers first. The delay it receives is
// dropped, so GetStopSysDelay keeps its earlier value.
void SVPlayer::StopDiscarding() {
    ScoreDetail s[2];
    SkillDetail k[2];
    int delay = 0;
    if (m_nSingers == 2)
        SvStop(&s[0], &s[1], &delay, &k[0], &k[1], nullptr, nullptr);
    else
        SvStop(&s[0], &delay, &k[0], nullptr);
    FinishStop();
}

int SVPlayer::KaraokeStop() {
    // Set although the engine gets a full set of records, because the caller sees none of them.
    // The return value is still the engine's, and the delay is stored.
    m_bStoppedWithoutResults = true;
    ScoreDetail s[2];
    SkillDetail k[2];
    return KaraokeStop(&s[0], &s[1], &k[0], &k[1]);
}

int SVPlayer::KaraokeStop(ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2) {
    LogDebug(kNoTempoLine);
    return StopRecords(s1, s2, k1, k2, nullptr, nullptr);
}

int SVPlayer::KaraokeStop(ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2, TempoDetail* t1,
                          TempoDetail* t2) {
    LogDebug("2222:KaraokeStop with tempo info");
    return StopRecords(s1, s2, k1, k2, t1, t2);
}

int SVPlayer::StopRecords(ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2, TempoDetail* t1,
                          TempoDetail* t2) {
    BeginStop();
    // Either score record is enough to go on, and a null one is passed along unchanged. Missing
    // skill or tempo records do not count here.
    if (!s1 && !s2) return StopWithoutResults();
    int delay = 0;
    const int rc = m_nSingers == 2 ? SvStop(s1, s2, &delay, k1, k2, t1, t2) : SvStop(s1, &delay, k1, t1);
    return EndStop(rc, delay, s2, k2, t2);
}

int SVPlayer::EndStop(int rc, int delay, ScoreDetail* s2, SkillDetail* k2, TempoDetail* t2) {
    // m_nSingers keeps its value after the flags are lowered, so it still describes the session
    // that just ended.
    if (m_nSingers != 2) {
        Zero(s2);
        Zero(k2);
        Zero(t2);
    }
    m_nStopSysDelay = delay;
    // Runs whatever rc is, so a stop that reports an error still releases the song arrays.
    FinishStop();
    return rc;
}

int SVPlayer::KaraokeStop(char* p1, char* p2, char* p3, char* p4, char* p5, char* p6, ScoreDetail* s1,
                          ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2) {
    char* paths[6] = {p1, p2, p3, p4, p5, p6};
    return StopText(paths, s1, s2, k1, k2, nullptr, nullptr);
}

int SVPlayer::KaraokeStop(char* p1, char* p2, char* p3, char* p4, char* p5, char* p6, ScoreDetail* s1,
                          ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2, TempoDetail* t1, TempoDetail* t2) {
    char* paths[6] = {p1, p2, p3, p4, p5, p6};
    return StopText(paths, s1, s2, k1, k2, t1, t2);
}

int SVPlayer::StopText(char* const* p, ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1, SkillDetail* k2,
                       TempoDetail* t1, TempoDetail* t2) {
    BeginStop();
    // Read once, so the path check and the choice of SvStop form agree.
    const bool two = m_nSingers == 2;
    // Only the paths that will be used are required: with one singer p[3] to p[5] may be null and
    // are ignored.
    for (int i = 0; i < (two ? 6 : 3); ++i)
        if (!p[i]) return StopWithoutResults();
    int delay = 0;
    const int rc = two ? SvStop(p[0], p[1], p[2], p[3], p[4], p[5], s1, s2, &delay, k1, k2, t1, t2)
                       : SvStop(p[0], p[1], p[2], s1, &delay, k1, t1);
    return EndStop(rc, delay, s2, k2, t2);
}

int SVPlayer::KaraokeStopJson1P(char* path, ScoreDetail* s, SkillDetail* k) {
    BeginStop();
    if (!path) return StopWithoutResults();
    int delay = 0;
    const int rc = SvStop(path, s, &delay, k, nullptr);
    // This form has no records for a second singer, and the nulls make the zeroing in EndStop do
    // nothing.
    return EndStop(rc, delay, nullptr, nullptr, nullptr);
}

int SVPlayer::KaraokeStopJson2P(char* path1, char* path2, ScoreDetail* s1, ScoreDetail* s2, SkillDetail* k1,
                                SkillDetail* k2) {
    BeginStop();
    if (!path1 || !path2) return StopWithoutResults();
    int delay = 0;
    const int rc = SvStop(path1, path2, s1, s2, &delay, k1, k2, nullptr, nullptr);
    return EndStop(rc, delay, nullptr, nullptr, nullptr);
}

// 0 until a stop has stored a delay. Effects-only stops and stops that discard their records leave
// it alone.
int SVPlayer::GetStopSysDelay() { return m_nStopSysDelay; }

int SVPlayer::GetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                       int* level2, bool silent) {
    // The second singer's outputs are required even with one singer, although that branch below
    // does not pass them on and leaves them as the caller had them.
    if (!pcm || !pitch1 || !event1 || !level1 || !pitch2 || !event2 || !level2 || frames <= 0) return 0;
    if (!m_bScoring || m_bStoppedWithoutResults) return 0;
    if (m_nSingers == 2)
        return SvGetScore(pcm, frames, pitch1, event1, level1, pitch2, event2, level2, nullptr, nullptr, silent ? 1 : 0);
    return SvGetScore(pcm, frames, pitch1, event1, level1, nullptr, nullptr, nullptr, silent ? 1 : 0);
}

// Runs a normal, non-silent block through GetScore and drops its result; the outputs are still
// filled.
void SVPlayer::InvalidGetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2,
                               int* event2, int* level2) {
    GetScore(pcm, frames, pitch1, event1, level1, pitch2, event2, level2, false);
}

int SVPlayer::VocalEffectStart(int rate, int channels) {
    // Has to come before the m_bEffects test: a take raises that flag too, and the call would
    // otherwise report success.
    if (m_bScoring) return kSVPlayerEffectsRefused;
    if (channels != 1 && channels != 2) return kSVPlayerBadSingerCount;
    // The engine keeps a session that runs and ignores the new start.
    if (m_bEffects) return kSVPlayerOk;
    const int rc = SvStart(nullptr, 0, rate, channels, nullptr, 0, 0, nullptr, nullptr);
    if (rc != 0) return rc;
    // Stored only after the engine accepts, so a refused start keeps the previous count.
    m_nSingers = channels;
    m_bEffects = true;
    return kSVPlayerOk;
}

int SVPlayer::VocalEffectStop() {
    // A take shares the one engine session with effects, so stopping effects here would end the
    // scoring as well.
    if (m_bScoring) return kSVPlayerEffectsStopRefused;
    m_bEffects = false;
    return SvStop(nullptr, nullptr, nullptr, nullptr);
}

void SVPlayer::VocalEffects(short* in, short* out, int frames) {
    if (frames > 0 && in && out && m_bEffects) SvVocalEffects(in, out, frames, nullptr);
}

void SVPlayer::PitchShift(short* pcm, int frames) {
    if (pcm && frames > 0) SvPitchShift(pcm, frames);
}

int SVPlayer::GetInProgScoreDetail(InProgScoreDetail* out) {
    if (!out) return kSVPlayerMissingArgument;
    *out = m_singer[0].live;
    return kSVPlayerOk;
}
int SVPlayer::GetInProgScoreDetail2(InProgScoreDetail* out) {
    if (!out) return kSVPlayerMissingArgument;
    *out = m_singer[1].live;
    return kSVPlayerOk;
}

// The block list of one part (0 or 1) and its count; 0 when the session has none.
int SVPlayer::BlockScores(int part, BlockInfo** blocks) {
    // Starting from null and 0 means outputs the engine leaves untouched read as an empty list.
    BlockInfo* b[2] = {nullptr, nullptr};
    int n[2] = {0, 0};
    if (part == 0)
        SvGetBlockInfo(&b[0], &n[0], nullptr, nullptr);
    else
        SvGetBlockInfo(&b[0], &n[0], &b[1], &n[1]);
    *blocks = b[part];
    // A null list or a count of 0 or less becomes 0, so GetBlockInfo rejects every index before it
    // touches the pointer.
    return b[part] && n[part] > 0 ? n[part] : 0;
}

int SVPlayer::GetBlockInfoCount(int part) {
    if (part != 0 && part != 1) return -1;
    BlockInfo* blocks = nullptr;
    return BlockScores(part, &blocks);
}

float SVPlayer::GetBlockInfo(int part, int index) {
    if (part != 0 && part != 1) return -1.0f;
    BlockInfo* blocks = nullptr;
    const int count = BlockScores(part, &blocks);
    if (index < 0 || index >= count) return -1.0f;
    // The cast to int drops the fraction: 87.9 comes back as 87.0.
    return static_cast<float>(static_cast<int>(blocks[index].fScore));
}

int SVPlayer::GetPitchScoreByRangeIndex(int part, int first, int last, float* score) {
    // The engine call takes one range per singer; the unused half gets an empty range and a null
    // score.
    if (part == 0) return SvGetPitchScore(first, last, score, 0, 0, nullptr);
    if (part == 1) return SvGetPitchScore(0, 0, nullptr, first, last, score);
    return -1;
}

int SVPlayer::GetPitchAndFeature(char* wav, char* r1, char* r2, char* r3, char* r4) {
    if (!wav) return kSVPlayerMissingArgument;
    // The offline pass edits the notes it gets (spacing, delay offset, key).
    const Singer& s = m_singer[0];
    // Working on a copy keeps those edits out of the notes a later take or query uses.
    std::vector<NoteInfo> notes;
    if (s.pNotes && s.nNoteCount > 0) notes.assign(s.pNotes, s.pNotes + s.nNoteCount);
    return SvGetPitchAndFeature(notes.empty() ? nullptr : notes.data(), static_cast<int>(notes.size()), wav, r1, r2,
                                r3, r4, nullptr);
}

int SVPlayer::GetLoudness(short* pcm, int channels, int frames, int* out1, int* out2) {
    if (channels == 2) return SvGetLoudness(pcm, 2, frames, out1, out2);
    // There is no second channel to measure, so null goes to the engine and the second output is
    // set to 0.
    const int rc = SvGetLoudness(pcm, channels, frames, out1, nullptr);
    if (out2) *out2 = 0;
    return rc;
}

// Does no measuring: it returns -1 and leaves both outputs unwritten.
int SVPlayer::GetLoudnessWith0dB(float*, int, int, float, int*, int*) { return -1; }

// ---- key shifter, effects and settings --------------------------------------------------------

int SVPlayer::SetPitchShifter(bool on) {
    SvEnablePitchShifter(on ? 1 : 0);
    m_bPitchShifterOn = on;
    return 0;
}

int SVPlayer::SetPitchShifterLevel(int key) {
    key = std::min(12, std::max(-12, key));
    SvSetPitchShifterLevel(key);
    // Key() reports the clamped value: a request for 15 is stored as 12.
    m_nKey = key;
    return 0;
}

int SVPlayer::InitializePitchShifter(int channels) {
    SvInitializePitchShifter(std::min(2, std::max(1, channels)));
    return 0;
}

int SVPlayer::SetVocalEffect(bool on) {
    SvEnableVocalEffects(on ? 1 : 0);
    return 0;
}

int SVPlayer::SetVocalEffectLevel(int level) {
    SvSetVocalEffectsLevel(std::min(100, std::max(0, level)));
    return 0;
}

int SVPlayer::EnableEQ(bool on) { return SvEnableEQ(on ? 1 : 0); }

int SVPlayer::SetEQLevel(int level) {
    level = std::min(100, std::max(0, level));
    // Finds the first preset at or above the level. For level 30 that is the 40 preset, with 20 as
    // its lower neighbour.
    size_t hi = 0;
    while (kEqPresets[hi].level < level) ++hi;
    const EqPreset& h = kEqPresets[hi];
    // An exact hit uses the one preset on both sides, which also keeps level 0 from reading the
    // row before the table.
    const EqPreset& l = h.level == level ? h : kEqPresets[hi - 1];
    const int span = h.level - l.level;
    int rc = 0;
    for (int b = 0; b < 5; ++b) {
        // Integer arithmetic that truncates toward zero. Level 30, band 1: (5 * 20 + (4 - 5) * 10)
        // / 20 = 90 / 20 = 4 dB. A span of 0 skips the division.
        const int gain = span == 0 ? l.gain[b] : (l.gain[b] * span + (h.gain[b] - l.gain[b]) * (level - l.level)) / span;
        rc = SvSetEQBandGain(b, static_cast<float>(gain));
    }
    return rc;
}

int SVPlayer::SetOctaveLock(bool on) {
    // Recorded before the engine is asked, so OctaveLock() reports the requested state even when
    // the call fails.
    m_bOctaveLock = on;
    PitchParam p;
    if (SvGetDefPitchParam(&p) != 0) return kSVPlayerOctaveLockFailed;
    // The set starts from the defaults, so values passed earlier through SetPitchParam are not
    // carried over.
    p.hasOctaveLock = on ? 1 : 0;
    return SvSetPitchParam(&p);
}

int SVPlayer::SetGradingStandard(unsigned) {
    PitchParam p;
    if (SvGetDefPitchParam(&p) != 0) return kSVPlayerGradingFailed;
    // Hands over the whole default set, including its own octave lock value, while m_bOctaveLock
    // keeps what SetOctaveLock stored.
    return SvSetPitchParam(&p);
}

int SVPlayer::SetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume) {
    return SvSetScoreWeight(pitch, vibrato, portamento, tempo, volume);
}
int SVPlayer::SetScoreWeightWithLongNote(int pitch, int vibrato, int portamento, int tempo, int volume,
                                         int longNotes) {
    // Uses the six-argument overload; SetScoreWeight calls the one without a long-note weight.
    return SvSetScoreWeight(pitch, vibrato, portamento, tempo, volume, longNotes);
}
int SVPlayer::EnableScoreRemapping(bool on) { return SvEnableScoreRemapping(on ? 1 : 0); }
int SVPlayer::SetMaxVibrato(int n) { return SvSetMaxVibrato(n); }
int SVPlayer::SetMaxPortamento(int n) { return SvSetMaxPortamento(n); }
int SVPlayer::SetEngineSampleRate(int rate) { return SvSetEngineSampleRate(rate); }
int SVPlayer::SelectScoringMethod(int method) { return SvSelectScoringMethod(method); }
int SVPlayer::SetSystemDelayOffset(int ms) { return SvSetSystemDelayOffset(ms); }
int SVPlayer::SetSystemDelayTolerance(int ms) { return SvSetSystemDelayTolerance(ms); }
void SVPlayer::AdjustLrcTimeDelay(int on) { SvAdjustLrcTimeDelay(on); }
const char* SVPlayer::GetEngineVersion() { return SvGetEngineVersion(); }
const char* SVPlayer::GetScoreRemappingVersion() { return SvGetScoreRemappingVersion(); }
int SVPlayer::WavConvert(char* in, char* out, int rate, int channels) { return SvWavConvert(in, out, rate, channels); }
float SVPlayer::GetRemapPitchScore(float score) { return SvRemapPitchScore(score); }
void SVPlayer::GetAllParams(ScoringParams* params) { SvGetAllParams(params); }
int SVPlayer::SetAllParams(ScoringParams* params) { return SvSetAllParams(params); }
// Each KaraokeStart sets this again from its noPitch argument, so a value given before the start
// does not last into the take.
void SVPlayer::EnableVibRescoring(int on) { SvEnableVibRescoring(on); }
int SVPlayer::EnableDcCanceller(int on) { return SvEnableDcCanceller(on); }
int SVPlayer::EnableNoteSplitting(int on) { return SvEnableNoteSplitting(on); }
int SVPlayer::SetVibratoParam(VibratoParam* p) { return SvSetVibratoParam(p); }
int SVPlayer::SetPortamentoParam(PortamentoParam* p) { return SvSetPortamentoParam(p); }
int SVPlayer::SetEffectiveThreshold(EffectiveThreshold* p) { return SvSetEffectiveThreshold(p); }
int SVPlayer::SetLoudnessParam(LoudnessParam* p) { return SvSetLoudnessParam(p); }
// Call this after SetOctaveLock or SetGradingStandard, since both send a set built from the
// defaults.
int SVPlayer::SetPitchParam(PitchParam* p) { return SvSetPitchParam(p); }
