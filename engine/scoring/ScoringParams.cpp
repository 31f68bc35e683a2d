// The engine's parameter store: globals with their defaults, the Sv getters and setters,
// the remapping curves, the start-of-take weight rule and the peak loudness meter.
#include "SvParams.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "SessionGlobals.h"

namespace {

const VibratoParam kDefVibrato = {8, 5, 5, 1};
const PortamentoParam kDefPortamento = {60, 15};
const LoudnessParam kDefLoudness = {12, 13};
const PitchParam kDefPitch = {0, 25, 40, 12, 8, 2, 0, 1};
// Weights are in hundredths of a percent, so 9000 is 90%. These six add up to 10600, the highest
// sum WeightSumAccepted lets through.
const ScoreWeight kDefWeight = {9000, 600, 300, 150, 150, 400};
const EffectiveThreshold kDefEffThr = {75, 75};
const ShortNoteException kDefShortNote = {1, 0.8f, 0};

// Sums are formed in 64 bits so that large weights cannot wrap into the accepted range.
bool WeightSumAccepted(int64_t sum) { return sum >= 10000 && sum <= 10600; }

}  // namespace

// Each group starts as a copy of its constant. The setters write to these globals and not to the
// constants, so the default getters give the same answer whatever has been set.
VibratoParam g_VibParam = kDefVibrato;
PortamentoParam g_PrtParam = kDefPortamento;
LoudnessParam g_LdnParam = kDefLoudness;
PitchParam g_pitchParam = kDefPitch;
ScoreWeight g_scoreWeight = kDefWeight;
EffectiveThreshold g_EffThr = kDefEffThr;
ShortNoteException g_ShortNoteException = kDefShortNote;

// The same weights as percentages: 9000 / 100 gives 90. The combined vibrato and portamento weight
// starts at the sum of the two, 6 + 3 = 9.
float g_fPitchWeight = 90.0f;
float g_fVibratoWeight = 6.0f;
float g_fPortamentoWeight = 3.0f;
float g_fTempoWeight = 1.5f;
float g_fVolumeVarWeight = 1.5f;
float g_fLongNotesWeight = 4.0f;
float g_fVibratoPortamentoWeight = 9.0f;
int g_iNumOfWeights = 6;
int g_iMaxVibrato = 30;
int g_iMaxPortamento = 40;
int g_nSystemDelayTolerance = 300;
int g_nEngineSampleRate = 16000;
int g_nBufLen = 256;
float g_fA4 = 440.0f;
int g_nPitchBase = 60;
// The second threshold starts at ten times the first, the ratio that SvSetNoiseFloor also keeps.
float g_fRmsThrd = 200.0f;
float g_fVocalThrd = 2000.0f;
int g_bNoiseGate = 1;
int g_bPitchSpecified = 1;
int g_bScoreRemapping = 1;
int g_bAdjustLrcTimeDelay = 1;
int g_bSimplifiedFeatureEngine = 1;
int g_bVibRescoring = 1;
int g_bDcCancellerEnable = 1;
int g_bNewSkillEngine = 1;
int g_bHighResPitch = 1;
int g_bTwoPassState = 0;
int g_bPitchAutoDetection = 0;
int g_bPitchDetPerSent = 0;
int g_bNoteSplitting = 0;
int g_bNewOutputFormat = 0;
int g_iScoringMethod = 0;
float g_fTotalScore = -1.0f;
float g_fRemappedScore = -1.0f;
float g_fPitchScore = -1.0f;
float g_fLongNotesScore = -1.0f;
float g_fVibratoScore = -1.0f;
float g_fPortamentoScore = -1.0f;
float g_fLdnVar = -1.0f;
float g_fOnBeatRate = -1.0f;
const char g_Version[] = "0.1.2.192.0.18";
const char g_ScoreRemappingVersion[] = "4.00";

// ---- pitch scale ----------------------------------------------------------------------------

float FreqToEighthTone_f(float hz) {
    // Single precision throughout: ln(hz / A4) * 48 * log2(e) plus the base offset.
    return logf(hz / g_fA4) * 48.0f * 1.442695f + static_cast<float>(4 * (69 - g_nPitchBase));
}

int FreqToEighthTone(float hz) {
    // A non-positive frequency has no pitch; report it as unvoiced rather than converting
    // -inf or NaN to an integer.
    if (!(hz > 0.0f)) return kPitchUnvoiced;
    // An octave is 48 steps. With the default A4 and pitch base, 440 Hz gives 4 * (69 - 60) = 36
    // and 880 Hz gives 84. The next line rounds halves away from zero on both sides.
    float p = FreqToEighthTone_f(hz);
    return static_cast<int>(p >= 0.0f ? p + 0.5f : p - 0.5f);
}

// ---- default getters ------------------------------------------------------------------------

int SvGetDefPitchParam(PitchParam* p) { if (!p) return 1; *p = kDefPitch; return 0; }
int SvGetDefVibratoParam(VibratoParam* p) { if (!p) return 1; *p = kDefVibrato; return 0; }
int SvGetDefPortamentoParam(PortamentoParam* p) { if (!p) return 1; *p = kDefPortamento; return 0; }
int SvGetDefEffectiveThreshold(EffectiveThreshold* p) { if (!p) return 1; *p = kDefEffThr; return 0; }
int SvGetDefLoudnessParam(LoudnessParam* p) { if (!p) return 1; *p = kDefLoudness; return 0; }
int SvGetDefMaxPortamento(int* p) { if (!p) return 1; *p = 40; return 0; }
int SvGetDefMaxVibrato(int* p) { if (!p) return 1; *p = 30; return 0; }
int SvGetDefNoiseGateState(int* p) { if (!p) return 1; *p = 1; return 0; }
int SvGetDefTwoPassState(int* p) { if (!p) return 1; *p = 0; return 0; }

// Hands its argument back instead of a status, so a null pointer comes back as null.
ShortNoteException* SvGetDefShortNoteException(ShortNoteException* p) {
    if (p) *p = kDefShortNote;
    return p;
}

// The groups come from the constants, but the single values are literals that repeat the initial
// values of the globals above. A changed default has to be edited here, at its global and, for the
// values that have one, in the separate default getter.
int SvGetDefAllParams(ScoringParams* p) {
    if (!p) return 1;
    p->vibratoParam = kDefVibrato;
    p->portamentoParam = kDefPortamento;
    p->loudnessParam = kDefLoudness;
    p->pitchParam = kDefPitch;
    p->scoreWeight = kDefWeight;
    p->effectiveThreshold = kDefEffThr;
    p->shortNoteException = kDefShortNote;
    p->nSystemDelayOffset = 0;
    p->nSystemDelayTolerance = 300;
    p->nMaxVibrato = 30;
    p->nMaxPortamento = 40;
    p->hasDCCanceller = 1;
    p->hasScoreRemapping = 1;
    p->hasNoteSplitting = 0;
    p->hasVibRescoring = 1;
    p->hasTwoPassState = 0;
    p->hasPitchAutoDetection = 0;
    p->hasNewSkillEngine = 1;
    p->hasHighResPitch = 1;
    p->hasPitchDetPerSent = 0;
    return 0;
}

// ---- setters --------------------------------------------------------------------------------

int SvSetVibratoParam(VibratoParam* p) { if (!p) return 1; g_VibParam = *p; return 0; }
int SvSetPortamentoParam(PortamentoParam* p) { if (!p) return 1; g_PrtParam = *p; return 0; }
int SvSetEffectiveThreshold(EffectiveThreshold* p) { if (!p) return 1; g_EffThr = *p; return 0; }
int SvSetLoudnessParam(LoudnessParam* p) { if (!p) return 1; g_LdnParam = *p; return 0; }

// Both differences are checked before the copy, so a refused struct leaves the current settings
// whole.
int SvSetPitchParam(PitchParam* p) {
    // The sine curves divide by the zero-score difference, so a non-positive one is refused.
    if (!p || p->nZeroScorePitchDiff <= 0 || p->nZeroScorePitchDiffLongNote <= 0) return 1;
    g_pitchParam = *p;
    return 0;
}

void SvSetShortNoteException(ShortNoteException* p) {
    if (p) g_ShortNoteException = *p;
}

int SvSetSystemDelayTolerance(int ms) {
    if (ms < 0 || ms > 500) return 1;
    g_nSystemDelayTolerance = ms;
    return 0;
}

// Four-weight form: vibrato and portamento share one weight, held in g_fVibratoPortamentoWeight.
// The sum is checked before anything is stored, so a refused call changes nothing. g_iNumOfWeights
// records which of the three forms was accepted last.
int SvSetScoreWeight(int pitch, int vibratoPortamento, int tempo, int volume) {
    if (!WeightSumAccepted(static_cast<int64_t>(pitch) + vibratoPortamento + tempo + volume)) return 1;
    g_fPitchWeight = pitch / 100.0f;
    g_fVibratoPortamentoWeight = vibratoPortamento / 100.0f;
    g_fTempoWeight = tempo / 100.0f;
    g_fVolumeVarWeight = volume / 100.0f;
    g_iNumOfWeights = 4;
    return 0;
}

// Five-weight form: vibrato and portamento count separately, and the float weight for long notes
// becomes 0.
int SvSetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume) {
    if (!WeightSumAccepted(static_cast<int64_t>(pitch) + vibrato + portamento + tempo + volume)) return 1;
    g_scoreWeight.nPitch = pitch;
    g_scoreWeight.nVibrato = vibrato;
    g_scoreWeight.nPortamento = portamento;
    g_scoreWeight.nTempo = tempo;
    g_scoreWeight.nLoudness = volume;
    g_fPitchWeight = pitch / 100.0f;
    g_fVibratoWeight = vibrato / 100.0f;
    g_fPortamentoWeight = portamento / 100.0f;
    g_fTempoWeight = tempo / 100.0f;
    g_fVolumeVarWeight = volume / 100.0f;
    g_fLongNotesWeight = 0.0f;
    g_iNumOfWeights = 5;
    return 0;
}

// Six-weight form, the one the defaults correspond to. The integer weights and their float copies
// are written together and have to agree: 9000 is stored beside 90.0.
int SvSetScoreWeight(int pitch, int vibrato, int portamento, int tempo, int volume, int longNotes) {
    if (!WeightSumAccepted(static_cast<int64_t>(pitch) + vibrato + portamento + tempo + volume + longNotes)) return 1;
    g_scoreWeight = ScoreWeight{pitch, vibrato, portamento, tempo, volume, longNotes};
    g_fPitchWeight = pitch / 100.0f;
    g_fVibratoWeight = vibrato / 100.0f;
    g_fPortamentoWeight = portamento / 100.0f;
    g_fTempoWeight = tempo / 100.0f;
    g_fVolumeVarWeight = volume / 100.0f;
    g_fLongNotesWeight = longNotes / 100.0f;
    g_iNumOfWeights = 6;
    return 0;
}

int SvSetMaxVibrato(int n) { if (n < 0) return 1; g_iMaxVibrato = n; return 0; }
int SvSetMaxPortamento(int n) { if (n < 0) return 1; g_iMaxPortamento = n; return 0; }

int SvSetStandardPitch(int hz) {
    if (hz < 200 || hz > 900) return 1;
    g_fA4 = static_cast<float>(hz);
    return 0;
}

// Rate and buffer length change as a pair so that a buffer lasts 16 ms either way: 256 / 16000 and
// 128 / 8000 are both 0.016 s. Any other rate is refused and leaves both values alone.
int SvSetEngineSampleRate(int hz) {
    if (hz == 16000) { g_nEngineSampleRate = 16000; g_nBufLen = 256; return 0; }
    if (hz == 8000)  { g_nEngineSampleRate = 8000;  g_nBufLen = 128; return 0; }
    return 1;
}

// The method can change only while g_bStarted is 0, and so can note splitting below; a later call
// returns 1 and leaves the setting as it was.
int SvSelectScoringMethod(int method) {
    if (g_bStarted || (method != 0 && method != 1)) return 1;
    g_iScoringMethod = method;
    return 0;
}

int SvEnableNoteSplitting(int on) {
    if (g_bStarted) return 1;
    g_bNoteSplitting = on;
    return 0;
}

// Turns a level in dB below full scale into a linear amplitude on the 16-bit scale: -40 dB gives
// 32768 * 0.01 = 327.68, and the vocal threshold becomes 3276.8. At -20 dB, the highest level
// accepted, the vocal threshold reaches 32768, which is full scale itself.
int SvSetNoiseFloor(int dB) {
    if (dB > -20) return 1;
    g_fRmsThrd = 32768.0f * powf(10.0f, dB / 20.0f);
    g_fVocalThrd = 10.0f * g_fRmsThrd;
    return 0;
}

// These switches store the value as given and, unlike SvEnableNoteSplitting, are accepted while
// g_bStarted is set.
int SvEnableNoiseGate(int on) { g_bNoiseGate = on; return 0; }
int SvEnableScoreRemapping(int on) { g_bScoreRemapping = on; return 0; }
int SvEnableDcCanceller(int on) { g_bDcCancellerEnable = on; return 0; }
void SvEnableTwoPassAnalysis(int on) { g_bTwoPassState = on; }
void SvEnablePitchDetectionPerSentence(int on) { g_bPitchDetPerSent = on; }
void SvEnablePitchAutoDetection(int on) { g_bPitchAutoDetection = on; }
void SvEnableNewSkillEngine(int on) { g_bNewSkillEngine = on; }
void SvEnableNewOutputFormat(int on) { g_bNewOutputFormat = on; }
void SvEnableHighResPitch(int on) { g_bHighResPitch = on; }
void SvAdjustLrcTimeDelay(int on) { g_bAdjustLrcTimeDelay = on; }
void SvEnableVibRescoring(int on) { g_bVibRescoring = on; }

// Fills the same fields as SvGetDefAllParams, but from the current globals. The scoring method,
// standard pitch, sample rate, noise gate and noise thresholds are not copied, so this struct
// alone cannot restore every setting.
void SvGetAllParams(ScoringParams* p) {
    if (!p) return;
    p->vibratoParam = g_VibParam;
    p->portamentoParam = g_PrtParam;
    p->loudnessParam = g_LdnParam;
    p->pitchParam = g_pitchParam;
    p->scoreWeight = g_scoreWeight;
    p->effectiveThreshold = g_EffThr;
    p->shortNoteException = g_ShortNoteException;
    p->nSystemDelayOffset = g_nSysDelayOffset;
    p->nSystemDelayTolerance = g_nSystemDelayTolerance;
    p->nMaxVibrato = g_iMaxVibrato;
    p->nMaxPortamento = g_iMaxPortamento;
    p->hasDCCanceller = g_bDcCancellerEnable;
    p->hasScoreRemapping = g_bScoreRemapping;
    p->hasNoteSplitting = g_bNoteSplitting;
    p->hasVibRescoring = g_bVibRescoring;
    p->hasTwoPassState = g_bTwoPassState;
    p->hasPitchAutoDetection = g_bPitchAutoDetection;
    p->hasNewSkillEngine = g_bNewSkillEngine;
    p->hasHighResPitch = g_bHighResPitch;
    p->hasPitchDetPerSent = g_bPitchDetPerSent;
}

const char* SvGetEngineVersion() { return g_Version; }
const char* SvGetScoreRemappingVersion() { return g_ScoreRemappingVersion; }

// ---- remapping curves -----------------------------------------------------------------------

float RemapScore(float x) {
    // powf of a negative base is NaN: nothing at or below 0 earns anything.
    if (!(x > 0.0f)) return 0.0f;
    // The three pieces meet at their borders, so the curve has no jumps: 40 maps to 60 from both
    // sides, and 85 maps to 25 + 60 = 85. In between, 62.5 gives 22.5 / 45 * 25 + 60 = 72.5. A
    // changed constant in one piece needs a matching change in its neighbour.
    if (x > 85.0f) return x;
    if (x > 40.0f) return (x - 40.0f) / 45.0f * 25.0f + 60.0f;
    return 60.0f * powf(x / 40.0f, 0.2f);
}

// Same shape as RemapScore but more generous: 40 maps to 80, 64 to 85, 88 to 90 and 100 to 100.
// The pieces again meet at 40 and 88, and a NaN input fails the first test and gives 0.
float RemapSkillScore(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x > 88.0f) return (x - 88.0f) * 10.0f / 12.0f + 90.0f;
    if (x > 40.0f) return (x - 40.0f) * 10.0f / 48.0f + 80.0f;
    return 80.0f * powf(x / 40.0f, 0.2f);
}

float SvRemapPitchScore(float score) { return RemapScore(score); }

// ---- start-of-take weight rule --------------------------------------------------------------

int GetVibratoWeight(NoteInfo* notes, int count, int* weight, int* gapCount) {
    // n counts the scored notes that last at least 1500 ms up to the start of the next entry. The
    // final entry has no successor, so it serves only as an end time.
    int n = 0;
    if (notes && count >= 2) {
        for (int j = 0; j + 1 < count; ++j) {
            if (!NoteIsScored(notes[j])) continue;
            int gap = static_cast<int>(NoteStart(notes[j + 1])) - static_cast<int>(NoteStart(notes[j]));
            if (gap > 1499) ++n;
        }
    }
    // The weight climbs in steps from 200 and stops at 800: n = 1 gives 250, 4 gives 400, 5 gives
    // 440, 9 gives 600, 10 gives 625 and 17 gives 800. The values never fall as n grows.
    int w;
    if (n == 0) w = 200;
    else if (n <= 4) w = 50 * n + 200;
    else if (n <= 9) w = 40 * n + 240;
    else if (n <= 17) w = 25 * n + 375;
    else w = 800;
    if (weight) *weight = w;
    if (gapCount) *gapCount = n;
    return w;
}

// Whatever vibrato gains or loses is taken from or given to pitch, so the total stays the same:
// with 9000 and 600, a vibrato weight of 250 makes pitch 9350, and both pairs add up to 9600. The
// global float weights are updated too, whichever struct the caller passes in.
void ReCalculateScoreWeight(ScoreWeight* weight, int vibratoWeight) {
    if (!weight) return;
    weight->nPitch = weight->nPitch + weight->nVibrato - vibratoWeight;
    weight->nVibrato = vibratoWeight;
    g_fVibratoWeight = vibratoWeight / 100.0f;
    g_fPitchWeight = weight->nPitch / 100.0f;
}

// ---- note-list helpers ----------------------------------------------------------------------

void ValidateNoteInfo(NoteInfo* notes, int count) {
    if (!notes) return;
    for (int i = 1; i < count; ++i) {
        uint32_t prev = NoteStart(notes[i - 1]);
        uint32_t cur = NoteStart(notes[i]);
        // Enforces a gap of at least 32 ms between starts. The previous start is read after its
        // own correction, so a push carries on down the list: 100, 100, 110 becomes 100, 132, 164.
        // The 64-bit difference goes negative for a start that lies before its predecessor, and
        // that one is moved as well.
        if (static_cast<int64_t>(cur) - static_cast<int64_t>(prev) < 32) NoteSetStart(notes[i], prev + 32);
    }
}

// Plain mean of the scores of the non-rest notes that overlap the window, not weighted by how much
// they overlap. Without such a note the result is 0 and *firstIndex stays -1, which tells this
// case from a real average of 0.
float GetAvgScoreAndNoteIdx(int startMs, int endMs, NoteInfo* notes, float* noteScores, int count, int* firstIndex) {
    if (firstIndex) *firstIndex = -1;
    if (!notes || !noteScores || count < 2) return 0.0f;
    float sum = 0.0f;
    int n = 0;
    for (int j = 0; j + 1 < count; ++j) {
        if (NoteIsRest(notes[j])) continue;
        int s0 = static_cast<int>(NoteStart(notes[j]));
        int s1 = static_cast<int>(NoteStart(notes[j + 1]));
        // A note counts if it starts inside the window, ends inside it or spans it. Merely
        // touching a border is not enough: for 1000 to 2000, a note from 500 to 1000 and one from
        // 2000 to 2500 are both left out.
        bool meets = (s0 >= startMs && s0 < endMs) || (s1 > startMs && s1 <= endMs) || (s0 <= startMs && s1 >= endMs);
        if (!meets) continue;
        if (n == 0 && firstIndex) *firstIndex = j;
        sum += noteScores[j];
        ++n;
    }
    return n ? sum / n : 0.0f;
}

float GetAvgScore(int startMs, int endMs, NoteInfo* notes, float* noteScores, int count) {
    return GetAvgScoreAndNoteIdx(startMs, endMs, notes, noteScores, count, nullptr);
}

int CalculateVad(NoteInfo* notes, int count, int* slots, int slotCount, int offsetMs) {
    if (!slots || slotCount <= 0) return 0;
    // Cleared before notes is checked, so a null list still leaves every slot at 0.
    memset(slots, 0, sizeof(int) * static_cast<size_t>(slotCount));
    if (!notes) return 0;
    for (int j = 0; j + 1 < count; ++j) {
        if (NoteIsRest(notes[j])) continue;
        // Bit 0 marks a sung slot, kNoteFlagH is carried over from the note, and 4 is added for a
        // note that is not scored.
        int value = 1 | (notes[j].dwFlags & kNoteFlagH) | ((notes[j].dwFlags & kNoteNotScored) ? 4 : 0);
        int from = (offsetMs + static_cast<int>(NoteStart(notes[j]))) / 64;
        int to = (offsetMs + static_cast<int>(NoteStart(notes[j + 1]))) / 64;
        // The end slot is included, so a note from 0 to 128 ms fills slots 0, 1 and 2. Where two
        // notes share a slot, the later one overwrites it.
        for (int s = from; s <= to; ++s) {
            if (s < 0 || s >= slotCount) continue;
            slots[s] = value;
        }
    }
    return 0;
}

// Counts the non-rest notes that last 1024 ms or more; a null list gives 0.
int GetMaxVibrato(NoteInfo* notes, int count) {
    int n = 0;
    for (int j = 0; notes && j + 1 < count; ++j) {
        if (NoteIsRest(notes[j])) continue;
        if (static_cast<int>(NoteStart(notes[j + 1])) - static_cast<int>(NoteStart(notes[j])) >= 1024) ++n;
    }
    return n;
}

// Trims a run of rests at the end down to a single one: note, rest, rest, rest is counted as note,
// rest. The test needs two rests in a row, so the last one stays as the end of the final note.
int GetActualNoteInfoCount(NoteInfo* notes, int count) {
    while (notes && count > 1 && NoteIsRest(notes[count - 1]) && NoteIsRest(notes[count - 2])) --count;
    return count;
}

void Scale(float* data, float factor, int count) {
    for (int i = 0; data && i < count; ++i) data[i] *= factor;
}

// ---- peak loudness meter --------------------------------------------------------------------

int LoudnessMeter(float peak, float fullScale) {
    if (!(peak > 0.0f) || !(fullScale > 0.0f)) return 0;
    // Maps -40 dB to 0 and full scale to 100, at 2.5 points per dB; half of full scale, about -6
    // dB, gives 85. There is no upper clamp, so a peak above fullScale reads more than 100.
    float level = 2.5f * (20.0f * log10f(peak / fullScale) + 40.0f);
    if (level < 0.0f) return 0;
    return static_cast<int>(level + 0.5f);
}

int LoudnessMeter(int peak) { return LoudnessMeter(static_cast<float>(peak), 32768.0f); }

namespace {

// A non-null level2 selects the stereo form, which meters the first two channels separately. With
// a null level2 only the first channel of each frame is metered. Samples are compared as floats,
// so -32768 has a magnitude of 32768 without overflowing a short.
template <typename Sample>
int PeakLoudness(const Sample* pcm, int channels, int frames, float fullScale, int* level, int* level2) {
    if (!pcm || !level) return 1;
    if (level2) {
        // Stereo form: left/right pairs with the buffer's own channel stride.
        if (channels < 2) return 1;
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < frames; ++i) {
            float l = fabsf(static_cast<float>(pcm[static_cast<int64_t>(i) * channels]));
            float r = fabsf(static_cast<float>(pcm[static_cast<int64_t>(i) * channels + 1]));
            if (l > left) left = l;
            if (r > right) right = r;
        }
        *level = LoudnessMeter(left, fullScale);
        *level2 = LoudnessMeter(right, fullScale);
        return 0;
    }
    float peak = 0.0f;
    // Formed in 64 bits because channels * frames can exceed an int in a long buffer.
    int64_t total = static_cast<int64_t>(channels) * frames;
    if (channels > 0) {
        for (int64_t i = 0; i < total; i += channels) {
            float v = fabsf(static_cast<float>(pcm[i]));
            if (v > peak) peak = v;
        }
    }
    *level = total > 0 ? LoudnessMeter(peak, fullScale) : 0;
    return 0;
}

}  // namespace

int SvGetLoudness(float* pcm, int channels, int frames, float fullScale, int* level, int* level2) {
    return PeakLoudness(pcm, channels, frames, fullScale, level, level2);
}

int SvGetLoudness(short* pcm, int channels, int frames, int* level, int* level2) {
    return PeakLoudness(pcm, channels, frames, 32768.0f, level, level2);
}

// ---- unused by the engine, kept for the exported interface ----------------------------------

int WriteEmptyLogFile(char* path) {
    if (!path) return 0;
    FILE* f = fopen(path, "w");
    if (!f) return 0;
    fprintf(f, "Engine version: %s\n", g_Version);
    fputs("No data output in this file because there is no LRC.", f);
    return fclose(f);
}
