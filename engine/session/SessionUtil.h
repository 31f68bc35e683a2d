// Small helpers shared by the session object's source files.
#pragma once

#include <stdint.h>
#include <string.h>

#include "SvRecords.h"
#include "SvSkillRecords.h"

namespace session_util {

template <typename T>
void DeleteArray(T*& p) {
    delete[] p;
    p = nullptr;
}

// A stop zeroes every record it was given before anything else.
inline void ZeroRecords(ScoreDetail* detail, SkillDetail* skill, TempoDetail* tempo) {
    if (detail) memset(detail, 0, sizeof(*detail));
    if (skill) memset(skill, 0, sizeof(*skill));
    if (tempo) memset(tempo, 0, sizeof(*tempo));
}

// The two singers' delay: the mean of their measured delays rounded toward minus infinity.
inline int MeanDelayMs(int a, int b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
}

}  // namespace session_util
