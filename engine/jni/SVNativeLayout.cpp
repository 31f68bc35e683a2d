/*
 * Flattens the engine's score, skill and in-progress records into plain float arrays with one
 * fixed index per value. Each function builds a complete local array in index order and copies it
 * over the caller's, so the order of the initializers is the layout that readers of the array
 * depend on.
 */
#include "SVNativeLayout.h"

#include <string.h>

namespace svnative {
namespace layout {

void ScoreValues(const ScoreDetail& d, float v[kScoreValues]) {
    const float values[kScoreValues] = {
        d.fPitch, d.fPortamento, d.fVibrato, d.fTempo, d.fVolume, d.fTotal, d.fRemappedTotal, d.fAccumPitch,
        d.fAccumFeature, d.fVocalPercent, static_cast<float>(d.nPortamentoUp),
        static_cast<float>(d.nPortamentoDown), static_cast<float>(d.nVibrato), static_cast<float>(d.nRiffsAndRuns),
        static_cast<float>(d.nPitchOffset), d.fLongNotes};
    memcpy(v, values, sizeof values);
}

// Indices 0 to 8 are counts, 9 and 10 the two scores. The array parameter is really a pointer, so
// the caller must provide room for all kSkillValues floats.
void SkillValues(const SkillDetail& k, float v[kSkillValues]) {
    const float values[kSkillValues] = {
        static_cast<float>(k.GoodVibLong),   static_cast<float>(k.NotGoodVibLong),
        static_cast<float>(k.GoodVibShort),  static_cast<float>(k.NotGoodVibShort),
        static_cast<float>(k.TotalVibCount), static_cast<float>(k.UpPort),
        static_cast<float>(k.DownPort),      static_cast<float>(k.RiffAdnRun),
        static_cast<float>(k.TotalPortCount), k.TotalScore,
        k.RemappedSkillScore};
    memcpy(v, values, sizeof values);
}

void ProgressValues(const InProgScoreDetail& p, float v[kProgressValues]) {
    const float values[kProgressValues] = {
        p.fPitchScore,  static_cast<float>(p.nPortamentoUp), static_cast<float>(p.nPortamentoDown),
        static_cast<float>(p.nVibrato), static_cast<float>(p.nRiffsAndRuns), p.fAccumPitch,
        p.fAccumFeature, p.fTempoScore, p.fLongNotesScore, p.fTotalScore, p.fRemappedTotalScore};
    memcpy(v, values, sizeof values);
}

}  // namespace layout
}  // namespace svnative
