// Small helpers shared by the session object's source files.
#pragma once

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

}  // namespace session_util
