// The float layouts of the result arrays the engine's Java interface hands back: one value per
// index, counts converted from integers.
#pragma once

#include "SvRecords.h"
#include "SvSkillRecords.h"

namespace svnative {
namespace layout {

constexpr int kScoreValues = 16;
constexpr int kSkillValues = 11;
constexpr int kTempoValues = 7;
constexpr int kProgressValues = 11;

// 0 pitch .. 11 down portamentos, 12 vibratos, 13 riffs and runs, 14 pitch offset, 15 long notes.
void ScoreValues(const ScoreDetail& d, float v[kScoreValues]);
void SkillValues(const SkillDetail& k, float v[kSkillValues]);
// The record keeps riffs and runs before vibratos; the array has vibratos at 3, riffs at 4.
void ProgressValues(const InProgScoreDetail& p, float v[kProgressValues]);

}  // namespace layout
}  // namespace svnative
