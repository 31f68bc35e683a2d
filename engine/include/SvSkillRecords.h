// Skill results of one singer: the counts and totals handed to the caller of the session's
// stop, and the entries of the skill list that the result reports print.
// Plain records; a SkillDetail belongs to the caller, a skill list to its ScoreOutput.
#pragma once

#include <stdint.h>

// Skill counts and totals of one take.
struct SkillDetail {
    int32_t GoodVibLong;
    int32_t NotGoodVibLong;
    int32_t GoodVibShort;
    int32_t NotGoodVibShort;
    int32_t TotalVibCount;
    int32_t UpPort;           // good up portamentos
    int32_t DownPort;         // good down portamentos
    int32_t RiffAdnRun;       // good riffs and runs
    int32_t TotalPortCount;   // UpPort + DownPort + RiffAdnRun
    float TotalScore;
    float RemappedSkillScore;
};
static_assert(sizeof(SkillDetail) == 44, "SkillDetail is eleven 32-bit fields");

// Type codes of a skill-list entry; the text report prints the label in brackets.
enum : int32_t {
    kSkillNone = 0,             // allocated but not filled
    kSkillUpPort = 1,           // "UP"
    kSkillUpPortNotCounted = 2, // "UPX"
    kSkillDownPort = 3,         // "DP"
    kSkillDownPortNotCounted = 4, // "DPX"
    kSkillRiffRun = 5,          // "RR"
    kSkillRiffRunNotCounted = 6,  // "RRX"
    kSkillVibrato = 7,          // "V"
    kSkillVibratoNotGood = 8,   // "VX"
};

// One entry of the skill list (one skill event of the take).
struct SkillData {
    int32_t type;     // type code above
    int32_t start;    // ms from the start of the take
    int32_t end;      // ms; equal to start in the old engine's list
    uint8_t isGood;   // 1 when judged good
    uint8_t isLong;   // 1 for a long vibrato
    float value;      // the old engine's portamento interval sum; else 0
};
// The skill analysis fills the list under this name.
typedef SkillData SkillItem;
